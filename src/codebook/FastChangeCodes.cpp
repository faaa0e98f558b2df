/*
 * Changes codings throughout a table, in the documents of its records and in the area texts of its
 * images. ChangeCodingsEverywhere reads first and keeps each changed document and picture in
 * memory; only when the whole table was read does it swap in the new document values and then
 * write the pictures. A journal written before the pictures lets RecoverCodingsPass finish them
 * after an interruption, and each pass runs that recovery before its own work. Renaming, deleting,
 * clearing and searching are callbacks handed to this one pass.
 */
#include "codebook/FastChangeCodes.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include "core/fastdb.h"
#include "document/CodingCommands.h"
#include "document/DocumentEditing.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/runtime/FileReplace.h"

namespace codebook {

namespace {

// The RTF control word that opens a bookmark. Stored text without it holds no coding, so by
// default such a document is skipped without being loaded.
const QLatin1String kBookmarkMark("bkmkstart");

bool isBlob(TField* field) {
    const TFieldType t = field->DataType();
    return t == ftBlob || t == ftGraphic || t == ftTypedBinary;
}

// Blob fields give their bytes untouched; other fields are read as text and encoded as UTF-8, so
// callers can search either kind in the same way.
QByteArray storedBytes(TField& field) {
    if (auto* blob = dynamic_cast<TBlobField*>(&field)) return blob->AsBytes();
    return field.AsString().toUtf8();
}

// Identifies a file independently of its name. The result is 0 when the file cannot be examined;
// in a journal, 0 stands for a pass that swaps no table.
quint64 inodeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return static_cast<quint64>(st.st_ino);
}

struct PendingPicture {
    QString reference;
    QString text;
};

// Writes to a temporary file and renames it into place, so the final path never holds a
// half-written journal. The layout is eight big-endian bytes of inode, a count, then pairs of
// reference and text. RecoverCodingsPass reads the same layout, so the two must change together.
void writeJournal(const QString& path, quint64 inode, const std::vector<PendingPicture>& pictures) {
    const QString tmp = path + QStringLiteral(".tmp");
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Cannot write " + tmp.toStdString());
    uchar head[8];
    qToBigEndian<quint64>(inode, head);
    out.write(reinterpret_cast<const char*>(head), 8);
    QDataStream stream(&out);
    // The fixed stream version keeps the format the same under a later Qt; the reader sets the
    // same one.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << qint32(pictures.size());
    for (const PendingPicture& p : pictures) stream << p.reference << p.text;
    const bool ok = stream.status() == QDataStream::Ok && out.flush();
    out.close();
    if (!ok || !kv::rt::ReplaceFileDurably(tmp, path)) {
        QFile::remove(tmp);
        throw std::runtime_error("Cannot write " + path.toStdString());
    }
}

// Each picture carries its complete new text, not a difference, so writing it a second time during
// recovery gives the same result. WriteAreas gets no reference, so LocateImage has to come
// directly before it. Pictures that cannot be located are passed over.
void writePictures(TDataSet& images, const std::vector<PendingPicture>& pictures, const CodingsPassHooks& hooks) {
    for (const PendingPicture& p : pictures) {
        if (!MMEditFrm::LocateImage(images, p.reference)) continue;
        MMEditFrm::WriteAreas(images, p.text);
        if (hooks.step) hooks.step("image");
    }
}

// Puts filter, index, record and controls back however the pass ends.
class TableState {
public:
    explicit TableState(TAdsTable& table) : table_(table) {
        filtered_ = table.Filtered();
        index_ = table.IndexName();
        record_ = table.IsEmpty() ? 0 : table.AdsGetRecordNum();
        // Comes last, because a constructor that throws gets no destructor call, and the controls
        // would then stay disabled.
        table.DisableControls();
    }
    // Runs during stack unwinding too, so no exception from restoring may leave it. The inner try
    // lets the record be restored even when the index cannot be, and enabling the controls stands
    // outside both.
    ~TableState() {
        try {
            if (table_.Active()) {
                if (table_.Filtered() != filtered_) table_.SetFiltered(filtered_);
                try {
                    table_.SetIndexName(index_);
                } catch (...) {
                }
                // Record 0 means the table was empty at the start, so there is no place to return
                // to.
                if (record_ > 0) table_.AdsGotoRecord(record_);
            }
        } catch (...) {
        }
        table_.EnableControls();
    }

private:
    TAdsTable& table_;
    bool filtered_ = false;
    QString index_;
    quint32 record_ = 0;
};

}  // namespace

