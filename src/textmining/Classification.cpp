/*
 * Runs a classifier model over the hits of a retrieval window and carries the outcome into the
 * code tree or the case table. ClassifyHits produces rows whose lead and scores are already
 * formatted text; filtering, sorting and storing turn that text back into numbers. For variables,
 * PlanVariables decides what to create, PrepareVariables changes the table and its descriptions,
 * and WriteCaseValues then fills one case at a time. The order of the class labels ties these
 * steps together: it fixes the score columns, the numbered score variables and the stored class
 * numbers.
 */
#include "textmining/Classification.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/FastStringList.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "textmining/LXClass.h"

namespace Classification {

// The order must follow the header built in ClassifyHits: with 3 classes there are 7 cells, the
// key last under an empty title.
QStringList Result::Cells(const ResultRow& row) {
    return QStringList{row.text, row.predicted, row.lead} + row.scores + QStringList{row.key};
}

// The loop runs on after a find, so the last "Text" wins. Column 0 is not looked at, and the
// comparison heeds letter case.
int TextColumnOf(const QStringList& hitHeader, int textColumn) {
    for (qsizetype c = 1; c < hitHeader.size(); ++c)
        if (hitHeader[c] == QStringLiteral("Text")) textColumn = int(c);
    return textColumn;
}

// Hits are numbered from 1 and each gives one row, even when the model predicts nothing. The model
// is not left untouched: its prior setting is changed and every text is coded through it.
Result ClassifyHits(LXClass::TLXObject& model, HitSource& hits, Columns columns,
                    const std::function<void(int percent)>& progress) {
    Result r;
    const QStringList hitHeader = hits.Header();
    r.textColumn = TextColumnOf(hitHeader, columns.text);
    // Only the first letter counts, in either case: K selects the nearest neighbours, and anything
    // else, an empty method included, falls to Naive Bayes.
    const QChar method = model.ClassifierOptions.Method.isEmpty() ? QChar() : model.ClassifierOptions.Method[0].toUpper();
    r.knn = method == u'K';
    model.NaiveBayes.SetPriorUniform(true);
    const int source = r.textColumn == kDocumentText ? columns.alternate : r.textColumn == kSequenceText ? 1 : r.textColumn;
    r.header << hitHeader.value(source) << QStringLiteral("Predicted class")
             << (r.knn ? QStringLiteral("Change") : QStringLiteral("Ratio"));
    if (r.knn) {
        for (const QString& code : model.Knn.ClassCodes()) r.labels << model.GetLabel(code);
    } else {
        r.labels = model.NaiveBayes.Labels();
    }
    r.header << r.labels << QString();
    const int n = hits.HitCount();
    for (int i = 1; i <= n; ++i) {
        if (progress) progress(int(double(i) / n * 100));
        ResultRow row;
        QString text;
        if (r.textColumn == kDocumentText) {
            // The selection has to come first, because DocumentText reads whatever document the
            // main window currently shows.
            hits.SelectHit(i);
            text = hits.DocumentText();
            row.text = hits.Cell(i, columns.alternate);
        } else if (r.textColumn == kSequenceText) {
            text = KMisc::NoHighlight(hits.Cell(i, 1)) + QStringLiteral("\r\n") + KMisc::NoHighlight(hits.Cell(i, 2));
            row.text = text;
        } else {
            text = KMisc::NoHighlight(hits.Cell(i, r.textColumn));
            row.text = text;
        }
        model.CodeThisText(text, i == 1);
        if (r.knn) {
            const QString code = model.Knn.Classify(model.B);
            // Without a predicted code both the class and the lead stay empty, which
            // PassesMinRatio relies on; the scores are still listed. A lead of 3 is written "+3",
            // a tie "0".
            if (!code.isEmpty()) {
                row.predicted = model.GetLabel(code);
                const int lead = model.Knn.FPlus();
                row.lead = lead == 0 ? QStringLiteral("0") : QStringLiteral("+%1").arg(lead);
            }
            for (int k = 0; k < model.Knn.ClassCount(); ++k) row.scores << QString::number(model.Knn.GetClassFreq(k));
        } else {
            row.predicted = model.NaiveBayes.Classify(model.B);
            // The ratio is kept with one decimal, and later comparisons see that text: 1.96
            // becomes "2.0" and passes a minimum of 2.
            if (!row.predicted.isEmpty()) row.lead = QString::number(model.NaiveBayes.Ratio(), 'f', 1);
            for (int k = 0; k < model.NaiveBayes.ClassCount(); ++k)
                row.scores << QString::number(double(model.NaiveBayes.Class(k).RelativeProbability), 'f', 4);
        }
        row.key = hits.Cell(i, columns.hidden);
        r.rows.push_back(row);
    }
    return r;
}

// "+3" gives 3 and "2.5x" gives 2.5. Text that is no number gives 0.
double LeadValue(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(u'+')) t.remove(0, 1);
    if (t.endsWith(u'x')) t.chop(1);
    return t.toDouble();
}

