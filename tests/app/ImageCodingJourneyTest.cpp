// A researcher codes a photograph in the running main window: open a project whose case holds a
// picture, switch the document tabs to the picture, draw three overlapping rectangles with the
// mouse and code each from the viewer's coding bar, recode one and give another a memo from the
// margin's popup, turn the picture, save, reopen, and find every area where it was.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QDropEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/GRHighlightFrm.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/document/ResizeGFrm.h"
#include "forms/document/hvFrmResizeImage.h"
#include "forms/geo/ChoosePlaceMarks.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "geo/PlaceMarks.h"
#include "forms/document/commentfrm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "import/data/NewFile.h"
#include "forms/core/CheckLists.h"
#include "forms/exchange/TableauExportFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "support/ModalSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace image_coding_journey_test {

namespace {

class ImageCodingJourney : public codingtest::CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Photos.hprj");
        const QString photo = path("in/harbour.png");
        QDir().mkpath(path("in"));
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.setPixelColor(0, 0, Qt::red);
        ASSERT_TRUE(picture.save(photo));
        ASSERT_TRUE(makePictureProject(photo));
    }

    // A blank project with a name, a document and a picture variable and one case, made by the
    // program's own steps.
    bool makePictureProject(const QString& photo) {
        NewFile::VariableGrid grid;
        NewFile::NewVariable name, text, image;
        name.name = QStringLiteral("NAME");
        name.dataType = QStringLiteral("Short String");
        name.stringLength = 30;
        text.name = QStringLiteral("TEXT");
        text.dataType = QStringLiteral("Document");
        image.name = QStringLiteral("PHOTO");
        image.dataType = QStringLiteral("Image");
        if (!NewFile::AddVariable(grid, name) || !NewFile::AddVariable(grid, text) || !NewFile::AddVariable(grid, image))
            return false;
        MainUnit::ProjectSession& session = parts->session();
        TDM& dm = parts->dataModule();
        if (!NewFile::CreateBlankProject(grid, study) || !session.isOpen() || !dm.MMTable) return false;
        dm.Table1.Append();
        dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Harbour"));
        dm.Table1.FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("Boats at the pier."));
        dm.Table1.FieldByName(QStringLiteral("PHOTO"))->SetAsString(MMEditFrm::AppendMMFile(*dm.MMTable, photo));
        dm.Table1.Post();
        const bool saved = session.saveProject();
        session.closeTheFile();
        return saved;
    }

    TMMEditDlg& viewer() { return main->mmEditDlg(); }
    // Clicks the document tab of a variable, as the user does.
    void showVariable(const QString& name) {
        auto* tabs = main->findChild<QTabBar*>(QStringLiteral("TextList3"));
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == name) {
                QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(i).center());
                return;
            }
        FAIL() << "no tab " << name.toStdString();
    }
    // Drags the mouse over the picture from one point of the picture control to another.
    void drag(QPoint from, QPoint to) {
        QWidget* picture = viewer().ThePicture();
        QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(picture, (from + to) / 2);
        QTest::mouseMove(picture, to);
        QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, to);
    }
    void codeWith(const QString& code) {
        QComboBox* box = viewer().CodeList3();
        box->setCurrentIndex(box->findText(code));
        ASSERT_TRUE(viewer().CodeBtn()->isEnabled());
        QTest::mouseClick(viewer().CodeBtn(), Qt::LeftButton);
    }
    // The area lines stored for the case's picture.
    QStringList storedAreas() {
        TDM& dm = parts->dataModule();
        const QString reference = dm.Table1.FieldByName(QStringLiteral("PHOTO"))->AsString();
        QStringList lines = MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm.MMTable, reference));
        return lines;
    }
    // A right click on a coding's bracket in the right margin, picking a popup item by name.
    void popupOn(int entry, const char* action) {
        viewer().popupMenu = [action](QMenu* menu, const QPoint&) {
            QAction* a = menu->findChild<QAction*>(QString::fromLatin1(action));
            ASSERT_NE(a, nullptr);
            a->trigger();
        };
        const MMEditFrm::MMLocationSet& e = viewer().locationList().at(entry);
        QTest::mouseClick(viewer().MarginR(), Qt::RightButton, Qt::NoModifier,
                          QPoint(e.bracketX + 4, (e.top + e.bottom) / 2 + 8));
        viewer().popupMenu = nullptr;
    }
};

