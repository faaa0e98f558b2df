// A researcher formats a document in the running main window: the Document menu's Format
// dialogs (font, paragraph, border, tab stops, bullets, page) over the shown document, the
// text view's page mode and line numbers, "Fix Paragraphs" for the selection and the document,
// Ctrl+Alt+G removing every picture, and a pasted link attached to the case it was pasted
// into. What was formatted is saved, found again after reopening, and reads the same after
// LibreOffice has read and written the document.

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextList>

#include "core/CaseTableHost.h"
#include "document/CommentMemo.h"
#include "document/Hyperlinks.h"
#include "import/data/StataObj2.h"
#include "document/ImageStore.h"
#include "forms/document/MMEditFrm.h"
#include "forms/teamwork/UsersFrm.h"
#include "import/data/NewFile.h"
#include "mainwindow/SessionOptions.h"
#include "forms/statistics/ExportStatFrm.h"
#include "mainwindow/GridIOUnit.h"
#include "support/ModalSteps.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/ScheduledBackupFrm.h"
#include "forms/richtext/WPDialogs.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/TextView.h"

namespace editor_format_journey_test {

namespace {

class EditorFormatJourney : public codingtest::CodingWindow {
protected:
    static QString caseKey() {
        return CaseHost().Table1()->FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed();
    }
    void openDocumentMenu() { emit main->menu(QStringLiteral("EditMenu"))->aboutToShow(); }
    // File > Save, as a user reaches it: the menu enables it when the project changed.
    void saveFromMenu() {
        emit main->menu(QStringLiteral("File1"))->aboutToShow();
        ASSERT_TRUE(item("Save1")->isEnabled());
        save();
    }
    // The first occurrence of a text, selected; in the document a paragraph ends with one
    // character, and markers count as characters.
    void select(const QString& text) {
        QString needle = text;
        needle.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
        const qsizetype at = doc().TextRange(0, doc().CharCount()).indexOf(needle);
        ASSERT_GE(at, 0) << text.toStdString();
        doc().SetSelection(int(at), int(needle.size()));
    }
    // What the user fills into each format dialog.
    static int fillIn(QDialog* d) {
        if (auto* p = qobject_cast<TParagraphDlg*>(d)) {
            p->Alignment->setCurrentIndex(1);  // centred
            p->LeftIndent->setValue(1.0);
            p->SpaceAfter->setValue(6);
            p->LineSpacing->setValue(150);
        } else if (auto* b = qobject_cast<TBorderDlg*>(d)) {
            b->Width->setValue(1.5);
        } else if (auto* t = qobject_cast<TTabsDlg*>(d)) {
            t->Position->setValue(4.0);
            t->Kind->setCurrentIndex(2);  // right
            t->AddTab();
        } else if (auto* u = qobject_cast<TBulletsDlg*>(d)) {
            u->Bullets->setChecked(true);
        } else if (auto* g = qobject_cast<TPageDlg*>(d)) {
            g->MarginLeft->setValue(2.0);
        } else if (auto* f = qobject_cast<QFontDialog*>(d)) {
            QFont font(QStringLiteral("DejaVu Sans"), 14);
            font.setBold(true);
            f->setCurrentFont(font);
        }
        return int(QDialog::Accepted);
    }
    // The formats of the first two paragraphs and of the word "talked" in an editor.
    struct Seen {
        richtext::ParagraphFormat first;
        int border = 0;
        QList<QTextOption::Tab> tabs;
        bool secondBulleted = false;
        bool talkedBold = false;
        double talkedSize = 0;
    };
    static Seen seen(richtext::RichText& editor) {
        richtext::TextView view(&editor);
        Seen s;
        editor.SetSelection(0, 0);
        s.first = view.CurrentParagraphFormat();
        s.border = view.CurrentBorder().widthTwips;
        s.tabs = view.CurrentTabs();
        const QTextBlock second = editor.document()->begin().next();
        s.secondBulleted = second.textList() && second.textList()->format().style() == QTextListFormat::ListDisc;
        const qsizetype at = editor.Text().indexOf(QStringLiteral("talked"));
        if (at >= 0) {
            editor.SetSelection(int(at), 6);
            const QTextCharFormat f = view.SelectionFont();
            s.talkedBold = f.fontWeight() >= QFont::Bold;
            s.talkedSize = f.fontPointSize();
        }
        return s;
    }
    static void expectFormatted(const Seen& s, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(s.first.alignment, Qt::AlignHCenter);
        EXPECT_NEAR(s.first.leftIndent, 567, 2);  // 1 cm in twips
        EXPECT_NEAR(s.first.spaceAfter, 120, 2);  // 6 pt
        EXPECT_EQ(s.first.lineSpacingPercent, 150);
        EXPECT_EQ(s.border, 30);
        ASSERT_EQ(s.tabs.size(), 1);
        EXPECT_EQ(s.tabs[0].type, QTextOption::RightTab);
        EXPECT_NEAR(s.tabs[0].position, 4.0 / 2.54 * 96, 1);
        EXPECT_TRUE(s.secondBulleted);
        EXPECT_TRUE(s.talkedBold);
        EXPECT_NEAR(s.talkedSize, 14, 0.01);
    }
    // Two cases with a document each, and Alice's photo in a picture variable after the document.
    void makeProject() override {
        study = path("projects/Study.hprj");
        photo = path("in/harbour.png");
        QDir().mkpath(path("in"));
        QImage picture(32, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(photo));
        NewFile::VariableGrid grid;
        NewFile::NewVariable name, text, image;
        name.name = QStringLiteral("NAME");
        name.dataType = QStringLiteral("Short String");
        name.stringLength = 30;
        text.name = QStringLiteral("TEXT");
        text.dataType = QStringLiteral("Document");
        image.name = QStringLiteral("PHOTO");
        image.dataType = QStringLiteral("Image");
        ASSERT_TRUE(NewFile::AddVariable(grid, name) && NewFile::AddVariable(grid, text) &&
                    NewFile::AddVariable(grid, image));
        MainUnit::ProjectSession& session = parts->session();
        TDM& dm = parts->dataModule();
        ASSERT_TRUE(NewFile::CreateBlankProject(grid, study) && session.isOpen() && dm.MMTable);
        const std::pair<const char*, const char*> cases[] = {
            {"Alice", "Alice talked about the harbour.\r\nThen the storm came.\r\nIt was\r\nvery calm."},
            {"Bruno", "Bruno remembered\r\nthe storm\r\nand the rain."}};
        for (const auto& [who, words] : cases) {
            dm.Table1.Append();
            dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(who));
            dm.Table1.FieldByName(QStringLiteral("TEXT"))->SetAsString(QString::fromLatin1(words));
            if (QLatin1String(who) == QLatin1String("Alice"))
                dm.Table1.FieldByName(QStringLiteral("PHOTO"))->SetAsString(MMEditFrm::AppendMMFile(*dm.MMTable, photo));
            dm.Table1.Post();
        }
        ASSERT_TRUE(session.saveProject());
        session.closeTheFile();
    }
    // The keys of the support database's pictures.
    QList<qint64> pictureKeys() {
        QList<qint64> keys;
        TDataSet* t = parts->dataModule().MMTable;
        for (t->First(); !t->Eof(); t->Next()) keys << t->FieldByName(QStringLiteral("MMRandomKey"))->AsLargeInt();
        return keys;
    }
    QString photo;
};

TEST_F(EditorFormatJourney, FormatDialogsSurviveSavingReopeningAndLibreOffice) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    main->execDialog = &EditorFormatJourney::fillIn;

