#include "forms/mainwindow/NewRecordFrm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "core/hvRTFUtils2.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RtfWriter.h"

namespace {
const QString kNewValue = QStringLiteral("<new value>");
const QString kWaiting = QStringLiteral(" [F2 OR DOUBLE-CLICK TO EDIT]");
const QString kEmpty = QStringLiteral(" [F2 or double-click to edit]");
}  // namespace

TNewRecordDlg::TNewRecordDlg(TAdsTable& table, const QStringList& variables, const QString& tempFolder,
                             QWidget* parent)
    : QDialog(parent), table_(table), temp_(tempFolder) {
    setObjectName(QStringLiteral("NewRecordDlg"));
    setWindowTitle(QStringLiteral("Add new case"));
    setSizeGripEnabled(true);
    NewGrid = new QTableWidget(int(variables.size()), 2, this);
    NewGrid->setObjectName(QStringLiteral("NewGrid"));
    NewGrid->horizontalHeader()->hide();
    NewGrid->verticalHeader()->hide();
    NewGrid->horizontalHeader()->setStretchLastSection(true);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* box = new QVBoxLayout(this);
    box->addWidget(NewGrid);
    box->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    for (int r = 0; r < variables.size(); ++r) {
        const QString& name = variables[r];
        auto* head = new QTableWidgetItem(name);
        head->setFlags(Qt::ItemIsEnabled);
        head->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        NewGrid->setItem(r, 0, head);
        auto* value = new QTableWidgetItem;
        NewGrid->setItem(r, 1, value);
        TField* f = table_.FindField(name);
        const TFieldType t = f ? f->DataType() : ftUnknown;
        const int varNo = KMisc::GetVarNo(name);
        QString kind;
        if (t == ftBlob || t == ftGraphic)
            kind = fastdb::IsDocVar(table_, name) ? QStringLiteral("doc") : QStringLiteral("image");
        else if (t == ftMemo || t == ftWideMemo)
            kind = QStringLiteral("memo");
        else if (KMisc::AnyLabel(varNo))
            kind = QStringLiteral("labels");
        else if (t == ftBoolean)
            kind = QStringLiteral("bool");
        kinds_ << kind;
        if (kind == QStringLiteral("doc") || kind == QStringLiteral("memo") || kind == QStringLiteral("image")) {
            value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        } else if (kind == QStringLiteral("labels") || kind == QStringLiteral("bool")) {
            auto* combo = new QComboBox(NewGrid);
            combo->setMaxVisibleItems(30);
            combo->addItem(QString());
            if (kind == QStringLiteral("bool")) {
                combo->addItems({QStringLiteral("True"), QStringLiteral("False")});
            } else {
                KMisc::VariableInfo* v = KMisc::NVar[size_t(varNo)].get();
                const KMisc::VariableInfo* src =
                    v->LinkToVar >= 0 && v->LinkToVar < int(KMisc::NVar.size()) ? KMisc::NVar[size_t(v->LinkToVar)].get() : v;
                combo->addItems(MainUnit::ShownLabels(src->ValueLabel));
                combo->addItem(kNewValue);
            }
            NewGrid->setCellWidget(r, 1, combo);
            connect(combo, &QComboBox::textActivated, this, [this, r](const QString& text) { ComboChanged(r, text); });
        }
    }
    connect(NewGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { EditRow(row); });
    UpdateData();
    resize(420, 360);
}

int TNewRecordDlg::run(QDialog* d) {
    return execDialog ? execDialog(d) : d->exec();
}

int TNewRecordDlg::GraphicIndex(const QString& variable) const {
    for (int i = 0; i < GraphicList.size(); ++i)
        if (GraphicList[i].section(u'\t', 0, 0) == variable) return i;
    return -1;
}

QString TNewRecordDlg::textOf(int row) const {
    if (auto* combo = qobject_cast<QComboBox*>(NewGrid->cellWidget(row, 1))) return combo->currentText();
    return NewGrid->item(row, 1)->text();
}

std::vector<MainUnit::NewCaseEntry> TNewRecordDlg::entries() const {
    std::vector<MainUnit::NewCaseEntry> out;
    for (int r = 0; r < NewGrid->rowCount(); ++r) {
        const QString kind = kinds_[r];
        const bool marker = kind == QStringLiteral("doc") || kind == QStringLiteral("memo") || kind == QStringLiteral("image");
        out.push_back({NewGrid->item(r, 0)->text(), marker ? QString() : textOf(r)});
    }
    return out;
}

