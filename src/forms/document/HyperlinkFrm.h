#pragma once

// "Create/Edit Link": the type, target and description of a link. The commands of the document
// view and of the coding popup drive it; the link string is composed by the link unit.

#include <QDialog>
#include <QString>

#include <functional>
#include <utility>

#include "document/LinkCommands.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class THyperLinkDlg : public QDialog {
    Q_OBJECT
public:
    explicit THyperLinkDlg(QWidget* parent = nullptr);

    QComboBox* Linktype = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* LinkText = nullptr;
    QPlainTextEdit* Description = nullptr;
    QPushButton* OpenBtn = nullptr;
    QPushButton* OpenCaseBtn = nullptr;
    QPushButton* OkBtn = nullptr;

    // Chooses a case for a case link: its record id and the label "Case#" number " - " entry;
    // an empty id when nothing was chosen. Set by the main window.
    std::function<std::pair<QString, QString>()> chooseCase;
    // Chooses a file; empty on Cancel. Tests put their own in place of the file dialog.
    std::function<QString(const QString& start)> chooseFile;

    // The dialog's content as the link commands take it (the type entry, link text, description).
    HyperlinkFrm::LinkInput Input() const;
    // Fills the dialog from a link string for editing; the type list is disabled meanwhile.
    void SetForEdit(const QString& link);
    void Clear();

    void RefreshButtons();
    void OkBtnClick();
    void OpenBtnClick();
    void OpenCaseBtnClick();

private:
    void LinktypeChange();
    bool settingUp_ = false;
};
