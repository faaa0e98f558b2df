/*
 * Turns a list of document and picture files into cases, either of a new project or of the open
 * one. Worker threads convert the files while the calling thread takes the results in list order
 * and writes one case at a time through a store function, then retries the failed files itself. A
 * new project is written to a staged table, moved into place, packed and reopened, and its
 * pictures are added only then; appending posts straight into the open table. Both ways share
 * DocumentsLocation, which must be set before any case is written, because folder labels are cut
 * relative to it.
 */
#include "import/documents/DocumentProject.h"

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/UiServices.h"
#include "core/fastdb.h"
#include "document/ImageStore.h"
#include "import/data/NewProjectServices.h"
#include "import/documents/DocumentConversion.h"
#include "import/documents/ImportPDF.h"
#include "import/documents/hvComObjUtilities.h"
#include "mainwindow/CaseDescriptor.h"
#include "platform/dataimport/DataFileImport.h"
#include "platform/dataimport/HV_Data_Interface.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/runtime/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ImportDocFrm {

bool CreateMode = false;
// Empty or ending with "/". Creating derives it from the files' common path; appending reads it
// back from the project's options, so that both cut folder labels from the same starting point.
QString DocumentsLocation;
// Set for the length of a create or append pass and cleared on each return that follows.
bool ImportBusy = false;
// Tab-separated names from BuildAllFieldNames, stored in the new project's MONITOR/Fields option.
QString AllFieldNames;
// Milliseconds waited before each retried file, not once per retry cycle.
int RetryPauseMs = 1000;
// Zero or less means one thread per hardware thread; either way the queue keeps the number between
// 1 and 8.
int ConversionThreads = 0;

