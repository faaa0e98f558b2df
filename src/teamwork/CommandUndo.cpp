/*
 * Turns a log entry back into the opposite change, working from the tokens or text the entry kept.
 * Undo finds the right the command needs, checks it against the user's rights string and hands the
 * tokens to one routine. Changes to codings go through pass, which flushes the document view, puts
 * the host in bulk mode for the walk, turns exceptions into messages and refreshes the view
 * afterwards. Dropping or renaming variables and moving codes bypass pass and call the host hooks
 * themselves. The hooks are optional, so each is tested before use, and ProjectModified is set
 * only once a change has gone through.
 */
#include "teamwork/CommandUndo.h"

#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "codebook/FastChangeCodes.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "teamwork/CommandLog.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace teamwork {

namespace {

constexpr int kRightAddDeleteVariables = 3;
constexpr int kRightModifyCodebook = 6;
constexpr int kRightAssignCodings = 7;
constexpr int kRightModifyVariables = 15;

// Tokens are counted from 1, as in the entry layout, so token 1 is the command code. A token the
// entry lacks comes back as an empty string instead of an out-of-range access.
QString Token(const QStringList& tokens, int n) {
    return tokens.value(n - 1);
}

// Splits on runs of line breaks and drops blank lines, so each line returned is trimmed and has
// text in it.
QStringList LinesOf(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    QStringList out;
    for (const QString& line : text.split(breaks, Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) out << line.trimmed();
    return out;
}

// "12-3" gives "12"; a key without a dash is returned whole.
QString CutAtDash(const QString& key) {
    const qsizetype dash = key.indexOf(u'-');
    return dash < 0 ? key : key.left(dash);
}

// The name from its first ":" on, after another code.
QString WithCode(const QString& code, const QString& name) {
    // With code "Joy", "Anger:x%12-3" becomes "Joy:x%12-3": everything from the colon on,
    // including the key, is kept. A name without a colon is returned unchanged.
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : code + name.mid(colon);
}

QString RefusalFor(int right) {
    switch (right) {
    case kRightAddDeleteVariables: return QStringLiteral("You are not allowed to add or delete variables.");
    case kRightModifyCodebook: return QStringLiteral("You are not allowed to modify the codebook.");
    case kRightModifyVariables: return QStringLiteral("You are not allowed to modify variables.");
    default: return QStringLiteral("You are not allowed to assign or remove codings.");
    }
}

}  // namespace

TCommandUndo::TCommandUndo(TDM& dm, codebook::Codebook& codebook, QString rights, UndoHost host)
    : dm_(dm), codebook_(codebook), rights_(std::move(rights)), host_(std::move(host)) {}

// The codes answered here must match the branches in Undo and the list in LogFrm::IsUndoable. A
// code given a right but no branch would pass the rights check and then end in a plain false.
int TCommandUndo::RightFor(const QString& code) {
    if (code == QStringLiteral("VAD")) return kRightAddDeleteVariables;
    if (code == QStringLiteral("VRN")) return kRightModifyVariables;
    if (code == QStringLiteral("CRE") || code == QStringLiteral("CMV")) return kRightModifyCodebook;
    if (code == QStringLiteral("KMC") || code == QStringLiteral("KHM") || code == QStringLiteral("KHA") ||
        code == QStringLiteral("KRC") || code == QStringLiteral("KSR"))
        return kRightAssignCodings;
    return 0;
}

// In "Joy%12-3¦note" the "%" is at 3 and the bar at 8, so four characters, "12-3", are taken and
// cut to "12". The bar is searched for after the "%" only; without one, the rest of the name is
// used. A name with no "%" gives an empty key.
QString TCommandUndo::KeyOfName(const QString& name) {
    const qsizetype percent = name.indexOf(u'%');
    if (percent < 0) return QString();
    const qsizetype bar = name.indexOf(MainUnit::kMemoSeparator, percent + 1);
    return CutAtDash(name.mid(percent + 1, bar < 0 ? -1 : bar - percent - 1));
}

bool TCommandUndo::Undo(const LogEntry& entry) {
    const QStringList t = entry.codeAndDetails().split(u'\t');
    const QString code = Token(t, 1);
    const int right = RightFor(code);
    // A code with no undo ends here without a message.
    if (right == 0) return false;
    // A right is checked where its command runs: the undo changes what the command changed.
    if (!MainUnit::HasRight(rights_, right)) {
        KMisc::hvShowMessage(RefusalFor(right));
        return false;
    }
    if (code == QStringLiteral("KMC") || code == QStringLiteral("KHM"))
        return DeleteCodeByKey(Token(t, 2), Token(t, 3), Token(t, 4));
    if (code == QStringLiteral("KHA")) return UndoAutocode(Token(t, 2), Token(t, 3));
    // The former code is the last token stored but the second argument, hence 5 before 3 and 4.
    if (code == QStringLiteral("KRC")) return UndoRecode(Token(t, 2), Token(t, 5), Token(t, 3), Token(t, 4));
    if (code == QStringLiteral("VAD")) return UndoCreateVar(entry.text);
    if (code == QStringLiteral("VRN")) return UndoRenameVar(Token(t, 2), Token(t, 3));
    if (code == QStringLiteral("CRE")) return UndoRenameCode(Token(t, 2), Token(t, 3));
    if (code == QStringLiteral("CMV")) return UndoMoveCode(Token(t, 2), Token(t, 3));
    if (code == QStringLiteral("KSR")) return UndoSeachAndReplace(Token(t, 2));
    return false;
}

// The run callback reports success by its result and failure by throwing. Callers collect their
// counts in captured variables, and those hold good only when pass returns true, because an
// abandoned walk may already have raised them.
bool TCommandUndo::pass(const std::function<bool()>& run) {
    // Pending edits have to be in the table first, or the walk would work on an older text than
    // the one on screen.
    if (host_.saveDocument) host_.saveDocument();
    if (host_.bulk) host_.bulk(true);
    bool ok = false;
    QString failure;
    try {
        ok = run();
    } catch (const codebook::PassCommittedError& e) {
        // This exception means the codings are already stored and only pictures lag behind, so the
        // undo counts as done and ok becomes true. Handlers are tried in order, so this one has to
        // stay ahead of the general one.
        KMisc::hvShowMessage(QStringLiteral("The codings were changed, but some pictures could not be updated yet; "
                                            "they will be when the project is opened again: ") +
                             QString::fromUtf8(e.what()));
        ok = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Bulk mode ends before documentsChanged is called, so that the view is free to load the
    // current case again. Both ways out below pass through here first.
    if (host_.bulk) host_.bulk(false);
    if (!failure.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Nothing was changed: ") + failure);
        if (host_.documentsChanged) host_.documentsChanged();
        return false;
    }
    if (host_.documentsChanged) host_.documentsChanged();
    return ok;
}

// The shared search behind DeleteCodeByKey and UndoRecode: they differ only in the change
// callback, which gets the editor and the full name of the coding found and returns whether it
// succeeded.
bool TCommandUndo::changeOneCoding(const QString& keyIn, const QString& record, const QString& variable,
                                   const std::function<bool(richtext::RichText&, const QString&)>& change) {
    TAdsTable& table = dm_.Table1;
    const QString key = CutAtDash(keyIn.trimmed());
    bool numeric = false;
    // Empty, negative or non-numeric text leaves numeric false, and the entry is then treated as
    // not found.
    const quint32 recordNo = record.trimmed().toUInt(&numeric);
    if (!table.Active() || key.isEmpty() || !numeric) {
        KMisc::hvShowMessage(QStringLiteral("Code not found!"));
        return false;
    }
    if (!table.FindField(variable)) {
        KMisc::hvShowMessage(QStringLiteral("Variable ") + variable + QStringLiteral(" not found!"));
        return false;
    }
    // The "%" and "-" fence the key in: for key 12 the pattern "%12-" matches "%12-3" but not
    // "%123-1" or "%412-1".
    const QString pattern = u'%' + key + u'-';
    const QByteArray keyBytes = key.toUtf8();
    int changed = 0;
    const bool ran = pass([&] {
        codebook::CodingsPassTarget target = codebook::PassTargetOf(table, dm_.MMTable);
        // The log names one document variable, so the walk is narrowed to it and pictures are left
        // out.
        target.documents = QStringList{variable};
        target.imageVariables.clear();
        // A cheap test on the stored bytes. It may let through a document that has the key's text
        // somewhere else; the comparison with the bookmark names below decides.
        target.worthLoading = [&](const QByteArray& stored) { return stored.contains(keyBytes); };
        const codebook::CodingsPassResult r = codebook::ChangeCodingsEverywhere(
            target,
            [&](richtext::RichText& editor) {
                // The target narrows the variable but not the record, so other records are turned
                // away here. Returning 0 reports the document as unchanged.
                if (table.AdsGetRecordNum() != recordNo) return 0;
                for (const QString& name : editor.BookmarkList())
                    if (name.contains(pattern)) {
                        // Only the first matching name is handled. If its change fails, the count
                        // stays 0 and the user reads "Code not found!".
                        if (!change(editor, name)) return 0;
                        ++changed;
                        return 1;
                    }
                return 0;
            },
            {});
        return r.documentsChanged > 0;
    });
    // Both tests are needed: changed is raised inside the walk, so it can be 1 even though the
    // pass failed afterwards and nothing was kept.
    if (ran && changed > 0) {
        KMisc::ProjectModified = true;
        return true;
    }
    // When the pass failed after the coding was changed, pass has already told the user, so no
    // second message follows.
    if (changed == 0) KMisc::hvShowMessage(QStringLiteral("Code not found!"));
    return false;
}

bool TCommandUndo::DeleteCodeByKey(const QString& key, const QString& record, const QString& variable) {
    return changeOneCoding(key, record, variable, [](richtext::RichText& editor, const QString& name) {
        return editor.BookmarkDelete(name, true, false);
    });
}

bool TCommandUndo::UndoRecode(const QString& key, const QString& formerCode, const QString& record,
                              const QString& variable) {
    // An empty code would leave a name that begins with its colon, so it is refused before the
    // walk.
    if (formerCode.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Code not found!"));
        return false;
    }
    return changeOneCoding(key, record, variable, [&](richtext::RichText& editor, const QString& name) {
        return MainUnit::ReplaceCodeName(editor, name, WithCode(formerCode, name));
    });
}

bool TCommandUndo::UndoAutocode(const QString& keysText, const QString& variablesText) {
    // "[A];[B]" loses its brackets and then splits into A and B.
    QString names = variablesText;
    names.remove(u'[').remove(u']');
    QStringList variables;
    for (const QString& v : names.split(u';', Qt::SkipEmptyParts))
        if (!v.trimmed().isEmpty()) variables << v.trimmed();
    QStringList keys;
    // Keys are cut before duplicates are dropped, so "12-1" and "12-2" become the single key 12.
    // The number in the question is therefore a count of distinct keys, not of lines.
    for (const QString& k : LinesOf(keysText)) keys << CutAtDash(k);
    keys.sort();
    keys.removeDuplicates();
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to remove those ") + QString::number(keys.size()) +
                          QStringLiteral(" codes?")))
        return false;
    const QSet<QString> wanted(keys.begin(), keys.end());
    TAdsTable& table = dm_.Table1;
    int removed = 0;
    const bool ran = pass([&] {
        if (!table.Active()) return false;
        codebook::CodingsPassTarget target = codebook::PassTargetOf(table, dm_.MMTable);
        QStringList present;
        // Variables that no longer exist are skipped quietly, and the others are still searched.
        for (const QString& v : variables)
            if (table.FindField(v)) present << v;
        target.documents = present;
        target.imageVariables.clear();
        codebook::ChangeCodingsEverywhere(
            target,
            [&](richtext::RichText& editor) {
                int n = 0;
                // Codings are matched by key alone, so all those sharing a wanted key are deleted,
                // in whichever document they turn up. The total can therefore be larger than the
                // number of keys, and then the message below is not shown.
                for (const QString& name : editor.BookmarkList())
                    if (wanted.contains(KeyOfName(name)) && editor.BookmarkDelete(name, true, false)) ++n;
                removed += n;
                return n;
            },
            {});
        return true;
    });
    if (!ran) return false;
    if (removed > 0) KMisc::ProjectModified = true;
    if (removed < keys.size())
        KMisc::hvShowMessage(QString::number(removed) + QStringLiteral(" code(s) deleted") + QStringLiteral(", ") +
                             QString::number(keys.size() - removed) + QStringLiteral(" code(s) not found") +
                             QStringLiteral("!"));
    return true;
}

