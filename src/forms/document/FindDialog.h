#pragma once

// The find and the replace dialog of the document view: the text to find (and its replacement),
// match case, whole word and the direction. Modeless, as the desktop's own find dialogs are; the
// window that shows it hears its buttons through the signals.

#include <QDialog>

#include "platform/richtext/RichText.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFindDialog : public QDialog {
    Q_OBJECT
public:
    // With replace the dialog also offers the replacement and Replace and Replace All.
    TFindDialog(bool replace, QWidget* parent = nullptr);

    QString FindText() const;
    void SetFindText(const QString& text);
    QString ReplaceText() const;
    // Match case, whole word, and backward unless "Down" is chosen.
    richtext::FindOptions Options() const;
    bool Down() const;

    QLineEdit* findEdit() const { return findEdit_; }
    QLineEdit* replaceEdit() const { return replaceEdit_; }
    QCheckBox* matchCase() const { return matchCase_; }
    QCheckBox* wholeWord() const { return wholeWord_; }
    QRadioButton* upButton() const { return up_; }

signals:
    void Find();
    // all: Replace All, else one replacement.
    void Replace(bool all);
    void Closed();

protected:
    void done(int result) override;

private:
    QLineEdit* findEdit_ = nullptr;
    QLineEdit* replaceEdit_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
};
