/*
 * Turns the project file a user picks into the options file and case table that stand for it, and
 * serves that table's records to the retrieval code. FilesOf works out the paths, and Open adds
 * the extraction of a package. CaseTableSource holds one table: open prepares it, walk moves it
 * record by record and then closes it. The value readers look at whichever record is current, so
 * they belong inside a visit, and they return empty values once the table is closed.
 */
#include "retrieval/text/OtherProject.h"

#include <QDir>
#include <QFileInfo>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace OtherProject {

Files FilesOf(const QString& chosen, const QString& workFolder2) {
    Files f;
    f.chosen = chosen;
    f.package = QFileInfo(chosen).suffix().compare(QLatin1String("hprj"), Qt::CaseInsensitive) == 0;
    // The extracted files keep the letter case the package gave them.
    f.optionsFile = f.package ? KMisc::CompanionFile(QDir(workFolder2).filePath(QStringLiteral("KVDProj.lpj")),
                                                     QStringLiteral(".lpj"))
                              : chosen;
    f.caseTable = KMisc::CompanionFile(f.optionsFile, QStringLiteral(".dbf"));
    return f;
}

// On failure files is left untouched. A plain project yields true even when its case table is
// missing, which only shows up later in CaseTableSource::open.
bool Open(const QString& chosen, Files& files) {
    const bool package = FilesOf(chosen, KMisc::TempPath2).package;
    if (package && (KMisc::TempPath2.isEmpty() || !MainUnit::ExtractKDPTemp(chosen))) return false;
    // Named after the extraction, so that the files are found in the letter case they have.
    files = FilesOf(chosen, KMisc::TempPath2);
    return true;
}

CaseTableSource::CaseTableSource(const QString& caseTableFile, std::function<bool(const QString&)> mayView)
    : file_(caseTableFile), mayView_(std::move(mayView)) {}

CaseTableSource::~CaseTableSource() {
    close();
}

bool CaseTableSource::open() {
    if (table_ && table_->Active()) return true;
    error_.clear();
    // A package's table is named in either letter case once extracted.
    if (!QFileInfo(file_).isFile()) file_ = KMisc::CompanionFile(file_, QStringLiteral(".dbf"));
    if (!QFileInfo(file_).isFile()) {
        error_ = QStringLiteral("Cannot read %1").arg(file_);
        return false;
    }
    table_ = std::make_unique<TAdsTable>();
    table_->DatabaseName = QFileInfo(file_).absolutePath();
    table_->TableName = QFileInfo(file_).fileName();
    table_->ReadOnly = true;
    table_->Exclusive = false;
    try {
        table_->Open();
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        table_.reset();
        return false;
    }
    return table_->Active();
}

// The destructor comes through here too, so a failure of Close must not escape.
void CaseTableSource::close() {
    if (!table_) return;
    try {
        table_->Close();
    } catch (const std::exception&) {
        // A table that cannot be closed cleanly is dropped all the same.
    }
    table_.reset();
}

// Leaves the table open with its cursor moved, so a call from inside a walk would disturb that
// pass.
QStringList CaseTableSource::documentVariables() {
    QStringList docs;
    if (!open()) return docs;
    for (int i = 0; i < table_->FieldCount(); ++i) {
        TField* f = table_->Fields()[i];
        const QString name = f->FieldName();
        if (!dynamic_cast<TBlobField*>(f) || name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        if (fastdb::IsOldImageVar(*table_, name)) continue;
        docs << name;
    }
    // A field whose stored values are pictures ("IMG=" ...) holds images, not documents.
    QStringList images;
    // One picture value in one record is enough to rule a field out. The pass ends early once
    // every candidate is ruled out, and does not start when there are no candidates.
    for (table_->First(); !table_->Eof() && images.size() < docs.size(); table_->Next())
        for (const QString& name : docs) {
            const QByteArray v = storedDocument(name);
            if (v.startsWith("IMG=") && !images.contains(name)) images << name;
        }
    for (const QString& name : images) docs.removeAll(name);
    return docs;
}

void CaseTableSource::walk(const std::function<bool(quint32, int, int)>& visit) {
    if (!open()) return;
    // Closes the table on every way out, including an exception thrown by the visitor. The pass
    // uses the object's only table, so a visitor must not start a second walk.
    struct Closer {
        CaseTableSource& s;
        ~Closer() { s.close(); }
    } closer{*this};
    const int count = int(table_->AdsGetRecordCount(false));
    int index = 0;
    for (table_->First(); !table_->Eof(); table_->Next())
        if (!visit(table_->AdsGetRecordNum(), index++, count)) break;
}

QByteArray CaseTableSource::storedDocument(const QString& variable) {
    if (!table_ || !table_->Active()) return {};
    auto* blob = dynamic_cast<TBlobField*>(table_->FindField(variable));
    return blob ? blob->AsBytes() : QByteArray();
}

QString CaseTableSource::valueOrLabel(const QString& variable) {
    if (!table_ || !table_->Active()) return {};
    TField* f = table_->FindField(variable);
    return f ? f->AsString() : QString();
}

}  // namespace OtherProject
