#pragma once

// A readable form of a code tree, so that tests compare whole trees at once.

#include <QString>
#include <QStringList>

#include <ostream>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "platform/richtext/RichText.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <vector>

namespace cbtest {

inline QString visible(QString s) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<CRLF>"));
    s.replace(u'\r', QStringLiteral("<CR>")).replace(u'\n', QStringLiteral("<LF>")).replace(u'\t', QStringLiteral("<TAB>"));
    s.replace(QChar(0xA0), QStringLiteral("<NBSP>"));
    return s;
}

// One line per item: indentation by level, kind (C category, K code), name, state, check mark,
// colour and the column texts.
inline QString dump(const codebook::CodeTreeModel& tree, bool withColumns = true) {
    QStringList lines;
    for (const codebook::CodeItem* item : tree.Items()) {
        QString line = QString(item->Level() * 2, u' ') + (item->IsCategory() ? "C " : "K ") + visible(item->Name()) +
                       QStringLiteral(" s%1%2 #%3").arg(item->State()).arg(item->Checked() ? "x" : "").arg(item->Color());
        if (withColumns) {
            QStringList cols;
            const int count = item->IsCategory() ? 1 : codebook::kCodeColumnCount;
            for (int i = 0; i < count; ++i) cols << visible(item->Column(i));
            line += " [" + cols.join('|') + "]";
        }
        lines << line;
    }
    return lines.join('\n');
}

inline const QChar kBar(0x00A6);

// A coding name of Ann's on day 45000.
inline QString coding(const QString& code, const char* key, const QString& memo = QString()) {
    return code + QStringLiteral(":45000&Ann%") + QString::fromLatin1(key) + kBar + memo;
}

struct Span {
    QString name;
    int start, length;  // in the text without markers
};

// The text with codings over the given spans, in the editor.
inline void codeSpans(richtext::RichText& rt, const QString& text, const std::vector<Span>& spans) {
    rt.InsertText(text);
    for (const Span& s : spans) {
        // Markers already put in move the later text by one each.
        int shift = 0;
        for (const Span& before : spans) {
            if (&before == &s) break;
            if (before.start < s.start) ++shift;
            if (before.start + before.length <= s.start) ++shift;
        }
        rt.SetSelection(s.start + shift, s.length);
        EXPECT_TRUE(rt.BookmarkInput(s.name)) << s.name.toStdString();
    }
}

// The same document as stored.
inline QByteArray document(const QString& text, const std::vector<Span>& spans) {
    richtext::RichText rt;
    codeSpans(rt, text, spans);
    return rt.SaveToRtf();
}

}  // namespace cbtest