bool TCommandUndo::UndoCreateVar(const QString& text) {
    TAdsTable& table = dm_.Table1;
    QStringList names = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    int missing = 0;
    // Going from the last name to the first keeps the remaining indexes valid after removeAt. With
    // no active table each name counts as missing, which leads to the "not found" message.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        if (!table.Active() || !table.FindField(names[i])) {
            names.removeAt(i);
            ++missing;
        }
    if (names.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Variable(s) not found!"));
        return false;
    }
    QString question = QStringLiteral("Are you sure you want to delete ") + QString::number(names.size()) +
                       QStringLiteral(" variable(s)?");
    if (missing > 0) question += QStringLiteral(" (") + QString::number(missing) + QStringLiteral(" variables not found!)");
    if (!KMisc::Confirmer(question)) return false;
    // Nothing is touched until the user has agreed. Then edits are saved and the view lets go of
    // the variables, both before the fields disappear.
    if (host_.saveDocument) host_.saveDocument();
    if (host_.leaveVariables) host_.leaveVariables(names);
    try {
        const MainUnit::DeletedVariables what = MainUnit::DeleteVariables(names, {});
        // The picture store is packed and the word index cleared only when the deletion result
        // calls for it.
        if (what.image && dm_.MMTable) MainUnit::PackImageStore(table, *dm_.MMTable);
        if (what.document) dm_.ClearWordIndex();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        // The exception may come after DeleteVariables has returned, so the views read the
        // structure again on this path too.
        if (host_.structureChanged) host_.structureChanged();
        return false;
    }
    KMisc::ProjectModified = true;
    if (host_.structureChanged) host_.structureChanged();
    return true;
}

