#pragma once

// Tableau data sources over a tab-delimited text file: the ".tds" XML that names the file and
// declares its columns, either beside the data (plain) or packed with a copy of it into a ".tdsx"
// ZIP (the ".tds" at the root, the data under "Data/"). Column types come from one scan of the
// file. Failures leave their text in GetLastErrorMessage; nothing is shown from here.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct ThvTableauFields {
    QString Name;
    QString DataType;
};

class ThvTableau {
public:
    QChar FieldDelimiter = u'\t';
    // Progress of the scan: percent done, a status text, and a flag the handler sets to stop.
    std::function<void(int percent, const QString& status, bool& cancel)> OnProgress;
    // Where the work folders are made (the system's temporary folder unless set).
    QString TempFolder;

    // Saves the grid (row 0 the headers) as tab-delimited text and declares it.
    bool CreateDataConnectionFromGrid(const QVector<QStringList>& grid, const QString& target, const QString& version);
    bool CreateDataConnectionFromFile(const QString& dataFile, const QString& target, const QString& version);
    // Writes the declared fields for the remembered data file.
    bool SaveDataConnection(const QString& target, const QString& version);
    QString GetLastErrorMessage() const { return lastError_; }
    // A column name not yet used by the declared fields (letter case ignored).
    QString GetValidFieldName(const QString& name) const;
    const QVector<ThvTableauFields>& Fields() const { return fields_; }

    // The analyser's type code as a data-source datatype.
    static QString DataTypeOf(const QString& code);
    // The character-set name of a Windows code page ("iso-8859-2" for one not in the table).
    static QString GetEncoding(int codePage);
    // The ".tds" document for a data file. package: the data lies under "Data".
    static QByteArray TdsDocument(const QVector<ThvTableauFields>& fields, const QString& dataFileName, bool package,
                                  const QString& version, const QString& characterSet);

private:
    QVector<ThvTableauFields> fields_;
    QString dataFile_;
    QString lastError_;
    bool cancel_ = false;
};
