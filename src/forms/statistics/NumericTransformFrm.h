#pragma once

#include "statistics/NumericTransform.h"

#include <QDialog>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QToolButton;
class TDM;

// The "Numeric transformation" dialog: a formula of the numeric evaluator computed for every
// case into a new or replaced integer or floating-point variable, optionally under an If
// condition of the case table's expression language with an Else formula. The checks and the
// run are the statistics library's; the dialog builds the texts and keeps the recent ones.
class TNumericTransformDlg : public QDialog {
    Q_OBJECT
public:
    // filterExpression: the active case filter (a target it uses is refused).
    TNumericTransformDlg(TDM& dm, const QString& filterExpression, QWidget* parent = nullptr);

    // The name of the variable the last OK created (empty when none).
    QString targetName() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum TTarget { ttIf = 1, ttThen = 2, ttElse = 3, ttName = 4 };

    QLineEdit* targetEdit() const;
    void setTarget(TTarget target);
    void addQuery(const QString& text, bool bracket = false);
    void addNumber(const QString& digit);
    void resetButtons();
    void resetQButtons();
    void resetVarList();
    void fieldListClick();
    void thenDropDown();
    void functionHover(QListWidgetItem* item);
    void okClick();
    void signalError(QLineEdit* edit, int errorPos, const QString& message);
    void storeRecent(QLineEdit* edit, QComboBox* list, const QString& key);

    TDM& dm_;
    QString filter_;
    QString target_;
    TTarget insertion_ = ttName;
    bool first_ = true;

    QLineEdit* NewVar;
    QRadioButton* isInteger;
    QRadioButton* IsFloatingPoint;
    QCheckBox* Conditional;
    QLabel* IfLabel;
    QLabel* ThenLabel;
    QLabel* ElseLabel;
    QLineEdit* IfStr;
    QLineEdit* ThenStr;
    QLineEdit* ElseStr;
    QComboBox* IfStr2;
    QComboBox* ThenStr2;
    QComboBox* ElseStr2;
    QComboBox* VarType;
    QListWidget* FieldList;
    QListWidget* FunctionList;
    QListWidget* xBaseList;
    QList<QToolButton*> relButtons_;   // relational and AND / OR / NOT: the If condition only
    QList<QToolButton*> exprButtons_;  // brackets, quotes, operators and ".": not for the name
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