TEST_F(ImageCodingJourney, CodeThreeOverlappingAreasRecodeAMemoTurnSaveAndReopen) {
    openWithCodes();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    tree.AddItem(tree.FindItem(QStringLiteral("Emotions")), {QStringLiteral("Calm"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
    coding().codebook().SaveCodebook();
    coding().FillCodeTrees();

    showVariable(QStringLiteral("PHOTO"));
    ASSERT_TRUE(viewer().isVisible()) << "the viewer takes the document view's place";
    ASSERT_EQ(viewer().imageBuffer().size(), QSize(320, 200));
    EXPECT_EQ(viewer().statusPanel(0)->text(), QStringLiteral(" 100%"));
    EXPECT_FALSE(viewer().CodeBtn()->isEnabled()) << "no selection yet";
    // Zooming in and out from the viewer's tool bar.
    auto* zoomIn = viewer().findChild<QToolButton*>(QStringLiteral("ZoomIn"));
    auto* zoomOut = viewer().findChild<QToolButton*>(QStringLiteral("ZoomOut"));
    ASSERT_TRUE(zoomIn && zoomOut);
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    EXPECT_EQ(viewer().statusPanel(0)->text(), QStringLiteral(" 110%"));
    EXPECT_EQ(viewer().ThePicture()->size(), QSize(352, 220));
    QTest::mouseClick(zoomOut, Qt::LeftButton);
    EXPECT_EQ(viewer().ThePicture()->size(), QSize(320, 200));

    // Three overlapping rectangles, the second drawn from bottom right to top left.
    drag({10, 20}, {110, 70});
    EXPECT_EQ(viewer().selection(), (MMEdit::AreaRect{10, 20, 110, 70}));
    codeWith(QStringLiteral("Joy"));
    drag({150, 120}, {60, 40});
    codeWith(QStringLiteral("Fear"));
    drag({80, 50}, {200, 160});
    codeWith(QStringLiteral("Joy"));

    // A code dragged from the code tree codes the selection it is dropped on, not beside it.
    drag({200, 10}, {300, 60});
    QMimeData code;
    code.setData(TDocumentCoding::CodeMimeType(), QByteArrayLiteral("Fear"));
    EXPECT_FALSE(viewer().ThePictureDragOver(&code, {305, 30})) << "beside the selection";
    QMimeData category;
    category.setData(TDocumentCoding::CodeMimeType(), QByteArrayLiteral("Emotions"));
    EXPECT_FALSE(viewer().ThePictureDragOver(&category, {250, 30})) << "a category";
    QDragEnterEvent enter(QPoint(250, 30), Qt::CopyAction, &code, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer().ThePicture(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(250, 30), Qt::CopyAction, &code, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer().ThePicture(), &drop);

    QStringList lines = storedAreas();
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("[200,10,300,60] Fear:"))) << lines[4].toStdString();
    ASSERT_EQ(viewer().locationList().size(), 4);
    // Removing a coding from its popup takes its line out.
    popupOn(0, "Deletebookmark1");
    lines = storedAreas();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("KRM")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[10,20,110,70] Joy:"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[60,40,150,120] Fear:"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("[80,50,200,160] Joy:"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("&Admin%")));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x00A6)));
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), 4);
    EXPECT_DOUBLE_EQ(MMEdit::GetCodePixels(QStringLiteral("Joy"), lines), 17.6) << "the shared part counts once";

    // The margins show all three, sorted by their tops, in their codes' colours.
    ASSERT_EQ(viewer().locationList().size(), 3);
    EXPECT_EQ(viewer().locationList().at(0).code, QStringLiteral("Joy"));
    EXPECT_EQ(viewer().locationList().at(1).code, QStringLiteral("Fear"));
    EXPECT_EQ(viewer().locationList().at(1).bracketX, 15) << "overlaps the first bracket";
    const MMEditFrm::MMLocationSet& first = viewer().locationList().at(0);
    EXPECT_EQ(viewer().MarginR()->picture().pixelColor(first.bracketX + 4, (first.top + first.bottom) / 2), QColor(0, 255, 0));

    // Recode the Fear area to Calm from the popup.
    const QString fearName = viewer().locationList().at(1).name;
    viewer().execDialog = [](QDialog* d) {
        auto* pick = qobject_cast<TSelectTreeForm*>(d);
        if (!pick) return int(QDialog::Rejected);
        const auto found = pick->tree()->findItems(QStringLiteral("Calm"), Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) return int(QDialog::Rejected);
        pick->tree()->setCurrentItem(found.first());
        return int(QDialog::Accepted);
    };
    popupOn(1, "Recodeto1");
    lines = storedAreas();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[60,40,150,120] Calm:"))) << lines[2].toStdString();
    EXPECT_EQ(lines[2].mid(lines[2].indexOf(u':')), fearName.mid(fearName.indexOf(u':'))) << "date, coder and key stay";
    EXPECT_TRUE(logged().contains(QStringLiteral("KRC")));

    // A memo on the first Joy area.
    viewer().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCommentDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->memoBox()->setPlainText(QStringLiteral("Boats in the morning light."));
        dialog->accept();
        return int(QDialog::Accepted);
    };
    popupOn(0, "EdMemo");
    viewer().execDialog = nullptr;
    lines = storedAreas();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[10,20,110,70] Joy:")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("-000\u00a6Boats in the morning light."))) << lines[1].toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("KAC")));
    EXPECT_TRUE(viewer().locationList().at(0).hasMemo);

    // A half turn from the Image menu maps every area with the picture.
    ASSERT_TRUE(item("ImageMenu")->isVisible());
    item("N180degree1")->trigger();
    lines = storedAreas();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\t320\t200")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[210,130,310,180] Joy:"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[170,80,260,160] Calm:"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("[120,40,240,150] Joy:"))) << lines[3].toStdString();
    EXPECT_EQ(viewer().imageBuffer().pixelColor(319, 199), QColor(Qt::red));
    const QStringList beforeSave = lines;

    // Saved and reopened, the picture shows again with every area as it was.
    save();
    EXPECT_FALSE(parts->session().isModified());
    reopen();
    showVariable(QStringLiteral("PHOTO"));
    ASSERT_TRUE(viewer().isVisible());
    EXPECT_EQ(storedAreas(), beforeSave);
    ASSERT_EQ(viewer().locationList().size(), 3);
    EXPECT_EQ(viewer().imageBuffer().pixelColor(319, 199), QColor(Qt::red));

    // Coding retrieval finds both Joy areas of the picture.
    main->FastRetrieve(QStringLiteral("[Joy]"), QStringLiteral("[PHOTO]"));
    EXPECT_EQ(main->codeRetrieveDlg().hitList().NbHits(), 2);
    main->codeRetrieveDlg().hide();

    // Clicking a bracket frames exactly that coding's area; the text document comes back.
    QStringList names;
    for (const auto& e : viewer().locationList()) names << e.name;
    const MMEditFrm::MMLocationSet calm = viewer().locationList().at(names.indexOf(
        *std::find_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QStringLiteral("Calm:")); })));
    QTest::mouseClick(viewer().MarginR(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(calm.bracketX + 4, (calm.top + calm.bottom) / 2));
    EXPECT_EQ(viewer().selection(), (MMEdit::AreaRect{170, 80, 260, 160}));
    showVariable(QStringLiteral("TEXT"));
    EXPECT_FALSE(viewer().isVisible());
    EXPECT_EQ(doc().Text().left(5), QStringLiteral("Boats"));
}

