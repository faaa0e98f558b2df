#pragma once

// RIS reference files into a working case table, without a window: the field table, the line
// classes, the scan that finds the fields of a file and measures them, and the pass that writes
// one case per record.
//
// A file is read line by line as UTF-8; a line whose bytes are not valid UTF-8 is read in the
// ANSI code page, so that a file saved in another encoding loses no character. Every line of
// the file is measured, however long the file, so that no value is cut by a width measured on
// part of it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace richtext {
class RichText;
}

namespace ImportRISFrm {

constexpr int kRisFieldCount = 22;

// The widest string variable the case table holds in the given string type (Unicode strings
// take two bytes a character); a wider text field becomes a document variable, so that no value
// is cut.
inline int StringWidthLimit(const QString& stringFieldType) {
    return stringFieldType == QLatin1String("NVARCHAR") ? 127 : 254;
}

// The label of a field number ("A-Authors" for 1); empty for any other number.
QString FieldLabel(int number);
// The variable name of a field number; empty for any other number.
QString FieldNoToName(int number);
// The label of a line's tag: its first two characters, upper-cased, looked up in the table.
QString TagToDesc(const QString& line);
// The field number a label encodes (its first letter, A = 1); 0 for an empty label.
int LabelToFieldNo(const QString& label);
// The field number of a line's tag, as LabelToFieldNo(TagToDesc(line)) gives it; 0 for none.
int TagNumber(const QString& line);

enum class RisLine { End, Tag, Continuation };
RisLine ClassifyLine(const QString& line);
// The value of a tag line: the tag, blanks and hyphens that follow it and outer blanks removed.
QString Remain(const QString& line);
// The n-th TAB-separated part as an integer; missing or not a number gives the default, a
// value above the maximum gives the maximum.
int GetNumber(const QString& text, int n, int defaultValue, int maximum);

struct RisField {
    QString text;     // collected for the current record
    QString name;     // variable name
    int width = 0;    // longest collected length seen
    bool isInteger = false;
    bool selected = false;
};

struct RisOptions {
    std::vector<int> fields;  // the ticked field numbers, in list order
    bool mergePages = false;
    bool yearAsDate = false;
};

// Reads the lines of a file one at a time; false (with the reason) when it cannot be opened.
bool ForEachRisLine(const QString& fileName, const std::function<void(const QString&)>& line, QString* error);

// Plain text as rich text, byte for byte as the editor writes it after loading the text: "\r\n",
// "\r" and "\n" end paragraphs. The frame the editor writes around and between paragraphs is
// learnt once from the editor, so that ordinary values need no document of their own; a text
// with characters the editor treats specially goes through the editor.
class TPlainRtf {
public:
    TPlainRtf();
    ~TPlainRtf();
    TPlainRtf(const TPlainRtf&) = delete;
    TPlainRtf& operator=(const TPlainRtf&) = delete;

    QByteArray Rtf(const QString& text);
    // As the editor writes it, always through the editor.
    QByteArray EditorRtf(const QString& text);
    // Whether ordinary texts are written without the editor.
    bool Learnt() const { return learnt_; }

private:
    bool direct(const QString& text) const;
    QByteArray assemble(const QString& text) const;

    std::unique_ptr<richtext::RichText> editor_;
    bool learnt_ = false;
    QByteArray head_, between_, emptyLast_, tail_;
};

class TRisReader {
public:
    TRisReader();

    // Finds the fields of the file, their widths and kinds. False, with a message for the user,
    // when the file cannot be read.
    bool Scan(const QString& fileName, QString* error);
    // The labels found, in field-number order.
    const QStringList& FoundLabels() const { return found_; }
    const RisField& Field(int number) const { return fields_[size_t(number)]; }
    qint64 LineCount() const { return lineCount_; }

    // Writes the working table (its descriptors beside it) with one case per record ended by
    // an end line. A progress report gets the percentage of lines read, at most every 300 ms.
    // False, with a message for the user, when the table cannot be made or the file read.
    bool Import(const QString& fileName, const QString& tableFile, const RisOptions& options,
                const std::function<void(double)>& progress, QString* error);
    // Cases written by the last import.
    int ImportedCount() const { return imported_; }

private:
    void reset();

    std::array<RisField, kRisFieldCount + 1> fields_;  // 1-based
    QStringList found_;
    qint64 lineCount_ = 0;
    int imported_ = 0;
};

}  // namespace ImportRISFrm
