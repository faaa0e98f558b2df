/*
 * Answers four window-service interfaces from memory: a request is appended to a public container
 * and no file, printer or document is touched. A test sets the planned answers first (savedFile,
 * offered, answer), lets the window work, then reads calls, pages, visits or shown in the order
 * the requests came. Nothing here empties the containers, so one object accumulates over its whole
 * life.
 */
#pragma once

// Recording stand-ins for the shared window services: each remembers what a window asked of it
// and answers as the test plans, so that a window runs without the main window.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

#include "forms/services/WindowServices.h"

namespace kvtest {

class RecordingGridOutput : public services::GridOutput {
public:
    // One shape serves all four requests: what tells them apart, and a field that a request lacks
    // stays an empty string.
    struct Call {
        QString what, title, description;
        // Not owned: it may be dereferenced only while the window that passed it still has its
        // grid.
        QTableView* grid;
    };
    QString SaveGrid(const QString& title, QTableView* grid) override {
        calls.push_back({QStringLiteral("save"), title, QString(), grid});
        return savedFile;
    }
    void PrintGrid(const QString& title, QTableView* grid) override {
        calls.push_back({QStringLiteral("print"), title, QString(), grid});
    }
    void AppendGridToReport(const QString& title, const QString& description, QTableView* grid) override {
        calls.push_back({QStringLiteral("report"), title, description, grid});
    }
    void CopyGrid(QTableView* grid) override { calls.push_back({QStringLiteral("copy"), QString(), QString(), grid}); }

    std::vector<Call> calls;
    QString savedFile;  // what SaveGrid answers
};

class RecordingReportPages : public services::ReportPages {
public:
    struct Page {
        QString title, description;
        int kind;
        QByteArray rtf;
    };
    bool Offered() override { return offered; }
    void AppendRtf(const QString& title, const QString& description, int pageKind, const QByteArray& rtf) override {
        pages.push_back({title, description, pageKind, rtf});
    }

    // AppendRtf does not look at this, so a page sent although none were offered still shows up in
    // pages.
    bool offered = true;
    std::vector<Page> pages;
};

class RecordingNavigation : public services::Navigation {
public:
    bool GoToCase(quint32 record) override { return record_(QStringLiteral("case %1").arg(record)); }
    bool GoToVariable(quint32 record, const QString& variable) override {
        return record_(QStringLiteral("variable %1 %2").arg(record).arg(variable));
    }
    bool GoToPassage(quint32 record, const QString& variable, int start, int length) override {
        return record_(QStringLiteral("passage %1 %2 %3+%4").arg(record).arg(variable).arg(start).arg(length));
    }
    bool GoToCoding(quint32 record, const QString& variable, const QString& codingName) override {
        return record_(QStringLiteral("coding %1 %2 %3").arg(record).arg(variable, codingName));
    }

    QStringList visits;
    bool answer = true;  // whether the place can be shown

private:
    // The visit is noted before the answer is given, so a place that is refused is listed too.
    bool record_(const QString& visit) {
        visits << visit;
        return answer;
    }
};

class RecordingStatusLine : public services::StatusLine {
public:
    void ShowInfo(const QString& text) override { shown << text; }
    QStringList shown;
};

}  // namespace kvtest
