#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAIKeyStore;
class TAIServiceList;
namespace AIModels {
class TModelTable;
}

// "AI Engine Settings": the services with a stored key and the local model server; a key is
// typed, saved into the key store or cleared. Keys are never shown again once stored.
class TAPIKeySettings : public QDialog {
    Q_OBJECT
public:
    TAPIKeySettings(TAIServiceList& services, TAIKeyStore& keys, const AIModels::TModelTable& models,
                    QWidget* parent = nullptr);

    // Rebuilds the service list and the "Installed"/"Running" column.
    void CheckInstalledServices();
    // What a user does and sees (tests).
    void selectService(const QString& name);
    void typeKey(const QString& text);
    void SaveBtnClick();
    QString saveButtonText() const;
    bool saveButtonEnabled() const;
    QString statusOf(const QString& name) const;
    QString linkText() const;
    void setLocalServer(const QString& hostPort);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshButtons();
    void keyChanged();
    QTreeWidgetItem* row(const QString& name) const;

    TAIServiceList& services_;
    TAIKeyStore& keys_;
    const AIModels::TModelTable& models_;
    QTreeWidget* ServiceTree = nullptr;
    QLabel* KeyLabel = nullptr;
    QLineEdit* strAPIKey = nullptr;
    QPushButton* SaveBtn = nullptr;
    QLabel* LinkCaption = nullptr;
    QLabel* LinkLabel = nullptr;
    QLineEdit* LocalServer = nullptr;
    bool hasStoredKey_ = false;
};

// "Project AI Settings": the role, the topic, the language of the answers, a fixed engine and
// model, and whether the prompts are shown before sending; kept in the project's options.
class TAIProjectSettingsDlg : public QDialog {
    Q_OBJECT
public:
    TAIProjectSettingsDlg(TAIServiceList& services, const AIModels::TModelTable& models, QWidget* parent = nullptr);
    std::function<int(QDialog*)> execDialog;

    void SetOptions();
    int Execute();
    // Shows the message and the dialog when the project has no AI option at all.
    void SetIfEmpty();
    void accept() override;

    void setRole(const QString& s);
    void setAbout(const QString& s);
    void setLanguage(const QString& s);
    void setSameModel(bool on, const QString& engine = {}, const QString& model = {});
    void setEditPrompt(bool on);

private:
    void EngineListChange();
    void enableModelChoice();

    TAIServiceList& services_;
    const AIModels::TModelTable& models_;
    QLineEdit* ExpertIn = nullptr;
    QLineEdit* IsAbout = nullptr;
    QLineEdit* AILanguage = nullptr;
    QCheckBox* AlwaysSameModel = nullptr;
    QComboBox* EngineList = nullptr;
    QComboBox* ModelList = nullptr;
    QCheckBox* EditPrompt = nullptr;
};