namespace {

// Travels as the error text of a result that is not ok. take() recognises it and converts the file
// on the spot, so it never reaches the user as a reason.
const QString kDeferred = QStringLiteral("<left to the calling thread>");

// Converts a list of files on worker threads; the owner takes the results in list order. Files
// that need the outside converter are converted by the owner when it takes them, since the
// converter's process belongs to the thread that started it.
// Pictures are not converted: their result stays empty and ok.
class ConversionQueue {
public:
    // The threads start in the constructor's body, when all members are already initialised, since
    // work() uses the mutex, the conditions and the counters at once.
    ConversionQueue(const QStringList& files, const ImportChoices& choices) : files_(files), choices_(choices) {
        results_.resize(size_t(files.size()));
        int n = ConversionThreads > 0 ? ConversionThreads : int(std::thread::hardware_concurrency());
        // hardware_concurrency() may return 0 when the number is unknown; the lower bound turns
        // that into one worker.
        n = std::clamp(n, 1, 8);
        // No more workers than files: 3 files on an 8-thread machine get 3 workers. An empty list
        // still gets one, which finds nothing to do and returns.
        n = std::min<int>(n, std::max<qsizetype>(1, files.size()));
        // Two files per worker, but at least 4: 1 or 2 workers may run 4 files ahead, 8 workers
        // 16.
        ahead_ = std::max(4, 2 * n);
        for (int i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    // A joinable std::thread must not be destroyed, so the workers are joined here even when an
    // exception leaves the pass early.
    ~ConversionQueue() { finish(); }

    // No further file starts; the ones under way finish.
    void stop() {
        {
            // The change is made under the mutex so that a worker which has just tested its wait
            // condition cannot miss the wake-up that follows.
            std::lock_guard<std::mutex> lock(mutex_);
            // Moving the next index to the end makes every waiting or returning worker see that no
            // file is left.
            next_.store(int(files_.size()));
        }
        room_.notify_all();
    }
    // May be called more than once: after the first call the worker list is empty, so the
    // destructor's call finds nothing to join.
    void finish() {
        stop();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
        workers_.clear();
    }
    // The result of file i once it is there, letting the user interface run while waiting;
    // nothing when the file was never started (after a stop).
    std::optional<StoredDocument> take(int i) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Asking for a file moves the window in which workers may start files, so waiting workers
        // are woken. With ahead_ at 4, taking file 5 allows starts up to file 8.
        if (i > taken_) {
            taken_ = i;
            room_.notify_all();
        }
        for (;;) {
            if (results_[size_t(i)]) {
                // The result is moved out and its slot emptied, so that stored documents do not
                // pile up in memory. Each index may therefore be taken only once; a second take of
                // a converted file would wait for a result that does not come again.
                StoredDocument r = std::move(*results_[size_t(i)]);
                results_[size_t(i)].reset();
                if (!r.ok && r.error == kDeferred) {
                    // The conversion can be long, so the lock is released first; otherwise no
                    // worker could deliver its result or fetch another file meanwhile.
                    lock.unlock();
                    r = ConvertForStoring(files_[i], choices_.removeImages, choices_.removeFormatting, choices_.fastPdf);
                }
                return r;
            }
            // After a stop next_ equals the file count and no longer tells which files were begun;
            // started_ does. With 10 files and 6 begun, take(5) still waits for its result while
            // take(6) returns nothing.
            if (started_ <= i && next_.load() >= files_.size() && running_ == 0) return std::nullopt;
            // The time limit is there for the user interface: even when no result arrives, the
            // loop comes round about every 40 ms to run pending events.
            done_.wait_for(lock, std::chrono::milliseconds(40));
            if (onMainThread()) {
                // Events run without the lock, so workers can go on and an event handler cannot
                // block on this mutex. The results are tested again after relocking.
                lock.unlock();
                Ui().processEvents();
                lock.lock();
            }
        }
    }

private:
    // Events are processed only by the application's own thread; a pass run from another thread,
    // or without an application object, just waits.
    static bool onMainThread() {
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    void work() {
        for (;;) {
            int i;
            {
                // Conversions run only a few files ahead of the one being stored: a large import
                // then holds few converted documents at once, and a stop leaves little to finish.
                std::unique_lock<std::mutex> lock(mutex_);
                // Two reasons to wake: the list is used up or stopped, which ends the thread, or
                // the owner has moved on far enough for another file to start.
                room_.wait(lock, [this] { return next_.load() >= files_.size() || next_.load() < taken_ + ahead_; });
                i = next_.load();
                if (i >= files_.size()) return;
                // Choosing the index and advancing it happen under one lock, so no two workers get
                // the same file.
                next_.store(i + 1);
                started_ = std::max(started_, i + 1);
                // Counted before the lock is released, so take() cannot see a begun file as
                // neither running nor finished.
                ++running_;
            }
            StoredDocument r;
            const QString& file = files_[i];
            // Pictures and deferred files pass through the queue without work, which keeps the
            // results aligned with the list's indexes.
            if (isGraphicFileExtension(file))
                r.ok = true;
            else if (NeedsOutsideConverter(file))
                r.error = kDeferred;  // the outside converter belongs to the calling thread
            else
                r = ConvertForStoring(file, choices_.removeImages, choices_.removeFormatting, choices_.fastPdf);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The result and the running count change under one lock, so the owner sees both
                // or neither.
                results_[size_t(i)] = std::move(r);
                --running_;
            }
            done_.notify_all();
        }
    }

    const QStringList files_;
    const ImportChoices choices_;
    // One slot per file, sized before the workers start and never resized; an empty slot means not
    // finished, never started or already taken.
    std::vector<std::optional<StoredDocument>> results_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::condition_variable room_;
    std::atomic<int> next_{0};
    int taken_ = 0;  // the file being stored; workers start files up to ahead_ past it
    int ahead_ = 4;
    // One past the highest index a worker has begun; unlike next_ it is not changed by a stop.
    int started_ = 0;
    int running_ = 0;
};

// The progress window and the status text, at most every half second.
class PassProgress {
public:
    PassProgress() { timer_.start(); first_ = true; }
    void show(const QString& file, int index, int total, double percent) {
        // The first call always shows, so that even a short import names a file; later calls
        // inside the half second are dropped, not queued.
        if (!first_ && timer_.elapsed() <= 500) return;
        first_ = false;
        timer_.restart();
        const QString name = QFileInfo(file).fileName();
        // The index counts from 0 and the text from 1: index 2 of 8 reads "3 of 8", while the
        // callers give 25 percent, the share already finished.
        StatusBarCaption = QStringLiteral("  ") + QString::number(index + 1) + QStringLiteral(" of ") +
                           QString::number(total) + QStringLiteral(" - Extracting \"") + name + u'"';
        KMisc::SetGaugeDlg(name, percent, true);
        Ui().processEvents();
    }

private:
    QElapsedTimer timer_;
    bool first_ = true;
};

void pause(int ms) {
    // A pause of zero or less returns at once, without processing events.
    if (ms <= 0) return;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        Ui().processEvents();
        QThread::msleep(std::min<qint64>(20, ms - t.elapsed() + 1));
    }
}

// Runs a pass over the files: first pass, then retry cycles of the failed ones from the last
// to the first. store(file, index, total, converted) writes one case; true when posted.
PassResult runPass(const QStringList& files, const ImportChoices& choices, int retryCycles, bool watchStop,
                   const std::function<bool(const QString&, int, int, const StoredDocument&)>& store) {
    PassResult result;
    PassProgress progress;
    QStringList failed;
    {
        // The queue lives in its own block, so its threads are gone before the retries convert
        // files on the calling thread.
        ConversionQueue queue(files, choices);
        for (int i = 0; i < files.size(); ++i) {
            progress.show(files[i], i, int(files.size()), 100.0 * i / files.size());
            std::optional<StoredDocument> r = queue.take(i);
            // Files left out by a stop are neither imported nor failed; they appear in no count
            // and no message.
            if (!r) continue;  // never started: the pass was stopped
            if (store(files[i], i, int(files.size()), *r)) {
                ++result.imported;
            } else {
                // Both a failed conversion and a refused write end here. Only the conversion
                // carries a reason, so a failed write is listed without one.
                failed << files[i];
                if (!r->error.isEmpty() && r->error != kDeferred) result.reasons.insert(files[i], r->error);
            }
            // No further file starts; those under way finish and are kept.
            if (watchStop && KMisc::StopRequested) queue.stop();
        }
        queue.finish();
    }
    result.stopped = watchStop && KMisc::StopRequested;
    // A stopped pass skips the retries but keeps its list of failed files.
    if (!result.stopped) {
        for (int cycle = 0; cycle < retryCycles && !failed.isEmpty(); ++cycle) {
            const int total = int(failed.size());
            bool removed = false;
            int position = 0;
            // Going from last to first lets a success be removed from the list without shifting
            // the entries still to be visited; position counts upwards only for the progress
            // display.
            for (int i = int(failed.size()) - 1; i >= 0; --i, ++position) {
                if (watchStop && KMisc::StopRequested) break;
                pause(RetryPauseMs);
                progress.show(failed[i], position, total, 100.0 * position / total);
                // Pictures need no conversion, so an ok result without bytes stands in, as in the
                // queue, and only the store step is repeated.
                const StoredDocument r = isGraphicFileExtension(failed[i])
                                             ? StoredDocument{true, {}, {}}
                                             : ConvertForStoring(failed[i], choices.removeImages,
                                                                 choices.removeFormatting, choices.fastPdf);
                if (store(failed[i], position, total, r)) {
                    ++result.imported;
                    // A reason from an earlier attempt must go, or a file that is now imported
                    // would still have an explanation on record.
                    result.reasons.remove(failed[i]);
                    failed.removeAt(i);
                    removed = true;
                } else if (!r.error.isEmpty()) {
                    result.reasons.insert(failed[i], r.error);
                }
            }
            // A cycle in which no file succeeded ends the retries early, since another round would
            // only repeat the waits.
            if (!removed || (watchStop && KMisc::StopRequested)) break;
        }
    }
    // Read again because a stop may also have come during the retries.
    result.stopped = watchStop && KMisc::StopRequested;
    result.failed = failed;
    return result;
}


// The pictures of new picture cases into the open project's picture table, each case's
// IMAGE then referring to its picture.
void storePictures(const QList<QPair<QString, QString>>& pictures) {
    if (pictures.isEmpty()) return;
    TAdsTable* table = CaseHost().Table1();
    TDataSet* images = CaseHost().ImageTable();
    if (!table || !table->Active() || !images) {
        KMisc::hvShowMessage(QStringLiteral("The pictures cannot be stored: the project has no picture table."));
        return;
    }
    CaseHost().SetFastBrowsing(true);
    for (const auto& [key, file] : pictures) {
        try {
            // A picture is listed before its record is complete, so an attempt that failed
            // afterwards leaves a key no case holds. Such entries are passed over.
            if (!table->Locate(QStringLiteral("R3C_N0"), key, {})) continue;
            const QString reference = MMEditFrm::AppendMMFile(*images, file);
            table->Edit();
            table->FieldByName(QStringLiteral("IMAGE"))->SetAsString(reference);
            table->Post();
        } catch (const std::exception& e) {
            // An error concerns one picture: it is shown and the loop goes on with the next,
            // leaving the case itself in the table.
            KMisc::hvShowMessage(file + QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what()));
        }
    }
    CaseHost().SetFastBrowsing(false);
    table->First();
}

}  // namespace