std::map<QString, QString> TNewRecordDlg::images() const {
    std::map<QString, QString> out;
    for (const QString& e : GraphicList) out[e.section(u'\t', 0, 0)] = e.section(u'\t', 1);
    return out;
}

void TNewRecordDlg::ComboChanged(int row, const QString& text) {
    if (text != kNewValue) return;
    auto* combo = qobject_cast<QComboBox*>(NewGrid->cellWidget(row, 1));
    const QString name = NewGrid->item(row, 0)->text();
    combo->setCurrentIndex(0);
    QInputDialog prompt(this);
    prompt.setWindowTitle(QStringLiteral("Please enter value"));
    prompt.setLabelText(name + u':');
    if (run(&prompt) != QDialog::Accepted) return;
    const QString label = prompt.textValue().trimmed();
    if (label.isEmpty()) return;
    const int varNo = KMisc::GetVarNo(name);
    if (KMisc::LabelToValue(varNo, label) != label) {
        KMisc::hvShowMessage(QStringLiteral("Label already exists!"));
    } else {
        KMisc::VariableInfo* v = KMisc::NVar[size_t(varNo)].get();
        KMisc::AddNewLabel(v->LinkToVar >= 0 ? v->LinkToVar : varNo, label);
        KMisc::SaveValueLabels();
        combo->insertItem(combo->count() - 1, label);
    }
    const int at = combo->findText(label, Qt::MatchFixedString);
    if (at >= 0)
        combo->setCurrentIndex(at);
    else
        combo->setEditText(label);
}

void TNewRecordDlg::EditRow(int row) {
    if (row < 0 || row >= kinds_.size()) return;
    const QString kind = kinds_[row];
    const QString name = NewGrid->item(row, 0)->text();
    if (kind == QStringLiteral("image")) {
        const QString file =
            choosePicture ? choosePicture()
                          : QFileDialog::getOpenFileName(
                                this, QString(), QString(),
                                QStringLiteral("All (*.gif *.jpg *.jpeg *.png *.bmp *.emf *.wmf);;GIF Image (*.gif);;"
                                               "Portable Network Graphic (*.png);;JPEG Image File (*.jpg *.jpeg);;"
                                               "Bitmaps (*.bmp);;Enhanced Metafiles (*.emf);;Metafiles (*.wmf)"));
        if (!file.isEmpty()) {
            const int at = GraphicIndex(name);
            if (at >= 0) GraphicList.removeAt(at);
            GraphicList << name + u'\t' + file;
        }
    } else if (kind == QStringLiteral("doc") || kind == QStringLiteral("memo")) {
        const QString file = MainUnit::NewCaseTextFile(temp_, name);
        QDialog window(this);
        window.setObjectName(QStringLiteral("ReportDlg"));
        window.setWindowTitle(name);
        auto* edit = new QPlainTextEdit(&window);
        edit->setObjectName(QStringLiteral("Editor"));
        auto* ok = new QPushButton(QStringLiteral("OK"), &window);
        ok->setObjectName(QStringLiteral("OkBtn"));
        auto* box = new QVBoxLayout(&window);
        box->addWidget(edit);
        box->addWidget(ok);
        connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
        if (QFile::exists(file)) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = in.readAll();
                QString text;
                if (kind == QStringLiteral("doc"))
                    hvRTFToText(bytes, text);
                else
                    text = QString::fromUtf8(bytes);
                edit->setPlainText(text);
            }
        }
        if (run(&window) == QDialog::Accepted && !edit->toPlainText().isEmpty()) {
            QByteArray bytes;
            if (kind == QStringLiteral("doc")) {
                QTextDocument doc;
                doc.setPlainText(edit->toPlainText());
                bytes = richtext::writeRtf(&doc, 0, doc.characterCount() - 1);
            } else {
                bytes = edit->toPlainText().toUtf8();
            }
            QFile out(file);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(bytes);
        }
    }
    UpdateData();
}

void TNewRecordDlg::UpdateData() {
    for (int r = 0; r < NewGrid->rowCount(); ++r) {
        const QString kind = kinds_[r];
        if (kind != QStringLiteral("doc") && kind != QStringLiteral("memo") && kind != QStringLiteral("image")) continue;
        const QString name = NewGrid->item(r, 0)->text();
        const bool waiting = QFile::exists(MainUnit::NewCaseTextFile(temp_, name)) || GraphicIndex(name) >= 0;
        NewGrid->item(r, 1)->setText(waiting ? kWaiting : kEmpty);
    }
}

void TNewRecordDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F2 && NewGrid->currentRow() >= 0) {
        EditRow(NewGrid->currentRow());
        return;
    }
    QDialog::keyPressEvent(event);
}
