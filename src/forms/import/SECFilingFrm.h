#pragma once

#include "import/documents/SECFilingProject.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

// "SEC 10-K & 10-Q Filings Importation": which items of each form to extract, whether a part's
// items are grouped into one text, whether the text left over is kept, and whether the results
// become document variables of one case per filing or cases of their own. OK asks for the
// filings and the new project's file, makes the project and opens it.
class TSECFilings : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // The chosen filings (empty when cancelled), offered through this file mask.
        std::function<QStringList(const QString& mask)> chooseFilings;
        // The new project's file ("*.hprj"); empty when cancelled.
        std::function<QString()> chooseProjectFile;
    };
    explicit TSECFilings(Hooks hooks, QWidget* owner = nullptr);
    ~TSECFilings() override;

    // Whether the case table of a new project was made (the project then exists).
    bool Created() const { return created_; }
    // The ticks as they stand.
    SECFilingProject::TChoice Choice() const;

    void CheckChildren();
    void CheckButtons();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadOptions();
    void SaveOptions();
    bool CreateDataFile(const QStringList& files, QString& projectFile);
    void finishProject(const QString& projectFile);

    Hooks hooks_;
    bool created_ = false;
    QString tableFile_;
    SECFilingProject::TSECTable table_;
    QTabWidget* pager_ = nullptr;
    QHash<QString, QCheckBox*> boxes_;
    QRadioButton* isSeparateDoc_ = nullptr;
    QRadioButton* isSeparateCases_ = nullptr;
    QCheckBox* longLabels_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
    QPushButton* okBtn_ = nullptr;
};

namespace SECFilingFrm {
// Runs the dialog; true when a project was made.
bool Import10KFilings(TSECFilings::Hooks hooks, QWidget* owner);
}
