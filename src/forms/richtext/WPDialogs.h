#pragma once

// The editor's formatting dialogs: paragraph, border, tab stops, bullets and page. Each is
// filled from the view's current values and hands back the values the user confirmed; the
// editor window applies them.

#include <QDialog>
#include <QList>
#include <QTextOption>

#include "platform/richtext/TextView.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QRadioButton;
class QSpinBox;

class TParagraphDlg : public QDialog {
    Q_OBJECT
public:
    explicit TParagraphDlg(const richtext::ParagraphFormat& format, QWidget* parent = nullptr);
    richtext::ParagraphFormat Format() const;

    QComboBox* Alignment;
    QDoubleSpinBox* LeftIndent;   // cm
    QDoubleSpinBox* RightIndent;  // cm
    QDoubleSpinBox* FirstIndent;  // cm
    QDoubleSpinBox* SpaceBefore;  // pt
    QDoubleSpinBox* SpaceAfter;   // pt
    QSpinBox* LineSpacing;        // percent
    QCheckBox* RightToLeft;
};

class TBorderDlg : public QDialog {
    Q_OBJECT
public:
    explicit TBorderDlg(const richtext::ParagraphBorder& border, QWidget* parent = nullptr);
    richtext::ParagraphBorder Border() const;

    QDoubleSpinBox* Width;  // pt; 0 for no border
    QComboBox* Color;
};

class TTabsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTabsDlg(const QList<QTextOption::Tab>& tabs, QWidget* parent = nullptr);
    QList<QTextOption::Tab> Tabs() const;
    // Adds the position (cm) and kind shown in the entry fields.
    void AddTab();
    void RemoveSelected();

    QDoubleSpinBox* Position;  // cm
    QComboBox* Kind;
    QListWidget* List;

private:
    QList<QTextOption::Tab> tabs_;
    void fill();
};

class TBulletsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TBulletsDlg(richtext::BulletStyle style, QWidget* parent = nullptr);
    richtext::BulletStyle Style() const;

    QRadioButton* NoBullets;
    QRadioButton* Bullets;
    QRadioButton* Numbers;
};

class TPageDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPageDlg(const richtext::PageSettings& page, QWidget* parent = nullptr);
    richtext::PageSettings Page() const;

    QDoubleSpinBox* PageWidth;  // cm
    QDoubleSpinBox* PageHeight;
    QDoubleSpinBox* MarginLeft;
    QDoubleSpinBox* MarginTop;
    QDoubleSpinBox* MarginRight;
    QDoubleSpinBox* MarginBottom;
};
