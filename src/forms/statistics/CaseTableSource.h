#pragma once

// The open project's cases as the code-counting passes read them: each case made current in
// turn, its variables and the codings of its documents and images, filtered by the user's rights
// and with grouped codes renamed to their group.

#include "statistics/CodeFreq.h"

class TAdsTable;
class TMain;

class TableCrosstabSource : public CodeFreq::CrosstabSource {
public:
    TableCrosstabSource(TAdsTable& table, TMain& main, const QStringList& listedCodes);

    void walk(const std::function<bool(quint32, int, int)>& visit) override;
    bool inGridView() override;
    bool value(const QString& variable, QString& text) override;
    QString valueOrLabel(const QString& variable, const QString& key) override;
    QString caseDesc() override;
    CodeFreq::CaseDocument document(const QString& variable, bool wordMeasure) override;

    // The area text of an image variable of the current case; empty when there is none.
    QString areaText(const QString& variable);
    // The access filter and the renaming of grouped codes.
    void filter(QStringList& names);

private:
    TAdsTable& table_;
    TMain& main_;
    QStringList listed_;
};