// Returns the folder that labels are cut from, or an empty text for no files. The result may end
// in the middle of a folder name, so callers pass it through CutToSeparator.
QString FindCommonPath(const QStringList& files) {
    if (files.isEmpty()) return {};
    // The closing "/" makes comparisons respect whole names: without it "C:/doc" would count as
    // the start of "C:/docs".
    auto folderOf = [](const QString& f) {
        QString folder = QFileInfo(f).absolutePath();
        return folder.endsWith(u'/') ? folder : folder + u'/';
    };
    QString common = folderOf(files.first());
    for (int n = 1; n < files.size(); ++n) {
        const QString f = folderOf(files[n]);
        if (f.contains(common)) continue;
        int p = 0;
        while (p < f.size() && p < common.size() && f[p] == common[p]) ++p;
        if (p >= f.size()) {
            common = f;
        } else if (p > 0) {
            // The comparison goes by characters: "C:/data/ab/" and "C:/data/ac/" leave
            // "C:/data/a", which CutToSeparator later turns into "C:/data/".
            common = f.left(p);
        } else {
            return common;  // another root: what was common so far stays
        }
    }
    // When a file lies directly in the common folder its label would be empty, so the path goes up
    // one level. With C:/docs/a.txt and C:/docs/x/b.txt the path becomes "C:/" and the labels
    // "docs" and "docs/x". A drive root such as "C:/" has 3 characters and is left alone, as going
    // up would leave nothing.
    if (common.size() > 3) {
        for (const QString& file : files) {
            if (folderOf(file) != common) continue;
            QString cut = common.left(common.size() - 1);
            cut = cut.left(cut.lastIndexOf(u'/') + 1);
            common = cut;
            break;
        }
    }
    return common;
}

