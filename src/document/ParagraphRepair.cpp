#include "document/ParagraphRepair.h"

#include <QChar>
#include <QString>

#include "platform/richtext/RichText.h"

namespace MainUnit {

namespace {

bool isBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

}  // namespace

int FixParagraphs(richtext::RichText& editor, int mode) {
    if (mode > 0) editor.SelectAll();
    const int s = editor.SelStart();
    const int e = s + editor.SelLength();
    if (s + 2 >= e) return 0;
    // Edits at a position only move what follows it, and the walk goes backwards, so the text
    // before the current position is read once.
    const QString text = editor.TextRange(0, editor.CharCount());
    auto at = [&text](int p) { return p >= 0 && p < text.size() ? text.at(p) : QChar(); };
    int fixes = 0;
    bool nextIsBreak = false;
    for (int p = e - 1; p >= s + 1; --p) {
        const QChar c = at(p);
        if (isBreak(c) && !nextIsBreak) {
            int q = p - 1;
            while (q > s && at(q) <= u' ' && !isBreak(at(q))) --q;
            const QChar previous = at(q);
            if (!isBreak(previous) && previous != u'!' && previous != u'.' && previous != u'?') {
                ++fixes;
                if (at(p - 1) == u' ' || at(p + 1) == u' ')
                    editor.ReplaceText(p, 1, QString());
                else
                    editor.ReplaceText(p, 1, QStringLiteral(" "));
            }
        }
        if (c > u' ' || isBreak(c)) nextIsBreak = isBreak(c);
    }
    editor.SetSelection(s, 0);
    return fixes;
}

}  // namespace MainUnit
