/*
 * Carries e-mail values from the importers into a new case table in two passes. While e-mails are
 * read, NoteValue widens the descriptors and TEmailSpool stores the records; CreateProject then
 * derives the columns from the descriptors and reads the records back. Both passes depend on the
 * same field order, as a record holds values without names. CreateProject also resets the variable
 * list and table definition kept by KMisc and fastdb, so only one project can be built at a time.
 */
#include "import/email/EmailProject.h"

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/references/EndNoteTables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtEndian>

namespace EmailImport {

namespace {

// Shared by SpoolDateTime and CreateProject, which have to agree: a date written in another
// pattern would not parse and its field would stay empty.
const QString kSpoolDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

// Overwrites the whole descriptor, so names and flags have to be set after this call.
void InitField(TEmailField& field) {
    field = TEmailField();
    field.FType = KMisc::DefaultStringType();
}

int WidestStringColumn() {
    return KMisc::StringFieldType == QLatin1String("NVARCHAR") ? 127 : 254;
}

// Dates, integers and fields that are already BLOBs return at once. With a limit of 127, a value
// of 127 characters keeps the string type and one of 128 turns the field into a BLOB, after which
// iLength no longer grows.
void NoteValue(TEmailField& field, const QString& value) {
    if (field.FType != ftString && field.FType != ftWideString) return;
    field.iLength = std::max<int>(field.iLength, int(std::min<qsizetype>(value.size(), INT_MAX)));
    if (field.iLength > WidestStringColumn()) field.FType = ftBlob;
}

QString SpoolDateTime(const QDateTime& when) {
    return when.isValid() ? when.toLocalTime().toString(kSpoolDateFormat) : QString();
}

// With n = 3, "a" and "b" joined by one separator give "a", "b" and an empty value. With n = 2,
// surplus separators stay inside the second value, because the last one takes the whole rest.
QStringList GetTokens(const QString& record, int n) {
    QStringList out;
    if (n <= 0) return out;
    qsizetype from = 0;
    bool exhausted = false;
    for (int i = 0; i < n - 1; ++i) {
        if (exhausted) {
            out << QString();
            continue;
        }
        const qsizetype at = record.indexOf(kRecordSeparator, from);
        if (at < 0) {
            // The rest of the text is the last value's own, as the appended separator ends it.
            out << record.mid(from);
            exhausted = true;
            continue;
        }
        out << record.mid(from, at - from);
        from = at + 1;
    }
    out << (exhausted ? QString() : record.mid(from));
    return out;
}

TEmailSpool::TEmailSpool() = default;

TEmailSpool::~TEmailSpool() {
    Reset();
}

// When no file can be made, file_ stays null, so Append then returns false and Read returns an
// empty text.
bool TEmailSpool::Start(QString* error) {
    Reset();
    const QString folder = KMisc::TempPath.isEmpty() ? QDir::tempPath() + u'/' : KMisc::TempPath;
    QDir().mkpath(folder);
    // A new name each time: a file of that name made by someone else is never written through.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The name is appended directly to the folder, so TempPath has to end in a separator, as
        // the fallback does.
        auto f = std::make_unique<QFile>(folder + KMisc::RandomKey());
        if (f->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            file_ = std::move(f);
            return true;
        }
    }
    if (error) *error = QStringLiteral("Cannot create a temporary file in ") + folder;
    return false;
}

// Index and file go together, since the offsets mean something only in this file. Calling it
// without a file is harmless.
void TEmailSpool::Reset() {
    if (file_) {
        file_->close();
        file_->remove();
        file_.reset();
    }
    index_.clear();
}

// Every call on an open spool adds one index line, even for an empty record, which takes no bytes:
// after a first record of 5 characters, an empty one is listed as "10=0".
bool TEmailSpool::Append(const QString& record) {
    if (!file_) return false;
    const qint64 offset = file_->size();
    index_ << QString::number(offset) + u'=' + QString::number(record.size());
    if (record.isEmpty()) return true;
    // Read moves the file position, so it is set to the end again before each write.
    if (!file_->seek(offset)) return false;
    QByteArray bytes(record.size() * 2, Qt::Uninitialized);
    // The byte order is fixed here and undone in Read, so the file's layout does not depend on the
    // machine.
    qToLittleEndian<quint16>(record.utf16(), record.size(), bytes.data());
    return file_->write(bytes) == bytes.size();
}

QString TEmailSpool::Read(const QString& indexLine) {
    if (!file_) return {};
    const qsizetype eq = indexLine.indexOf(u'=');
    bool okOffset = false, okLength = false;
    const qint64 offset = eq < 0 ? -1 : indexLine.left(eq).toLongLong(&okOffset);
    const qint64 length = eq < 0 ? -1 : indexLine.mid(eq + 1).toLongLong(&okLength);
    if (!okOffset || !okLength || offset < 0 || length <= 0) return {};
    // The line "10=3" needs a file of at least 16 bytes; one that points past the end is refused
    // before reading.
    if (offset + length * 2 > file_->size() || !file_->seek(offset)) return {};
    const QByteArray bytes = file_->read(length * 2);
    if (bytes.size() != length * 2) return {};
    QString s(length, Qt::Uninitialized);
    qFromLittleEndian<quint16>(bytes.constData(), length, s.data());
    return s;
}

QStringList MboxOptionLines() {
    return {QStringLiteral("[DATA]"),
            QStringLiteral("Single=0"),
            QString(),
            QStringLiteral("[OPTIONS]"),
            QStringLiteral("Description={FROM} - {SUBJECT}"),
            QStringLiteral("Case Tree=1"),
            QStringLiteral("Case Panel=33"),
            QStringLiteral("Variable Panel=33")};
}

QStringList OutlookOptionLines() {
    return {QStringLiteral("[DATA]"),
            QStringLiteral("Single=0"),
            QString(),
            QStringLiteral("[OPTIONS]"),
            QStringLiteral("Description={FROM_NAME} - {SUBJECT}"),
            QStringLiteral("Group=FOLDER\t<none>"),
            QStringLiteral("Case Tree=1"),
            QStringLiteral("Case Panel=33"),
            QStringLiteral("Variable Panel=33")};
}

// The path is compared in upper case, so "mail.dbf" passes. An options file that already exists
// keeps its content.
QString CreateLPJIfNotExists(const QString& tablePath, const QStringList& lines) {
    if (!tablePath.toUpper().contains(QStringLiteral(".DBF"))) return {};
    // The working files are named without regard to case: "KVDProj.LPJ" is the same file.
    const QString lpj = KMisc::CompanionFile(tablePath, QStringLiteral(".lpj"));
    if (!QFileInfo::exists(lpj)) KMisc::SaveStringsToFile(lines, lpj);
    return lpj;
}

// Each spool record has to hold the values of the active fields only, in the order of fields.
// Since sName is replaced by the variable name, the descriptors no longer match fieldLabels
// afterwards.
bool CreateProject(const QString& tableFile, std::vector<TEmailField>& fields, const QStringList& fieldLabels,
                   TEmailSpool& spool, const std::function<void(double)>& progress, QString* error) {
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // Each column is declared twice, as a variable and as a table field, with matching type and
    // width; a change to one needs the same change to the other. The key comes first and is the
    // first of the names passed to FixFieldName.
    KMisc::InitNewVar(QStringLiteral("R3C_N0"), KMisc::DefaultStringType(), 10, 0);
    fastdb::CreateField(QStringLiteral("R3C_N0"), KMisc::StringFieldType, 10, 0);
    QStringList names{QStringLiteral("R3C_N0")};
    std::vector<TEmailField*> active;
    for (TEmailField& f : fields) {
        if (!f.bActive) continue;
        active.push_back(&f);
        QString label = f.sName;
        // Only the first "=" separates, so "Subject=a=b" gives the label "a=b". If several lines
        // name the field, the last one counts.
        for (const QString& line : fieldLabels)
            if (line.section(u'=', 0, 0) == f.sName) label = line.section(u'=', 1);
        f.sName = hvEndNoteFrm::ThvEndNote::FixFieldName(label, names);
        names << f.sName;
        KMisc::VariableInfo* v;
        if (f.FType == ftDateTime) {
            v = KMisc::InitNewVar(f.sName, ftDateTime, 8, 0);
            fastdb::CreateField(f.sName, QStringLiteral("Z"), 8, 0);
        } else if (f.FType == ftInteger) {
            v = KMisc::InitNewVar(f.sName, ftInteger, 4, 0);
            fastdb::CreateField(f.sName, QStringLiteral("INTEGER"), 4, 0);
        } else if (f.FType == ftBlob || f.iLength > WidestStringColumn()) {
            // The length is tested as well as the type, so a field whose iLength was set without
            // NoteValue still gets a column that can hold it.
            v = KMisc::InitNewVar(f.sName, ftBlob, 8, 0);
            if (f.isDocument) v->Decimal = 1;  // a document variable
            fastdb::CreateField(f.sName, QStringLiteral("T"), 8, 0);
        } else {
            v = KMisc::InitNewVar(f.sName, KMisc::DefaultStringType(), std::max(1, f.iLength), 0);
            fastdb::CreateField(f.sName, KMisc::StringFieldType, std::max(1, f.iLength), 0);
        }
        v->Description = f.sDescription;
    }

    // Declared outside the try block so that the handler can close it.
    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            if (error) *error = QStringLiteral("Unable to create the project.");
            return false;
        }
        std::vector<TField*> targets;
        // targets, active and the values of a record share the index k, so a column that is not
        // found keeps its place as a null and is skipped when storing.
        for (TEmailField* f : active) targets.push_back(table.FindField(f->sName));
        TField* key = table.FindField(QStringLiteral("R3C_N0"));
        QElapsedTimer clock;
        clock.start();
        const qsizetype total = spool.Count();
        for (qsizetype i = 0; i < total; ++i) {
            if (progress && clock.elapsed() >= 500) {
                progress(double(i + 1) / double(total) * 100.0);
                clock.restart();
            }
            const QString record = spool.Read(spool.Index()[i]);
            // Two empty values still leave a separator in the record and make a case with only its
            // key; with a single active field an empty value makes an empty record and no case.
            if (record.isEmpty()) continue;
            const QStringList values = GetTokens(record, int(active.size()));
            table.Append();
            key->SetAsString(KMisc::RandomKey());
            for (size_t k = 0; k < active.size(); ++k) {
                TField* field = targets[k];
                const QString& value = values[qsizetype(k)];
                if (!field || value.isEmpty()) continue;
                // A value the column cannot take leaves that field of the case empty.
                try {
                    // Tested before the type, because encoded values are stored as decoded bytes
                    // whatever type the descriptor has.
                    if (active[k]->FEncoded) {
                        field->SetAsVariant(QByteArray::fromBase64(value.toLatin1()));
                    } else if (active[k]->FType == ftDateTime) {
                        // The text carries no zone and is read as local time, which is what
                        // SpoolDateTime wrote.
                        const QDateTime d = QDateTime::fromString(value, kSpoolDateFormat);
                        if (d.isValid()) field->SetAsDateTime(d);
                    } else if (active[k]->FType == ftInteger) {
                        bool ok = false;
                        const int n = value.toInt(&ok);
                        if (ok) field->SetAsInteger(n);
                    } else {
                        field->SetAsString(value);
                    }
                } catch (const std::exception&) {
                }
            }
            // The case is posted even if some of its values could not be stored.
            table.Post();
        }
        table.Close();
    } catch (const std::exception& e) {
        table.Close();
        if (error) *error = QStringLiteral("Unable to create the project.") + u'\n' + QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

}  // namespace EmailImport
