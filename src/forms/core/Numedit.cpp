#include "forms/core/Numedit.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/runtime/NumberFormat.h"

TNumEdit::TNumEdit(QWidget* parent, const kv::rt::TFormatSettings& fs) : QLineEdit(parent), fs_(fs) {}

QString TNumEdit::normalised(const QString& value) const {
    QString t = value;
    t.replace(u',', fs_.DecimalSeparator);
    t.replace(u'.', fs_.DecimalSeparator);
    return t;
}

QChar TNumEdit::Accept(QChar typed) const {
    QChar c = typed;
    if (c == u',' || c == u'.') c = fs_.DecimalSeparator;
    if (c.isDigit() && c.unicode() < 128) return c;
    if (c == u'-') return PositiveOnly || text().contains(u'-') ? QChar() : c;
    if (c == fs_.DecimalSeparator) return IntegerOnly || text().contains(c) ? QChar() : c;
    return {};
}

void TNumEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Cursor movement and the like pass; every other key, clipboard shortcuts included, is
    // ignored unless it types an accepted character.
    const int key = event->key();
    if (event->text().isEmpty() && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
                                    key == Qt::Key_End || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                                    key == Qt::Key_Delete)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return;
    const QString typed = event->text();
    if (typed.size() != 1) return;
    const QChar c = Accept(typed[0]);
    if (!c.isNull()) insert(QString(c));
}

double TNumEdit::Value() const {
    const QString t = normalised(text());
    if (t.isEmpty()) return 0;
    double v = 0;
    return kv::rt::TryStrToFloat(t, v, fs_) ? v : RangeMinimum;
}

void TNumEdit::SetValue(double value) {
    setText(kv::rt::FloatToStr(value, fs_));
}

void TNumEdit::SetDesignText(const QString& value) {
    setText(normalised(value));
}

void TNumEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!RangeCheck) return;
    const QString t = normalised(text());
    double v = 0;
    if (!t.isEmpty() && !kv::rt::TryStrToFloat(t, v, fs_)) return;  // no number: left as it is
    if (v < RangeMinimum) {
        QApplication::beep();
        SetValue(RangeMinimum);
    } else if (v > RangeMaximum) {
        QApplication::beep();
        SetValue(RangeMaximum);
    }
}
