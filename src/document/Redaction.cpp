#include "document/Redaction.h"

#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace RedactFrm {

namespace {

bool isText(QChar c) {
    return c.unicode() > 31;
}

// The font family of the first text character of a range; the document's default otherwise.
QString fontOfRange(const richtext::RichText& editor, int s, int n) {
    QTextDocument* doc = editor.document();
    for (int p = s; p < s + n; ++p) {
        if (!isText(editor.CharAt(p))) continue;
        QTextCursor c(doc);
        c.setPosition(p + 1);
        const QStringList families = c.charFormat().fontFamilies().toStringList();
        if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
        break;
    }
    return doc->defaultFont().family();
}

QString visibleTextOf(const richtext::RichText& editor, int s, int n) {
    QString text;
    for (const QChar c : editor.TextRange(s, n))
        if (isText(c)) text += c;
    return text;
}

}  // namespace

double GetSelWidth(const QString& text, const QString& fontName) {
    const QFont font(fontName);
    return QFontMetricsF(font).horizontalAdvance(text);
}

int CharactersToDrop(int n, double w1, double w2) {
    if (n < 4 || w2 <= 0) return 0;
    return int(std::nearbyint(n - n * w1 / w2));
}

void RedactLine(richtext::RichText& editor, int s, int n) {
    if (n <= 0) return;
    const QString text = visibleTextOf(editor, s, n);
    const double w1 = GetSelWidth(text, fontOfRange(editor, s, n));
    const double w2 = GetSelWidth(text, kRedactFont);
    editor.SetSelStart(s);
    const int k = CharactersToDrop(n, w1, w2);
    if (k > 0) {
        // Every second character goes, so that what is left keeps the rhythm of the words.
        int p = s, deleted = 0;
        for (int visited = 0; visited < n && deleted < k; ++visited, ++p) {
            if (!isText(editor.CharAt(p))) continue;
            editor.ReplaceText(p, 1, QString());
            ++deleted;
        }
        n -= deleted;
    }
    QTextCursor c(editor.document());
    QTextCharFormat courier;
    courier.setFontFamilies(QStringList{kRedactFont});
    for (int p = s; p < s + n; ++p) {
        if (!isText(editor.CharAt(p))) continue;
        if (editor.CharAt(p) != kBlock) editor.ReplaceText(p, 1, QString(kBlock));
        c.setPosition(p);
        c.setPosition(p + 1, QTextCursor::KeepAnchor);
        c.mergeCharFormat(courier);
    }
    editor.SetSelStart(s);
    editor.SetModified(true);
}

bool RedactSelectedText(richtext::RichText& editor) {
    const int S = editor.SelStart();
    const int L = editor.SelLength();
    if (L <= 0 || !editor.CanChange()) return false;
    editor.SaveChanging();
    const QString selected = editor.TextRange(S, L);
    auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (!selected.contains(u'\r') && !selected.contains(u'\n')) {
        RedactLine(editor, S, L);
        return true;
    }
    // From the last line to the first, so that shortening a line moves nothing still to do.
    int e = S + L - 1;
    for (int p = S + L - 1; p >= S; --p) {
        if (!isBreak(editor.CharAt(p))) continue;
        if (p < e) RedactLine(editor, p + 1, e - p);
        e = p - 1;
    }
    // A first line of a single character is redacted too: left alone, it would stay readable.
    if (S <= e) RedactLine(editor, S, e - S + 1);
    return true;
}

int RedactDocuments(TAdsTable& table, const RedactRequest& request, const std::function<bool(double)>& progress) {
    if (request.code.isEmpty() || request.fields.isEmpty()) return 0;
    int passages = 0;
    MainUnit::ChangeDocumentsAllCases(
        table, request.fields,
        [&](richtext::RichText& editor) {
            QStringList names = editor.BookmarkList();
            MainUnit::CheckCodeListAccess(names, request.rights, request.user);
            int changes = 0;
            for (const QString& name : names) {
                if (MainUnit::CodeOfName(name) != request.code) continue;
                if (!editor.BookmarkSelect(name, true)) continue;
                if (editor.SelLength() > 0 && RedactSelectedText(editor)) {
                    ++passages;
                    ++changes;
                }
                if (request.deleteCoding && editor.BookmarkDelete(name, true, false)) ++changes;
            }
            return changes;
        },
        progress, [](const QString& stored) { return stored.contains(QLatin1String("bkmkstart")); });
    return passages;
}

void DropOldDocumentVersions(TAdsTable& table) {
    if (!table.Active()) return;
    const quint32 record = table.IsEmpty() ? 0 : table.AdsGetRecordNum();
    table.PackTable();
    if (record > 0 && record <= table.AdsGetRecordCount(false)) table.AdsGotoRecord(record);
}

}  // namespace RedactFrm
