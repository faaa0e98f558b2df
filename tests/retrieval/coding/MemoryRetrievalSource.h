#pragma once

// Cases held in memory for the retrieval pass: documents written by the document model from the
// test notation ("<A" start and ">A" end of a coding, "\n" a new paragraph), image area texts and
// case variables.

#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include "document/DocNotation.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace retrievaltest {

struct MemoryCase {
    QString desc;
    QMap<QString, QByteArray> documents;  // variable -> stored RTF
    QMap<QString, QString> images;        // variable -> area text
    QMap<QString, QString> values;        // case variables
};

// A coding name for a code, made unique by its key.
inline QString coding(const QString& code, int key, const QString& coder = QStringLiteral("Ann")) {
    return code + QStringLiteral(":45000&") + coder + QStringLiteral("%K") + QString::number(key) + QStringLiteral("-000") +
           QChar(0x00A6);
}

// RTF of a document in the notation; names maps the notation's letters to coding names.
inline QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

class MemoryRetrievalSource : public CodeRetrievalFrm::RetrievalSource {
public:
    QVector<MemoryCase> cases;
    QHash<QString, QString> categories;  // code (upper case) -> category
    int current = -1;
    int walks = 0;

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        ++walks;
        const int saved = current;
        for (int i = 0; i < cases.size(); ++i) {
            current = i;
            if (!visit(quint32(i + 1), i, int(cases.size()))) break;
        }
        current = saved;
    }
    bool isImageVar(const QString& variable) override { return cases.value(current).images.contains(variable); }
    QByteArray storedDocument(const QString& variable) override { return cases[current].documents.value(variable); }
    QString areaText(const QString& variable) override { return cases[current].images.value(variable); }
    QString caseDesc() override { return cases[current].desc; }
    QString valueOrLabel(const QString& variable) override { return cases[current].values.value(variable); }
    QString categoryOf(const QString& code) override { return categories.value(code.toUpper(), code); }
};

}  // namespace retrievaltest
