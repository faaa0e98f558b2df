#include "forms/core/ReportOptionsFrm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "retrieval/coding/CodingReport.h"

using namespace ReportOptionsFrm;

TReportOptionsDlg::TReportOptionsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ReportOptionsDlg"));
    setWindowTitle(QStringLiteral("Report Options"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    LoadReportOptions(KMisc::Inifilename);
    auto box = [](const char* name, const QString& caption, bool value, QWidget* parent) {
        auto* b = new QCheckBox(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setChecked(value);
        return b;
    };
    auto* reference = new QGroupBox(QStringLiteral("Reference"), this);
    CaseLabel = box("CaseLabel", QStringLiteral("Case label"), RO_CaseLabel, reference);
    DocVar = box("DocVar", QStringLiteral("Document variable"), RO_DocVar, reference);
    ManyDocs = box("ManyDocs", QStringLiteral("if more than one"), RO_ManyDocs, reference);
    CodeName = box("CodeName", QStringLiteral("Code name"), RO_CodeName, reference);
    ManyCodes = box("ManyCodes", QStringLiteral("if more than one"), RO_ManyCodes, reference);
    Coder = box("Coder", QStringLiteral("Coder"), RO_Coder, reference);
    CodingDate = box("CodingDate", QStringLiteral("Coding date"), RO_CodingDate, reference);
    Variables = box("Variables", QStringLiteral("Values of additional variables"), RO_Variables, reference);
    Memos = box("Memos", QStringLiteral("Memo (if any)"), RO_Comment, reference);
    Conditions = box("Conditions", QStringLiteral("Conditions met (if any)"), RO_Conditions, reference);
    auto* g = new QGridLayout(reference);
    g->addWidget(CaseLabel, 0, 0);
    g->addWidget(DocVar, 1, 0);
    g->addWidget(ManyDocs, 1, 1);
    g->addWidget(CodeName, 2, 0);
    g->addWidget(ManyCodes, 2, 1);
    g->addWidget(Coder, 3, 0);
    g->addWidget(CodingDate, 4, 0);
    g->addWidget(Variables, 5, 0, 1, 2);
    g->addWidget(Memos, 6, 0, 1, 2);
    g->addWidget(Conditions, 7, 0, 1, 2);
    GroupSegments = box("GroupSegments", QStringLiteral("Group segments on identical reference"), RO_GroupSegments, this);
    Separator = box("Separator", QStringLiteral("Use [...] as segment separator"), RO_Separator, this);
    auto* layout = new QGroupBox(QStringLiteral("Layout mode"), this);
    Layout0 = new QRadioButton(QStringLiteral("Reference then segment (indented)"), layout);
    Layout0->setObjectName(QStringLiteral("Layout0"));
    Layout1 = new QRadioButton(QStringLiteral("Segment then reference (flush right)"), layout);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    (RO_Layout == 1 ? Layout1 : Layout0)->setChecked(true);
    auto* lv = new QVBoxLayout(layout);
    lv->addWidget(Layout0);
    lv->addWidget(Layout1);
    ColorBtn = new QToolButton(this);
    ColorBtn->setObjectName(QStringLiteral("ColorBtn"));
    setColor(RO_Color);
    connect(ColorBtn, &QToolButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor(color_ & 0xFF, (color_ >> 8) & 0xFF, (color_ >> 16) & 0xFF), this);
        if (c.isValid()) setColor(c.red() | (c.green() << 8) | (c.blue() << 16));
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TReportOptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TReportOptionsDlg::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(reference);
    v->addWidget(GroupSegments);
    v->addWidget(Separator);
    v->addWidget(layout);
    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(QStringLiteral("Color:"), this));
    colorRow->addWidget(ColorBtn);
    colorRow->addStretch();
    v->addLayout(colorRow);
    v->addWidget(buttons);
    connect(GroupSegments, &QCheckBox::toggled, this, &TReportOptionsDlg::updateEnabled);
    updateEnabled();
}

void TReportOptionsDlg::setColor(int color) {
    color_ = color;
    ColorBtn->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3)")
                                .arg(color & 0xFF)
                                .arg((color >> 8) & 0xFF)
                                .arg((color >> 16) & 0xFF));
}

void TReportOptionsDlg::updateEnabled() {
    Separator->setEnabled(GroupSegments->isChecked());
}

void TReportOptionsDlg::accept() {
    RO_CaseLabel = CaseLabel->isChecked();
    RO_DocVar = DocVar->isChecked();
    RO_ManyDocs = ManyDocs->isChecked();
    RO_CodeName = CodeName->isChecked();
    RO_ManyCodes = ManyCodes->isChecked();
    RO_Coder = Coder->isChecked();
    RO_CodingDate = CodingDate->isChecked();
    RO_Variables = Variables->isChecked();
    RO_Comment = Memos->isChecked();
    RO_Conditions = Conditions->isChecked();
    RO_GroupSegments = GroupSegments->isChecked();
    RO_Separator = Separator->isChecked();
    RO_Layout = Layout1->isChecked() ? 1 : 0;
    RO_Color = color_;
    try {
        SaveReportOptions(KMisc::Inifilename);
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("The report options could not be saved."));
    }
    QDialog::accept();
}
