/*
 * Searches a folder for documents of the ticked kinds and hands back the list once the user has
 * agreed to import them. OkBtnClick copies the ticks into a Kinds value, passes KindsList's result
 * to FileSearch and lets it fill extracted_, while a callback shows the progress in the label and
 * the window title. The dialog closes as accepted only when files were found and the user said
 * yes, so ExtractedList is read after that. Options are loaded at the first showing and saved by
 * the destructor, and CheckButtons keeps OK in step with the ticks.
 */
#include "forms/import/ImportFoldersFrm.h"

#include "core/KMiscMessages.h"
#include "forms/core/KMiscForms.h"
#include "core/UiServices.h"
#include "import/documents/FolderSearch.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TImportFoldersDlg::TImportFoldersDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImportFoldersDlg"));
    setWindowTitle(QStringLiteral("Searching for files"));
    auto* main = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Folder:"), this));
    FolderName = new QLineEdit(this);
    FolderName->setObjectName(QStringLiteral("FolderName"));
    // Typed or pasted as well as chosen with the button.
    FolderName->setClearButtonEnabled(true);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    row->addWidget(FolderName);
    row->addWidget(SpeedButton1);
    main->addLayout(row);
    CheckBox1 = new QCheckBox(QStringLiteral("Include subfolders"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    CheckBox1->setProperty("Tag", 1);
    main->addWidget(CheckBox1);
    auto* types = new QGroupBox(QStringLiteral("File types"), this);
    auto* t = new QVBoxLayout(types);
    // The signal is connected after setChecked on purpose: CheckButtons reads all nine boxes and
    // OkBtn, and most of these pointers are not yet set while the boxes are being made.
    auto make = [&](const char* name, const char* caption, bool ticked) {
        auto* b = new QCheckBox(QString::fromLatin1(caption), types);
        b->setObjectName(QString::fromLatin1(name));
        b->setChecked(ticked);
        b->setProperty("Tag", 1);
        t->addWidget(b);
        connect(b, &QCheckBox::toggled, this, &TImportFoldersDlg::CheckButtons);
        return b;
    };
    // At first start every kind of document is looked for; the ticks are kept from then on.
    isTextFile = make("isTextFile", "Text file (*.txt)", true);
    isRTFFile = make("isRTFFile", "Rich Text files (*.rtf)", true);
    isPDFfile = make("isPDFfile", "Acrobat PDF files", true);
    isWordFile = make("isWordFile", "MS Word files (*.doc;*.docx)", true);
    isHTMLFile = make("isHTMLFile", "HTML files", true);
    isPowerpoint = make("isPowerpoint", "Powerpoint (*.ppt;*.pptx)", true);
    isEbook = make("isEbook", "Ebooks (*.epub)", true);
    isOpenOffice = make("isOpenOffice", "OpenOffice (*.odt)", true);
    isPictureFile = make("isPictureFile", "Pictures (*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.wmf)", false);
    main->addWidget(types);
    LblNumberFound = new QLabel(this);
    LblNumberFound->setObjectName(QStringLiteral("LblNumberFound"));
    LblNumberFound->hide();
    main->addWidget(LblNumberFound);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    BitBtn1 = new QPushButton(QStringLiteral(" Cancel "), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(BitBtn1);
    main->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &TImportFoldersDlg::OkBtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &TImportFoldersDlg::SpeedButton1Click);
    // Safe to call only from here on, as every box and OkBtn now exist.
    CheckButtons();
}

TImportFoldersDlg::~TImportFoldersDlg() {
    // Runs however the dialog was closed, so ticks changed before a Cancel are kept too. The child
    // widgets still exist here, as the base class deletes them later.
    KMisc::SaveFormOptions(this);
}

void TImportFoldersDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing restores: later ones keep what the user ticked in this run.
    if (firstShow_) {
        firstShow_ = false;
        KMisc::LoadFormOptions(this);
    }
    // Worked out again at every showing, because loading the options may have replaced the ticks.
    CheckButtons();
}

void TImportFoldersDlg::CheckButtons() {
    // One ticked kind is enough. The folder name plays no part in the state of OK.
    bool any = false;
    for (QCheckBox* b :
         {isTextFile, isRTFFile, isPDFfile, isWordFile, isHTMLFile, isPowerpoint, isEbook, isOpenOffice, isPictureFile})
        any = any || b->isChecked();
    OkBtn->setEnabled(any);
}

void TImportFoldersDlg::SpeedButton1Click() {
    const QString folder = QFileDialog::getExistingDirectory(this, windowTitle(), FolderName->text());
    // Cancelling the folder dialog gives an empty string, and the folder already entered then
    // stays.
    if (!folder.isEmpty()) FolderName->setText(folder);
}

void TImportFoldersDlg::OkBtnClick() {
    // The title shows the current progress text during the search, so it is kept here and put back
    // afterwards.
    const QString caption = windowTitle();
    ImportFoldersFrm::Kinds k;
    k.text = isTextFile->isChecked();
    k.word = isWordFile->isChecked();
    k.rtf = isRTFFile->isChecked();
    k.html = isHTMLFile->isChecked();
    k.pdf = isPDFfile->isChecked();
    k.powerpoint = isPowerpoint->isChecked();
    k.ebook = isEbook->isChecked();
    k.openOffice = isOpenOffice->isChecked();
    k.pictures = isPictureFile->isChecked();
    // The dialog can stay open after a search, so the results of the one before have to go first.
    extracted_.clear();
    LblNumberFound->show();
    // No second search while one runs.
    OkBtn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer shown;
    shown.start();
    // Redraws at most once every 100 ms, so that a long search is not slowed by its own display.
    // With calls at 40, 90 and 130 ms only the third one draws, and the next redraw comes at 230
    // ms or later. A search shorter than 100 ms changes neither label nor title.
    auto update = [&](const QString& current) {
        if (shown.elapsed() >= 100) {
            shown.restart();
            LblNumberFound->setText(QString::number(extracted_.size()) + QStringLiteral(" files found."));
            setWindowTitle(current);
            Ui().processEvents();
        }
        return true;
    };
    ImportFoldersFrm::FileSearch(FolderName->text(), ImportFoldersFrm::KindsList(k), CheckBox1->isChecked(), extracted_,
                                 update);
    // Label, cursor and title are put back before any message opens, so that the questions below
    // do not appear under a wait cursor.
    LblNumberFound->hide();
    QApplication::restoreOverrideCursor();
    setWindowTitle(caption);
    CheckButtons();
    // Nothing found leaves the dialog open for another folder or other kinds.
    if (extracted_.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("No document found!"));
        return;
    }
    // Answering no also keeps the dialog open; extracted_ then holds the found files until the
    // next search clears it.
    if (KMisc::Confirmer(QStringLiteral("Do you want to import %1 document files?").arg(extracted_.size()))) accept();
}