// Sorts the blob fields into two kinds: document variables as IsDocVar tells them, and the
// remaining ones as image variables. Fields of other types are ignored.
CodingsPassTarget PassTargetOf(TAdsTable& table, TDataSet* images) {
    CodingsPassTarget target;
    target.table = &table;
    target.images = images;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* field = table.Fields()[i];
        if (!isBlob(field)) continue;
        if (fastdb::IsDocVar(table, field->FieldName()))
            target.documents << field->FieldName();
        else
            target.imageVariables << field->FieldName();
    }
    return target;
}

QString CodingsJournalPath(TAdsTable& table) {
    return table.FileName() + QStringLiteral(".~codings");
}

// Settles what an interrupted pass left behind. Returns false when there is no journal and true
// when one was dealt with; throws when it cannot be read or is damaged, and the file then stays on
// disk.
bool RecoverCodingsPass(TAdsTable& table, TDataSet* images) {
    const QString path = CodingsJournalPath(table);
    // A leftover temporary file comes from a journal that was never renamed in, so it has no
    // standing and can go.
    QFile::remove(path + QStringLiteral(".tmp"));
    QFile in(path);
    if (!in.exists()) return false;
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("Cannot read " + path.toStdString());
    const QByteArray head = in.read(8);
    std::vector<PendingPicture> pictures;
    bool whole = head.size() == 8;
    if (whole) {
        const quint64 inode = qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(head.constData()));
        QDataStream stream(&in);
        stream.setVersion(QDataStream::Qt_6_0);
        qint32 count = 0;
        stream >> count;
        for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
            PendingPicture p;
            stream >> p.reference >> p.text;
            pictures.push_back(p);
        }
        whole = stream.status() == QDataStream::Ok && count >= 0;
        // The journal belongs to a swap that never happened: its pictures stay as they are.
        if (inode != 0 && inode != inodeOf(table.FileName())) pictures.clear();
    }
    in.close();
    // A journal is renamed in only when complete, so a short one was damaged later: it is left
    // for the user rather than guessed at.
    if (!whole) throw std::runtime_error("Damaged journal " + path.toStdString());
    if (images && !pictures.empty()) writePictures(*images, pictures, {});
    // Removed only after the pictures are written, so an error on the way keeps the journal for
    // another attempt.
    QFile::remove(path);
    return true;
}