// The viewer's extras in the running window: the coded areas highlighted from the Image menu's
// settings, the picture scaled down by half, a coding's area reshaped with the nudge buttons, a
// map link on a coding followed to its map file, quotes and the whole picture sent to the report
// pages and the picture saved to a file; saved, reopened and found again.
TEST_F(ImageCodingJourney, HighlightScaleReshapeLinkQuoteSaveAndReopen) {
    openWithCodes();
    showVariable(QStringLiteral("PHOTO"));
    ASSERT_TRUE(viewer().isVisible());
    drag({40, 40}, {120, 100});
    codeWith(QStringLiteral("Joy"));
    ASSERT_EQ(viewer().locationList().size(), 1);

    // Highlighting: everything outside the area turns grey, the area keeps its colour.
    viewer().execDialog = [](QDialog* d) {
        auto* hl = qobject_cast<TGrHighLight*>(d);
        if (!hl) return int(QDialog::Rejected);
        hl->isOn->setChecked(true);
        hl->isGrayScale->setChecked(true);
        hl->isOutside->setChecked(true);
        hl->isLighter->setChecked(true);
        hl->Trackbar1->setValue(0);
        hl->isNoFrame->setChecked(true);
        return int(QDialog::Accepted);
    };
    item("Highlight1")->trigger();
    EXPECT_TRUE(viewer().ShowAreas()->isChecked());
    const QColor cyan = QColor(Qt::darkCyan);
    const int grey = int(std::nearbyint(0.3 * cyan.red() + 0.6 * cyan.green() + 0.1 * cyan.blue()));
    EXPECT_EQ(viewer().shownPicture().pixelColor(200, 150), QColor(grey, grey, grey));
    EXPECT_EQ(viewer().shownPicture().pixelColor(80, 70), cyan);
    EXPECT_EQ(viewer().imageBuffer().pixelColor(200, 150), cyan) << "the stored picture stays clean";

    // "Scale..." to half: the picture and its area shrink together.
    viewer().execDialog = [](QDialog* d) {
        auto* resize = qobject_cast<TFrmResizeImage*>(d);
        if (!resize) return int(QDialog::Rejected);
        resize->sePercent->setValue(50);
        return int(QDialog::Accepted);
    };
    ui.answers = {UiServices::mrYes};
    item("Scalle1")->trigger();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to resize this image?"));
    EXPECT_EQ(viewer().imageBuffer().size(), QSize(160, 100));
    QStringList lines = storedAreas();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[20,20,60,50] Joy:"))) << lines[1].toStdString();

    // Reshape the area: its right edge moves out by ten with Ctrl, its top in by one.
    viewer().execDialog = [](QDialog* d) {
        auto* nudge = qobject_cast<TResizeGDlg*>(d);
        if (!nudge) return int(QDialog::Rejected);
        nudge->ctrlDown = [] { return true; };
        QTest::mouseClick(nudge->button(4), Qt::LeftButton);
        nudge->ctrlDown = [] { return false; };
        QTest::mouseClick(nudge->button(6), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    popupOn(0, "Resize1");
    lines = storedAreas();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[20,21,70,50] Joy:"))) << lines[1].toStdString();

    // A map link on the coding, from the coding popup's Hyperlink submenu: a star as its icon,
    // and a balloon without the case.
    main->coding().links().execLinkDialog = [](THyperLinkDlg* d) {
        d->Linktype->setCurrentIndex(2);
        d->LinkText->setText(QStringLiteral("Pier"));
        d->GLongitude->setText(QStringLiteral("-1.5"));
        d->GLatitude->setText(QStringLiteral("47.25"));
        d->Description->setPlainText(QStringLiteral("where the boats lie"));
        d->execDialog = [](QDialog* sub) {
            if (auto* icons = qobject_cast<TPlaceMarkDlg*>(sub)) {
                QTest::mouseClick(icons->GoogleMarks, Qt::LeftButton, {}, ChoosePlaceMarks::BuiltInCell(90).center());
                QTest::mouseClick(icons->OkBtn, Qt::LeftButton);
            } else if (auto* settings = qobject_cast<TExportToGoogleDlg*>(sub)) {
                settings->PCase->setChecked(false);
                QTest::mouseClick(settings->CloseBtn, Qt::LeftButton);
            }
            return sub->result();
        };
        QTest::mouseClick(d->PlaceMark, Qt::LeftButton);
        QTest::mouseClick(d->SettingBtn, Qt::LeftButton);
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        return d->result();
    };
    popupOn(0, "CreateLink");
    ASSERT_EQ(viewer().locationList().size(), 1);
    const QString link = viewer().locationList().at(0).link;
    EXPECT_TRUE(link.startsWith(QStringLiteral("2\u001EPier\u001F-1.5\u001F47.25"))) << link.toStdString();
    EXPECT_TRUE(link.contains(QStringLiteral("\u001FG90\u001E"))) << "the chosen icon: " << link.toStdString();
    QStringList userPlaces;
    KMisc::RobustLoadFromFile(userPlaces, KMisc::PlacemarkPath + QStringLiteral("User defined.loc"));
    EXPECT_EQ(userPlaces, QStringList{QStringLiteral("Pier\t47.25\t-1.5")}) << "the place joins the user's list";
    // Its popup now offers editing and following, and following writes the map file.
    QUrl opened;
    main->coding().links().openExternal = [&opened](const QUrl& u) { opened = u; };
    popupOn(0, "FollowLink");
    ASSERT_TRUE(opened.isLocalFile());
    EXPECT_EQ(opened.toLocalFile(), KMisc::TempPath + QStringLiteral("temp.kml"));
    QFile kml(opened.toLocalFile());
    ASSERT_TRUE(kml.open(QIODevice::ReadOnly));
    const QString kmlText = QString::fromUtf8(kml.readAll());
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<coordinates>-1.5,47.25</coordinates>")));
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<Style id=\"sn_star\">"))) << kmlText.toStdString();
    EXPECT_TRUE(kmlText.contains(QStringLiteral("shapes/star.png</href>")));
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<styleUrl>#msn_star</styleUrl>")));
    // The balloon: the sections left ticked, with the coding's code and the picture of its area.
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<B>Description: </B>where the boats lie"))) << kmlText.toStdString();
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<B>Code: </B>Joy")));
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<B>Document: </B>PHOTO")));
    EXPECT_FALSE(kmlText.contains(QStringLiteral("<B>Case: </B>"))) << "unticked in the settings";
    const QString picture = KMisc::TempPath + QStringLiteral("Temp.png");
    EXPECT_TRUE(kmlText.contains(QStringLiteral("<img src='%1' width='51' height='30'>").arg(picture)));
    EXPECT_EQ(QImage(picture).size(), QSize(51, 30)) << "the area of the coding, 50 x 29, and its border";
    const QString ogr = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    if (!ogr.isEmpty()) {
        QProcess peer;
        peer.start(ogr, {QStringLiteral("-ro"), QStringLiteral("-al"), opened.toLocalFile()});
        ASSERT_TRUE(peer.waitForFinished(30000));
        const QString out = QString::fromUtf8(peer.readAllStandardOutput());
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Name (String) = Pier"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("POINT (-1.5 47.25"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Code: </B>Joy"))) << out.toStdString();
    }

    // Quotes: the coding's area, then the whole picture, as picture pages of the report.
    TDataSet* out = parts->dataModule().OutTable;
    ASSERT_NE(out, nullptr);
    // The report table is opened afresh with the project.
    auto pages = [this] {
        TDataSet* out = parts->dataModule().OutTable;
        int n = 0;
        for (out->First(); !out->Eof(); out->Next()) ++n;
        return n;
    };
    const int before = pages();
    ASSERT_TRUE(viewer().QuoteBtn()->isEnabled());
    QTest::mouseClick(viewer().QuoteBtn(), Qt::LeftButton);
    QTest::mouseClick(viewer().findChild<QToolButton*>(QStringLiteral("KeepImage")), Qt::LeftButton);
    EXPECT_EQ(pages(), before + 2);
    out->Last();
    EXPECT_TRUE(out->FieldByName(QStringLiteral("PageInfo"))->AsString().endsWith(QStringLiteral("\tImage")));
    EXPECT_EQ(out->FieldByName(QStringLiteral("PageType"))->AsInteger(), 3);

    // Saved to disk as JPEG from the viewer's tool bar.
    const QString jpeg = path("out/harbour");
    QDir().mkpath(path("out"));
    main->choosePictureFile = [jpeg] { return std::pair<QString, int>(jpeg, 3); };
    QTest::mouseClick(viewer().findChild<QToolButton*>(QStringLiteral("SaveImage")), Qt::LeftButton);
    EXPECT_EQ(QImage(jpeg + QStringLiteral(".JPG")).size(), QSize(160, 100));

    viewer().execDialog = nullptr;
    const QStringList beforeSave = storedAreas();
    save();
    reopen();
    showVariable(QStringLiteral("PHOTO"));
    EXPECT_EQ(viewer().imageBuffer().size(), QSize(160, 100));
    EXPECT_EQ(storedAreas(), beforeSave);
    ASSERT_EQ(viewer().locationList().size(), 1);
    EXPECT_EQ(viewer().locationList().at(0).link, link);
    EXPECT_EQ(pages(), before + 2);
}