    // The Format submenu follows the document's read-only state.
    doc().SetSelection(3, 0);
    openDocumentMenu();
    ASSERT_TRUE(item("Format1")->isEnabled());
    for (const char* name : {"Font1", "Paragraph2", "Border2", "Tab1", "Bullets2", "Page2"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    item("Paragraph2")->trigger();
    item("Border2")->trigger();
    item("Tab1")->trigger();
    item("Page2")->trigger();
    EXPECT_EQ(memo()->View().Page().marginLeft, 1134);
    select(QStringLiteral("Then the storm"));
    item("Bullets2")->trigger();
    select(QStringLiteral("talked"));
    item("Font1")->trigger();
    main->execDialog = nullptr;
    expectFormatted(seen(doc()), "in the view");

    saveFromMenu();
    reopen();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    expectFormatted(seen(doc()), "after reopening");
    const QByteArray stored = doc().SaveToRtf();

    // LibreOffice reads the stored document and writes it again as rich text.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs it";
    const QString in = writeFile(QStringLiteral("lo/alice.rtf"), stored);
    QDir().mkpath(path("lo/out"));
    QProcess p;
    p.start(soffice, {"-env:UserInstallation=file://" + path("lo/profile"), "--headless", "--convert-to", "rtf",
                      "--outdir", path("lo/out"), in});
    ASSERT_TRUE(p.waitForFinished(180000)) << "LibreOffice did not finish the conversion";
    ASSERT_TRUE(QFileInfo::exists(path("lo/out/alice.rtf")))
        << "LibreOffice wrote no document (exit code " << p.exitCode() << "): " << p.readAllStandardError().constData();
    richtext::RichText back;
    ASSERT_TRUE(back.LoadFromBytes(readFile(path("lo/out/alice.rtf"))));
    EXPECT_TRUE(back.Text().startsWith(QStringLiteral("Alice talked about the harbour.")));
    expectFormatted(seen(back), "after LibreOffice");
}

TEST_F(EditorFormatJourney, PageModeLineNumbersAndFixParagraphs) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());

