#pragma once

#include <QDialog>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QToolBar;

namespace services {
class ReportPages;
}

// The result editor: an answer of the AI read, edited, saved as a text file or added to the
// report. The caller fills the text and the two status panels, then calls Execute.
class TTextEditorDlg : public QDialog {
    Q_OBJECT
public:
    // "Save to report" adds the text as a page of the report.
    explicit TTextEditorDlg(services::ReportPages& report, QWidget* parent = nullptr);
    std::function<int(QDialog*)> execDialog;
    // The file dialogs and the description prompt; tests put their own in place.
    std::function<QString(const QString& folder)> chooseOpenFile;
    std::function<QString(const QString& current)> chooseSaveFile;
    std::function<QString()> askDescription;

    // Forgets the file name and shows the editor modally.
    int Execute();
    void setText(const QString& text);
    QString text() const;
    void setStatus(int panel, const QString& text);
    QString status(int panel) const;
    QString fileName() const { return fileName_; }
    bool wordWrap() const;

    void NewClick();
    void OpenClick();
    void SaveClick();
    void SaveAsClick();
    void SaveToReportClick(bool withDescription);
    void WordWrapClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeTo(const QString& fileName);
    void chooseScrollBars();

    QPlainTextEdit* Memo = nullptr;
    QLabel* Panel0 = nullptr;
    QLabel* Panel1 = nullptr;
    QAction* WrapAct = nullptr;
    services::ReportPages& report_;
    QString fileName_;
};
