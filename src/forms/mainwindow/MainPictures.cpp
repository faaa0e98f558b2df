// The main window's smaller document commands: quotations to the report pages, saving and
// printing pictures, the zoom of the document view, the image menu's commands that reach the
// viewer's settings and resizing, and the states of the "Document" menu.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeCommands.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CodingNames.h"
#include "document/LinkCommands.h"
#include "document/MarginHints.h"
#include "document/PictureOutput.h"
#include "document/Quotations.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/richtext/RichText.h"

void TMain::connectDocumentExtras() {
    auto on = [this](const char* name, auto&& f) {
        if (QAction* a = menuItem(QString::fromLatin1(name))) connect(a, &QAction::triggered, this, f);
    };
    on("SaveQuote2", [this] { Savequote1Click(); });
    const std::pair<const char*, int> zooms[] = {{"Z50", 50},   {"Z75", 75},   {"Z100", 100},
                                                 {"Z125", 125}, {"Z150", 150}, {"Z200", 200}};
    for (const auto& [name, zoom] : zooms) on(name, [this, zoom = zoom] { SetZoom(zoom); });
    on("ZOther", [this] { ZOtherClick(); });
    TMMEditDlg* v = mmEditDlg_;
    on("Scalle1", [v] { v->BtnResizeClick(); });
    on("Highlight1", [v] { v->ShowAreasOptionsClick(); });
    on("Savetodisk1", [this, v] {
        if (!v->imageBuffer().isNull()) SavePicture(v->imageBuffer());
    });
    // "Paste Bitmap" only while the clipboard holds a picture.
    connect(menu(QStringLiteral("ImageMenu")), &QMenu::aboutToShow, this, [this] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        menuItem(QStringLiteral("Paste2"))->setEnabled(data && data->hasImage());
    });
    connect(menu(QStringLiteral("EditMenu")), &QMenu::aboutToShow, this, &TMain::EditMenuClick);
    // The coding popup's quotation of the current coding.
    QAction* quote = new QAction(QStringLiteral("Save Quote"), coding_->popupCoding());
    quote->setObjectName(QStringLiteral("SaveQuote"));
    coding_->popupCoding()->addAction(quote);
    connect(quote, &QAction::triggered, this, &TMain::SaveQuoteClick);
}

bool TMain::askText(const QString& caption, const QString& prompt, QString& value) {
    if (askTextHook) return askTextHook(caption, prompt, value);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = answer;
    return ok;
}

// --- Quotations --------------------------------------------------------------------------------------

void TMain::Savequote1Click() {
    if (!dm_ || !project_->isOpen()) return;
    richtext::RichText& view = cases_->memo()->Memo();
    if (view.SelLength() <= 0) return;
    int stage = 0;
    try {
        // The clipboard is left alone: the quotation is taken from the selection itself.
        const QString selected = view.SelText();
        const QString title = MainUnit::TextQuoteTitle(QString(), selected);
        stage = 5;
        const QString info = MainUnit::QuoteInfo(cases_->GetDesc(), cases_->shownVariable());
        dm_->AppendRTF(title, info, MainUnit::kTextQuotePage, MainUnit::QuoteRtf(view));
        stage = 7;
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error on line ") + QString::number(stage));
    }
}

void TMain::SaveQuoteClick() {
    if (!dm_ || MainUnit::CurrentGCodeS.isEmpty()) return;
    try {
        richtext::RichText& view = cases_->memo()->Memo();
        QString code, date, coder, memo, key;
        MainUnit::GetCodeInfo(MainUnit::CurrentGCodeS, code, date, coder, memo, key);
        MainUnit::CodingHintInput in;
        in.name = MainUnit::CurrentGCodeS;
        if (const codebook::CodeItem* item = coding_->codebook().Tree().FindItem(code))
            in.categoryPath = codebook::CategoryPath(item->Parent());
        const MainUnit::CodingMargin& margin = coding_->margin();
        if (MainUnit::CurrentCodeNo >= 0 && MainUnit::CurrentCodeNo < margin.LocationList.size())
            in.hyperlink = margin.LocationList.at(MainUnit::CurrentCodeNo).Hyperlink;
        DataM::QuoteNoFilterPrefix = true;
        dm_->AppendRTF(code + QStringLiteral(" - ") + cases_->GetDesc(), MainUnit::GetCodingDesc(in),
                       MainUnit::kCodingQuotePage, MainUnit::QuoteRtf(view));
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error on line 0"));
    }
}

