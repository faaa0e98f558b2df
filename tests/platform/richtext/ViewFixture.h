#pragma once

// Documents for the editor view's tests, written in the notation of document/DocNotation.h, and
// read back in the same notation with every marker's name, so a test sees at once where each
// coding starts and ends after an edit.

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include "document/DocNotation.h"
#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"

namespace viewtest {

// Two paragraphs: A and B overlap in the first, D is nested in C in the second.
inline const QString kCodedDoc = QStringLiteral("ab<Acd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst");

// The document in notation: "<X" and ">X" for bookmark markers, "[" and "]" for link markers,
// "\n" between paragraphs.
inline QString notationOf(const richtext::RichText& rt) {
    QString out;
    const QString flat = rt.TextRange(0, rt.CharCount() - 1);
    QHash<int, richtext::MarkerAt> markers;
    for (const richtext::MarkerAt& m : richtext::scanMarkers(rt.document())) markers.insert(m.pos, m);
    for (int i = 0; i < flat.size(); ++i) {
        const auto it = markers.constFind(i);
        if (it != markers.constEnd()) {
            switch (it->kind) {
                case richtext::MarkerKind::BookmarkStart: out += u'<' + it->name; break;
                case richtext::MarkerKind::BookmarkEnd: out += u'>' + it->name; break;
                case richtext::MarkerKind::HyperlinkStart: out += u'['; break;
                case richtext::MarkerKind::HyperlinkEnd: out += u']'; break;
                case richtext::MarkerKind::None: break;
            }
        } else if (flat[i] == u'\r') {
            out += u'\n';
        } else {
            out += flat[i];
        }
    }
    return out;
}

// Sets a larger font so that characters are several pixels wide and hit tests are clear.
inline void useFont(richtext::RichText& rt, int pointSize = 14) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(pointSize);
    rt.document()->setDefaultFont(f);
}

}  // namespace viewtest