// Runs the callbacks over every record the table yields and commits the outcome in one go.
// documentChange and areaChange return the number of matches, and 0 or less leaves the item as it
// is. storedChange may settle a document from its bytes alone: 0 means nothing to do, a positive
// number means the new bytes are ready, and a negative one sends the document to the editor.
CodingsPassResult ChangeCodingsEverywhere(const CodingsPassTarget& target, const DocumentChange& documentChange,
                                          const AreaChange& areaChange, const CodingsPassHooks& hooks,
                                          const StoredChange& storedChange) {
    CodingsPassResult result;
    if (!target.table || !target.table->Active()) return result;
    TAdsTable& table = *target.table;
    // An edit still open is posted first, so that the pass reads the values the user last entered.
    if (table.State() != dsBrowse) table.Post();
    // Must come before this pass writes its own journal, which has the same path and would replace
    // the old one.
    RecoverCodingsPass(table, target.images);

    std::map<std::pair<quint32, int>, QByteArray> documents;
    std::vector<PendingPicture> pictures;
    // Several records may refer to the same image. The index leads to the text already changed in
    // this pass, so a later visit builds on it instead of starting from the stored text again. An
    // index is kept because a pointer would not survive the growth of the vector.
    QHash<QString, size_t> pictureAt;  // image key text -> index in pictures
    {
        TableState state(table);
        if (table.Filtered() && !target.keepFilter) table.SetFiltered(false);
        table.AdsSetIndexByOrder(0);
        const double total = qMax(1.0, double(table.AdsGetRecordCount(false)));
        int visited = 0;
        QElapsedTimer sinceReport;
        sinceReport.start();
        richtext::RichText editor;
        for (table.First(); !table.Eof(); table.Next()) {
            // Reports come no more often than every half second, so a short pass may give none
            // before the final 100.
            if (hooks.progress && sinceReport.elapsed() > 500) {
                sinceReport.restart();
                if (!hooks.progress(visited * 100.0 / total)) {
                    // Nothing of this pass has been written at this point, so stopping just drops
                    // the collected changes. The matches counted so far remain in the result.
                    result.stopped = true;
                    return result;
                }
            }
            ++visited;
            const quint32 record = table.AdsGetRecordNum();
            if (documentChange) {
                for (const QString& variable : target.documents) {
                    TField* field = table.FindField(variable);
                    if (!field) continue;
                    const QByteArray stored = storedBytes(*field);
                    // A worthLoading test given by the caller replaces the search for the bookmark
                    // word entirely.
                    if (target.worthLoading ? !target.worthLoading(stored) : !stored.contains(kBookmarkMark.data()))
                        continue;
                    if (storedChange) {
                        QByteArray changed;
                        const int matched = storedChange(stored, changed);
                        if (matched == 0) continue;
                        if (matched > 0) {
                            result.matched += matched;
                            documents[{record, table.Core().fieldNo(variable)}] = changed;
                            continue;
                        }
                    }
                    MainUnit::LoadDocument(table, variable, editor);
                    const int matched = documentChange(editor);
                    if (matched <= 0) continue;
                    result.matched += matched;
                    documents[{record, table.Core().fieldNo(variable)}] = editor.SaveToRtf();
                }
            }
            if (areaChange && target.images) {
                for (const QString& variable : target.imageVariables) {
                    TField* field = table.FindField(variable);
                    if (!field) continue;
                    const QString reference = field->AsString();
                    if (reference.isEmpty()) continue;
                    const QString key = MMEditFrm::ImageKeyText(reference);
                    const auto pending = pictureAt.constFind(key);
                    const QString text = pending != pictureAt.constEnd()
                                             ? pictures[*pending].text
                                             : MMEditFrm::ReadAreas(*target.images, reference);
                    if (text.isEmpty()) continue;
                    QStringList lines = MMEdit::AreaLines(text);
                    const int matched = areaChange(lines);
                    if (matched <= 0) continue;
                    result.matched += matched;
                    const QString changed = lines.join(QStringLiteral("\r\n"));
                    if (pending != pictureAt.constEnd()) {
                        pictures[*pending].text = changed;
                    } else {
                        pictureAt.insert(key, pictures.size());
                        pictures.push_back({reference, changed});
                    }
                }
            }
            if (hooks.step) hooks.step("read");
        }
        // The answer is ignored here: once the reading is over, the pass can no longer be stopped.
        if (hooks.progress) hooks.progress(100);
        result.documentsChanged = int(documents.size());
        result.imagesChanged = int(pictures.size());
        if (documents.empty() && pictures.empty()) return result;

        const QString journal = CodingsJournalPath(table);
        if (!documents.empty()) {
            // The first callback hands out the new value of a field, or null for one that did not
            // change. The pointers lead into the map, which must therefore stay untouched until
            // the call returns.
            table.ReplaceFieldValues(
                [&](quint32 record, int field) -> const QByteArray* {
                    const auto it = documents.find({record, field});
                    return it == documents.end() ? nullptr : &it->second;
                },
                [&] {
                    // The journal is written from this callback because it needs the inode of the
                    // rewritten file, which must exist by then but not yet have replaced the
                    // table.
                    if (!pictures.empty())
                        writeJournal(journal, inodeOf(kv::dbf::DbfTable::rewritePath(table.FileName())), pictures);
                    if (hooks.step) hooks.step("swap");
                });
        } else {
            // No document changes, so there is no swap to tie the journal to, and 0 makes recovery
            // apply the pictures unconditionally.
            writeJournal(journal, 0, pictures);
        }
        // From here on the change stands: a failure must not be taken for one that changed nothing.
        try {
            if (!documents.empty() && hooks.step) hooks.step("swapped");
            if (!pictures.empty()) {
                writePictures(*target.images, pictures, hooks);
                // If writing a picture throws, this line is not reached and the journal remains,
                // so the next recovery can complete the rest.
                QFile::remove(journal);
            }
        } catch (const PassCommittedError&) {
            throw;
        } catch (const std::exception& e) {
            // The separate type tells the caller that the change has been committed, although
            // something failed afterwards.
            throw PassCommittedError(e.what());
        }
    }
    return result;
}

// --- Renaming and deleting ---------------------------------------------------------------------

namespace {

QString codeBeforeColon(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? QString() : text.left(colon);
}

}  // namespace

// oldCode is either a single code or a list such as "|War|Peace|". The colon in the first test
// keeps "War" from matching "Warsaw:"; the bars do the same for the list.
bool CodingOfOldCode(const QString& name, const QString& oldCode) {
    if (oldCode.isEmpty()) return false;
    if (name.startsWith(oldCode + u':')) return true;
    const QString code = codeBeforeColon(name);
    return oldCode.contains(u'|' + code + u'|');
}

