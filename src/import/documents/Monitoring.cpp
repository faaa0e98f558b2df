/*
 * Decides when an outside source has something new and turns dropped files into cases.
 * LoadSettings reads the options; Watcher::watch takes one path from them and emits changed after
 * a quiet second. For a folder, NewFiles lists the candidates and ImportFiles stores them, and the
 * two share leftInPlace: paths added by the import are skipped by the next listing. For a data
 * file, ParseSource yields the recorded day and size that FileModified compares. SteadyCopy and
 * ImportFiles both rely on Stamp to notice a file that changes while it is read.
 */
#include "import/documents/Monitoring.h"

#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/ImageStore.h"
#include "import/documents/DocumentConversion.h"
#include "platform/dataimport/ImageInfo.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cmath>
#include <exception>

namespace Monitoring {

namespace {

const QString kSection = QStringLiteral("MONITOR");

// The type of the default value picks the GetLpjOption overload: a QString here, an int in
// number().
QString text(const char* key) { return KMisc::GetLpjOption(kSection, QString::fromLatin1(key), QString()); }
int number(const char* key, int def) { return KMisc::GetLpjOption(kSection, QString::fromLatin1(key), def); }

// Size and modification time together stand for a file's state. Size -1 marks a file that does not
// exist, which keeps it apart from an empty file of size 0.
struct Stamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp& o) const { return size == o.size && modified == o.modified; }
};
Stamp stampOf(const QString& file) {
    const QFileInfo info(file);
    return info.exists() ? Stamp{info.size(), info.lastModified()} : Stamp{};
}

}  // namespace

Settings LoadSettings() {
    Settings s;
    s.type = number("Type", 0);
    // Type alone is range-checked. An Action outside the enum is kept as it is, and ImportFiles
    // then treats it like LeaveFiles.
    if (s.type < NoMonitoring || s.type > Online) s.type = NoMonitoring;
    s.folder = text("Folder");
    s.documentVariable = text("Document Variable");
    s.fileVariable = text("File variable");
    s.requiredVariables = text("Required variables");
    s.optionalVariables = text("Optional variables");
    s.action = number("Action", 0);
    s.storageFolder = text("Storage folder");
    s.frequency = number("Frequency", 1);
    s.unit = number("Unit", 2);
    s.fields = text("Fields");
    s.source = text("Source");
    s.monitorFile = text("Monitor file");
    s.match = text("Match");
    s.connect = text("Connect");
    return s;
}

// Fields, Source, Monitor file, Match and Connect are not written, so changes made to those
// members of s do not reach the project options from here.
void SaveSettings(const Settings& s) {
    KMisc::SetLpjOption(kSection, QStringLiteral("Type"), s.type);
    KMisc::SetLpjOption(kSection, QStringLiteral("Folder"), s.folder);
    KMisc::SetLpjOption(kSection, QStringLiteral("Document Variable"), s.documentVariable);
    KMisc::SetLpjOption(kSection, QStringLiteral("File variable"), s.fileVariable);
    KMisc::SetLpjOption(kSection, QStringLiteral("Required variables"), s.requiredVariables);
    KMisc::SetLpjOption(kSection, QStringLiteral("Optional variables"), s.optionalVariables);
    KMisc::SetLpjOption(kSection, QStringLiteral("Action"), s.action);
    KMisc::SetLpjOption(kSection, QStringLiteral("Storage folder"), s.storageFolder);
    KMisc::SetLpjOption(kSection, QStringLiteral("Frequency"), s.frequency);
    KMisc::SetLpjOption(kSection, QStringLiteral("Unit"), s.unit);
    KMisc::ProjectModified = true;
}

// Splits at tabs: "File", "a.csv", "45000", "2048" gives day 45000 and size 2048. Any other first
// part returns an empty record, which makes Watcher::watch watch nothing. value() yields an empty
// string for an absent part, and a number that does not parse leaves its -1 in place.
RecordedFile ParseSource(const QString& source) {
    const QStringList parts = source.split(u'\t');
    RecordedFile r;
    if (parts.value(0) != u"File") return r;
    r.file = parts.value(1);
    bool ok = false;
    const qint64 day = parts.value(2).trimmed().toLongLong(&ok);
    if (ok) r.day = day;
    const qint64 size = parts.value(3).trimmed().toLongLong(&ok);
    if (ok) r.size = size;
    return r;
}

