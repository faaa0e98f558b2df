#pragma once

// A readable form of a code tree, so that tests compare whole trees at once.

#include <QString>
#include <QStringList>

#include <ostream>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "support/QtPrint.h"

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

}  // namespace cbtest
