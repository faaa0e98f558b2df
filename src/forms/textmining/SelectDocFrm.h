#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

// "Document Selection": the document variables to count words in, OK only while one is ticked.
class TSelectDocVar : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDocVar(QWidget* parent = nullptr);

    // Lists the variables with the current one ticked.
    void Fill(const QStringList& variables, const QString& current);
    // The ticked names, each followed by a line break.
    QString Checked() const;

    QListWidget* VarList;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    void refreshOk();
};