TEST_F(ImageCodingJourney, ALinkBetweenTwoAreasIsFollowedToTheOtherArea) {
    openWithCodes();
    showVariable(QStringLiteral("PHOTO"));
    drag({20, 20}, {80, 60});
    codeWith(QStringLiteral("Joy"));
    drag({150, 100}, {260, 180});
    codeWith(QStringLiteral("Fear"));
    ASSERT_EQ(viewer().locationList().size(), 2);
    auto entryOf = [this](const char* code) {
        for (int i = 0; i < viewer().locationList().size(); ++i)
            if (viewer().locationList().at(i).code == QLatin1String(code)) return i;
        return -1;
    };
    // Joy points at Fear: a link to a coded segment, ended at Fear's area.
    main->coding().links().execLinkDialog = [](THyperLinkDlg* d) {
        d->Linktype->setCurrentIndex(5);
        d->Description->setPlainText(QStringLiteral("the fear of it"));
        return int(QDialog::Accepted);
    };
    ASSERT_GE(entryOf("Joy"), 0);
    popupOn(entryOf("Joy"), "CreateLink");
    ui.answers = {UiServices::mrNo};
    popupOn(entryOf("Fear"), "Setasdestination1");
    const QString joyLink = viewer().locationList().at(entryOf("Joy")).link;
    ASSERT_TRUE(joyLink.startsWith(QStringLiteral("6\u001E"))) << joyLink.toStdString();

    // Following Joy's link selects Fear's area and makes it the current coding.
    popupOn(entryOf("Joy"), "FollowLink");
    const MMEditFrm::MMLocationSet& fear = viewer().locationList().at(entryOf("Fear"));
    EXPECT_EQ(MainUnit::CurrentGCodeS, fear.name);
    EXPECT_EQ(viewer().selection().left, fear.area.left);
    EXPECT_EQ(viewer().selection().bottom, fear.area.bottom);

    // Saved and reopened, the link still leads there.
    save();
    reopen();
    showVariable(QStringLiteral("PHOTO"));
    ASSERT_EQ(viewer().locationList().size(), 2);
    MainUnit::CurrentGCodeS.clear();
    popupOn(entryOf("Joy"), "FollowLink");
    EXPECT_TRUE(MainUnit::CurrentGCodeS.startsWith(QStringLiteral("Fear:"))) << MainUnit::CurrentGCodeS.toStdString();
}