// Text that already ends with "/" is unchanged; text without any "/" becomes empty.
QString CutToSeparator(const QString& path) {
    QString p = path;
    while (!p.isEmpty() && !p.endsWith(u'/')) p.chop(1);
    return p;
}

// With DocumentsLocation at "C:/", the file C:/docs/x/b.txt gives "docs/x". A file outside that
// folder, or an empty location, gives its full folder without the closing slash.
QString ExtractRelativePath(const QString& fileName) {
    QString folder = QFileInfo(fileName).absolutePath();
    if (!folder.endsWith(u'/')) folder += u'/';
    if (!DocumentsLocation.isEmpty() && folder.startsWith(DocumentsLocation)) folder.remove(0, DocumentsLocation.size());
    if (folder.endsWith(u'/')) folder.chop(1);
    return folder;
}

QString BuildAllFieldNames(const ImportChoices& c) {
    // A field that is not chosen still leaves its tab, so the names after it keep their places in
    // the list.
    auto slot = [](bool selected, const char* name) {
        return selected ? QString::fromLatin1(name) + u'\t' : QStringLiteral("\t");
    };
    QString s = QStringLiteral("\tFILE\tDOCUMENT\t");
    s += slot(c.location, "FOLDER");
    s += slot(c.date, "CREATED");
    s += slot(c.title, "TITLE");
    s += slot(c.author, "AUTHOR");
    // Never selected, but its empty place is kept between AUTHOR and COMMENT.
    s += slot(false, "DESC");
    s += slot(c.comment, "COMMENT");
    s += slot(c.subject, "SUBJECT");
    s += slot(c.tags, "TAGS");
    s += slot(c.maker, "MAKER");
    s += slot(c.model, "MODEL");
    s += slot(c.rating, "RATING");
    s += slot(c.geodata, "LONGITUDE\tLATITUDE");
    return s;
}

// The extension is counted although CaseFileName drops it, so the FILE field is always wide
// enough. Short names still give a width of 10.
int LongestFilename(const QStringList& files) {
    int longest = 10;
    for (const QString& f : files) longest = std::max<int>(longest, int(QFileInfo(f).fileName().size()));
    return longest;
}

// Only the last extension is removed: "report.v2.docx" becomes "report.v2".
QString CaseFileName(const QString& fileName) {
    return QFileInfo(fileName).completeBaseName().trimmed();
}

// Builds the definition text through fastdb's shared state, so no other table definition may be in
// progress. DOCUMENT and IMAGE are made only when the list holds files of that kind, and the
// picture details only along with IMAGE; the writer has to test for each of these fields.
QString CreateFieldList(const QStringList& files, const ImportChoices& c, const MetadataWidths& w,
                        const QString& stringType) {
    bool images = false, documents = false;
    for (const QString& f : files) (isGraphicFileExtension(f) ? images : documents) = true;
    fastdb::CreateNewTable(2);
    fastdb::CreateField(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12, 0);
    fastdb::CreateField(QStringLiteral("FILE"), stringType, LongestFilename(files), 0);
    if (c.location) fastdb::CreateField(QStringLiteral("FOLDER"), QStringLiteral("I"), 4, 0);
    if (c.date) fastdb::CreateField(QStringLiteral("CREATED"), QStringLiteral("Z"), 10, 0);
    if (documents) fastdb::CreateField(QStringLiteral("DOCUMENT"), QStringLiteral("T"), 10, 0);
    if (images) {
        fastdb::CreateField(QStringLiteral("IMAGE"), QStringLiteral("G"), 4, 0);
        auto meta = [&](bool selected, int longest, const char* name) {
            // A detail that was chosen but is empty in all pictures, with a longest length of 0,
            // gets no field.
            if (!selected || longest <= 0) return;
            // From 150 characters on, the detail gets the same field type as DOCUMENT: a longest
            // title of 149 makes a string field of 149, one of 150 a "T" field.
            if (longest >= 150)
                fastdb::CreateField(QString::fromLatin1(name), QStringLiteral("T"), 10, 0);
            else
                fastdb::CreateField(QString::fromLatin1(name), stringType, longest, 0);
        };
        meta(c.subject, w.subject, "SUBJECT");
        meta(c.comment, w.comment, "COMMENT");
        meta(c.tags, w.tags, "TAGS");
        meta(c.author, w.author, "AUTHOR");
        // The description is never offered, so DESC is never made.
        meta(c.title, w.title, "TITLE");
        meta(c.maker, w.maker, "MAKER");
        meta(c.model, w.model, "MODEL");
        if (c.rating) fastdb::CreateField(QStringLiteral("RATING"), QStringLiteral("I"), 4, 0);
        if (c.geodata) {
            fastdb::CreateField(QStringLiteral("LONGITUDE"), QStringLiteral("B"), 10, 4);
            fastdb::CreateField(QStringLiteral("LATITUDE"), QStringLiteral("B"), 10, 4);
        }
    }
    // The text is taken and the shared variable emptied, so the next definition does not start
    // with these fields.
    QString list = fastdb::DataFieldDefs;
    fastdb::DataFieldDefs.clear();
    return list;
}

