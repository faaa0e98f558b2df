#include "textmining/DocumentClassification.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/FastStringList.h"
#include "core/KMiscMessages.h"
#include "core/UiServices.h"
#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "textmining/HV_Common_Interface.h"
#include "textmining/ModelFiles.h"
#include "textmining/NewLXClass.h"

namespace DocumentClassification {

namespace {

// The variable's value-label index, rebuilt from its label lines.
void docClassRebuildLabelIndex(KMisc::VariableInfo& v) {
    v.ValueLabel2.Clear();
    for (qsizetype i = 0; i < v.ValueLabel.size(); ++i)
        v.ValueLabel2.AddTagged(v.ValueLabel[i].section(u' ', 0, 0), int(i));
    v.ValueLabel2.Sort();
}

// The score of the class at position j of the classifier's own class order; -1 when none.
double docClassScoreAt(NewLXClass::TLXModel& model, int j) {
    if (model.ClassifierOptions.Method.startsWith(u'N')) {
        if (!model.NaiveBayes || j < 0 || j >= model.NaiveBayes->ClassCount()) return -1;
        return double(model.NaiveBayes->Class(j).RelativeProbability);
    }
    if (!model.Knn || j < 0 || j >= model.Knn->ClassCount() || model.Knn->NbK() <= 0) return -1;
    return double(model.Knn->GetClassFreq(j)) / model.Knn->NbK();
}

// The score of the predicted class; -1 when the classifier has none for it.
double docClassPredictedScore(NewLXClass::TLXModel& model, const QString& predicted) {
    if (model.ClassifierOptions.Method.startsWith(u'N')) {
        if (!model.NaiveBayes) return -1;
        for (int j = 0; j < model.NaiveBayes->ClassCount(); ++j)
            if (model.NaiveBayes->Class(j).Label == predicted) return docClassScoreAt(model, j);
        return -1;
    }
    if (!model.Knn) return -1;
    return docClassScoreAt(model, int(model.Knn->ClassCodes().indexOf(model.PredictedKNN)));
}

}  // namespace

Plan MakePlan(const Request& request, const QStringList& labelLines) {
    Plan p;
    p.definitions = request.varName + QStringLiteral(",I,4,NULL");
    if (request.saveScore) {
        if (!request.storeAll) {
            p.scoreNames << request.scoreVarName;
            p.scoreDescriptions << QString();
        } else {
            for (qsizetype k = 1; k <= labelLines.size(); ++k) {
                const QString label = ModelFiles::Field(labelLines[k - 1], 2);
                p.scoreNames << (request.useClassName ? fastdb::FixFieldName(label) : request.prefix + QString::number(k));
                p.scoreDescriptions << QStringLiteral("Score for %1").arg(label);
            }
        }
        for (const QString& name : p.scoreNames) p.definitions += u';' + name + QStringLiteral(",DOUBLE,8,4,NULL");
    }
    return p;
}

QString ReturnExistingVar(const QString& definitions, const QStringList& fields) {
    QStringList existing;
    for (const QString& def : definitions.split(u';', Qt::SkipEmptyParts)) {
        const QString name = def.section(u',', 0, 0);
        if (fields.contains(name, Qt::CaseInsensitive) && !existing.contains(name, Qt::CaseInsensitive)) existing << name;
    }
    return existing.join(u';');
}

QStringList TextVariables(TAdsTable& table) {
    QStringList out;
    const QStringList names = table.GetFieldNames();
    for (qsizetype i = 1; i < names.size(); ++i) {
        TField* f = table.FindField(names[i]);
        if (!f) continue;
        switch (f->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftMemo:
        case ftWideMemo:
        case ftWideString:
        case ftFixedWideChar: out << names[i]; break;
        case ftBlob:
        case ftGraphic:
            if (fastdb::IsDocVar(table, names[i])) out << names[i];
            break;
        default: break;
        }
    }
    return out;
}

double RoundScore(double score) {
    return std::nearbyint(score * 10000.0) / 10000.0;
}

int LabelCode(const QString& labelLine) {
    bool ok = false;
    const int code = ModelFiles::Field(labelLine, 1).trimmed().toInt(&ok);
    return ok ? code : -1;
}

namespace {

// Labels and describes the new variables: the class codes in [Labels] order (0 unclassified),
// the scores to four decimals. Returns the lookup from a class label to its code.
QVector<std::pair<QString, int>> LabelNewVariables(const Request& request, const Plan& plan, const QStringList& labels) {
    QVector<std::pair<QString, int>> lookup;
    KMisc::SetValueLabel(request.varName, 0, QStringLiteral("Unclassified"));
    for (const QString& line : labels) {
        const QString label = ModelFiles::Field(line, 2);
        KMisc::SetValueLabel(request.varName, LabelCode(line), label);
        lookup.append({label, LabelCode(line)});
    }
    if (KMisc::VariableInfo* v = KMisc::GetVar(request.varName)) docClassRebuildLabelIndex(*v);
    for (qsizetype i = 0; i < plan.scoreNames.size(); ++i) {
        KMisc::SetVarDecimal(plan.scoreNames[i], 4);
        if (request.storeAll) KMisc::SetVarDescription(plan.scoreNames[i], plan.scoreDescriptions[i]);
    }
    KMisc::SetVarDescription(request.varName, QStringLiteral("Prediction using %1").arg(request.modelName));
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
    return lookup;
}

// The score of the predicted class, or of every class, into the current record.
void StoreScores(TAdsTable& table, const Request& request, const Plan& plan, NewLXClass::TLXModel& model,
                 const QString& predicted) {
    if (!request.storeAll) {
        const double s = docClassPredictedScore(model, predicted);
        if (TField* f = table.FindField(request.scoreVarName); f && s >= 0) f->SetAsFloat(RoundScore(s));
    } else {
        for (qsizetype j = 0; j < plan.scoreNames.size(); ++j) {
            const double s = docClassScoreAt(model, int(j));
            if (TField* f = table.FindField(plan.scoreNames[j]); f && s >= 0) f->SetAsFloat(RoundScore(s));
        }
    }
}

// Every step of the clean-up runs, whatever the one before it did; the case current before the
// run is current again.
void FinishRun(TAdsTable& table, quint32 noted) {
    try {
        HV_Common_Interface::hvCommon_ContentAnalysis_EndUpdate(0);
        HV_Common_Interface::hvCommon_ContentAnalysis_Destroy(0);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    try {
        CaseHost().Table1EnableControls();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    try {
        CaseHost().SetFastBrowsing(false);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    try {
        if (noted > 0) table.AdsGotoRecord(noted);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
}

}  // namespace

Result Classify(const Request& request, NewLXClass::TLXModel& model, const Hooks& hooks) {
    Result result;
    const QStringList labels = model.ClassifierOptions.LabelList;
    const Plan plan = MakePlan(request, labels);
    if (plan.scoreNames.contains(request.varName, Qt::CaseInsensitive)) {
        Ui().plainMessage(QStringLiteral("Cannot create two variables with the same name!"));
        result.outcome = Outcome::SameName;
        return result;
    }
    TAdsTable* table = CaseHost().Table1();
    if (!table) {
        result.outcome = Outcome::Failed;
        result.error = QStringLiteral("No project is open");
        return result;
    }
    // The case current before the run is current again after it, the table's reopening included.
    const quint32 noted = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    const QString existing = ReturnExistingVar(plan.definitions, table->GetFieldNames());
    if (!existing.isEmpty() &&
        !KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + QString(existing).replace(u';', QStringLiteral(", ")) +
                          u'?')) {
        result.outcome = Outcome::Declined;
        return result;
    }

    try {
        CaseHost().Table1DisableControls();
        try {
            KMisc::RestructureCaseTable(*table, plan.definitions, existing);
        } catch (...) {
            CaseHost().Table1EnableControls();
            throw;
        }
        CaseHost().Table1EnableControls();
        if (hooks.tableReopened) hooks.tableReopened();
    } catch (const std::exception& e) {
        result.outcome = Outcome::Failed;
        result.error = QString::fromUtf8(e.what());
        return result;
    }

    // The lookup from a class label to its code, in [Labels] order.
    const QVector<std::pair<QString, int>> lookup = LabelNewVariables(request, plan, labels);

    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    const int total = std::max(1, table->RecordCount());
    KMisc::StopRequested = false;
    try {
        QElapsedTimer sinceUpdate;
        sinceUpdate.start();
        table->First();
        while (!table->Eof() && !KMisc::StopRequested) {
            ++result.cases;
            QString text;
            for (const QString& var : request.textVars) {
                TField* f = table->FindField(var);
                text += (f ? KMisc::RTFtoString(f->AsString()) : QString()) + u' ';
            }
            if (sinceUpdate.elapsed() > hooks.progressIntervalMs) {
                KMisc::SetGaugeDlg(QStringLiteral("Classifying - %1").arg(result.cases), result.cases * 100.0 / total, true);
                sinceUpdate.restart();
            }
            const QString predicted = model.ClassifyThisText(text);
            qsizetype at = -1;
            if (!predicted.isEmpty())
                for (qsizetype i = 0; i < lookup.size() && at < 0; ++i)
                    if (lookup[i].first.compare(predicted, Qt::CaseInsensitive) == 0) at = i;
            if (at >= 0) {
                table->Edit();
                if (TField* f = table->FindField(request.varName)) f->SetAsInteger(lookup[at].second);
                if (request.saveScore) StoreScores(*table, request, plan, model, predicted);
                table->Post();
                ++result.classified;
            }
            table->Next();
        }
        result.outcome = KMisc::StopRequested ? Outcome::Stopped : Outcome::Done;
    } catch (const std::exception& e) {
        result.outcome = Outcome::Failed;
        result.error = QString::fromUtf8(e.what());
        try {
            if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
    FinishRun(*table, noted);
    if (hooks.readRecord) hooks.readRecord();
    return result;
}

}  // namespace DocumentClassification