TEST_F(ImageCodingJourney, AMissingPictureRecordIsReportedAndNothingIsLost) {
    openWithCodes();
    TDM& dm = parts->dataModule();
    dm.Table1.First();
    const QString reference = dm.Table1.FieldByName(QStringLiteral("PHOTO"))->AsString();
    // The case refers to a key no record has.
    dm.Table1.Edit();
    dm.Table1.FieldByName(QStringLiteral("PHOTO"))->SetAsString(QStringLiteral("IMG=77\t1\t1"));
    dm.Table1.Post();
    ui.messages.clear();
    showVariable(QStringLiteral("PHOTO"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("LOADMM: Graphic not found!"));
    EXPECT_TRUE(viewer().imageBuffer().isNull());
    EXPECT_TRUE(viewer().locationList().isEmpty());
    // Replacing by a file that is no picture keeps what the case had.
    const QString bad = path("in/broken.png");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n broken");
    }
    viewer().choosePictureFile = [bad] { return bad; };
    ui.messages.clear();
    item("Load1")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("broken.png cannot be imported!"));
    EXPECT_EQ(dm.Table1.FieldByName(QStringLiteral("PHOTO"))->AsString(), QStringLiteral("IMG=77\t1\t1"));
    EXPECT_FALSE(MMEditFrm::ReadAreas(*dm.MMTable, reference).isEmpty()) << "the old record is still there";
}

