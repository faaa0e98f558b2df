#pragma once

// The "Report Options" dialog: which parts of a coded segment's reference the coding reports
// print, whether consecutive segments share a reference, the layout and the reference colour.
// The switches themselves and their storage are in retrieval/coding/CodingReport.h.

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QToolButton;

class TReportOptionsDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the switches as the settings file holds them.
    explicit TReportOptionsDlg(QWidget* parent = nullptr);

    QCheckBox *CaseLabel, *DocVar, *ManyDocs, *CodeName, *ManyCodes, *Coder, *CodingDate, *Variables, *Memos,
        *Conditions, *GroupSegments, *Separator;
    QRadioButton *Layout0, *Layout1;
    QToolButton* ColorBtn;
    int color() const { return color_; }
    void setColor(int color);

    // OK: the switches go back into the settings file.
    void accept() override;

private:
    void updateEnabled();
    int color_ = 0;
};
