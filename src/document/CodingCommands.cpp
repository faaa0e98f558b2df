/*
 * Creates, renames and removes codings, which are kept as bookmarks whose names carry the code,
 * the coder, a key and an optional memo. The commands check the editor and the selection or
 * bookmark, make the editor writable for the time of the edit, change the bookmark, have the
 * editor save and raise the modified flags. CodeSelection builds a name and leaves the insertion
 * to CodeSelectionAs. RecodeCoding and ApplyCodingMemo work out a new name and let ReplaceCodeName
 * swap the bookmarks. The coder in new names comes from the global CurrentUser.
 */
#include "document/CodingCommands.h"

#include <QMap>

#include <algorithm>

#include "core/DataM.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"

namespace MainUnit {

QString CurrentUser = DefaultAdministratorName();
int CurrentCodeNo = -1;
QString CurrentGCodeS;

void ResetCodingCommands() {
    CurrentUser = DefaultAdministratorName();
    CurrentCodeNo = -1;
    CurrentGCodeS.clear();
}

namespace {

const QString kCRLF = QStringLiteral("\r\n");

void log(const CodingTarget& t, const QString& code, const QString& text, const QString& details) {
    // Logging is optional: without a callback the command goes on unlogged.
    if (!t.keepLog) return;
    try {
        t.keepLog(code, text, details, 7);
    } catch (const std::exception&) {
        // A failed log write does not stop the coding.
    }
}

QString caseLine(const CodingTarget& t) {
    return KMisc::Bold(QStringLiteral("Case: ")) + t.caseDesc;
}

// Called once a bookmark was added or removed, so a failed attempt does not count towards the next
// backup.
void changed(richtext::RichText& editor) {
    ++DataM::ActionsSinceBackup;
    editor.SetModified(true);
    KMisc::ProjectModified = true;
}

}  // namespace

// Remembers the read-only flag so that the destructor can restore it on early returns and
// exceptions too. Scopes may nest: the inner one finds the editor writable and leaves it so, and
// the outer one brings back the first value.
WritableScope::WritableScope(richtext::RichText& editor) : editor_(editor), readOnly_(editor.ReadOnly()) {
    editor_.SetReadOnly(false);
}

WritableScope::~WritableScope() {
    editor_.SetReadOnly(readOnly_);
}

bool SelectionCodable(const richtext::RichText& editor) {
    // A selection of nothing but white space is refused as well as an empty one.
    return editor.SelLength() > 0 && !editor.SelText().trimmed().isEmpty();
}

QString FixComment(const QString& text, bool adding) {
    if (text.isEmpty()) return text;
    // Adding a mark that is already there changes nothing, so the call can be repeated. Removing
    // takes off one mark, and an empty text stays empty in both directions.
    if (adding) return text.endsWith(kMemoEndMark) ? text : text + kMemoEndMark;
    return text.endsWith(kMemoEndMark) ? text.left(text.size() - 1) : text;
}

QChar ShortcutKeyChar(int key, quint32 scanCode) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QChar(u'0' + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(u'A' + (key - Qt::Key_A));
    // Decides by place where the digit row yields other symbols: 10 gives 1, 18 gives 9, and 19
    // gives 0, since 0 stands after 9.
    if (scanCode >= 10 && scanCode <= 19) return QChar(scanCode == 19 ? u'0' : char16_t(u'1' + (scanCode - 10)));
    // A key whose place is known and is not the digit row is no digit, whatever its symbol.
    if (scanCode != 0) return {};
    // Reached when no scan code is known. The index is the digit: the exclamation mark at index 1
    // stands for 1, the closing parenthesis for 0.
    static const int shifted[10] = {Qt::Key_ParenRight, Qt::Key_Exclam,     Qt::Key_At,       Qt::Key_NumberSign,
                                    Qt::Key_Dollar,     Qt::Key_Percent,    Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                    Qt::Key_Asterisk,   Qt::Key_ParenLeft};
    for (int digit = 0; digit < 10; ++digit)
        if (key == shifted[digit]) return QChar(u'0' + digit);
    return {};
}

QString CodeSelection(const CodingTarget& target, const QString& code, bool selectAfter) {
    if (!target.editor) return {};
    richtext::RichText& editor = *target.editor;
    // A path such as A\B\C is reduced to C. Without a backslash lastIndexOf gives -1, and the
    // whole text is taken; a path ending in one leaves nothing and is refused.
    const QString shortCode = code.mid(code.lastIndexOf(u'\\') + 1);
    if (shortCode.isEmpty() || !SelectionCodable(editor)) return {};
    // Needed besides the scope inside CodeSelectionAs, which has ended by the time consolidation
    // changes the text.
    WritableScope writable(editor);
    QString name = CodeSelectionAs(target, NewCodingName(shortCode, CurrentUser));
    if (name.isEmpty()) return {};
    if (target.autoConsolidate) {
        // Noted before consolidation, which may move the selection; the search for a merged coding
        // and the final caret both use it.
        const int caret = editor.SelStart();
        target.autoConsolidate(editor, CodeOfName(name));
        // Consolidation may have merged the new coding into a neighbour under another name:
        // the coding now at the caret of the same code and coder is the new one.
        if (!editor.BookmarkExists(name))
            for (const richtext::BookmarkSpan& b : editor.Bookmarks())
                if (CodeOfName(b.name) == CodeOfName(name) && b.name.contains(u'&' + CurrentUser + u'%') &&
                    b.startMarker < caret && b.endMarker >= caret - 1) {
                    name = b.name;
                    break;
                }
        // Consolidation can leave the text shorter, so the old caret is capped at the last
        // position.
        editor.SetSelStart(qMin(caret, editor.CharCount() - 1));
    }
    if (selectAfter) editor.BookmarkSelect(name, true);
    editor.SetModified(true);
    return name;
}

QString CodeSelectionAs(const CodingTarget& target, const QString& nameIn) {
    if (!target.editor || !SelectionCodable(*target.editor)) return {};
    richtext::RichText& editor = *target.editor;
    QString name = nameIn;
    // The name may change here, so callers must go on with the returned name and not the one they
    // passed in.
    name.replace(u'{', u' ');
    const QString code = CodeOfName(name);
    if (code.isEmpty()) return {};
    WritableScope writable(editor);
    // The key is the text of up to ten characters after the percent sign.
    const QString key = name.mid(name.indexOf(u'%') + 1, 10);
    log(target, QStringLiteral("KMC"), KMisc::Bold(QStringLiteral("Code: ")) + code + kCRLF + caseLine(target),
        key + u'\t' + QString::number(target.record) + u'\t' + target.variable);
    if (!AddBookmark(editor, name)) return {};
    changed(editor);
    editor.SaveChanging();
    editor.ClearSelection();
    return name;
}

bool ReplaceCodeName(richtext::RichText& editor, const QString& oldName, const QString& newNameIn,
                     const std::function<void(richtext::RichText&, const QString&)>& autoConsolidate) {
    WritableScope writable(editor);
    QString newName = newNameIn;
    newName.remove(u'{');
    // Nothing to rename, which counts as success as long as the coding exists. This is tested
    // after the brace is removed, as that can make both names equal.
    if (oldName == newName) return editor.BookmarkExists(oldName);
    // A name already in use is refused before anything is touched, because the old bookmark could
    // not be told from the new one.
    if (!editor.BookmarkExists(oldName) || editor.BookmarkExists(newName)) return false;
    // Renaming raises no change event: the caller asks for the margin itself.
    auto event = std::move(editor.OnBookmarkChange);
    // Emptied explicitly, since moving from a handler does not promise to leave it empty.
    editor.OnBookmarkChange = nullptr;
    editor.BookmarkSelect(oldName, true);
    // Read while the old markers still stand, because deleting the bookmark takes its range along.
    // Text found at 50 with length 8 is selected again at 49.
    const int start = editor.SelStart(), length = editor.SelLength();
    editor.ClearSelection();
    editor.BookmarkDelete(oldName, true, false);
    ++DataM::ActionsSinceBackup;
    // The start marker took one position before the text.
    editor.SetSelection(start - 1, length);
    const bool ok = editor.BookmarkInput(newName);
    // Put back before consolidation, so that bookmark changes made there are reported again.
    editor.OnBookmarkChange = std::move(event);
    if (ok && autoConsolidate) autoConsolidate(editor, CodeOfName(newName));
    editor.SaveChanging();
    // Set even when the new bookmark could not be entered: the old one is already deleted, so the
    // document has changed either way.
    editor.SetModified(true);
    KMisc::ProjectModified = true;
    return ok;
}

bool RemoveCoding(const CodingTarget& target, const QString& name, bool hasHyperlink,
                  const std::function<void(const QString& key)>& removeLink) {
    if (!target.editor || name.isEmpty() || !target.editor->BookmarkExists(name)) return false;
    richtext::RichText& editor = *target.editor;
    WritableScope writable(editor);
    log(target, QStringLiteral("KRM"), KMisc::Bold(QStringLiteral("Code: ")) + CodeOfName(name) + kCRLF + caseLine(target),
        QString());
    if (hasHyperlink && removeLink) {
        const qsizetype pct = name.indexOf(u'%');
        QString key = name.mid(pct + 1, 10);
        // The ten characters reach into the memo when the key is shorter, so the key is cut at the
        // separator.
        key.truncate(key.indexOf(kMemoSeparator) >= 0 ? key.indexOf(kMemoSeparator) : key.size());
        removeLink(key);
    }
    // The outcome decides whether the edit is counted; the hyperlink has been removed by then.
    const bool ok = editor.BookmarkDelete(name, true, false);
    if (ok) changed(editor);
    editor.SaveChanging();
    return ok;
}

QStringList CodeCounts(const QStringList& names) {
    QMap<QString, int> counts;
    for (const QString& n : names) ++counts[CodeOfName(n)];
    QStringList keys = counts.keys();
    // The map orders by character code, which would put "Zebra" before "apple"; this sort ignores
    // case. Codes that differ in case alone are still counted apart.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList out;
    for (const QString& k : keys) out << k + QStringLiteral(" (") + QString::number(counts.value(k)) + u')';
    return out;
}

int RemoveCodingsOfCodes(const CodingTarget& target, const QStringList& codes, const QStringList& names) {
    if (!target.editor) return 0;
    richtext::RichText& editor = *target.editor;
    WritableScope writable(editor);
    editor.ClearSelection();
    int removed = 0;
    for (const QString& code : codes)
        for (int i = names.size() - 1; i >= 0; --i) {
            // The colon belongs to the comparison: without it the code "Fear" would also catch the
            // codings of "Fearless".
            if (!names.at(i).startsWith(code + u':')) continue;
            // Caught inside the loop, so one failure does not keep the remaining codings from
            // being tried.
            try {
                if (editor.BookmarkDelete(names.at(i), true, false)) {
                    ++removed;
                    ++DataM::ActionsSinceBackup;
                }
            } catch (const std::exception&) {
                // A coding that cannot be removed stays, and is not counted among the removed.
            }
        }
    // One entry covers the batch and is written after the loop, when the number removed is known.
    log(target, QStringLiteral("KDM"),
        KMisc::Bold(QStringLiteral("Number of codes: ")) + QString::number(removed) + kCRLF + caseLine(target), QString());
    editor.SaveChanging();
    editor.SetModified(true);
    KMisc::ProjectModified = true;
    return removed;
}

QString RecodeCoding(const CodingTarget& target, const QString& oldName, const QString& newCode) {
    if (!target.editor || newCode.isEmpty() || !target.editor->BookmarkExists(oldName)) return {};
    richtext::RichText& editor = *target.editor;
    const QString newName = RecodedName(newCode, oldName);
    if (newName == oldName) return {};
    if (!ReplaceCodeName(editor, oldName, newName, target.autoConsolidate)) return {};
    // Logged after the swap has succeeded. The details join the old key, the record, the variable
    // and the old code with tabs.
    log(target, QStringLiteral("KRC"),
        KMisc::Bold(QStringLiteral("From: ")) + CodeOfName(oldName) + kCRLF + KMisc::Bold(QStringLiteral("To: ")) +
            newCode + kCRLF + caseLine(target),
        GetRKey(oldName) + u'\t' + QString::number(target.record) + u'\t' + target.variable + u'\t' +
            CodeOfName(oldName));
    editor.BookmarkSelect(newName, true);
    // Empty may also mean that consolidation merged the coding into a neighbour under another
    // name, not just that the recoding failed.
    return editor.BookmarkExists(newName) ? newName : QString();
}

QString MemoOfName(const QString& name) {
    const qsizetype bar = name.indexOf(kMemoSeparator);
    if (bar < 0) return {};
    // Reverses what ApplyCodingMemo does on storing: line break marks become line breaks again and
    // the closing mark is taken off.
    return FixComment(KMisc::WithReturn(name.mid(bar + 1), kLineBreakMark), false);
}

int MemoTypeOfName(const QString& name) {
    const qsizetype pct = name.indexOf(u'%');
    if (pct < 0) return 0;
    // Searched from the percent sign on, so that the part examined ends where the memo begins and
    // a dash in the memo is not taken for the type's.
    qsizetype bar = name.indexOf(kMemoSeparator, pct);
    if (bar < 0) bar = name.size();
    const QString part = name.mid(pct + 1, bar - pct - 1);
    const qsizetype dash = part.indexOf(u'-');
    // A part such as 1234567890-3 gives type 3. No dash, nothing after it, or a character outside
    // 1 to 5 gives 0.
    if (dash < 0 || dash + 1 >= part.size()) return 0;
    const QChar d = part.at(dash + 1);
    return d >= u'1' && d <= u'5' ? d.digitValue() : 0;
}

QString ApplyCodingMemo(const CodingTarget& target, const QString& oldName, const QString& newMemoIn,
                        const QString& digits, int typeBefore, int typeAfter) {
    if (!target.editor || !target.editor->BookmarkExists(oldName)) return {};
    const QString oldMemo = MemoOfName(oldName);
    const QString newMemo = FixComment(newMemoIn, true);
    // The final U+00A0 only closes the memo: it does not make it another one.
    if (FixComment(newMemo, false) == oldMemo && typeBefore == typeAfter) return {};
    // trimmed also removes U+00A0, so a memo of blanks and the closing mark counts as blank.
    const bool blank = newMemo.trimmed().isEmpty() || KMisc::TrimControls(newMemo).isEmpty();
    // The old memo is tested first: with none before, the entry is KAC whatever the new text.
    // Otherwise a blank new memo gives KDC and another text KEC.
    const QString code = oldMemo.isEmpty() ? QStringLiteral("KAC") : blank ? QStringLiteral("KDC") : QStringLiteral("KEC");
    log(target, code, KMisc::Bold(QStringLiteral("Code: ")) + CodeOfName(oldName) + kCRLF + caseLine(target),
        GetRKey(oldName) + u'\t' + QString::number(target.record));
    const QString newName = NameWithMemo(oldName, digits, KMisc::NoReturnNoTab(newMemo, kLineBreakMark));
    // No consolidation is passed on, so changing a memo does not merge the coding with its
    // neighbours here.
    if (!ReplaceCodeName(*target.editor, oldName, newName)) return {};
    target.editor->SetModified(true);
    return newName;
}

}  // namespace MainUnit