// Lists the files first and the known reasons in a second block; no failures give an empty text.
QString FailedFilesMessage(const QStringList& failed, const QHash<QString, QString>& reasons) {
    if (failed.isEmpty()) return {};
    QString m = QStringLiteral("The following %1 file(s) could not be imported:").arg(failed.size()) +
                QStringLiteral("\r\n\r\n");
    for (const QString& f : failed) m += QDir::toNativeSeparators(f) + QStringLiteral("\r\n");
    // Why, for each file whose reader said so (each reason names its file).
    QString why;
    for (const QString& f : failed)
        if (const QString r = reasons.value(f); !r.isEmpty()) why += r + QStringLiteral("\r\n");
    if (!why.isEmpty()) m += QStringLiteral("\r\n") + why;
    return m;
}

MetadataReader LibraryMetadataReader() {
    // The reader remembers the last file, so asking for several keys of one picture in a row loads
    // its details once.
    return [last = QString()](const QString& file, const QString& key) mutable {
        if (file != last) {
            hvData_ReadImageInfo(file);
            last = file;
        }
        return hvData_GetImageInfo(key);
    };
}

// Errors of the table itself go into result.error and end the work; errors of single files go into
// the failed list, and the table is still made from the others.
PassResult WriteDocumentTable(const QStringList& files, const ImportChoices& choices, const MetadataWidths& widths,
                              const QString& folder, const QString& stringType, const MetadataReader& metadata) {
    PassResult result;
    const QString tableFile = QDir(folder).filePath(QStringLiteral("KVDProj.DBF"));
    kv::dataimport::StagedTable staged;
    if (!staged.begin(tableFile, result.error)) return result;
    const QString fieldList = CreateFieldList(files, choices, widths, stringType);
    try {
        staged.create(fieldList);
    } catch (const kv::rt::Exception& e) {
        result.error = e.Message();
        return result;
    } catch (const std::exception& e) {
        result.error = QString::fromLocal8Bit(e.what());
        return result;
    }
    kv::dbf::DbfFile& file = staged.file();
    std::map<QString, const kv::dbf::DbfField*> field;
    // Looked up by upper-case name; has() must come before at() for optional fields, as at()
    // throws for a missing one.
    for (const kv::dbf::DbfField* f : staged.fields()) field[QString::fromLatin1(f->name).toUpper()] = f;
    auto has = [&](const char* name) { return field.count(QString::fromLatin1(name)) > 0; };
    auto at = [&](const char* name) { return field.at(QString::fromLatin1(name)); };

    QStringList folderLabels;  // value code n is folderLabels[n - 1]
    // Codes count from 1 in the order the folders first appear: "docs" gets 1, "docs/x" 2, and a
    // second file in "docs" gets 1 again.
    auto folderCode = [&](const QString& label) {
        int i = int(folderLabels.indexOf(label));
        if (i < 0) {
            folderLabels << label;
            i = int(folderLabels.size()) - 1;
        }
        return i + 1;
    };

    QList<QPair<QString, QString>> pictures;
    auto store = [&](const QString& name, int, int, const StoredDocument& converted) {
        if (!converted.ok) return false;
        QByteArray rec = staged.blank();
        // Copies of a QByteArray share their bytes until changed; this gives the record its own
        // before the fields are filled.
        rec.detach();
        try {
            const QString key = KMisc::RandomKey();
            file.setText(rec, *at("R3C_N0"), key);
            if (isGraphicFileExtension(name)) {
                // The queue reports every picture as ok without looking at the disk, so a missing
                // file is noticed here.
                if (!has("IMAGE") || !QFileInfo(name).isFile()) return false;
                if (name.toLower().contains(QLatin1String(".jp")) && metadata) {
                    auto text = [&](const char* var, const char* metaKey) {
                        if (has(var)) file.setText(rec, *at(var), metadata(name, QString::fromLatin1(metaKey)));
                    };
                    // LONGITUDE and LATITUDE are made together, so one test covers both.
                    if (choices.geodata && has("LONGITUDE")) {
                        const double longitude = KMisc::RobustStrToFloat(metadata(name, QStringLiteral("Longitude")));
                        // A longitude of 0 or SysMiss counts as no position, and the latitude is
                        // then left blank too; a latitude of 0 is stored.
                        if (longitude != 0 && longitude != KMisc::SysMiss) {
                            file.setNumber(rec, *at("LONGITUDE"), longitude);
                            const double latitude = KMisc::RobustStrToFloat(metadata(name, QStringLiteral("Latitude")));
                            if (latitude != KMisc::SysMiss) file.setNumber(rec, *at("LATITUDE"), latitude);
                        }
                    }
                    if (choices.author) text("AUTHOR", "Author");
                    if (choices.title) text("TITLE", "Title");
                    if (choices.comment) text("COMMENT", "Comments");
                    if (choices.subject) text("SUBJECT", "Subject");
                    if (choices.tags) text("TAGS", "Tags");
                    if (choices.maker) text("MAKER", "Camera Make");
                    if (choices.model) text("MODEL", "Camera Model");
                    if (choices.rating && has("RATING")) {
                        const QString rating = metadata(name, QStringLiteral("Rating")).trimmed();
                        bool ok = true;
                        // An empty rating leaves the field blank and is no error, "4" is stored as
                        // 4, and "4.5" fails the picture.
                        const int value = rating.isEmpty() ? 0 : rating.toInt(&ok);
                        if (!ok) return false;  // a rating that is no integer fails the picture
                        if (!rating.isEmpty()) file.setInteger(rec, *at("RATING"), value);
                    }
                }
                // Only the key and the file name are kept; the picture itself is stored after the
                // project has been opened.
                pictures << qMakePair(key, name);
            } else if (has("DOCUMENT")) {
                file.setBytes(rec, *at("DOCUMENT"), converted.bytes);
            }
            file.setText(rec, *at("FILE"), CaseFileName(name));
            if (has("FOLDER")) file.setInteger(rec, *at("FOLDER"), folderCode(ExtractRelativePath(name)));
            if (has("CREATED")) {
                QDateTime written = QFileInfo(name).lastModified();
                // Seconds are rounded down to an even number and milliseconds dropped: 13:05:07 is
                // stored as 13:05:06.
                written.setTime(QTime(written.time().hour(), written.time().minute(), written.time().second() & ~1));
                file.setDateTime(rec, *at("CREATED"), written);
            }
        } catch (const std::exception&) {
            return false;
        }
        // Reached only when all fields were written, so a failed file adds no half-filled record
        // and can be tried again from a blank one.
        staged.append(rec);
        return true;
    };
    result = runPass(files, choices, 3, true, store);
    // Set after the pass, since runPass returns a fresh result that replaces the earlier one.
    result.pictures = pictures;
    try {
        // The table is closed before its companion files are written and the whole set is moved.
        staged.close();
    } catch (const std::exception& e) {
        result.error = QString::fromLocal8Bit(e.what());
        return result;
    }

    // The structure and value-label files beside the staged table, moved with it.
    const QString stagedBase = QFileInfo(staged.temporaryTable()).absolutePath() + QStringLiteral("/KVDProj");
    try {
        if (has("DOCUMENT")) KMisc::SetAsDocument(QStringLiteral("DOCUMENT"), stagedBase + QStringLiteral(".str"));
        if (has("IMAGE")) KMisc::SetAsImage(QStringLiteral("IMAGE"), stagedBase + QStringLiteral(".str"));
        // Two folders give the lines "FOLDER", tab, "2", then 1 = 'docs' and 2 = 'docs/x', closed
        // by an empty line.
        if (!folderLabels.isEmpty()) {
            QStringList vlb;
            vlb << QStringLiteral("FOLDER\t") + QString::number(folderLabels.size());
            for (int i = 0; i < folderLabels.size(); ++i) {
                QString label = folderLabels[i];
                // Labels stand between apostrophes in this file, so an apostrophe inside one is
                // replaced by a backquote.
                label.replace(u'\'', u'`');
                vlb << QString::number(i + 1) + QStringLiteral(" = '") + label + u'\'';
            }
            vlb << QString();
            KMisc::SaveStringsToFile(vlb, stagedBase + QStringLiteral(".vlb"), stringType != QLatin1String("NVARCHAR"));
        }
    } catch (const kv::rt::Exception& e) {
        result.error = e.Message();
        return result;
    }
    QString error;
    if (!staged.moveInPlace(error)) result.error = error;
    return result;
}

