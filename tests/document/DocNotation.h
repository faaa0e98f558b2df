#pragma once

// Documents for tests, written in a small notation: "<A" puts the start marker of bookmark A,
// ">A" its end marker, "[" and "]" a link to "T" around text, "\n" starts a paragraph. A name
// table turns the one-letter names into full coding names.

#include <QHash>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <ostream>

#include "platform/richtext/RichText.h"
#include "support/QtPrint.h"

namespace doctest {

inline void build(richtext::RichText& rt, const QString& notation, const QHash<QChar, QString>& names = {}) {
    rt.Clear();
    QTextCursor c(rt.document());
    auto marker = [&](richtext::MarkerKind kind, const QString& name) {
        QTextCharFormat f;
        f.setObjectType(richtext::kMarkerObjectType);
        f.setProperty(richtext::kMarkerKindProperty, int(kind));
        if (!name.isEmpty()) f.setProperty(richtext::kMarkerNameProperty, name);
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    };
    for (int i = 0; i < notation.size(); ++i) {
        const QChar ch = notation[i];
        if (ch == u'<' || ch == u'>') {
            const QChar id = notation[++i];
            marker(ch == u'<' ? richtext::MarkerKind::BookmarkStart : richtext::MarkerKind::BookmarkEnd,
                   names.value(id, QString(id)));
        } else if (ch == u'[') {
            marker(richtext::MarkerKind::HyperlinkStart, QStringLiteral("T"));
        } else if (ch == u']') {
            marker(richtext::MarkerKind::HyperlinkEnd, QString());
        } else if (ch == u'\n') {
            c.insertBlock();
        } else {
            c.insertText(QString(ch));
        }
    }
    rt.SetModified(false);
}

// Puts the markers of a bookmark around [start, end) as the editor's own insertion does.
inline void insertBookmark(richtext::RichText& rt, int start, int end, const QString& name) {
    QTextCursor c(rt.document());
    auto marker = [&](richtext::MarkerKind kind) {
        QTextCharFormat f;
        f.setObjectType(richtext::kMarkerObjectType);
        f.setProperty(richtext::kMarkerKindProperty, int(kind));
        f.setProperty(richtext::kMarkerNameProperty, name);
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    };
    c.setPosition(end);
    marker(richtext::MarkerKind::BookmarkEnd);
    c.setPosition(start);
    marker(richtext::MarkerKind::BookmarkStart);
}

// Every position as read: "<" a start marker, ">" an end marker, "/" a paragraph end.
inline QString visible(QString s) {
    s.replace(QChar(2), QLatin1String("<")).replace(QChar(3), QLatin1String(">")).replace(QChar(1), QLatin1String("*"));
    s.replace(u'\r', u'/');
    return s;
}

}  // namespace doctest
