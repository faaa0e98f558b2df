#pragma once

// Cases held in memory, read by the text passes as they read the case table.

#include <QMap>
#include <QStringList>
#include <QVector>

#include "retrieval/text/TextRetrieval.h"

namespace texttest {

struct Case {
    QString desc;
    QMap<QString, QByteArray> documents;
    QMap<QString, QString> values;
};

class MemorySource : public TextRetrievalFrm::TextRetrievalSource {
public:
    QVector<Case> cases;
    int current = -1;
    QStringList hidden;  // coding names the user may not see

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        const int saved = current;
        for (int i = 0; i < cases.size(); ++i) {
            current = i;
            if (!visit(quint32(i + 1), i, int(cases.size()))) break;
        }
        current = saved;
    }
    QByteArray storedDocument(const QString& variable) override { return cases[current].documents.value(variable); }
    QString caseDesc() override { return cases[current].desc; }
    QString valueOrLabel(const QString& variable) override { return cases[current].values.value(variable); }
    bool mayView(const QString& name) override { return !hidden.contains(name); }
};

}  // namespace texttest