QString AreaLineCode(const QString& line) {
    // The code starts two characters after the bracket: in "[1,2] War:x" the bracket is at 4,
    // reading starts at 6, and the result is "War".
    const qsizetype bracket = line.indexOf(u']');
    return codeBeforeColon(line.mid(bracket + 2, 255));
}

bool AreaLineOfOldCode(const QString& line, const QString& oldCode) {
    if (oldCode.isEmpty()) return false;
    const QString code = AreaLineCode(line);
    return code == oldCode || oldCode.contains(u'|' + code + u'|');
}

QString ReplaceCodePrefix(const QString& text, const QString& code, const QString& newCode) {
    // With an empty code the search would be for a bare colon, and the new code would be put
    // before each one in the text.
    if (code.isEmpty()) return text;
    QString out = text;
    return out.replace(code + u':', newCode + u':', Qt::CaseInsensitive);
}

// Renames the codings of oldCode, or deletes them when newCode is empty. Documents are handled in
// their stored form where possible and in the editor otherwise, with a counter for each way. The
// number added to actions covers codings in documents; changed image areas are not part of it.
CodingsPassResult FastChangeCodes(const CodingsPassTarget& target, const QString& oldCode, const QString& newCode,
                                  const FastChangeOptions& options, int* actions) {
    const bool remove = newCode.isEmpty();
    int done = 0, storedDone = 0;
    const DocumentChange documentChange = [&](richtext::RichText& editor) {
        int matched = 0;
        for (const QString& name : editor.BookmarkList()) {
            if (!CodingOfOldCode(name, oldCode)) continue;
            ++matched;
            if (remove) {
                editor.BookmarkDelete(name, true, options.deleteCodedText);
                ++done;
                continue;
            }
            const QString renamed = ReplaceCodePrefix(name, codeBeforeColon(name), newCode);
            const bool ok = options.rename ? options.rename(editor, name, renamed)
                                           : MainUnit::ReplaceCodeName(editor, name, renamed);
            if (ok) ++done;
        }
        return matched;
    };
    const AreaChange areaChange = [&](QStringList& lines) {
        int matched = 0;
        for (qsizetype i = lines.size() - 1; i >= 1; --i) {
            if (!AreaLineOfOldCode(lines[i], oldCode)) continue;
            ++matched;
            if (remove)
                lines.removeAt(i);
            else
                lines[i] = ReplaceCodePrefix(lines[i], AreaLineCode(lines[i]), newCode);
        }
        return matched;
    };
    // Most documents need not be loaded: renaming a coding, or deleting it without its text, only
    // changes the two marker groups "{\*\bkmkstart NAME}" and "{\*\bkmkend NAME}". Anything
    // unusual (a name spelt otherwise, a new name already taken) goes through the editor.
    const StoredChange storedChange = [&](const QByteArray& stored, QByteArray& out) {
        const QStringList names = richtext::FastBookmarkList(stored);
        QStringList hits;
        for (const QString& name : names)
            if (CodingOfOldCode(name, oldCode)) hits << name;
        if (hits.isEmpty()) return 0;
        // Deleting the coded text, or renaming through the caller's own function, needs a loaded
        // editor.
        if ((remove && options.deleteCodedText) || (!remove && options.rename)) return -1;
        QSet<QString> taken(names.begin(), names.end());
        out = stored;
        for (const QString& name : hits) {
            const QByteArray start = "{\\*\\bkmkstart " + richtext::rtfEscape(name) + '}';
            const QByteArray end = "{\\*\\bkmkend " + richtext::rtfEscape(name) + '}';
            // Each marker must occur exactly once in the expected spelling; otherwise the bytes
            // cannot be changed with certainty. Returning -1 halfway is harmless, because the
            // caller then discards the partly changed output.
            if (out.count(start) != 1 || out.count(end) != 1) return -1;
            if (remove) {
                out.replace(start, QByteArray());
                out.replace(end, QByteArray());
                continue;
            }
            QString renamed = ReplaceCodePrefix(name, codeBeforeColon(name), newCode);
            renamed.remove(u'{');
            if (renamed == name || renamed.isEmpty() || taken.contains(renamed)) return -1;
            // Keeping the set current catches clashes between two renamed codings. If
            // "War:1&Ann%k" and "Peace:1&Ann%k" both become "Conflict:1&Ann%k", the second finds
            // the name taken and the document goes to the editor.
            taken.remove(name);
            taken.insert(renamed);
            out.replace(start, "{\\*\\bkmkstart " + richtext::rtfEscape(renamed) + '}');
            out.replace(end, "{\\*\\bkmkend " + richtext::rtfEscape(renamed) + '}');
        }
        // Added only once all hits succeeded, so a document that falls back to the editor is not
        // counted twice.
        storedDone += int(hits.size());
        return int(hits.size());
    };
    CodingsPassResult result = ChangeCodingsEverywhere(target, documentChange, areaChange, options.hooks, storedChange);
    done += storedDone;
    // A stopped pass wrote nothing, so its count must not reach the caller.
    if (actions && !result.stopped && (result.documentsChanged > 0 || result.imagesChanged > 0)) *actions += done;
    return result;
}

