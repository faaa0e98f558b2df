#pragma once

// The numeric edit box of the dialogs: only digits, one minus sign and one decimal separator can
// be typed, "," and "." both becoming the user's decimal separator; the value can be forced into
// a range when the box loses the focus.

#include <QLineEdit>

#include "platform/runtime/FormatSettings.h"

class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget* parent = nullptr, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

    bool IntegerOnly = false;
    bool PositiveOnly = false;
    bool RangeCheck = false;
    double RangeMinimum = 0;
    double RangeMaximum = 0;

    // The text as a number ("," and "." read as the decimal separator, empty as 0); RangeMinimum
    // when the text is no number.
    double Value() const;
    void SetValue(double value);
    // A design-time text: its "," and "." become the user's decimal separator.
    void SetDesignText(const QString& text);
    QChar decimalSeparator() const { return fs_.DecimalSeparator; }
    // Whether a typed character is taken, and what it becomes (null when refused).
    QChar Accept(QChar typed) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString normalised(const QString& text) const;
    kv::rt::TFormatSettings fs_;
};
