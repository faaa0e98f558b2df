/*
 * Lets the user choose which fields of a case table receive the parts of an appended file. The
 * constructor leaves the lists empty; FillVarLists sorts the table's fields into them by type and
 * preselects likely ones, so it has to run before the dialog is of use. While the dialog is open,
 * VarList4Change keeps file name and location in different fields. Afterwards the caller reads
 * each list through Chosen.
 */
#include "forms/import/SelectVarFrm.h"

#include "core/KMiscMessages.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Serves as the first entry of the name and location lists and as the text Chosen turns into an
// empty result.
const QString kNone = QStringLiteral("<none>");

}  // namespace

TSelectVarDlg::TSelectVarDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectVarDlg"));
    setWindowTitle(QStringLiteral("Variable Selection"));
    auto* main = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto make = [&](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    VarList1 = make("VarList1");
    VarList4 = make("VarList4");
    VarList2 = make("VarList2");
    VarList3 = make("VarList3");
    Label4 = new QLabel(QStringLiteral("Store file location in:"), this);
    form->addRow(QStringLiteral("Store file name in:"), VarList1);
    form->addRow(Label4, VarList4);
    form->addRow(QStringLiteral("Store document in:"), VarList2);
    form->addRow(QStringLiteral("Store graphic in:"), VarList3);
    main->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    main->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The activated signal comes only from a user's choice, so filling the lists or resetting one
    // in code does not trigger the check.
    connect(VarList1, &QComboBox::activated, this, [this] { VarList4Change(VarList1); });
    connect(VarList4, &QComboBox::activated, this, [this] { VarList4Change(VarList4); });
}

void TSelectVarDlg::FillVarLists(TAdsTable& table, const QString& currentDocVar) {
    QStringList names, docs, images;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* f = table.Fields()[i];
        const QString name = f->FieldName();
        // This field is never offered as a target, in whatever letter case the table spells it.
        if (name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        switch (f->DataType()) {
            case ftString:
            case ftWideString:
            case ftFixedChar:
            case ftFixedWideChar:
            case ftInteger:
            case ftSmallint:
                names << name;
                break;
            // Both kinds of long field come here, and IsDocVar decides: document variables go to
            // the document list, the rest to the graphic list.
            case ftBlob:
            case ftMemo:
            case ftWideMemo:
                (fastdb::IsDocVar(table, name) ? docs : images) << name;
                break;
            default:
                break;
        }
    }
    // The name and location lists get the same entries in the same order, which is what lets
    // VarList4Change compare them by index.
    VarList1->clear();
    VarList1->addItem(kNone);
    VarList1->addItems(names);
    VarList4->clear();
    VarList4->addItem(kNone);
    VarList4->addItems(names);
    VarList2->clear();
    VarList2->addItems(docs);
    VarList3->clear();
    VarList3->addItems(images);
    // Selects the first candidate found in the list. With FILENO but no FILE in the table, the
    // name list starts on FILENO. findText is case-sensitive by default, so "file" would not
    // match.
    auto choose = [](QComboBox* list, const QStringList& candidates) {
        for (const QString& c : candidates)
            if (const int i = list->findText(c); i >= 0) return list->setCurrentIndex(i);
        list->setCurrentIndex(candidates.contains(kNone) ? 0 : -1);
    };
    choose(VarList1, {QStringLiteral("FILE"), QStringLiteral("FILENO"), kNone});
    choose(VarList4, {QStringLiteral("FOLDER"), QStringLiteral("LOCATION")});
    if (VarList4->currentIndex() < 0) VarList4->setCurrentIndex(0);
    // The current document variable wins, otherwise the first entry. An empty list gets index -1,
    // which Chosen reads as nothing, and is disabled below.
    VarList2->setCurrentIndex(docs.contains(currentDocVar) ? int(docs.indexOf(currentDocVar)) : (docs.isEmpty() ? -1 : 0));
    VarList3->setCurrentIndex(images.contains(currentDocVar) ? int(images.indexOf(currentDocVar)) : (images.isEmpty() ? -1 : 0));
    VarList2->setEnabled(!docs.isEmpty());
    VarList3->setEnabled(!images.isEmpty());
}

void TSelectVarDlg::VarList4Change(QComboBox* changed) {
    if (changed->currentIndex() > 0 && VarList4->currentIndex() == VarList1->currentIndex()) {
        KMisc::hvShowMessage(QStringLiteral("Locations and file names cannot be stored in the same variable!"));
        VarList4->setCurrentIndex(0);
    }
}

QString TSelectVarDlg::Chosen(const QComboBox* list) {
    const QString text = list->currentIndex() < 0 ? QString() : list->currentText();
    return text == kNone ? QString() : text;
}
