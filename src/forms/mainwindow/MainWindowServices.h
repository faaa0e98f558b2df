#pragma once

// The main window's side of the shared window services: one object that answers every window's
// asks by the main window's own commands.

#include "forms/services/WindowServices.h"

class TMain;

class TMainWindowServices : public services::GridOutput,
                            public services::Navigation,
                            public services::CodePicker,
                            public services::ReportPages,
                            public services::AiTableQuery,
                            public services::CompanionHandOver,
                            public services::ProjectContext {
public:
    explicit TMainWindowServices(TMain& main);
    services::WindowServices& all() { return all_; }

    QString SaveGrid(const QString& title, QTableView* grid) override;
    void PrintGrid(const QString& title, QTableView* grid) override;
    void AppendGridToReport(const QString& title, const QString& description, QTableView* grid) override;
    void CopyGrid(QTableView* grid) override;

    bool GoToCase(quint32 record) override;
    bool GoToVariable(quint32 record, const QString& variable) override;
    bool GoToPassage(quint32 record, const QString& variable, int start, int length) override;
    bool GoToCoding(quint32 record, const QString& variable, const QString& codingName) override;

    bool PickCodes(QWidget* parent, QListWidget* codes) override;
    bool PickCodesByFrequency(QListWidget* documents, QListWidget* codes) override;

    bool Offered() override;
    void AppendRtf(const QString& title, const QString& description, int pageKind, const QByteArray& rtf) override;

    bool CanAsk() override;
    QString WhyNotAsk() override;
    void AskAboutTable(QTableView* grid, const QString& caption) override;

    bool CanHandOver() override;
    QString WhyNotHandOver() override;
    bool HandOverGrid(const textmining::HandOverGrid& grid, int textColumn1, int textColumn2) override;

    ProjectLifecycle& Session() override;
    const codebook::Codebook& Codebook() override;
    QString CurrentUser() override;
    QString Rights() override;
    bool MayRun(const QString& command) override;

private:
    TMain& main_;
    services::WindowServices all_;
};
