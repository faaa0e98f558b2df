/*
 * Turns the bookmarks of stored rich-text documents into coded-segment records. CollectSegments
 * copies the numbering lists from the choice, then lets the source make one case after another
 * current; within a case each searched variable's document goes to collectDocument, which appends
 * to the shared record list. Records therefore come out by case, then by searched variable, then
 * in bookmark order, with a document's remaining text last. Description, documents and values are
 * read from the source while its case is current, so they must be fetched inside the visit.
 */
#include "textmining/CodedSegmentPass.h"

#include "core/KMiscText.h"
#include "document/KMiscCodedText.h"
#include "platform/richtext/RichText.h"

namespace textmining {

SegmentCaseSource::~SegmentCaseSource() = default;

namespace {

// An exact match wins over one that ignores case, so codes differing only in case keep their own
// numbers: with the list "Food", "food", the name "food" gives 2 and "FOOD" gives 1. A result of 0
// means the code is not listed.
int codeNumber(const SegmentPassChoice& choice, const QString& code) {
    const int at = int(choice.codes.indexOf(code));
    if (at >= 0) return at + 1;
    for (int i = 0; i < choice.codes.size(); ++i)
        if (choice.codes[i].compare(code, Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

bool ticked(const SegmentPassChoice& choice, const QString& code) {
    return choice.ticked.contains(code, Qt::CaseInsensitive);
}

SegmentRecord recordOf(const SegmentPassChoice& choice, SegmentCaseSource& source, const QString& description,
                       int variable) {
    SegmentRecord r;
    r.caseDescription = description;
    r.textVariable = variable;
    // Values follow the order of choice.copied, because WriteSegmentHandOver pairs them with the
    // variables by index. Code stays 0 and category empty until the caller sets them, which is how
    // a remaining-text record is left.
    for (const CopiedVariable& v : choice.copied) r.copied << source.value(v.name);
    return r;
}

// The codings of one document, then its remaining text when asked.
void collectDocument(const SegmentPassChoice& choice, SegmentCaseSource& source, const QString& description,
                     int variable, const QByteArray& stored, QList<SegmentRecord>& out) {
    richtext::RichText editor;
    if (!stored.isEmpty()) editor.LoadFromBytes(stored);
    const QVector<richtext::BookmarkSpan> spans = editor.Bookmarks();
    QStringList names;
    for (const richtext::BookmarkSpan& s : spans) names << s.name;
    source.accessFilter(names);
    for (const richtext::BookmarkSpan& s : spans) {
        if (!names.contains(s.name)) continue;
        const qsizetype colon = s.name.indexOf(u':');
        if (colon < 0) continue;
        const QString code = s.name.left(colon);
        const int number = codeNumber(choice, code);
        if (number == 0 || !CodeRetained(choice, code)) continue;
        SegmentRecord r = recordOf(choice, source, description, variable);
        r.code = number;
        r.category = choice.codeCategories.value(number - 1);
        editor.SetSelection(s.textStart(), std::max(0, s.endMarker - s.textStart()));
        r.text = KMisc::AsciiOnly(editor.SelText());
        out << r;
    }
    if (!choice.remainingText) return;
    const QString rest = KMisc::AsciiOnly(KMisc::FastGetTextWithoutCodes(editor, RemainingCodeFilter(choice), names));
    if (rest.isEmpty()) return;
    SegmentRecord r = recordOf(choice, source, description, variable);
    r.text = rest;
    out << r;
}

}  // namespace

bool CodeRetained(const SegmentPassChoice& choice, const QString& code) {
    if (codeNumber(choice, code) == 0) return false;
    if (choice.allText) return true;
    // With "is" the ticked codes pass, with "is not" the unticked ones: for codes A and B with A
    // ticked, isNot false keeps A and isNot true keeps B.
    return ticked(choice, code) != choice.isNot;
}

QString RemainingCodeFilter(const SegmentPassChoice& choice) {
    QString filter = QStringLiteral(";");
    for (const QString& code : choice.codes)
        if (CodeRetained(choice, code)) filter += code + u';';
    return filter;
}

SegmentHandOver CollectSegments(const SegmentPassChoice& choice, SegmentCaseSource& source) {
    SegmentHandOver h;
    h.codes = choice.codes;
    h.categoryNames = choice.categoryNames;
    h.textVariables = choice.textVariables;
    h.remainingText = choice.remainingText;
    h.caseWord = choice.caseWord;
    h.copied = choice.copied;
    h.legacyAnsi = choice.legacyAnsi;
    source.walk([&](int, int) {
        const QString description = source.caseDescription();
        for (const QString& variable : choice.searched) {
            // A variable missing from the list gives -1 + 1 = 0 and is skipped.
            const int number = int(choice.textVariables.indexOf(variable)) + 1;
            if (number == 0) continue;
            const QByteArray stored = source.storedDocument(variable);
            // A document without codings has only remaining text to give.
            if (!choice.remainingText && !stored.contains("bkmkstart")) continue;
            collectDocument(choice, source, description, number, stored, h.records);
        }
        return true;
    });
    return h;
}

}  // namespace textmining