    item("Pagemode1")->trigger();
    EXPECT_EQ(memo()->View().Layout(), richtext::LayoutMode::Page);
    EXPECT_TRUE(item("Pagemode1")->isChecked());
    item("Viewlinenumbers1")->trigger();
    EXPECT_TRUE(memo()->View().LineNumbers());
    item("Viewlinenumbers1")->trigger();
    EXPECT_FALSE(memo()->View().LineNumbers());
    item("Draftmode1")->trigger();
    EXPECT_EQ(memo()->View().Layout(), richtext::LayoutMode::Draft);

    // The selection is repaired only when it holds more than two characters.
    QMenu* fix = main->menu(QStringLiteral("FixParagraph1"));
    doc().SetSelection(0, 2);
    emit fix->aboutToShow();
    EXPECT_FALSE(item("CurrentselectionMnu")->isEnabled());
    EXPECT_TRUE(item("CurrentdocumentMnu")->isEnabled());
    select(QStringLiteral("It was\r\nvery"));
    emit fix->aboutToShow();
    ASSERT_TRUE(item("CurrentselectionMnu")->isEnabled());
    item("CurrentselectionMnu")->trigger();
    EXPECT_TRUE(doc().Text().contains(QStringLiteral("It was very calm.")));
    // A break after the end of a sentence stays.
    EXPECT_TRUE(doc().Text().contains(QStringLiteral("harbour.\r\nThen")));

    // In the next case, the document popup's "Fix Paragraph" repairs the selection, and
    // "Current document" the rest.
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    select(QStringLiteral("remembered\r\nthe"));
    main->memoPopupMenu = [](QMenu* popup, const QPoint&) {
        QAction* fixIt = popup->findChild<QAction*>(QStringLiteral("FixParagraph2"));
        ASSERT_NE(fixIt, nullptr);
        ASSERT_TRUE(fixIt->isVisible() && fixIt->isEnabled());
        fixIt->trigger();
    };
    emit memo()->customContextMenuRequested(memo()->View().CaretRect(doc().SelStart()).center());
    main->memoPopupMenu = nullptr;
    EXPECT_EQ(doc().Text(), QStringLiteral("Bruno remembered the storm\r\nand the rain."));
    doc().SetSelection(0, 0);
    emit fix->aboutToShow();
    item("CurrentdocumentMnu")->trigger();
    EXPECT_EQ(doc().Text(), QStringLiteral("Bruno remembered the storm and the rain."));

