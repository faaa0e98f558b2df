// A researcher asks the AI for the sentiment of a small study's answers: Analyze, AI, "Case and
// Feature-Level Sentiment...": a two-level scale, the score kept as MOOD and the pros and cons as
// REV_PRO and REV_CON, and the features the model finds in them classified and shown in the
// sentiment preview. There the two views are switched, a stability test reports its agreement,
// the crosstab of features by sentiment shows percentages, a statistic and a chart, and "Apply"
// codes the answers and the pros and cons documents. Everything is still there after saving and
// reopening. The service is a scripted server on this machine.

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>
#include <QToolButton>
#include <QTreeWidget>

#include "AIJourneySupport.h"
#include "ai/FakeLlmServer.h"
#include "codebook/Codebook.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AISentimentFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/ai/CodePreviewFrm.h"
#include "forms/ai/CrosstabFrm.h"
#include "forms/ai/GridResponseDfm.h"
#include "forms/ai/SuggestedCodesFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/CodingWindowFixture.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"

namespace ai_sentiment_journey_test {

namespace {

using codingtest::CodingWindow;

QString SentimentUserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages =
        QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

// A tree's items by depth, one blank a level, each by its first word (counts may follow).
QStringList ShapeOf(const QTreeWidget* tree) {
    QStringList shape;
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* it, int depth) {
        shape << QString(depth, u' ') + it->text(0).section(u' ', 0, 0);
        for (int i = 0; i < it->childCount(); ++i) walk(it->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return shape;
}

class AISentimentJourney : public CodingWindow {
protected:
    // The study open with its codes, the program's settings in the test's folder, and a key for
    // the scripted service stored through "API key settings" (no local server answers).
    void connectService(const FakeLlmServer& server) {
        qputenv("KORVADEL_NO_KEYRING", "1");
        QDir().mkpath(path("settings"));
        KMisc::IniPath = path("settings/");
        KMisc::CommonIniPath = path("settings/");
        KMisc::HalvernIni = path("settings/shared.ini");
        KMisc::AILogFile = path("settings/AI.Log");
        TCrossDlg::ResetCrossDlg();
        openWithCodes();
        // The project names its answers' language: no AI option missing, nothing to offer first.
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QStringLiteral("English"));
        ASSERT_TRUE(item("Sentimentanalysis1")->isEnabled());
        TAIAssistant& ai = main->aiWindows();
        ASSERT_NO_FATAL_FAILURE(aijourney::UseScriptedOpenAI(ai, item("APIkeysettings1"), server, QStringLiteral("sk-sentiment-journey-5")));
    }
    // The codes of every case's document of a variable, sorted, by case name.
    QMap<QString, QStringList> codesIn(const QString& variable) {
        QMap<QString, QStringList> out;
        TAdsTable& t = parts->dataModule().Table1;
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            MainUnit::LoadDocument(t, variable, rt);
            QStringList codes;
            for (const QString& name : rt.BookmarkList()) codes << name.section(u':', 0, 0);
            codes.sort();
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), codes);
        }
        t.First();
        return out;
    }
    QMap<QString, QString> column(const QString& variable) {
        QMap<QString, QString> out;
        TAdsTable& t = parts->dataModule().Table1;
        for (t.First(); !t.Eof(); t.Next())
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(),
                       t.FieldByName(variable)->AsString().trimmed());
        t.First();
        return out;
    }
    QMap<QString, QString> texts(const QString& variable) {
        QMap<QString, QString> out;
        TAdsTable& t = parts->dataModule().Table1;
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            MainUnit::LoadDocument(t, variable, rt);
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), rt.Text().trimmed());
        }
        t.First();
        return out;
    }
};

}  // namespace

