#pragma once

// Cases held in memory for the coding-by-variable pass: each case has variable texts (an absent
// text is a missing value) and documents with their coding names.

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

#include "statistics/CodeFreq.h"

namespace kvtest {

struct MemoryCase {
    QHash<QString, QString> values;
    QHash<QString, CodeFreq::CaseDocument> docs;
    QString desc;
};

class MemoryCrosstabSource : public CodeFreq::CrosstabSource {
public:
    std::vector<MemoryCase> cases;
    QHash<QString, QHash<QString, QString>> labels;  // variable -> value -> label

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (size_t i = 0; i < cases.size(); ++i) {
            current_ = &cases[i];
            if (!visit(quint32(i + 1), int(i), int(cases.size()))) break;
        }
        current_ = nullptr;
    }
    bool value(const QString& variable, QString& text) override {
        const auto it = current_->values.constFind(variable);
        text = it == current_->values.constEnd() ? QString() : it.value();
        return it != current_->values.constEnd() && !text.isEmpty();
    }
    QString valueOrLabel(const QString& variable, const QString& key) override {
        return labels.value(variable).value(key, key);
    }
    QString caseDesc() override { return current_->desc; }
    CodeFreq::CaseDocument document(const QString& variable, bool) override { return current_->docs.value(variable); }

private:
    const MemoryCase* current_ = nullptr;
};

inline CodeFreq::CaseDocument Doc(const QStringList& codings) {
    CodeFreq::CaseDocument d;
    d.codings = codings;
    return d;
}

}  // namespace kvtest
