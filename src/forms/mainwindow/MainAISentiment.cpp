// The main window's AI sentiment analysis: its port onto the project (case table, codebook, data
// module) and the chart windows the crosstab draws in.
#include <QRect>

#include "forms/ai/AIAssistant.h"
#include "forms/ai/AISentimentPort.h"
#include "forms/charts/BubblePlotDFM.h"
#include "forms/charts/Opgraph.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"

void TMain::Sentimentanalysis1Click() {
    TSentimentPort port;
    port.coding = openEndedPort();
    if (!port.coding.table) return;
    port.dm = dm_;
    port.afterStore = [this] { casesPane().ReadRecord(false, true, true); };
    port.chart = [this](const Opgraph::TGraphFill& fill) { graphDlg().ShowChart(fill); };
    port.bubble = [this](const QVector<QStringList>& grid, const QString& title) {
        TBubblePlotDlg bubbles(*this, this);
        bubbles.LoadCoocdata(grid, 0, QRect(), title);
        bubbles.exec();
    };
    aiWindows().Sentiment(port);
    activateWindow();
}
