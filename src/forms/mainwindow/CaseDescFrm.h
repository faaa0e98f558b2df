#pragma once

// "Case description": the description template and the grouping of the case list. The rules
// live in the case-descriptor logic; Apply hands the descriptor to the main window at once.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "mainwindow/CaseDescriptor.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class TCaseDescForm : public QDialog {
    Q_OBJECT
public:
    explicit TCaseDescForm(QWidget* parent = nullptr);

    // Fills the lists from the variables offered and shows the descriptor (ReadCaseDescriptor).
    void ReadCaseDescriptor(const QStringList& variables, const MainUnit::CaseDescriptor& descriptor);
    // The descriptor as the controls show it.
    MainUnit::CaseDescriptor descriptor() const;
    // Run by "Apply" with the descriptor shown.
    std::function<void(const MainUnit::CaseDescriptor&)> onApply;
    // Run at every change of the template's text, before any Apply.
    std::function<void(const QString&)> onTemplateEdited;

    void GroupByChange();
    void VarListClick();
    void DescStringChange();
    void BitBtn2Click();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QStringList variables_;
    QRadioButton* isTree_ = nullptr;
    QRadioButton* isGrid_ = nullptr;
    QGroupBox* groupBox2_ = nullptr;
    QComboBox* groupBy_ = nullptr;
    QComboBox* groupBy2_ = nullptr;
    QLabel* secondaryLabel_ = nullptr;
    QListWidget* varList_ = nullptr;
    QLineEdit* descString_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* close_ = nullptr;
};
