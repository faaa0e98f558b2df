#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// "AI Custom Questions": a free question, with the last 30 asked for the same purpose a click
// away. The history is kept per purpose in the program settings of the user.
class TAIQuestionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAIQuestionsDlg(QWidget* parent = nullptr);
    std::function<int(QDialog*)> execDialog;

    // Empties the question, loads the purpose's history and shows the dialog modally.
    int Execute(const QString& purpose);
    // The question last confirmed with OK.
    QString AICustomQuestion;

    void accept() override;
    void done(int result) override;

    // What a user types and picks (tests).
    void setQuestion(const QString& text);
    bool okEnabled() const;
    QStringList historyCaptions() const;
    void chooseHistory(int row);
    void dropDown(bool open);
    bool historyShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QString purpose_;
    QStringList history_;
    QPlainTextEdit* Question = nullptr;
    QToolButton* DropBtn = nullptr;
    QListWidget* HistoryList = nullptr;
    QPushButton* OKBtn = nullptr;
};
