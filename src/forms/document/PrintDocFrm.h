#pragma once

// "Print documents": the current case's document, or those of every case the filter lets
// through, printed as they look in the main window, with the coding margin, a header line, the
// memos as numbered notes and chosen codes blacked out.

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>

#include "document/PrintDoc.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPainter;
class QPrinter;
class QRadioButton;
class TMain;
class TWPRichText;

class TPrintDocDlg : public QDialog {
    Q_OBJECT
public:
    // refill: the code list is made again from the code tree.
    TPrintDocDlg(TMain& main, bool refill);
    ~TPrintDocDlg() override;

    QRadioButton* isAllDocuments() const { return isAllDocuments_; }
    QRadioButton* isCurrentDocument() const { return isCurrentDocument_; }
    QCheckBox* box(const char* name) const;
    QComboBox* Margins() const { return margins_; }
    QListWidget* CodesList() const { return codesList_; }

    PrintDocFrm::TPrintDocSettings Settings() const;
    void RefreshButtons();
    void PrintBtnClick();
    int pagesPrinted() const { return page_; }

    // Sets up the printer before the job; tests print to a PDF file.
    static std::function<void(QPrinter&)> PreparePrinter;

private:
    // The option boxes by their names.
    QHash<QString, QCheckBox*> boxes_;
    void FormActivate(bool refill);
    void DocToBitmap(TWPRichText* editor, bool notesEditor);
    bool PrintPage();
    void printAll();
    void collectNotes();
    void AddFootnote();
    void newPage();

    TMain& main_;
    QRadioButton* isAllDocuments_ = nullptr;
    QRadioButton* isCurrentDocument_ = nullptr;
    QComboBox* margins_ = nullptr;
    QListWidget* codesList_ = nullptr;
    std::unique_ptr<QPrinter> printer_;

    // One job.
    PrintDocFrm::TPrintDocSettings job_;
    PrintDocFrm::TPrintArea area_;
    QPainter* painter_ = nullptr;
    QImage strip_;
    int stripHeight_ = 0, stripTop_ = 0, stripWidth_ = 0, pageHeight_ = 1;
    int page_ = 0;
    bool pageOpen_ = false;
    QString headerText_;
    QStringList notes_;
    int noteCounter_ = 0;
    bool endnotes_ = false;
};
