#pragma once

// "Automatic document classification": a classifier model applied to the text of every case,
// its predicted class and confidence scores stored as case variables. Created once and reused;
// each "Classify..." prepares it anew.

#include <QDialog>

#include <functional>
#include <memory>

#include "textmining/DocumentClassification.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;
class TAdsTable;

namespace NewLXClass {
class TLXModel;
}

class TClassifyDocDlg : public QDialog {
    Q_OBJECT
public:
    struct Services {
        std::function<QString()> modelsFolder;
        // The main window's current document variable.
        std::function<QString()> currentDocVar;
        // The choice of a model file elsewhere: the file, empty on Cancel.
        std::function<QString(const QString& startFolder)> browse;
        // The Python editor, for models that preprocess their texts with its script.
        std::function<void()> editPythonScript;
        DocumentClassification::Hooks hooks;
    };

    TClassifyDocDlg(Services services, QWidget* parent = nullptr);
    ~TClassifyDocDlg() override;

    // "Classify..." sets it: the next showing prepares the dialog.
    void SetPrepare() { prepare_ = true; }
    bool Prepared() const { return !prepare_; }
    // The last run's result (tests, the main window).
    const DocumentClassification::Result& LastResult() const { return last_; }
    NewLXClass::TLXModel* Model() { return model_.get(); }

    void FormActivate();
    void ModelListChange();
    void InfoBtnClick();
    void SpeedButton1Click();
    void RefreshButtons();
    void ClassifyDocumentsBtnClick();
    // The texts of the variable list: "[A,B]".
    QString VarlistText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void fillModels(const QString& select);
    void loadSelectedModel();
    void checkName(QLineEdit* edit);
    void release();

    Services services_;
    std::unique_ptr<NewLXClass::TLXModel> model_;
    bool prepare_ = true;
    bool released_ = true;
    QString startFolder_;
    DocumentClassification::Result last_;

    QToolButton* Varlist = nullptr;
    QMenu* varMenu_ = nullptr;
    QComboBox* ModelList = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* InfoBtn = nullptr;
    QPushButton* PythonBtn = nullptr;
    QLineEdit* VarName = nullptr;
    QCheckBox* isSaveScore = nullptr;
    QRadioButton* isStorePredicted = nullptr;
    QRadioButton* isStoreAll = nullptr;
    QWidget* Panel1 = nullptr;
    QLineEdit* ScoreVarName = nullptr;
    QWidget* Panel2 = nullptr;
    QRadioButton* isClassName = nullptr;
    QRadioButton* isPrefix = nullptr;
    QLineEdit* Prefix = nullptr;
    QPushButton* ClassifyDocumentsBtn = nullptr;
};