// A picture's coded areas exported to Power BI from the Coding Frequency window: a code's value is
// its coded pixels, or their share of the picture's pixels.
TEST_F(ImageCodingJourney, CodedAreasExportAsPixelsAndShares) {
    CodeList2Frm::ResetCodeList2Frm();
    openWithCodes();
    showVariable(QStringLiteral("PHOTO"));
    drag({10, 20}, {110, 70});  // 100 x 50 of the 320 x 200 picture
    codeWith(QStringLiteral("Joy"));
    QStringList csv;
    main->openUrl = [&](const QUrl& url) {
        QFile f(QFileInfo(url.toLocalFile()).dir().filePath(QStringLiteral("temp.csv")));
        if (f.open(QIODevice::ReadOnly)) csv << QString::fromUtf8(f.readAll());
    };
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            CheckLists::checkItems(dlg->MemoList, {QStringLiteral("PHOTO")});
            dlg->RefreshButtons();
            ASSERT_TRUE(dlg->SearchBtn->isEnabled());
            QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            ASSERT_TRUE(dlg->PowerBIBtn->isEnabled());
            QTest::mouseClick(dlg->PowerBIBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->PowerBIBtn, Qt::LeftButton);
            dlg->accept();
        });
        for (int type : {2, 3})
            steps.then<TTableauExportDlg>([type](TTableauExportDlg* e) {
                e->TypeList->setCurrentIndex(type);
                QTest::mouseClick(e->RunBtn, Qt::LeftButton);
            });
        main->menuItem(QStringLiteral("List1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    ASSERT_EQ(csv.size(), 2);
    EXPECT_EQ(csv[0], QStringLiteral("CASE#,Joy,Fear\r\n1,5000,0\r\n"));
    EXPECT_EQ(csv[1], QStringLiteral("CASE#,Joy,Fear\r\n1,7.8125,0\r\n"));
}

}  // namespace

}  // namespace image_coding_journey_test