// --- Pictures ----------------------------------------------------------------------------------------

void TMain::SavePicture(const QImage& picture) {
    if (picture.isNull()) return;
    QString name;
    int filter = 1;
    if (choosePictureFile) {
        std::tie(name, filter) = choosePictureFile();
    } else {
        QString selected;
        name = QFileDialog::getSaveFileName(this, QString(), pictureFolder_, MainUnit::PictureSaveFilter(), &selected);
        filter = int(MainUnit::PictureSaveFilter().split(QStringLiteral(";;")).indexOf(selected)) + 1;
    }
    if (name.isEmpty()) return;
    pictureFolder_ = QFileInfo(name).absolutePath();
    const QString file = MainUnit::PictureFileName(name, std::clamp(filter, 1, 3));
    if (!MainUnit::WritePicture(picture, file, std::clamp(filter, 1, 3)))
        KMisc::hvShowMessage(QStringLiteral("Cannot write ") + file);
}

void TMain::PrintGraphic(const QImage& picture) {
    if (picture.isNull()) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(MainUnit::PictureLandscape(picture.size()) ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait);
    if (choosePrinter) {
        if (!choosePrinter(printer)) return;
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        KMisc::hvShowMessage(QStringLiteral("The printer could not be started."));
        return;
    }
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    painter.drawImage(MainUnit::PicturePrintRect(page.size(), picture.size()), picture);
    painter.end();
}

// --- Zoom ---------------------------------------------------------------------------------------------

void TMain::SetZoom(int percent) {
    for (const char* name : {"Z50", "Z75", "Z100", "Z125", "Z150", "Z200"})
        if (QAction* a = menuItem(QString::fromLatin1(name)); a && a->text() == QString::number(percent) + u'%')
            a->setChecked(true);
    cases_->memo()->SetZoom(percent);
    QApplication::processEvents();
    coding_->RefreshMarks(false);
}

void TMain::ZOtherClick() {
    QString value = QString::number(cases_->memo()->Zoom());
    if (!askText(QStringLiteral("Zoom level"), QStringLiteral("Zoom: "), value)) return;
    const std::optional<int> zoom = MainUnit::ParseZoom(value);
    if (!zoom) {
        KMisc::hvShowMessage(QStringLiteral("Invalid number"));
        return;
    }
    cases_->memo()->SetZoom(*zoom);
    coding_->RefreshMarks(false);
}

// --- The "Document" menu --------------------------------------------------------------------------------

void TMain::EditMenuClick() {
    cases_->SaveModifications();
    const richtext::RichText& m = cases_->memo()->Memo();
    MainUnit::DocumentMenuInput in;
    const bool open = project_->isOpen();
    in.selection = open && m.SelLength() > 0;
    in.editable = open && !cases_->memo()->ReadOnly();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    in.clipboardAny = data && !data->formats().isEmpty();
    in.linkPending = HyperlinkFrm::SourcePending();
    in.modifyRight = MainUnit::HasRight(KMisc::UserRights, MainUnit::kRightModifyDocuments);
    for (QChar c : m.TextRange(m.SelStart(), m.SelLength()))
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) in.objectMarks = true;
    QString text, target;
    in.hyperlinkAtCaret = open && m.ReadHyperlink(text, target);
    const MainUnit::DocumentMenuStates s = MainUnit::EditMenuStates(in);
    auto set = [this](const char* name, bool on) {
        if (QAction* a = menuItem(QString::fromLatin1(name))) a->setEnabled(on);
    };
    set("CutCmd", s.cut);
    set("CopyCmd", s.copy);
    set("SaveQuote2", s.saveQuote);
    set("PasteCmd", s.paste);
    set("Format1", s.format);
    set("Hyperlink1", s.hyperlink);
    set("SetAsDestination3", s.setAsDestination);
    set("CreateLink1", s.createLink);
    set("RemoveLink1", s.removeLink);
    set("EditLink1", s.editLink);
}
