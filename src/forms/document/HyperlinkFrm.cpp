#include "forms/document/HyperlinkFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "document/Hyperlinks.h"

THyperLinkDlg::THyperLinkDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HyperLinkDlg"));
    setWindowTitle(QStringLiteral("Create/Edit Link"));
    HyperlinkFrm::LinkCase.clear();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    Linktype = new QComboBox(this);
    Linktype->setObjectName(QStringLiteral("Linktype"));
    Linktype->addItems({QStringLiteral("Web Page"), QStringLiteral("External File"), QStringLiteral("Geographic Location"),
                        QStringLiteral("Time Stamp/Range"), QStringLiteral("Another Case"),
                        QStringLiteral("Text or Coded Segment")});
    form->addRow(QStringLiteral("Type:"), Linktype);
    Label3 = new QLabel(QStringLiteral("URL:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    auto* row = new QHBoxLayout;
    LinkText = new QLineEdit(this);
    LinkText->setObjectName(QStringLiteral("LinkText"));
    OpenBtn = new QPushButton(QStringLiteral("..."), this);
    OpenBtn->setObjectName(QStringLiteral("OpenBtn"));
    OpenCaseBtn = new QPushButton(QStringLiteral("..."), this);
    OpenCaseBtn->setObjectName(QStringLiteral("OpenCaseBtn"));
    row->addWidget(LinkText);
    row->addWidget(OpenBtn);
    row->addWidget(OpenCaseBtn);
    form->addRow(Label3, row);
    Description = new QPlainTextEdit(this);
    Description->setObjectName(QStringLiteral("Description"));
    form->addRow(QStringLiteral("Description:"), Description);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &THyperLinkDlg::OkBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Linktype, &QComboBox::currentIndexChanged, this, &THyperLinkDlg::LinktypeChange);
    connect(LinkText, &QLineEdit::textChanged, this, &THyperLinkDlg::RefreshButtons);
    connect(OpenBtn, &QPushButton::clicked, this, &THyperLinkDlg::OpenBtnClick);
    connect(OpenCaseBtn, &QPushButton::clicked, this, &THyperLinkDlg::OpenCaseBtnClick);
    RefreshButtons();
}

void THyperLinkDlg::Clear() {
    const QSignalBlocker block(Linktype);
    LinkText->clear();
    Description->clear();
    Linktype->setEnabled(true);
    RefreshButtons();
}

void THyperLinkDlg::LinktypeChange() {
    if (settingUp_) return;
    HyperlinkFrm::LinkCase.clear();
    if (Linktype->currentIndex() != 0) LinkText->clear();
    RefreshButtons();
}

void THyperLinkDlg::RefreshButtons() {
    const int type = Linktype->currentIndex();
    static const char* const labels[] = {"URL:", "File:", "Label:", "Label:", "Case:", ""};
    Label3->setText(QString::fromLatin1(labels[std::clamp(type, 0, 5)]));
    Label3->setVisible(type != 5);
    LinkText->setVisible(type != 5);
    LinkText->setReadOnly(type == 4);
    OpenBtn->setVisible(type == 1);
    OpenCaseBtn->setVisible(type == 4);
    bool ok = true;
    switch (type) {
    case 0:
        ok = LinkText->text().toLower().startsWith(QLatin1String("http"));
        break;
    case 1:
        ok = !LinkText->text().isEmpty() && QFileInfo::exists(LinkText->text());
        break;
    case 2:
    case 3:
        // The map and time fields of these types are not offered here yet.
        ok = false;
        break;
    case 4:
        ok = !HyperlinkFrm::LinkCase.isEmpty();
        break;
    default:
        break;
    }
    OkBtn->setEnabled(ok);
}

HyperlinkFrm::LinkInput THyperLinkDlg::Input() const {
    HyperlinkFrm::LinkInput in;
    in.type = Linktype->currentIndex();
    in.linkText = LinkText->text();
    in.description = Description->toPlainText();
    return in;
}

void THyperLinkDlg::SetForEdit(const QString& link) {
    const HyperlinkFrm::LinkParts parts = HyperlinkFrm::SplitLink(link);
    settingUp_ = true;
    const int digit = parts.type.isNull() ? 0 : parts.type.digitValue();
    Linktype->setCurrentIndex(std::clamp(digit, 0, 5));
    if (digit == 4) {
        HyperlinkFrm::LinkCase = parts.target.section(u'/', 0, 0);
        LinkText->setText(parts.target.section(u'/', 1));
    } else {
        LinkText->setText(parts.target.section(HyperlinkFrm::kLinkSubFieldSep, 0, 0));
    }
    Description->setPlainText(parts.description);
    Linktype->setEnabled(false);
    settingUp_ = false;
    RefreshButtons();
}

void THyperLinkDlg::OkBtnClick() {
    RefreshButtons();
    if (!OkBtn->isEnabled()) return;
    if (Linktype->currentIndex() == 0) {
        const QString lower = LinkText->text().toLower();
        if (!lower.contains(QLatin1String("http://")) && !lower.contains(QLatin1String("https://")))
            LinkText->setText(QStringLiteral("http://") + LinkText->text());
    }
    accept();
}

void THyperLinkDlg::OpenBtnClick() {
    const QString start = LinkText->text();
    const QString file = chooseFile ? chooseFile(start)
                                    : QFileDialog::getOpenFileName(this, QString(), QFileInfo(start).absolutePath(),
                                                                   QStringLiteral("All files (*)"));
    if (!file.isEmpty() && QFileInfo::exists(file)) LinkText->setText(file);
}

void THyperLinkDlg::OpenCaseBtnClick() {
    if (!chooseCase) return;
    const auto [id, label] = chooseCase();
    if (id.isEmpty()) return;
    HyperlinkFrm::LinkCase = id;
    LinkText->setText(label);
    RefreshButtons();
}