    saveFromMenu();
    reopen();
    main->casesPane().FirstCaseBtnClick();
    EXPECT_TRUE(doc().Text().contains(QStringLiteral("It was very calm."))) << doc().Text().toStdString();
    main->casesPane().NextCaseBtnClick();
    EXPECT_EQ(doc().Text(), QStringLiteral("Bruno remembered the storm and the rain."));
}

TEST_F(EditorFormatJourney, CtrlAltGRemovesEveryPictureAfterAsking) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    QImage image(12, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto pastePicture = [&] {
        auto* clip = new QMimeData;
        clip->setData(QStringLiteral("text/rtf"), "{\\rtf1{\\pict\\pngblip\\picwgoal900\\pichgoal675 " + png.toHex() + "}}");
        QApplication::clipboard()->setMimeData(clip);
        doc().SetSelStart(0);
        openDocumentMenu();
        item("PasteCmd")->trigger();
        ASSERT_EQ(doc().PictureCount(), 1);
    };
    pastePicture();
    main->casesPane().NextCaseBtnClick();
    pastePicture();

    // Declined: the pictures stay.
    memo()->setFocus();
    ui.messages.clear();
    ui.answers = {UiServices::mrNo};
    QTest::keyClick(memo(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message,
              QStringLiteral("Are you sure you want to remove all graphics from all documents?"));
    EXPECT_EQ(doc().PictureCount(), 1);

    ui.answers = {UiServices::mrYes};
    QTest::keyClick(memo(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(doc().PictureCount(), 0);
    main->casesPane().FirstCaseBtnClick();
    EXPECT_EQ(doc().PictureCount(), 0);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));

    saveFromMenu();
    reopen();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(doc().PictureCount(), 0);
        main->casesPane().NextCaseBtnClick();
    }
}

TEST_F(EditorFormatJourney, APastedLinkIsAttachedToTheCaseItWasPastedInto) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    TDM& dm = parts->dataModule();
    // A link made in Alice's document: its stamp in the text and its row under her case.
    const QString key = QStringLiteral("LINKKEY001");
    const QString alice = caseKey();
    ASSERT_FALSE(alice.isEmpty());
    dm.AppendLink(alice, key, QStringLiteral("0\x1ehttps://example.org\x1eharbour page"));
    select(QStringLiteral("harbour"));
    ASSERT_TRUE(doc().InputHyperlink(HyperlinkFrm::LinkStamp(key)));
    // From "talked" to the full stop after the link.
    const QString flat = doc().TextRange(0, doc().CharCount());
    const int from = int(flat.indexOf(QStringLiteral("talked")));
    doc().SetSelection(from, int(flat.indexOf(u'.', from)) + 1 - from);
    openDocumentMenu();
    item("CopyCmd")->trigger();

    main->casesPane().NextCaseBtnClick();
    const QString bruno = caseKey();
    ASSERT_NE(bruno, alice);
    doc().SetSelStart(doc().CharCount());
    openDocumentMenu();
    item("PasteCmd")->trigger();
    ASSERT_EQ(doc().Hyperlinks().size(), 1);

    auto rowsOf = [&](const QString& caseKey) {
        int n = 0;
        TDataSet* t = dm.LinkTable;
        t->SetFiltered(false);
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName(QStringLiteral("RecordID"))->AsString().trimmed() == caseKey &&
                t->FieldByName(QStringLiteral("BookmarkID"))->AsString().trimmed() == key)
                ++n;
        return n;
    };
    EXPECT_EQ(rowsOf(bruno), 1);
    EXPECT_EQ(rowsOf(alice), 1);
    // Pasting again adds no second row.
    openDocumentMenu();
    item("PasteCmd")->trigger();
    EXPECT_EQ(rowsOf(bruno), 1);

    saveFromMenu();
    reopen();
    EXPECT_EQ(rowsOf(bruno), 1);
}

