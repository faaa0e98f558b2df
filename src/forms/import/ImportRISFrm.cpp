/*
 * Scans a RIS file for the fields it holds, lets the user tick those to import and writes them to
 * the working table. Execute remembers the file name, runs the scan and shows the dialog only if
 * that worked; OkBtnClick then has the same reader_ import the same file. Remaining must be set
 * before OK is pressed, as the table's name is built from it. The ticked names are kept in a
 * program option from one use to the next.
 */
#include "forms/import/ImportRISFrm.h"

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ImportRISFrm;

namespace {

// The list text of a field: its label from the third character on.
QString itemText(int number) { return FieldLabel(number).mid(2); }

// Shows the wait cursor for the length of a block. Override cursors are stacked, so each one set
// needs one restore, and the destructor gives it on every way out of the block, an exception
// included.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TImportRISDlg::TImportRISDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Import RIS Data File"));
    setObjectName(QStringLiteral("ImportRISDlg"));
    GroupBox2 = new QGroupBox(QStringLiteral("Select variables to import:"), this);
    FieldsAvailable = new QListWidget(GroupBox2);
    FieldsAvailable->setObjectName(QStringLiteral("FieldsAvailable"));
    auto* fieldsBox = new QVBoxLayout(GroupBox2);
    fieldsBox->addWidget(FieldsAvailable);
    GroupBox1 = new QGroupBox(QStringLiteral("Importation options"), this);
    IsPubyearDate = new QCheckBox(QStringLiteral("Transform publication year into a date"), GroupBox1);
    IsPubyearDate->setObjectName(QStringLiteral("IsPubyearDate"));
    IsPages = new QCheckBox(QStringLiteral("Merge start and end pages"), GroupBox1);
    IsPages->setObjectName(QStringLiteral("IsPages"));
    auto* optionsBox = new QVBoxLayout(GroupBox1);
    optionsBox->addWidget(IsPubyearDate);
    optionsBox->addWidget(IsPages);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(GroupBox2, 1);
    box->addWidget(GroupBox1);
    box->addLayout(buttons);
    resize(380, 460);

    // Read once here and used by ImportRIS to set the first ticks. With nothing stored the text is
    // empty, no field starts ticked and OK stays off.
    savedSelection_ = KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("RIS"), QString());
    connect(FieldsAvailable, &QListWidget::itemChanged, this, [this] { RefreshButtons(); });
    connect(OkBtn, &QPushButton::clicked, this, &TImportRISDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TImportRISDlg::Execute(const QString& fileName) {
    fileName_ = fileName;
    // The file is scanned once before the dialog shows, so that the user's ticks are not reset
    // each time the dialog comes back to the front.
    if (!ImportRIS()) return false;
    return exec() == QDialog::Accepted;
}

bool TImportRISDlg::ImportRIS() {
    QString error;
    bool read;
    {
        WaitCursor wait;
        // Handles pending events first, so that the window can repaint before the scan holds up
        // the event loop.
        QApplication::processEvents();
        read = reader_.Scan(fileName_, &error);
    }
    if (!read) {
        KMisc::hvShowMessage(error);
        return false;
    }
    // Each item changed below would otherwise send itemChanged and run RefreshButtons on a
    // half-filled list. The single call after the loop replaces them all.
    const QSignalBlocker quiet(FieldsAvailable);
    FieldsAvailable->clear();
    for (const QString& label : reader_.FoundLabels()) {
        auto* item = new QListWidgetItem(label.mid(2), FieldsAvailable);
        // The field number travels with the item, so OkBtnClick need not work it out from the
        // shown text.
        item->setData(Qt::UserRole, LabelToFieldNo(label));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(savedSelection_.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
    RefreshButtons();
    return true;
}

void TImportRISDlg::RefreshButtons() {
    // Looks a field up by its shown text, cut in the same way as in ImportRIS. A field the file
    // does not hold has no item and counts as not ticked.
    auto ticked = [this](int number) {
        const QString text = itemText(number);
        for (int i = 0; i < FieldsAvailable->count(); ++i)
            if (FieldsAvailable->item(i)->text() == text) return FieldsAvailable->item(i)->checkState() == Qt::Checked;
        return false;
    };
    bool any = false;
    for (int i = 0; i < FieldsAvailable->count(); ++i) any = any || FieldsAvailable->item(i)->checkState() == Qt::Checked;
    IsPubyearDate->setEnabled(ticked(8));
    // Merging needs both fields: with 6 ticked and 7 missing from the file, ticked(7) is false and
    // the option is greyed.
    IsPages->setEnabled(ticked(6) && ticked(7));
    OkBtn->setEnabled(any);
}

void TImportRISDlg::OkBtnClick() {
    RisOptions options;
    options.mergePages = IsPages->isChecked();
    options.yearAsDate = IsPubyearDate->isChecked();
    // The leading semicolon puts every name between two of them: ticking A and B gives ";A;B;".
    savedSelection_ = QStringLiteral(";");
    for (int i = 0; i < FieldsAvailable->count(); ++i) {
        const QListWidgetItem* item = FieldsAvailable->item(i);
        if (item->checkState() != Qt::Checked) continue;
        savedSelection_ += item->text() + u';';
        options.fields.push_back(item->data(Qt::UserRole).toInt());
    }
    // Stored before the import runs, so the ticks are remembered even if the table cannot be made.
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("RIS"), savedSelection_);

    QString error;
    bool made;
    {
        WaitCursor wait;
        // The progress callback holds a reference to this text, so it has to live until Import
        // returns.
        const QString caption = windowTitle();
        made = reader_.Import(
            fileName_, Remaining + QStringLiteral(".DBF"), options,
            [&caption](double percent) { KMisc::SetGaugeDlg(caption, percent, false); }, &error);
        // An empty caption and zero reset the gauge, after a failed import as well as a good one,
        // before any message is shown.
        KMisc::SetGaugeDlg(QString(), 0, false);
    }
    // A table that could not be made is told and the dialog stays, so that nothing is taken for
    // a project.
    if (!made) {
        KMisc::hvShowMessage(error);
        return;
    }
    // Reached only once the table is written, which is what lets Execute return true for an
    // accepted dialog.
    accept();
}