bool SupportedDataFile(const QString& file) {
    // The dots on both sides force a whole-suffix match: "SA" becomes ".SA." and does not match
    // inside ".SAV.". A name without a suffix gives "..", which the length test refuses.
    const QString ext = u'.' + QFileInfo(file).suffix().toUpper() + u'.';
    return ext.size() > 2 && QStringLiteral(".XLSX.XLS.CSV.TAB.TSV.DAT.SAV.DTA.").contains(ext);
}

bool FileModified(const RecordedFile& recorded, const QDateTime& modified, qint64 size) {
    // The start of the day after the recorded one, as a day number of the program's calendar.
    const double modifiedDay = kv::rt::QDateTimeToDateTime(modified);
    // With recorded day 100, a change at 100.9 is still the same day and one at 101.0 counts as
    // later. An unknown day (-1) skips this test and leaves the decision to the size.
    if (recorded.day >= 0 && modifiedDay >= double(recorded.day + 1)) return true;
    // Growth must exceed 100 bytes: from 1000 to 1100 is not enough, 1101 is. A file that shrank
    // is noticed through its date alone.
    return size - recorded.size > 100;
}

QStringList FolderMasks(bool images) {
    const char* masks = images ? "BMP JPG JPEG WMF GIF PNG" : "DOC DOCX HTM HTML RTF PDF EPUB PPT PPTX TXT ODT";
    QStringList out;
    for (const QString& ext : QString::fromLatin1(masks).split(u' ')) out << QStringLiteral("*.") + ext;
    return out;
}

QStringList NewFiles(const QString& folder, bool images, const QStringList& leftInPlace) {
    QStringList out;
    const QDir dir(folder);
    // An empty name must be refused first, because QDir takes an empty path as the current
    // directory and would list that instead.
    if (folder.isEmpty() || !dir.exists()) return out;
    QStringList masks = FolderMasks(images);
    for (const QString& m : FolderMasks(images)) masks << m.toLower();
    for (const QFileInfo& f : dir.entryInfoList(masks, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString full = f.absoluteFilePath();
        // The comparison uses absolute paths, the same form in which ImportFiles records the files
        // it leaves. The second test keeps a file from being listed twice.
        if (!leftInPlace.contains(full) && !out.contains(full)) out << full;
    }
    return out;
}

// Tries up to five times without a pause. A source that is missing or cannot be copied ends the
// attempts at once; a source that changed during the copy leads to another round.
QString SteadyCopy(const QString& file, const QString& copy) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Stamp before = stampOf(file);
        if (before.size < 0) return QString();
        // QFile::copy does not overwrite, so the result of an earlier attempt has to go first.
        QFile::remove(copy);
        if (!QFile::copy(file, copy)) return QString();
        if (stampOf(file) == before && QFileInfo(copy).size() == before.size) return copy;
    }
    QFile::remove(copy);
    return QString();
}