// Every check list of the analysis windows offers "Select all" and "Clear all" on its right
// click; here the code list of Export > Code Statistics, whose export then holds every code.
TEST_F(EditorFormatJourney, CheckListsTickEveryItemOrNoneFromTheirPopup) {
    openWithCodes();
    coding().FillCodeTrees();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    const QString table = path("codes.csv");
    main->chooseTableFile = [&](const QString&) { return std::pair{table, int(GridIOUnit::teCsv)}; };
    auto ticks = [](QListWidget* list) {
        int on = 0, tickable = 0;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->flags() & Qt::ItemIsUserCheckable) {
                ++tickable;
                if (list->item(i)->checkState() == Qt::Checked) ++on;
            }
        return std::pair{on, tickable};
    };
    kvtest::ModalSteps steps;
    steps.then<TExportStatDlg>([&](TExportStatDlg* d) {
        auto* codes = d->findChild<QListWidget*>(QStringLiteral("CodesList"));
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(codes->contextMenuPolicy(), Qt::ActionsContextMenu);
        auto* all = codes->findChild<QAction*>(QStringLiteral("Selectall1"));
        auto* none = codes->findChild<QAction*>(QStringLiteral("Clearall1"));
        ASSERT_TRUE(all && none);
        EXPECT_EQ(all->text(), QStringLiteral("Select all"));
        EXPECT_EQ(none->text(), QStringLiteral("Clear all"));
        all->trigger();
        auto [on, tickable] = ticks(codes);
        EXPECT_GE(tickable, 2);
        EXPECT_EQ(on, tickable);
        none->trigger();
        EXPECT_EQ(ticks(codes).first, 0);
        all->trigger();
        // Every other check list of the window has the same popup.
        for (const char* name : {"MemoList", "VarList"}) {
            if (auto* other = d->findChild<QListWidget*>(QString::fromLatin1(name))) {
                EXPECT_NE(other->findChild<QAction*>(QStringLiteral("Selectall1")), nullptr) << name;
            }
        }
        d->findChild<QCheckBox*>(QStringLiteral("isCaseDesc"))->click();
        d->findChild<QSpinBox*>(QStringLiteral("NbVar"))->setValue(2);
        ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    item("Codestatistics2")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    ASSERT_TRUE(QFile::exists(table));
    QFile labels(path("codes.labels"));
    ASSERT_TRUE(labels.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(labels.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("'Joy'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("'Fear'"))) << text.toStdString();
}

// Export > Code Statistics... into a Stata file keeps the code labels in the file; into the
// matrix editor's file, the table with the memo labels.
TEST_F(EditorFormatJourney, CodeStatisticsGoIntoStataWithTheirLabelsAndIntoTheMatrixFile) {
    openWithCodes();
    coding().FillCodeTrees();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    auto exportTo = [&](const QString& file, int entry) {
        main->chooseTableFile = [file, entry](const QString&) { return std::pair{file, entry}; };
        kvtest::ModalSteps steps;
        steps.then<TExportStatDlg>([&](TExportStatDlg* d) {
            d->findChild<QListWidget*>(QStringLiteral("CodesList"))
                ->findChild<QAction*>(QStringLiteral("Selectall1"))
                ->trigger();
            d->findChild<QSpinBox*>(QStringLiteral("NbVar"))->setValue(2);
            ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        item("Codestatistics2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    };
    ui.messages.clear();
    exportTo(path("codes.dta"), int(GridIOUnit::teStata13));
    ASSERT_TRUE(QFile::exists(path("codes.dta")));
    EXPECT_FALSE(QFile::exists(path("codes.labels")));
    for (const auto& m : ui.messages) EXPECT_FALSE(m.message.startsWith(QStringLiteral("Cannot"))) << m.message.toStdString();
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(path("codes.dta")));
    EXPECT_EQ(st.version(), TStataObj::kRelease117);
    ASSERT_TRUE(st.labelLists().contains(QStringLiteral("CODES")));
    QStringList labels;
    for (const VLabels& l : st.labelLists().value(QStringLiteral("CODES"))) labels << l.label;
    EXPECT_TRUE(labels.contains(QStringLiteral("Joy")) && labels.contains(QStringLiteral("Fear"))) << labels.join(',').toStdString();
    EXPECT_EQ(st.varInfo(st.IndexOfVar(QStringLiteral("CODES_1"))).valueLabelName, QStringLiteral("CODES"));
    st.CloseStataFile();

    exportTo(path("codes"), int(GridIOUnit::teMatrix));
    GridIOUnit::TExportGrid grid;
    QString corner;
    ASSERT_TRUE(GridIOUnit::ReadMatrixEditorFile(path("codes.hmtx"), grid, corner));
    EXPECT_EQ(corner, MemoTypeFrm::MemoTypeStrings.join(u'\t'));
    EXPECT_EQ(corner.count(u'\t'), 5);
    EXPECT_GE(grid.rowCount(), 3);  // the header and the two cases
}

// Project > Maintenance > "Pack or Repair Datafile" drops the pictures that no case refers to
// any more and keeps the others.
TEST_F(EditorFormatJourney, PackingDropsPicturesNoCaseRefersTo) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    TDM& dm = parts->dataModule();
    const QList<qint64> kept = pictureKeys();
    ASSERT_EQ(kept.size(), 1);
    // A picture left behind, as a deleted case or picture variable leaves it.
    MMEditFrm::AppendMMFile(*dm.MMTable, photo);
    ASSERT_EQ(pictureKeys().size(), 2);
    item("Packfile1")->trigger();
    EXPECT_EQ(pictureKeys(), kept);
    saveFromMenu();
    reopen();
    EXPECT_EQ(pictureKeys(), kept);
}

// The scheduled backup: set in the project properties, offered when the project is closed
// after enough work, written into the backup folder, and the clocks start again.
TEST_F(EditorFormatJourney, TheScheduledBackupIsOfferedAtCloseAsThePropertiesSay) {
    openWithCodes();
    coding().FillCodeTrees();
    const QString backups = path("backups");
    QDir().mkpath(backups);
    {
        kvtest::ModalSteps steps;
        steps.then<TProjectProp>([&](TProjectProp* d) {
            d->findChild<QCheckBox*>(QStringLiteral("PromptBackup"))->setChecked(true);
            d->findChild<QSpinBox*>(QStringLiteral("BackupN"))->setValue(2);
            d->findChild<QComboBox*>(QStringLiteral("BackupUnit"))->setCurrentIndex(1);  // days
            d->findChild<QLineEdit*>(QStringLiteral("BackupDir"))->setText(backups);
            d->accept();
        });
        item("ProjectProperties")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    // The last backup was three days ago; since then a few passages were coded.
    parts->session().options.clocks.lastBackup = QDateTime::currentDateTime().addDays(-3);
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    codeText(QStringLiteral("harbour"), QStringLiteral("Joy"));

    QStringList choices;
    kvtest::ModalSteps steps;
    steps.then<TScheduledBackupDlg>([&](TScheduledBackupDlg* d) {
        for (int i = 0; i < d->ActionType->count(); ++i) choices << d->ActionType->itemText(i);
        d->ActionType->setCurrentIndex(0);  // "Create backup now"
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    ui.answers = {UiServices::mrYes};  // save the changes first
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(choices, (QStringList{"Create backup now", "Skip backup (remind me the next time)",
                                    "Postpone this backup (another cycle)", "Adjust scheduled backup settings"}));
    const QStringList archives = QDir(backups).entryList({QStringLiteral("Study (*).ZIP")});
    EXPECT_EQ(archives.size(), 1) << archives.join(',').toStdString();

    // Reopened, the clocks count from the backup.
    ASSERT_TRUE(parts->session().openTheFile(study));
    EXPECT_EQ(parts->session().options.clocks.editActions, 0);
    EXPECT_LT(parts->session().options.clocks.lastBackup.secsTo(QDateTime::currentDateTime()), 600);
    parts->session().closeTheFile();
}

}  // namespace

}  // namespace editor_format_journey_test
