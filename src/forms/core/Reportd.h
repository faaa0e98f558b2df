#pragma once

// The "Report" window: a rich-text window in which the coding retrieval and a few other
// commands compose text reports paragraph by paragraph, which the user may edit, save, print or
// append to the report pages. Made with the main window and kept for the whole run; the text
// stays between uses until a caller clears it.

#include <QDialog>

#include <functional>

class QMenuBar;
class QTextCharFormat;
class QToolBar;
class QToolButton;
class TWPRichText;

namespace Reportd {
// The colour of reference lines (a colour value 0x00BBGGRR), set by the coding retrieval before
// it writes a report, and the switch that makes text take the colour the caller passes instead.
extern int RefColor;
extern bool ColorText;
void ResetReportd();
}  // namespace Reportd

class TReportDlg : public QDialog {
    Q_OBJECT
public:
    explicit TReportDlg(QWidget* parent = nullptr);

    TWPRichText* Editor() const { return editor_; }
    // Page margins in twips (left, top, right, bottom), used when the report is printed.
    int PageMargins[4] = {720, 720, 720, 720};

    // The composing interface. Indents are in twips; colours are 0x00BBGGRR values.
    void ClearText();
    void AddTitle(const QString& text, int fontSize);
    void AddText(const QString& text, int leftIndent, int color);
    void AddBoldText(const QString& text, int leftIndent, int color, int fontSize);
    void AddItalicText(const QString& text, int leftIndent);
    void AddRightText(const QString& text);
    void AppendText(const QString& text, int kind);
    void InsertPlainText(const QString& text);
    void InsertTab(int position, int tabKind);
    void ClearButtons(QObject* sender = nullptr);

    // The append button: the report as a page of the report pages (title "Coding retrieval",
    // page type 0). Set by the main window; unset, the button does nothing.
    std::function<void(const QByteArray& rtf)> appendToReport;
    void AppendBtnClick();

    // File commands; the file dialogs may be replaced by tests.
    std::function<QString(const QString& title)> chooseSaveFile;
    bool SaveAs(const QString& fileName);
    QMenuBar* menuBar() const { return menuBar_; }
    QToolBar* formatBar() const { return formatBar_; }
    QToolButton* AppendBtn;

private:
    // A new paragraph at the end (the first, empty one is used as it is), with its alignment,
    // left indent and character format.
    void addParagraph(const QString& text, Qt::Alignment align, int leftIndent, const QTextCharFormat& format);
    QTextCharFormat plainFormat(double points) const;

    TWPRichText* editor_;
    QMenuBar* menuBar_;
    QToolBar* formatBar_;
    QString fileName_;
};
