/*
 * Declares one object that implements all the shared service interfaces and hands them out
 * together. A window receives the bundle from all() and calls an interface in it; the virtual call
 * lands on the override here, which works through the main window reference. Beyond that reference
 * and the bundle the object keeps no state, so answers reflect the main window at the moment of
 * the call.
 */
#pragma once

// The main window's side of the shared window services: one object that answers every window's
// asks by the main window's own commands.

#include "core/CaseWalk.h"
#include "forms/services/WindowServices.h"

class TMain;

// The service interfaces are public bases so that each can be handed out on its own. CaseWalkViews
// is a private base: outside code cannot treat this object as a set of walk views, while the
// methods here can still pass this to the walker.
class TMainWindowServices : public services::GridOutput,
                            public services::Navigation,
                            public services::CodePicker,
                            public services::ReportPages,
                            public services::AiTableQuery,
                            public services::CompanionHandOver,
                            public services::ProjectContext,
                            public services::CasePass,
                            public services::CurrentCase,
                            public services::StatusLine,
                            public services::TableChart,
                            public services::SavedQueries,
                            public services::PictureOutput,
                            public services::CommandLog,
                            public services::ShownDocument,
                            private casewalk::CaseWalkViews {
public:
    // Keeps a reference to the main window, which must therefore outlive this object.
    explicit TMainWindowServices(TMain& main);
    // Hands out a reference to the member, not a new bundle, so callers must not keep it longer
    // than this object.
    services::WindowServices& all() { return all_; }

    QString SaveGrid(const QString& title, QTableView* grid) override;
    void PrintGrid(const QString& title, QTableView* grid) override;
    void AppendGridToReport(const QString& title, const QString& description, QTableView* grid) override;
    void CopyGrid(QTableView* grid) override;

    // These four return true only when the target was reached, and they change what the main
    // window shows along the way.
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
    bool MayCode() override;
    bool MayEditCodebook() override;
    QString ProjectName() override;

    // Walk runs over a table the caller supplies and returns a count. ForEachCase takes the
    // project's case table, shows a message with its progress and returns whether the pass was
    // complete.
    int Walk(TAdsTable& table, const Visit& visit) override;
    bool ForEachCase(const QString& message, const Visit& visit) override;

    quint32 Record() override;
    QString DocumentVariable() override;
    QString Description() override;
    void StoreEdits() override;
    void Refresh() override;

    void ShowInfo(const QString& text) override;
    void ShowBarChart(const QStringList& labels, const QVector<int>& tenths, int total, bool percent,
                      const QString& title) override;
    FilterEx::SavedQueryStore* Store() override;

    void SavePicture(const QImage& picture) override;
    void PrintPicture(const QImage& picture) override;
    void AppendPictureToReport(const QString& title, const QString& description, const QPixmap& picture) override;
    bool AppendChartToReport(const QString& title, const QString& description, const kv::chart::TChart& chart) override;

    void KeepLog(const QString& code, const QString& options, const QString& details, int category) override;

    richtext::RichText* Document() override;
    void RedrawCodings() override;

private:
    // The grid view and the document pane hold still during a pass.
    void PassStarts() override;
    void StepsEnded() override;
    void PassEnds() override;

    TMain& main_;
    // Its entries refer back to this very object. A copy of the object would carry a bundle still
    // tied to the original, so it should stay where it was built.
    services::WindowServices all_;
};