bool PassesMinRatio(const QString& lead, double minRatio) {
    // Must be tested before the conversion: an empty lead would read as 0 and fail any positive
    // minimum.
    if (lead.trimmed().isEmpty()) return true;
    return LeadValue(lead) >= minRatio;
}

// Rows without a prediction sort as 0, level with ties, and equal rows keep their hit order.
void SortByLead(std::vector<ResultRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ResultRow& a, const ResultRow& b) { return LeadValue(a.lead) > LeadValue(b.lead); });
}

QStringList ModelNames(const QString& folder) {
    QStringList names;
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty()) return names;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.lclas")}, QDir::Files))
        if (f.suffix().compare(QStringLiteral("lclas"), Qt::CaseInsensitive) == 0) names << f.completeBaseName();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Labels are compared in their code-name form but listed unchanged: "A:B" counts as existing when
// the tree has "a_b". With two such labels and one new, the question speaks of "2 existing codes
// and 1 new codes".
AutoCodePlan PlanAutoCode(const QStringList& labels, const QStringList& treeItems) {
    AutoCodePlan p;
    QStringList upper;
    for (const QString& item : treeItems) upper << item.toUpper();
    for (const QString& label : labels) {
        if (upper.contains(CodeNameOf(label).toUpper()))
            p.existing << label;
        else
            p.created << label;
    }
    p.question = QStringLiteral("Are you sure you want to autocode retrieved text segments using ");
    if (!p.existing.isEmpty()) p.question += QStringLiteral("%1 existing codes").arg(p.existing.size());
    if (!p.existing.isEmpty() && !p.created.isEmpty()) p.question += QStringLiteral(" and ");
    if (!p.created.isEmpty()) p.question += QStringLiteral("%1 new codes").arg(p.created.size());
    p.question += u'?';
    return p;
}

QString CreationStamp(const QTime& time) {
    return QStringLiteral("0-%1%2%3").arg(time.hour()).arg(time.minute()).arg(time.second());
}

// Each character is replaced one for one, so "Pro: A&B" becomes "Pro_ A_B".
QString CodeNameOf(const QString& label) {
    QString name = label;
    for (const QChar c : {QChar(u':'), QChar(u'&'), QChar(u'%'), QChar(0x00A6)}) name.replace(c, u'_');
    return name;
}

// The codes are added without looking for the same names elsewhere in the tree; sorting out
// existing ones is the work of PlanAutoCode.
void AddModelCategory(codebook::CodeTreeModel& tree, const QString& model, const QStringList& codes,
                      const QString& stamp) {
    codebook::CodeItemData category;
    category.name = model;
    category.category = true;
    category.state = codebook::kCategoryNormal;
    category.columns = {QString()};
    // Two models of one name: the category takes the next free name.
    for (int k = 2; tree.FindItem(category.name); ++k) category.name = model + QStringLiteral("_%1").arg(k);
    codebook::CodeItem* parent = tree.AddItem(tree.Root(), category);
    for (const QString& label : codes) {
        codebook::CodeItemData code;
        code.name = CodeNameOf(label);
        code.state = codebook::kCodeNormal;
        code.columns = {QStringLiteral("From automatic document classification model"), stamp, QString(),
                        QString(), QString(), QString()};
        tree.AddItem(parent, code);
    }
}

// Only plans; nothing is written. With three labels, prefix "S", an existing "s2" and a new class
// variable, it creates 3 (the class variable, S1 and S3) and overwrites 1. The class variable gets
// a description line either way, a score variable only when new, so an existing one keeps its
// description.
VariablePlan PlanVariables(const StoreRequest& request, const QStringList& existingFields) {
    VariablePlan p;
    auto exists = [&](const QString& name) { return existingFields.contains(name, Qt::CaseInsensitive); };
    if (request.savePredicted) {
        if (!exists(request.varName)) {
            p.fields.push_back({request.varName, QStringLiteral("I"), 4, 0});
            ++p.created;
        } else {
            ++p.overwritten;
        }
        p.lines << request.varName + u'\t' + QStringLiteral("Predicted class of ") + request.model;
    }
    if (request.saveScores)
        for (qsizetype k = 1; k <= request.labels.size(); ++k) {
            const QString name = request.prefix + QString::number(k);
            if (!exists(name)) {
                p.fields.push_back({name, QStringLiteral("B"), 10, 2});
                ++p.created;
                p.lines << name + u'\t' + QStringLiteral("Classification score for ") + request.labels[k - 1];
            } else {
                ++p.overwritten;
            }
        }
    p.question = QStringLiteral("Overwrite %1 variables and create %2 variables").arg(p.overwritten).arg(p.created);
    return p;
}