// --- Maintenance -------------------------------------------------------------------------------

bool ClearConfirmed(const QString& typed) {
    // Case does not matter, but surrounding blanks do: "yes" confirms and " yes" does not.
    return typed.toUpper() == QStringLiteral("YES");
}

CodingsPassResult ClearAllCodings(const CodingsPassTarget& target, const CodingsPassHooks& hooks, int* actions) {
    int removed = 0;
    CodingsPassResult result = ChangeCodingsEverywhere(
        target,
        [&](richtext::RichText& editor) {
            const QStringList names = editor.BookmarkList();
            // The last argument leaves the coded text in place, so just the codings go.
            for (const QString& name : names) editor.BookmarkDelete(name, true, false);
            removed += int(names.size());
            return int(names.size());
        },
        [](QStringList& lines) {
            const int areas = int(lines.size()) - 1;
            if (areas <= 0) return 0;
            // The first line is kept because it is not an area, which is also why it is left out
            // of the count above.
            lines = QStringList{lines.first()};
            return areas;
        },
        hooks);
    if (actions && !result.stopped) *actions += removed;
    return result;
}

// Uses the pass purely for reading: both callbacks return 0, so no document or picture is
// collected for writing. When the progress hook stops it, the lists hold what was found up to
// then.
LostCodings FindLostCodings(const CodingsPassTarget& target, const QStringList& codeNames,
                            const CodingsPassHooks& hooks) {
    QSet<QString> known;
    for (const QString& name : codeNames) known.insert(name.toLower());
    std::map<QString, QString> lost;  // lower case -> first spelling met
    LostCodings out;
    auto note = [&](const QString& name) {
        const QString code = codeBeforeColon(name);
        if (code.isEmpty() || known.contains(code.toLower())) return;
        // emplace does not overwrite, so the spelling met first stays. The lower-case keys merge
        // spellings that differ in case and put the result in alphabetical order.
        lost.emplace(code.toLower(), code);
    };
    ChangeCodingsEverywhere(
        target,
        [&](richtext::RichText& editor) {
            const QStringList names = editor.BookmarkList();
            for (qsizetype i = names.size() - 1; i >= 0; --i) {
                // A coding counts as empty when it can be selected but encloses no text. It is
                // still passed to note, since its code may be lost as well.
                if (editor.BookmarkSelect(names[i], true) && editor.SelText().isEmpty()) out.emptyCodings << names[i];
                note(names[i]);
            }
            return 0;
        },
        [&](QStringList& lines) {
            QStringList names = lines;
            // Works on a copy without the first line, which holds no coding, so the lines of the
            // pass remain unchanged.
            names.removeFirst();
            MMEdit::GBookmarkGetList(names);
            for (const QString& name : names) note(name);
            return 0;
        },
        hooks);
    for (const auto& entry : lost) out.lostCodes << entry.second;
    return out;
}

CodingsPassResult DeleteCodings(const CodingsPassTarget& target, const QStringList& names,
                                const CodingsPassHooks& hooks) {
    // Whole names are compared, with case, so another coding of the same code is kept.
    const QSet<QString> doomed(names.begin(), names.end());
    return ChangeCodingsEverywhere(
        target,
        [&](richtext::RichText& editor) {
            int removed = 0;
            for (const QString& name : editor.BookmarkList()) {
                if (!doomed.contains(name)) continue;
                // The last argument is true here, so any text the coding encloses is deleted with
                // it.
                editor.BookmarkDelete(name, true, true);
                ++removed;
            }
            return removed;
        },
        {}, hooks);
}

}  // namespace codebook