bool CreateProjectFromDocuments(const QStringList& files, const ImportChoices& choices,
                                const MetadataWidths& widths, const QString& packageFile, bool legacyPackage,
                                PassResult* out) {
    NewProjectServices* services = ProjectServices();
    if (!services) {
        KMisc::ErrorMessage(QStringLiteral("New projects cannot be created: the project services are not available"));
        return false;
    }
    // The conversion reads these program-wide settings, so they are set before the first worker
    // starts.
    AppendMode = false;
    FastPDFImport = choices.fastPdf;
    UseOLEForText = UseOLESetting;
    RemoveFormatting = choices.removeFormatting;
    RemoveImages = choices.removeImages;
    AllFieldNames = BuildAllFieldNames(choices);
    DocumentsLocation.clear();
    // Without the location choice the path stays empty and no FOLDER field is made.
    if (choices.location) DocumentsLocation = CutToSeparator(FindCommonPath(files));

    services->CloseTheFile();
    const QString folder = KMisc::TempPath2;
    QDir().mkpath(folder);
    fastdb::DeleteAllDataFiles(QDir(folder).filePath(QStringLiteral("KVDProj.DBF")), false);
    const QString stringType = legacyPackage ? QStringLiteral("CHAR") : QStringLiteral("NVARCHAR");

    ImportBusy = true;
    // Cleared before the pass, so a stop left from earlier work does not end this one at its first
    // file.
    KMisc::StopRequested = false;
    KMisc::SetGaugeDlg(QStringLiteral("Importation"), 0, false);
    hvComObjUtilities::hvCreateWordObject(false);
    PassResult result = WriteDocumentTable(files, choices, widths, folder, stringType, LibraryMetadataReader());
    hvComObjUtilities::hvDestroyWordObject();
    KMisc::StopRequested = false;
    StatusBarCaption.clear();
    KMisc::SetGaugeDlg(QString(), 0, false);
    // Handed over before the error test, so the caller gets the details of a failed pass as well.
    // A stopped pass is no error: the project is made from the cases stored so far.
    if (out) *out = result;
    if (!result.error.isEmpty()) {
        ImportBusy = false;
        KMisc::hvShowMessage(QStringLiteral("Could not create table") + QStringLiteral("\r\n\r\n") + result.error);
        return false;
    }
    if (!result.failed.isEmpty()) KMisc::hvShowMessage(FailedFilesMessage(result.failed, result.reasons));

    const QString table = QDir(folder).filePath(QStringLiteral("KVDProj.DBF"));
    services->ClearModified();
    services->CreateLPJIfNotExists(table, false);
    const QFileInfo p(packageFile);
    const QString package =
        p.absolutePath() + u'/' + p.completeBaseName() + (legacyPackage ? QStringLiteral(".hpj") : QStringLiteral(".hprj"));
    bool made = services->SaveNewKDPFile(folder, package, 0);
    // The project is opened again from the finished package, so the pictures and options below go
    // into the package's project.
    if (made) {
        services->CloseTheFile();
        made = services->OpenTheFile(package);
    }
    if (!made) {
        ImportBusy = false;
        services->Table1EnableControls();
        return false;
    }
    storePictures(result.pictures);
    MainUnit::CaseDescriptor descriptor;
    descriptor.templateText = QStringLiteral("{FILE}");
    descriptor.tree = false;
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Fields"), AllFieldNames);
    if (choices.location) {
        // AppendDocuments reads this option, so files added later get labels relative to the same
        // folder.
        KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("DOCUMENTS LOCATION"), DocumentsLocation);
        descriptor.tree = true;
        descriptor.primary = QStringLiteral("FOLDER");
    }
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Case tree"), descriptor.tree);
    // Written as the standard text of a boolean; the reading side takes "-1" and "T" alike.
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("FastPDF"), choices.fastPdf);
    MainUnit::WriteDescriptorOptions(descriptor);
    services->SetCaseDescriptor(descriptor.templateText, descriptor.groupingText(), descriptor.tree);
    services->KeepLog(QStringLiteral("PID"), QString(), 2);
    // Pictures, options and case descriptor were all set after the package was made; this save
    // writes them into the project.
    services->Save();
    services->ClearModified();
    services->Table1EnableControls();
    ImportBusy = false;
    return true;
}