QStringList CaseFieldNames() {
    TAdsTable* table = CaseHost().Table1();
    return table ? table->GetFieldNames() : QStringList();
}

// Counting from 1 leaves 0 free for "no prediction" and agrees with the numbers in
// ValueLabelLines. For the labels Sport and Politics, "politics" gives 2.
int PredictedValue(const QString& predicted, const QStringList& labels) {
    if (predicted.isEmpty()) return 0;
    for (qsizetype k = 0; k < labels.size(); ++k)
        if (labels[k].compare(predicted, Qt::CaseInsensitive) == 0) return int(k) + 1;
    return 0;
}

QStringList ValueLabelLines(const QStringList& labels) {
    QStringList lines;
    // The label is filled in last, so a "%1" inside it is not taken for a placeholder.
    for (qsizetype k = 0; k < labels.size(); ++k) lines << QStringLiteral("%1 = '%2'").arg(k + 1).arg(labels[k]);
    return lines;
}

QString PrepareVariables(const StoreRequest& request, const VariablePlan& plan) {
    TAdsTable* table = CaseHost().Table1();
    if (!table) return QStringLiteral("No project is open");
    try {
        if (!plan.fields.empty()) {
            fastdb::CreateNewTable(0);
            for (const FieldToCreate& f : plan.fields) fastdb::CreateField(f.name, f.type, f.length, f.decimals);
            // The definitions gather in a shared variable; they are copied and the variable is
            // emptied before the restructuring, so nothing is left there if that throws.
            const QString defs = fastdb::DataFieldDefs;
            fastdb::DataFieldDefs.clear();
            CaseHost().Table1DisableControls();
            try {
                KMisc::RestructureCaseTable(*table, defs, QString());
                // Only the variables just made are emptied: an existing predicted-class variable
                // keeps the values of the cases this run does not reach.
                fastdb::ClearNewVar(defs);
            } catch (...) {
                // The controls must come back on the failing path too; the rethrown error then
                // reaches the outer handler, which returns its text.
                CaseHost().Table1EnableControls();
                throw;
            }
            CaseHost().Table1EnableControls();
        }
        for (const QString& line : plan.lines) {
            const QString name = line.section(u'\t', 0, 0);
            KMisc::VariableInfo* v = KMisc::GetVar(name);
            if (!v) continue;
            v->Description = line.section(u'\t', 1);
            // The lines may also name the class variable, which holds whole numbers and so gets no
            // decimals here.
            if (name.compare(request.varName, Qt::CaseInsensitive) != 0 || !request.savePredicted) v->Decimal = 3;
        }
        if (request.savePredicted)
            if (KMisc::VariableInfo* v = KMisc::GetVar(request.varName)) {
                v->Description = QStringLiteral("Predicted class of ") + request.model;
                v->ValueLabel = ValueLabelLines(request.labels);
                // The lookup list is rebuilt from the label lines: "2 = 'B'" is entered as "2"
                // with tag 1, its index in ValueLabel, so the line can still be found after
                // sorting.
                v->ValueLabel2.Clear();
                for (qsizetype i = 0; i < v->ValueLabel.size(); ++i)
                    v->ValueLabel2.AddTagged(v->ValueLabel[i].section(u' ', 0, 0), int(i));
                v->ValueLabel2.Sort();
            }
        KMisc::SaveStructure();
        KMisc::SaveValueLabels();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Writes to the case the table stands on, so the caller must move there first. A field that cannot
// be found is skipped, and a row without a prediction stores 0 over an earlier class.
void WriteCaseValues(const StoreRequest& request, const ResultRow& row) {
    TAdsTable* table = CaseHost().Table1();
    if (!table) return;
    table->Edit();
    if (request.savePredicted)
        if (TField* f = table->FindField(request.varName)) f->SetAsInteger(PredictedValue(row.predicted, request.labels));
    if (request.saveScores)
        for (qsizetype k = 1; k <= request.labels.size(); ++k)
            if (TField* f = table->FindField(request.prefix + QString::number(k))) {
                // A missing or blank score empties the field instead of storing 0, which would
                // look like a real score.
                const QString text = row.scores.value(k - 1);
                if (text.trimmed().isEmpty())
                    f->Clear();
                else
                    f->SetAsFloat(text.toDouble());
            }
    table->Post();
}

}  // namespace Classification
