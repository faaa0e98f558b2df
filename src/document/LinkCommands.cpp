/*
 * Creates, completes and removes links, keeping the marks inside documents and the link rows in
 * step. A link between two places takes two calls: CreatePassageLink or CreateCodingLink with type
 * 5 stores a pending source in the shared variables, then SetDestinationAtPassage or
 * SetDestinationAtCoding reads it, writes the rows and clears it. One source can be pending at a
 * time, and a new one first removes the old. Documents other than the shown one are changed
 * through the editCase callback.
 */
#include "document/LinkCommands.h"

#include "core/DataM.h"
#include "document/CodingNames.h"
#include "document/Hyperlinks.h"
#include "platform/richtext/RichText.h"

namespace HyperlinkFrm {

// Empty when no source is pending. A key holding ":" is the full name of a coding; any other is
// the name of a temporary bookmark in the source document.
QString XRefKey;
QString xRefRecId;
// -1 stands for no record.
int XRefRecNo = -1;
QString xRefVar;
QString xRefDesc;
QString LinkCase;
QString xRefKeys;

void ResetHyperlinkFrm() {
    // ClearPendingSource leaves the description and LinkCase alone, so they are emptied
    // separately.
    ClearPendingSource();
    xRefDesc.clear();
    LinkCase.clear();
}

bool SourcePending() {
    return !XRefKey.isEmpty();
}

// Only forgets the source; a temporary bookmark stays in its document unless RemoveHyperlinkSource
// deletes it first.
void ClearPendingSource() {
    XRefKey.clear();
    xRefKeys.clear();
    xRefRecId.clear();
    xRefVar.clear();
    XRefRecNo = -1;
}

namespace {

QString documentLink(QChar type, const QString& key, const QString& caseId, const QString& variable,
                     const QString& description) {
    return MakeLink(type, MakeDocumentTarget(key, caseId, variable), description);
}

// The passage of a temporary bookmark turned into a hyperlink with the given stamp key: the
// bookmark goes, its text stays selected (one position earlier, as its start mark is gone).
bool bookmarkToHyperlink(richtext::RichText& editor, const QString& bookmark, const QString& stampKey) {
    if (!editor.BookmarkSelect(bookmark, true)) return false;
    // Read before the bookmark goes, because its removal shifts the text: a passage starting at 11
    // then starts at 10.
    const int start = editor.SelStart(), length = editor.SelLength();
    editor.BookmarkDelete(bookmark);
    editor.SetSelection(start - 1, length);
    return editor.InputHyperlink(LinkStamp(stampKey));
}

}  // namespace

QString CodingKey(const QString& codingName) {
    QString code, date, coder, memo, key;
    MainUnit::GetCodeInfo(codingName, code, date, coder, memo, key);
    return key;
}

QString LinkStringOf(const LinkInput& in) {
    switch (in.type) {
    case 2:
    case 3:
        // These two types arrive as finished link strings and are passed through.
        return in.builtLink;
    case 4:
        return MakeLink(u'4', LinkCase + u'/' + in.linkText, in.description);
    default:
        // Turns the number into its digit, so the type must lie between 0 and 9.
        return MakeLink(QChar(u'0' + in.type), in.linkText, in.description);
    }
}

void RemoveHyperlinkSource(const LinkPlace& place) {
    // A coding as source has no temporary bookmark, so only a key without ":" needs its document
    // edited.
    if (!XRefKey.contains(u':') && !XRefKey.isEmpty() && place.editCase) {
        const QString key = XRefKey;
        place.editCase(xRefRecId, xRefVar, [&key](richtext::RichText& e) { e.BookmarkDelete(key); });
    }
    ClearPendingSource();
}

bool CreatePassageLink(const LinkPlace& place, const LinkRows& rows, const LinkInput& in) {
    richtext::RichText& editor = *place.editor;
    // An empty selection leaves everything as it was, including the backup counter.
    if (editor.SelLength() <= 0) return false;
    ++DataM::ActionsSinceBackup;
    if (in.type == 5) {
        if (SourcePending()) RemoveHyperlinkSource(place);
        editor.SaveChanging();
        const QString key = place.newKey();
        // The shared variables are filled only after the bookmark is in place, so a failure leaves
        // no source pending.
        if (!editor.BookmarkInput(key)) return false;
        xRefRecId = place.caseId;
        XRefKey = key;
        xRefVar = place.variable;
        XRefRecNo = place.recordNo;
        xRefDesc = in.description;
        return true;
    }
    const QString key = place.newKey();
    // The row is written only once the passage holds the stamp, so that no row is left without
    // its end.
    if (!editor.InputHyperlink(LinkStamp(key))) return false;
    rows.append(place.caseId, key, LinkStringOf(in));
    return true;
}

void CreateCodingLink(const LinkPlace& place, const LinkRows& rows, const QString& codingName, const LinkInput& in) {
    ++DataM::ActionsSinceBackup;
    if (in.type == 5) {
        if (SourcePending()) RemoveHyperlinkSource(place);
        // The full name is kept, as its ":" later tells a coding source from a passage source;
        // CodingKey extracts the row key when needed.
        XRefKey = codingName;
        xRefRecId = place.caseId;
        xRefVar = place.variable;
        XRefRecNo = place.recordNo;
        xRefDesc = in.description;
        return;
    }
    rows.append(place.caseId, CodingKey(codingName), LinkStringOf(in));
}

void SetDestinationAtPassage(const LinkPlace& place, const LinkRows& rows, bool twoWay) {
    richtext::RichText& editor = *place.editor;
    // Copies are taken because xRefRecId is overwritten below and the callbacks run before the
    // last use.
    const QString srcCase = xRefRecId, srcVar = xRefVar, desc = xRefDesc, source = XRefKey;
    const QString destCase = place.caseId, destVar = place.variable;
    if (source.isEmpty()) return;
    editor.SaveChanging();
    const QString k = place.newKey();
    // The link types written here follow the kind of end they point to: 6 a coding, 5 a passage
    // marked by a hyperlink, 7 a passage marked by a bookmark. RemoveHyperlinkAtCaret relies on
    // this to undo the right mark.
    if (source.contains(u':')) {
        const QString srcKey = CodingKey(source);
        if (twoWay) {
            // The stamp comes first, so that a failure returns before either row exists.
            if (!editor.InputHyperlink(LinkStamp(k))) return;
            rows.append(destCase, k, documentLink(u'6', srcKey, srcCase, srcVar, desc));
            rows.append(srcCase, srcKey, documentLink(u'5', k, destCase, destVar, desc));
        } else {
            if (!editor.BookmarkInput(k)) return;
            rows.append(srcCase, srcKey, documentLink(u'7', k, destCase, destVar, desc));
        }
        editor.SetModified(true);
        ClearPendingSource();
        return;
    }
    if (twoWay) {
        if (!editor.InputHyperlink(LinkStamp(k))) return;
        // The target key carries an added "A", the opposite direction a "B". RemoveDestination
        // compares only the first ten characters, so the letter does not hinder it with
        // ten-character keys.
        rows.append(destCase, k, documentLink(u'5', source + u'A', srcCase, srcVar, desc));
    } else {
        if (!editor.BookmarkInput(k)) return;
    }
    editor.SetModified(true);
    // The source may lie in the shown document, so the new mark is saved before editCase works on
    // the source.
    if (place.saveShown) place.saveShown();
    xRefRecId = destCase;
    if (place.documentVariables.contains(srcVar) && place.editCase) {
        bool done = false;
        const bool found = place.editCase(srcCase, srcVar, [&](richtext::RichText& e) {
            done = bookmarkToHyperlink(e, source, source);
        });
        // The source's row is written only when its document was found and the bookmark became a
        // hyperlink, so that the row has an end in the text.
        if (found && done)
            rows.append(srcCase, source,
                        twoWay ? documentLink(u'5', k + u'B', destCase, destVar, desc)
                               : documentLink(u'7', k, destCase, destVar, desc));
    }
    ClearPendingSource();
}

bool SetDestinationAtCoding(const LinkPlace& place, const LinkRows& rows, const QString& destKey,
                            const std::function<bool()>& askBack) {
    const QString srcCase = xRefRecId, srcVar = xRefVar, desc = xRefDesc, source = XRefKey;
    bool written = false;
    // A coding source needs only its variable to exist; a passage source is edited in its
    // document, which must hold rich text.
    const bool sourceExists = source.contains(u':') ? place.listedVariables.contains(srcVar)
                                                    : place.documentVariables.contains(srcVar);
    if (!source.isEmpty() && sourceExists) {
        if (source.contains(u':')) {
            const QString srcKey = CodingKey(source);
            rows.append(srcCase, srcKey, documentLink(u'6', destKey, place.caseId, place.variable, desc));
            // The question comes only after the forward row is written; declining it leaves a
            // one-way link.
            if (askBack && askBack())
                rows.append(place.caseId, destKey, documentLink(u'6', srcKey, srcCase, srcVar, desc));
            written = true;
        } else if (place.editCase) {
            const QString k = place.newKey();
            bool done = false;
            // The temporary bookmark is replaced by a hyperlink stamped with the fresh key k,
            // under which the row is then stored.
            place.editCase(srcCase, srcVar, [&](richtext::RichText& e) { done = bookmarkToHyperlink(e, source, k); });
            if (done) {
                rows.append(srcCase, k, documentLink(u'6', destKey, place.caseId, place.variable, desc));
                written = true;
            }
        }
    }
    // Runs on failure too, so a new attempt needs a new source.
    ClearPendingSource();
    return written;
}

void RemoveDestinationBookmark(const LinkPlace& place, const QString& link) {
    const DocumentTarget t = ParseDocumentTarget(SplitLink(link).target);
    if (t.key.isEmpty() || !place.editCase) return;
    place.editCase(t.caseId, t.variable, [&t](richtext::RichText& e) { e.BookmarkDelete(t.key); });
}

void RemoveDestination(const LinkPlace& place, const QString& link) {
    const DocumentTarget t = ParseDocumentTarget(SplitLink(link).target);
    // The target stays in the shared variables after the return; RemoveHyperlinkAtCaret empties
    // them afterwards.
    XRefKey = t.key;
    xRefRecId = t.caseId;
    xRefVar = t.variable;
    if (t.key.isEmpty() || !place.editCase) return;
    // Drops a letter added behind a ten-character key, so that the text matches the stamp in the
    // document.
    const QString ten = t.key.left(10);
    place.editCase(t.caseId, t.variable, [&ten](richtext::RichText& e) {
        // Each removal shifts the positions after it, so the list is read again every time.
        for (int guard = 0; guard < 10000; ++guard) {
            bool removed = false;
            for (const richtext::HyperlinkSpan& h : e.Hyperlinks()) {
                if (!h.target.contains(ten)) continue;
                e.SetSelection(h.pos, 0);
                removed = e.DeleteHyperlink();
                e.SaveChanging();
                break;
            }
            if (!removed) break;
        }
    });
}

bool RemoveHyperlinkAtCaret(const LinkPlace& place, const LinkRows& rows) {
    richtext::RichText& editor = *place.editor;
    editor.SaveChanging();
    QString text, target;
    if (!editor.ReadHyperlink(text, target)) return false;
    // A web link has no row and no other end, so removing it from the text is enough.
    if (IsWebLink(text, target)) {
        editor.DeleteHyperlink();
        return true;
    }
    const QString key = KeyOfStamp(target);
    // The key must be taken from the target before the hyperlink is deleted, as it leads to the
    // row and through it to the other end.
    const QString link = rows.get ? rows.get(key) : QString();
    editor.SetSelection(editor.SelStart(), 0);
    editor.DeleteHyperlink();
    if (!link.isEmpty()) {
        const LinkParts parts = SplitLink(link);
        // A destination of type 6 is a coding, which stays; only its row goes.
        if (parts.type == u'7') RemoveDestinationBookmark(place, link);
        if (parts.type == u'5') RemoveDestination(place, link);
        rows.remove(RowKeyOfTarget(parts.target));
        // The removed end's own row names a hyperlink that is gone; it goes too.
        rows.remove(key);
    }
    ++DataM::ActionsSinceBackup;
    editor.SetModified(true);
    if (place.saveShown) place.saveShown();
    // RemoveDestination may have stored its target here, and a key left behind would make
    // SourcePending report a source.
    XRefKey.clear();
    xRefKeys.clear();
    xRefRecId.clear();
    xRefVar.clear();
    return true;
}

void RemoveCodingLink(const LinkPlace& place, const LinkRows& rows, const QString& codingKey, const QString& link) {
    // Only a bookmark destination is undone in its document; for other types just the coding's row
    // goes.
    if (SplitLink(link).type == u'7') RemoveDestinationBookmark(place, link);
    rows.remove(codingKey);
}

QString EditedLink(const QString& oldLink, const LinkInput& in) {
    // Type 5 brings no target of its own, so the old type and target stay and only the description
    // changes.
    if (in.type == 5) {
        const LinkParts old = SplitLink(oldLink);
        return MakeLink(old.type, old.target, in.description);
    }
    return LinkStringOf(in);
}

}  // namespace HyperlinkFrm