PassResult AppendDocuments(const QStringList& files, const ImportChoices& choices, const AppendTargets& targets) {
    PassResult result;
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) {
        result.error = QStringLiteral("No project is open.");
        return result;
    }
    // Must come before ChooseFastPDF, which in append mode takes the project's own option instead
    // of the dialog's tick.
    AppendMode = true;
    RemoveFormatting = choices.removeFormatting;
    RemoveImages = choices.removeImages;
    ImportChoices c = choices;
    c.fastPdf = ChooseFastPDF();
    DocumentsLocation = KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("DOCUMENTS LOCATION"), QString());
    ImportBusy = true;
    KMisc::StopRequested = false;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);

    auto isInteger = [&](TField* f) {
        return f && (f->DataType() == ftInteger || f->DataType() == ftSmallint || f->DataType() == ftLargeint ||
                     f->DataType() == ftAutoInc || f->DataType() == ftWord);
    };
    // An integer variable stores a value code, so the text is added to its labels and the code is
    // written; other variables take the text itself. A missing variable is passed over.
    auto writeLabelled = [&](const QString& var, const QString& text) {
        TField* f = table->FindField(var);
        if (!f) return;
        if (isInteger(f))
            f->SetAsString(KMisc::AddNewLabel(KMisc::GetVarNo(var), text));
        else
            f->SetAsString(text);
    };
    auto store = [&](const QString& name, int, int, const StoredDocument& converted) {
        if (!converted.ok) return false;
        try {
            const bool picture = isGraphicFileExtension(name);
            TDataSet* images = CaseHost().ImageTable();
            // Tested before a record is opened, so nothing has to be cancelled on this way out.
            if (picture && (!images || !table->FindField(targets.imageVar))) return false;
            table->Append();
            // Numeric fields start empty, so variables the import does not fill stay without a
            // value.
            for (int i = 0; i < table->FieldCount(); ++i) {
                TField* f = table->Fields()[i];
                if (f->DataType() == ftInteger || f->DataType() == ftFloat || f->DataType() == ftSmallint ||
                    f->DataType() == ftLargeint)
                    f->Clear();
            }
            // A key the new record already has is kept; only an empty one is replaced by a random
            // key.
            if (TField* id = table->FindField(QStringLiteral("R3C_N0")); id && id->AsString().trimmed().isEmpty())
                id->SetAsString(KMisc::RandomKey());
            if (picture) {
                table->FieldByName(targets.imageVar)->SetAsString(MMEditFrm::AppendMMFile(*images, name));
            } else {
                TField* doc = table->FindField(targets.documentVar);
                if (!doc) {
                    // The record is already open here, so it has to be cancelled before the file
                    // is reported as failed.
                    table->Cancel();
                    return false;
                }
                doc->SetAsVariant(converted.bytes);
            }
            if (!targets.fileNameVar.isEmpty()) writeLabelled(targets.fileNameVar, CaseFileName(name));
            if (!targets.locationVar.isEmpty() && choices.location)
                writeLabelled(targets.locationVar, ExtractRelativePath(name));
            table->Post();
            return true;
        } catch (const std::exception&) {
            try {
                table->Cancel();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            return false;
        }
    };
    // Stop requests are not watched, so each file is tried; with two retry cycles a file gets at
    // most three attempts.
    result = runPass(files, c, 2, false, store);
    result.stopped = false;
    KMisc::StopRequested = false;
    try {
        // Writes out the labels that writeLabelled added during the pass; a failure is shown, but
        // the posted cases stay.
        KMisc::SaveValueLabels();
    } catch (const kv::rt::Exception& e) {
        KMisc::hvShowMessage(e.Message());
    }
    if (!result.failed.isEmpty()) KMisc::hvShowMessage(FailedFilesMessage(result.failed, result.reasons));
    QString listed;
    // The log receives the whole list as requested, including files that failed.
    for (const QString& f : files) listed += f + QStringLiteral("\r\n");
    NewProjectServices* services = ProjectServices();
    if (services) services->KeepLog(QStringLiteral("RID"), listed, 4);
    StatusBarCaption.clear();
    KMisc::SetGaugeDlg(QString(), 0, false);
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    ImportBusy = false;
    // Even a pass where every file failed may have touched the cases the index describes.
    if (services) services->ClearWordIndex();
    return result;
}

// Restores the same start values as the definitions at the top, so a new variable there needs a
// line here too.
void ResetDocumentProject() {
    CreateMode = false;
    DocumentsLocation.clear();
    ImportBusy = false;
    AllFieldNames.clear();
    RetryPauseMs = 1000;
    ConversionThreads = 0;
}

}  // namespace ImportDocFrm