// Takes the files one by one: read or convert, compare the stamp, append and fill the case, post,
// then apply the action to the source file. A failure skips to the next file instead of ending the
// run. Without the document variable's field nothing is touched and 0 is returned.
int ImportFiles(TAdsTable& table, TDataSet* imageTable, const Settings& s, bool images, const QStringList& files,
                QStringList& leftInPlace, const std::function<void(const QString&, double)>& progress) {
    const QStringList fields = s.fields.split(u'\t');
    const int fileVar = s.fileVariable.isEmpty() || s.fileVariable == u"<none>" ? -1 : KMisc::GetVarNo(s.fileVariable);
    TField* target = table.FindField(s.documentVariable);
    if (!target) return 0;
    int added = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        // Reported before the file is handled, so the second of four files shows 25 and 100 is not
        // reached here.
        if (progress) progress(QFileInfo(file).fileName(), 100.0 * double(i) / double(files.size()));
        const Stamp before = stampOf(file);
        bool stored = false;
        try {
            if (images) {
                if (!imageTable) continue;
                const QString reference = MMEditFrm::AppendMMFile(*imageTable, file);
                if (!MMEditFrm::ImageAppended || reference.isEmpty()) continue;
                if (!(stampOf(file) == before)) continue;  // changed while read: the next check takes it
                table.Append();
                target->SetAsString(reference);
                if (file.toLower().contains(QStringLiteral(".jp"))) {
                    const kv::dataimport::ImageInfo info = kv::dataimport::ReadImageInfo(file);
                    // Positions 6 to 14 of the recorded field list (counted from 1) receive these.
                    const char* const items[] = {"Title",   "Author", "Description", "Comments",    "Subject",
                                                 "Tags",    "Camera Make", "Camera Model", "Rating"};
                    // Positions count from 1, so position 6 reads fields[5]; a list that is too
                    // short yields an empty name. A value that the field rejects is dropped alone,
                    // and the picture still becomes a case.
                    auto fill = [&](int position, const QString& value) {
                        TField* f = table.FindField(fields.value(position - 1));
                        if (f && !value.isEmpty()) {
                            try {
                                f->SetAsString(value);
                            } catch (const std::exception&) {
                            }
                        }
                    };
                    for (int p = 0; p < 9; ++p) fill(6 + p, info.value(QString::fromLatin1(items[p])));
                    bool isNumber = false;
                    const double longitude = info.value(QStringLiteral("Longitude")).toDouble(&isNumber);
                    // A longitude that is not a number or is exactly 0 leaves both coordinates
                    // unfilled.
                    if (isNumber && longitude != 0) {
                        fill(15, info.value(QStringLiteral("Longitude")));
                        fill(16, info.value(QStringLiteral("Latitude")));
                    }
                }
            } else {
                richtext::RichText editor;
                // Conversion and the stamp check come before Append, so a document refused here
                // leaves no half-filled case behind.
                if (!ImportDocFrm::ConvertDocFile(editor, file, false, false)) continue;
                if (!(stampOf(file) == before)) continue;
                table.Append();
                // The field's data type picks the format, rich text for ftBlob and SaveToAnsi
                // otherwise; the cast below separately picks how the bytes are written.
                const QByteArray bytes = target->DataType() == ftBlob ? editor.SaveToRtf() : editor.SaveToAnsi();
                if (auto* blob = dynamic_cast<TBlobField*>(target))
                    blob->SetAsBytes(bytes);
                else
                    target->SetAsString(QString::fromUtf8(bytes));
            }
            if (TField* id = table.FindField(QStringLiteral("R3C_N0"))) id->SetAsString(KMisc::RandomKey());
            if (fileVar >= 0) {
                // completeBaseName drops the last suffix alone: "report.v2.docx" becomes the label
                // "report.v2". The field receives what AddNewLabel returns, not the name itself.
                const QString value = KMisc::AddNewLabel(fileVar, QFileInfo(file).completeBaseName());
                if (TField* f = table.FindField(s.fileVariable); f && !value.isEmpty()) f->SetAsString(value);
            }
            table.Post();
            // Set after Post has returned, so the source file is deleted or moved only once its
            // case is stored.
            stored = true;
        } catch (const std::exception&) {
            // An exception after Append leaves the table in insert state; cancelling drops that
            // case before the next file appends its own.
            if (table.State() == dsInsert) table.Cancel();
        }
        if (!stored) continue;
        ++added;
        switch (s.action) {
            case DeleteFiles:
                QFile::remove(file);
                break;
            case MoveFiles: {
                const QString to = QDir(s.storageFolder).absoluteFilePath(QFileInfo(file).fileName());
                // A file of the same name in the storage folder is replaced, since rename and copy
                // do not overwrite. If rename fails, the source is removed only after a successful
                // copy.
                QFile::remove(to);
                if (!QFile::rename(file, to) && QFile::copy(file, to)) QFile::remove(file);
                break;
            }
            default:
                leftInPlace << QFileInfo(file).absoluteFilePath();
                break;
        }
    }
    if (added > 0) {
        KMisc::SaveValueLabels();
        KMisc::SaveStructure();
    }
    return added;
}

Watcher::Watcher(QObject* parent) : QObject(parent), watcher_(new QFileSystemWatcher(this)), settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(1000);
    // Restarting the single-shot timer on each event merges a burst: changes at 0, 0.4 and 0.9
    // seconds give one signal at about 1.9 seconds.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        // A file replaced by a new one leaves the watch list: watch it again.
        if (QFileInfo::exists(path) && !watcher_->files().contains(path)) watcher_->addPath(path);
        settle_->start();
    });
    connect(settle_, &QTimer::timeout, this, &Watcher::changed);
}

// Drops the previous path first, so at most one is watched. A path that does not exist at this
// moment is not added and is not tried again later.
void Watcher::watch(const Settings& s) {
    stop();
    QString path;
    if (s.type == Folder) path = s.folder;
    if (s.type == DataFile) path = ParseSource(s.source).file;
    if (!path.isEmpty() && QFileInfo::exists(path)) watcher_->addPath(path);
}

void Watcher::stop() {
    // Also discards a change that was still settling, so no signal follows from the old source.
    settle_->stop();
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
}

QStringList Watcher::watched() const { return watcher_->files() + watcher_->directories(); }

}  // namespace Monitoring
