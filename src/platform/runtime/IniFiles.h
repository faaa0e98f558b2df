#pragma once

// INI files with the Windows profile semantics: sections and keys are matched without regard to
// case (the first of duplicates wins), values are read raw with surrounding blanks removed and
// one pair of matching surrounding quotes (" or ') stripped, there is no escaping, and lines
// starting with ';' are comments. Files are written as UTF-8 by replacing the whole file at once;
// a file that is not valid UTF-8 is read as the ANSI code page. A missing or unreadable file
// reads as empty (every read gives its default); a failed write raises EIniFileException.
//
// TIniFile writes every change at once and sees every change on disk, so other programs sharing
// the file see changes immediately; it reads the file again only when the file changed (the
// process keeps the files read last). TMemIniFile reads the file once and writes it only in
// UpdateFile. A file larger than 16 MB is refused with EIniFileException, on reading as on
// writing, so that a damaged or hostile file costs neither time nor its content.

#include "platform/runtime/FormatSettings.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kv::rt {

class IniDocument;

class TCustomIniFile {
public:
    explicit TCustomIniFile(const QString& fileName);
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue);
    // A value holding line breaks is written with blanks in their place, since a line break would
    // end the line and turn the rest of the value into keys or sections of its own.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    // Decimal or hexadecimal ("$1F", "0x1F"); anything else gives the default.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue);
    void WriteInteger(const QString& section, const QString& ident, int value);
    // Stored as "1"/"0"; any non-zero number reads as true.
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue);
    void WriteBool(const QString& section, const QString& ident, bool value);
    double ReadFloat(const QString& section, const QString& ident, double defaultValue,
                     const TFormatSettings& fs = SystemFormatSettings());
    void WriteFloat(const QString& section, const QString& ident, double value,
                    const TFormatSettings& fs = SystemFormatSettings());

    QStringList ReadSections();
    // The key names of a section.
    QStringList ReadSection(const QString& section);
    // "key=value" lines of a section, values as ReadString gives them.
    QStringList ReadSectionValues(const QString& section);
    bool SectionExists(const QString& section);
    bool ValueExists(const QString& section, const QString& ident);
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& ident);
    virtual void UpdateFile() = 0;

protected:
    // The document to read; for TIniFile freshly loaded.
    virtual IniDocument& readDocument() = 0;
    // Called after a change to the document readDocument() returned.
    virtual void changed() = 0;

    QString fileName_;
};

class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const QString& fileName);
    ~TMemIniFile() override;
    // Writes the whole content; raises EIniFileException when that fails.
    void UpdateFile() override;
    // Points at another file; with reload, unsaved changes are dropped and that file is read.
    void Rename(const QString& fileName, bool reload);

protected:
    IniDocument& readDocument() override;
    void changed() override {}

private:
    std::unique_ptr<IniDocument> doc_;
};

class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const QString& fileName);
    ~TIniFile() override;
    // Every change is already on disk; nothing to do.
    void UpdateFile() override {}
    // How often this object read its file from the disk, rather than taking the copy kept of a
    // file unchanged since it was last read.
    int DiskReads() const { return diskReads_; }

protected:
    IniDocument& readDocument() override;
    void changed() override;

private:
    std::unique_ptr<IniDocument> doc_;
    int diskReads_ = 0;
};

}  // namespace kv::rt