// The names swap roles: newName is what the variable is called now and must exist, while
// formerName is the one it gets back and must be free.
bool TCommandUndo::UndoRenameVar(const QString& formerName, const QString& newName) {
    TAdsTable& table = dm_.Table1;
    if (!table.Active() || newName.isEmpty() || !table.FindField(newName)) {
        KMisc::hvShowMessage(QStringLiteral("Variable ") + newName + QStringLiteral(" not found!"));
        return false;
    }
    if (formerName.isEmpty() || table.FindField(formerName)) {
        KMisc::hvShowMessage(formerName + QStringLiteral(" already exists!"));
        return false;
    }
    if (host_.saveDocument) host_.saveDocument();
    if (host_.leaveVariables) host_.leaveVariables({newName});
    QString scratch;
    bool renamed = false;
    try {
        // RenameVariable takes a description template; without one from the host, scratch fills
        // the place and is thrown away.
        renamed = MainUnit::RenameVariable(newName, formerName, host_.descriptionTemplate ? *host_.descriptionTemplate
                                                                                          : scratch,
                                           {});
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    if (renamed) KMisc::ProjectModified = true;
    // The view let go of the variable before the attempt, so it has to read the structure again
    // whether or not the renaming worked.
    if (host_.structureChanged) host_.structureChanged();
    return renamed;
}

// Works in three steps: rename in the tree, save the codebook, then rename in the stored codings.
// A failure in a later step puts the name in the tree back, so that codebook and codings agree.
bool TCommandUndo::UndoRenameCode(const QString& formerName, const QString& newName) {
    codebook::CodeTreeModel& tree = codebook_.Tree();
    codebook::CodeItem* item = nullptr;
    bool formerExists = false;
    for (codebook::CodeItem* it : tree.Items()) {
        if (!item && it->Name() == newName) item = it;
        if (it->Name() == formerName) formerExists = true;
    }
    if (!item || newName.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Code ") + newName + QStringLiteral(" not found!"));
        return false;
    }
    // RenameItem stands last in the condition, so the tree is touched only when the former name is
    // given and free. Its own refusal leads to the same message.
    if (formerExists || formerName.isEmpty() || !tree.RenameItem(item, formerName)) {
        KMisc::hvShowMessage(QStringLiteral("Code ") + formerName + QStringLiteral(" already exists!"));
        return false;
    }
    try {
        codebook_.SaveCodebook();
    } catch (const std::exception& e) {
        // No coding has been changed yet, so undoing the tree change is enough.
        tree.RenameItem(item, newName);
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    TAdsTable& table = dm_.Table1;
    // Without an active table there are no codings to rename and the codebook change stands alone.
    // The callback returns true unconditionally, so a false from pass means that it failed by an
    // exception.
    const bool ran = !table.Active() || pass([&] {
        codebook::FastChangeCodes(codebook::PassTargetOf(table, dm_.MMTable), newName, formerName);
        return true;
    });
    if (!ran) {
        // The codings keep the new name, so the codebook goes back to it too.
        tree.RenameItem(item, newName);
        try {
            codebook_.SaveCodebook();
        } catch (const std::exception&) {
            // The codebook was saved with the old name before; the caller reports that the undo did not run.
        }
        if (host_.codebookChanged) host_.codebookChanged();
        return false;
    }
    KMisc::ProjectModified = true;
    if (host_.codebookChanged) host_.codebookChanged();
    return true;
}

bool TCommandUndo::UndoMoveCode(const QString& code, const QString& path) {
    codebook::CodeTreeModel& tree = codebook_.Tree();
    codebook::CodeItem* item = nullptr;
    codebook::CodeItem* target = nullptr;
    // The path was written with a "\" before every level; a top-level item came from "ROOT".
    QString wanted = path;
    // "\A\B" becomes "A\B", the form compared with CategoryPath.
    if (wanted.startsWith(u'\\')) wanted.remove(0, 1);
    // The root is settled before the loop, so no item in the tree can take its place as the
    // target.
    if (path == QStringLiteral("ROOT")) target = tree.Root();
    for (codebook::CodeItem* it : tree.Items()) {
        if (!item && it->Name() == code) item = it;
        if (!target && !wanted.isEmpty() && codebook::CategoryPath(it) == wanted) target = it;
    }
    if (!item) {
        KMisc::hvShowMessage(QStringLiteral("Item ") + code + QStringLiteral(" not found!"));
        return false;
    }
    if (!target) {
        KMisc::hvShowMessage(QStringLiteral("Category ") + path + QStringLiteral(" not found!"));
        return false;
    }
    if (target != tree.Root() && !target->IsCategory()) {
        KMisc::hvShowMessage(QStringLiteral("Cannot move under a code"));
        return false;
    }
    // The item is already where it came from: success, with nothing saved or announced.
    if (item->Parent() == target) return true;
    if (!tree.MoveItem(item, target, -1)) {
        KMisc::hvShowMessage(QStringLiteral("Cannot move ") + code + QStringLiteral(" there"));
        return false;
    }
    try {
        // A move leaves the names of codings alone, so saving the codebook is enough and no walk
        // over the cases is run.
        codebook_.SaveCodebook();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    if (host_.codebookChanged) host_.codebookChanged();
    return true;
}

bool TCommandUndo::UndoSeachAndReplace(const QString& text) {
    QHash<QString, QString> formerOf;
    QStringList lines = LinesOf(text);
    // With "/" turned into a tab, "12-3/Joy/Anger" splits into key 12, former code Joy and the
    // replacement Anger, which is not read.
    for (QString& line : lines) line.replace(u'/', u'\t');
    // A later insert overwrites an earlier one, so sorting makes the result for a repeated key
    // independent of the order in the log: of "12/Anger" and "12/Joy", Joy is kept.
    lines.sort();
    for (const QString& line : lines) {
        const QStringList t = line.split(u'\t');
        const QString key = CutAtDash(t.value(0).trimmed());
        if (!key.isEmpty() && !t.value(1).isEmpty()) formerOf.insert(key, t.value(1));
    }
    const int listed = int(formerOf.size());
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to restore values for those ") +
                          QString::number(listed) + QStringLiteral(" codes?")))
        return false;
    TAdsTable& table = dm_.Table1;
    int restored = 0;
    const bool ran = pass([&] {
        if (!table.Active()) return false;
        // The target is used as it comes, with documents and pictures both included. The first
        // callback handles document bookmarks, the second the text lines that describe picture
        // areas.
        codebook::ChangeCodingsEverywhere(
            codebook::PassTargetOf(table, dm_.MMTable),
            [&](richtext::RichText& editor) {
                int n = 0;
                for (const QString& name : editor.BookmarkList()) {
                    const auto it = formerOf.constFind(KeyOfName(name));
                    // A coding that already has its former code is skipped and not counted as
                    // restored.
                    if (it == formerOf.constEnd() || MainUnit::CodeOfName(name) == *it) continue;
                    if (MainUnit::ReplaceCodeName(editor, name, WithCode(*it, name))) ++n;
                }
                restored += n;
                return n;
            },
            [&](QStringList& areaLines) {
                int n = 0;
                for (qsizetype i = 1; i < areaLines.size(); ++i) {
                    const QString& line = areaLines[i];
                    const auto it = formerOf.constFind(KeyOfName(line));
                    if (it == formerOf.constEnd()) continue;
                    const QString current = codebook::AreaLineCode(line);
                    if (current == *it) continue;
                    // The code is replaced only between "] " and ":", so the same word elsewhere
                    // in the line, in a memo for example, stays. For former code Joy, "] Anger:"
                    // becomes "] Joy:".
                    const QString from = QStringLiteral("] ") + current + u':';
                    if (!line.contains(from)) continue;
                    areaLines[i] = QString(line).replace(from, QStringLiteral("] ") + *it + u':');
                    ++n;
                }
                restored += n;
                return n;
            });
        return true;
    });
    // After a failed pass the restored count describes changes that were not kept, so it must not
    // reach the lines below.
    if (!ran) return false;
    if (restored > 0) KMisc::ProjectModified = true;
    if (restored < listed)
        KMisc::hvShowMessage(QString::number(restored) + QStringLiteral(" code(s) restored") + QStringLiteral(", ") +
                             QString::number(listed - restored) + QStringLiteral(" code(s) not found") +
                             QStringLiteral("!"));
    return restored > 0;
}

}  // namespace teamwork