TEST_F(AISentimentJourney, SentimentIsStoredPreviewedTestedCrosstabulatedAppliedAndSaved) {
    FakeLlmServer server;
    ASSERT_NO_FATAL_FAILURE(connectService(server));
    TAIAssistant& ai = main->aiWindows();

    // The model: the sentiment with pros and cons, two features, and a classification of each pro
    // and con by what it says (the second classification, the stability test's, adds "Weather"
    // to the calm sea).
    int classifications = 0;
    server.plan.push_back(
        {200, FakeLlmServer::Chat(QStringLiteral("CAT: Sea DEF: the sea\nCAT: Weather DEF: the weather"))});
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        const QString user = SentimentUserOf(r);
        if (user.contains(QStringLiteral("identify the sentiment"))) {
            server.plan.push_front({200, FakeLlmServer::Chat(QStringLiteral(
                                             "<1> SENTIMENT: Positive PROS: the calm sea CONS: none\n"
                                             "<2> SENTIMENT: Negative PROS: none CONS: the storm"))});
            return;
        }
        if (!user.contains(QStringLiteral("Each of those responses are identified"))) return;
        ++classifications;
        QStringList lines;
        static const QRegularExpression entry(QStringLiteral("<(\\d+[.,]\\d)>[\\t\\r\\n ]+([^\\r\\n]*)"));
        for (auto it = entry.globalMatch(user); it.hasNext();) {
            const auto m = it.next();
            QString codes = m.captured(2).contains(QStringLiteral("calm")) ? QStringLiteral("Sea")
                                                                           : QStringLiteral("Weather");
            if (classifications == 2 && codes == u"Sea") codes += QStringLiteral("; Weather");
            lines << u'<' + m.captured(1) + QStringLiteral("> ") + codes;
        }
        server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
    };

    ui.answers = {UiServices::mrYes};  // create MOOD, REV_PRO and REV_CON
    QStringList seen, userRows, prosRows, stability, crossCells, statCells, chartSeries;
    QString agreement, runColumn;
    main->graphDlg().execDialog = [&](QDialog*) {
        const kv::chart::TChart& chart = main->graphDlg().BarChart();
        for (int i = 0; i < chart.SeriesCount(); ++i) chartSeries << chart.Series(i).title;
        return int(QDialog::Accepted);
    };
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        // Every window of the way fits a 1366x768 screen.
        const QSize least = d->minimumSizeHint().expandedTo(d->minimumSize());
        EXPECT_LE(std::max(least.width(), d->width()), 1366) << d->objectName().toStdString();
        EXPECT_LE(std::max(least.height(), d->height()), 768) << d->objectName().toStdString();
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAISentimentDlg*>(d)) {
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            dlg->setScale(0);
            dlg->setScore(true, QStringLiteral("9mood"));
            EXPECT_EQ(dlg->scoreNameField()->text(), QStringLiteral("mood")) << "a leading digit goes";
            dlg->setProsCons(true, QStringLiteral("R"));
            EXPECT_FALSE(dlg->okEnabled()) << "a prefix of one letter";
            dlg->setProsCons(true, QStringLiteral("REV"));
            dlg->setCoding(true, true);
            EXPECT_TRUE(dlg->okEnabled());
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (qobject_cast<TSuggestedCodesDlg*>(d)) return int(QDialog::Accepted);
        if (auto* dlg = qobject_cast<TGridResponse*>(d)) {
            agreement = dlg->titleLabel()->text();
            for (int r = 0; r < dlg->grid()->rowCount(); ++r)
                stability << dlg->grid()->item(r, 0)->text().trimmed();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TCrossDlg*>(d)) {
            dlg->show();
            EXPECT_EQ(dlg->displayList()->currentText(), QStringLiteral("Category percent"));
            QTableWidget* t = dlg->table();
            for (int r = 0; r < t->rowCount(); ++r)
                crossCells << t->item(r, 0)->text() + u':' + t->item(r, 1)->text() + u'/' +
                                  t->item(r, 2)->text();
            // Two responses: the ordinal measures' p-value divides by N - 2 = 0 and leaves them
            // empty; the chi-square of each code is 2 with one degree of freedom.
            dlg->statList()->setCurrentIndex(CrosstabStats::csChiSquare);
            dlg->StatListChange();
            EXPECT_EQ(t->columnCount(), 5);
            for (int r = 0; r < t->rowCount(); ++r)
                statCells << (t->item(r, 3) ? t->item(r, 3)->text() : QString()) + u'/' +
                                 (t->item(r, 4) ? t->item(r, 4)->text() : QString());
            dlg->DisplayListChange(0);
            EXPECT_EQ(t->item(0, 1)->text().contains(u'%'), false);
            dlg->pages()->setCurrentIndex(1);
            t->selectAll();
            dlg->ChartBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TCodingPreviewDlg*>(d)) {
            dlg->show();
            QTableWidget* g = dlg->grid();
            for (int r = 0; r < g->rowCount(); ++r)
                userRows << g->item(r, 0)->text() + u'|' + g->item(r, 2)->text() + u'|' +
                                g->item(r, 3)->text();
            dlg->featuresButton()->click();
            for (int r = 0; r < g->rowCount(); ++r)
                prosRows << g->item(r, 0)->text() + u'|' + g->item(r, 1)->text() + u'|' +
                                g->item(r, 2)->text() + u'|' + g->item(r, 3)->text();
            dlg->CrosscheckBtnClick();
            EXPECT_EQ(g->horizontalHeaderItem(4)->text(), QStringLiteral("RUN #1"));
            runColumn = g->item(0, 4)->text();
            // Back to the users and again to the pros and cons: the run column comes back.
            dlg->usersButton()->click();
            dlg->featuresButton()->click();
            EXPECT_EQ(g->columnCount(), 5);
            EXPECT_EQ(g->item(0, 4) ? g->item(0, 4)->text() : QString(), runColumn);
            dlg->usersButton()->click();
            dlg->CrosstabBtnClick();
            dlg->askChoice = [](const QString& question, const QStringList& choices) {
                EXPECT_EQ(question, QStringLiteral("Which document variable do you want to code?"));
                return int(choices.indexOf(QStringLiteral("Both")));
            };
            dlg->ApplyBtnClick();
            return dlg->result();
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    item("Sentimentanalysis1")->trigger();
    EXPECT_EQ(seen, (QStringList{"AISentimentDlg", "AIPromptDlg", "SuggestedCodesDlg", "CodingPreviewDlg",
                                 "AIPromptDlg", "GridResponse", "CrossDlg"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Do you want to create 3, and replace 0 variable(s)?"));

    // The score and the pros and cons in the case table, the labels of the score.
    EXPECT_EQ(column("MOOD"), (QMap<QString, QString>{{"Alice", "2"}, {"Bruno", "1"}}));
    EXPECT_EQ(texts("REV_PRO"), (QMap<QString, QString>{{"Alice", "the calm sea"}, {"Bruno", ""}}));
    EXPECT_EQ(texts("REV_CON"), (QMap<QString, QString>{{"Alice", ""}, {"Bruno", "the storm"}}));
    EXPECT_EQ(KMisc::LabelToValue(KMisc::GetVarNo(QStringLiteral("MOOD")), QStringLiteral("Positive")),
              QStringLiteral("2"));

    // The two views, the stability test and the crosstab.
    EXPECT_EQ(userRows, (QStringList{"1|Positive|Sea", "2|Negative|Weather"}));
    EXPECT_EQ(prosRows, (QStringList{"1|the calm sea|Pros|Sea", "2|the storm|Cons|Weather"}));
    EXPECT_EQ(runColumn, QStringLiteral("EXTRA: Weather"));
    EXPECT_EQ(agreement, QStringLiteral("OVERALL AGREEMENT: 80.0%"));
    EXPECT_EQ(stability, (QStringList{"Sea", "Weather"}));
    EXPECT_EQ(crossCells, (QStringList{"Sea:0.0%/100.0%", "Weather:100.0%/0.0%"}));
    EXPECT_EQ(statCells, (QStringList{"2.000/0.157", "2.000/0.157"}));
    EXPECT_EQ(chartSeries, (QStringList{"Sea", "Weather"}));

    // Applied to the answers and to the pros and cons documents.
    const QMap<QString, QStringList> coded{{"Alice", {"Sea"}}, {"Bruno", {"Weather"}}};
    EXPECT_EQ(codesIn(QStringLiteral("TEXT")), coded);
    EXPECT_EQ(codesIn(QStringLiteral("REV_PRO")),
              (QMap<QString, QStringList>{{"Alice", {"Sea"}}, {"Bruno", {}}}));
    EXPECT_EQ(codesIn(QStringLiteral("REV_CON")),
              (QMap<QString, QStringList>{{"Alice", {}}, {"Bruno", {"Weather"}}}));
    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Sea")), nullptr);

    save();
    reopen();
    EXPECT_EQ(column("MOOD"), (QMap<QString, QString>{{"Alice", "2"}, {"Bruno", "1"}}));
    EXPECT_EQ(codesIn(QStringLiteral("TEXT")), coded);
    EXPECT_EQ(codesIn(QStringLiteral("REV_CON")),
              (QMap<QString, QStringList>{{"Alice", {}}, {"Bruno", {"Weather"}}}));
    EXPECT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Weather")), nullptr);
    TCrossDlg::ResetCrossDlg();
    qunsetenv("KORVADEL_NO_KEYRING");
}

// The same analysis on codes the researcher already has: the project keeps one model for all its
// requests, the preview shows the picked codes where the codebook has them, the crosstab's chart
// is scaled on its largest bar, and the codes are applied to the answers.
TEST_F(AISentimentJourney, ExistingCodesKeepTheCodebooksShapeAndTheProjectsModel) {
    FakeLlmServer server;
    ASSERT_NO_FATAL_FAILURE(connectService(server));
    TAIAssistant& ai = main->aiWindows();
    codebook::CodeTreeModel& book = coding().codebook().Tree();
    codebook::CodeItem* places = book.AddItem(book.Root(), {QStringLiteral("Places"), true, 0, 0, false, {}});
    book.AddItem(places, {QStringLiteral("Sea"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
    codebook::CodeItem* harbour = book.AddItem(places, {QStringLiteral("Harbour"), true, 0, 0, false, {}});
    book.AddItem(harbour, {QStringLiteral("Dock"), false, 0x00FFFF, 2, false, {"", "", "", "", "", ""}});
    codebook::CodeItem* weather =
        book.AddItem(book.Root(), {QStringLiteral("Weather"), true, 0, 0, false, {}});
    book.AddItem(weather, {QStringLiteral("Rain"), false, 0x888888, 2, false, {"", "", "", "", "", ""}});
    coding().codebook().SaveCodebook();

    // File, AI Setup, Project Settings: always the same model.
    ai.execDialog = [&](QDialog* d) {
        auto* settings = qobject_cast<TAIProjectSettingsDlg*>(d);
        if (!settings) return int(QDialog::Rejected);
        settings->setSameModel(true, QStringLiteral("OpenAI"), QStringLiteral("gpt-4o"));
        settings->accept();
        return int(QDialog::Accepted);
    };
    item("Projectsettings1")->trigger();
    ASSERT_EQ(KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Model"), QString()),
              QStringLiteral("OpenAI\tgpt-4o"));

    QStringList models;
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        models << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("model")).toString();
        const QString user = SentimentUserOf(r);
        if (user.contains(QStringLiteral("identify the sentiment"))) {
            server.plan.push_front(
                {200, FakeLlmServer::Chat(
                          QStringLiteral("<1> SENTIMENT: Positive PROS: the calm sea CONS: none\n"
                                         "<2> SENTIMENT: Negative PROS: none CONS: the storm at the dock"))});
            return;
        }
        QStringList lines;
        static const QRegularExpression entry(QStringLiteral("<(\\d+[.,]\\d)>[\\t\\r\\n ]+([^\\r\\n]*)"));
        for (auto it = entry.globalMatch(user); it.hasNext();) {
            const auto m = it.next();
            lines << u'<' + m.captured(1) + QStringLiteral("> ") +
                         (m.captured(2).contains(QStringLiteral("calm")) ? QStringLiteral("Joy")
                                                                         : QStringLiteral("Fear; Dock"));
        }
        server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
    };

    QStringList seen, shape, crossShape, crossCells;
    double axisMaximum = -1, axisIncrement = -1;
    bool axisAutomatic = true;
    QString axisFormat;
    main->graphDlg().execDialog = [&](QDialog*) {
        const kv::chart::TChartAxis& left = main->graphDlg().BarChart().leftAxis;
        axisMaximum = left.maximum;
        axisIncrement = left.increment;
        axisAutomatic = left.automaticMaximum;
        axisFormat = left.valueFormat;
        return int(QDialog::Accepted);
    };
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        if (auto* dlg = qobject_cast<TAISentimentDlg*>(d)) {
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            dlg->setScale(1);
            dlg->setScore(false, QString());
            dlg->setProsCons(false, QString());
            dlg->setCoding(true, false);
            for (const char* code : {"Joy", "Fear"}) dlg->checkCode(QString::fromLatin1(code), true);
            // Dock is picked in the code-selection tree, which shows the two codes ticked so far.
            kvtest::ModalSteps picker;
            picker.then<TSelectTreeForm>([](TSelectTreeForm* form) {
                EXPECT_EQ(form->windowTitle(), QStringLiteral("Code selection"));
                EXPECT_EQ(form->CheckedCodes(), (QStringList{"Joy", "Fear"}));
                const auto dock =
                    form->tree()->findItems(QStringLiteral("Dock"), Qt::MatchExactly | Qt::MatchRecursive);
                ASSERT_EQ(dock.size(), 1);
                dock.first()->setCheckState(0, Qt::Checked);
                QTest::mouseClick(form->OkBtn(), Qt::LeftButton);
            });
            dlg->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
            EXPECT_TRUE(picker.done());
            EXPECT_TRUE(dlg->okEnabled());
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* dlg = qobject_cast<TCrossDlg*>(d)) {
            dlg->show();
            QTableWidget* t = dlg->table();
            for (int r = 0; r < t->rowCount(); ++r)
                crossCells << t->item(r, 0)->text() + u':' + t->item(r, 1)->text() + u'/' +
                                  t->item(r, 2)->text() + u'/' + t->item(r, 3)->text();
            if (const auto* view = dlg->pages()->widget(0)->findChild<QTreeWidget*>())
                crossShape = ShapeOf(view);
            dlg->pages()->setCurrentIndex(1);
            t->selectAll();
            dlg->ChartBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TCodingPreviewDlg*>(d)) {
            dlg->show();
            shape = ShapeOf(dlg->tree());
            dlg->CrosstabBtnClick();
            dlg->ApplyBtnClick();
            return dlg->result();
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    item("Sentimentanalysis1")->trigger();

    // Every request went to the project's model without asking.
    EXPECT_EQ(seen, (QStringList{"AISentimentDlg", "CodingPreviewDlg", "CrossDlg"}));
    EXPECT_EQ(models, (QStringList{"gpt-4o", "gpt-4o"}));
    // The picked codes where the codebook has them; what was not picked is left out.
    EXPECT_EQ(shape, (QStringList{"Emotions", " Joy", " Fear", "Places", " Harbour", "  Dock"}));
    EXPECT_EQ(crossShape, shape) << "the crosstab's tree page shows the same tree";
    // Negative, Neutral (no answer) and Positive, in "Category percent".
    EXPECT_EQ(crossCells,
              (QStringList{"Joy:0.0%/0.0%/100.0%", "Fear:100.0%/0.0%/0.0%", "Dock:100.0%/0.0%/0.0%"}));
    EXPECT_FALSE(axisAutomatic);
    EXPECT_DOUBLE_EQ(axisMaximum, 110);
    EXPECT_DOUBLE_EQ(axisIncrement, 11);
    EXPECT_FALSE(axisFormat.endsWith(u'%')) << "category percentages carry no \"%\" on the axis";

    const QMap<QString, QStringList> coded{{"Alice", {"Joy"}}, {"Bruno", {"Dock", "Fear"}}};
    EXPECT_EQ(codesIn(QStringLiteral("TEXT")), coded);
    save();
    reopen();
    EXPECT_EQ(codesIn(QStringLiteral("TEXT")), coded);
    EXPECT_TRUE(KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Same model"), false));
    EXPECT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Rain")), nullptr)
        << "the codebook itself is whole";
    TCrossDlg::ResetCrossDlg();
    qunsetenv("KORVADEL_NO_KEYRING");
}

}  // namespace ai_sentiment_journey_test
