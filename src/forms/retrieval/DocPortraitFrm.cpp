/*
 * Builds the strip's buttons, menu and labels, and keeps the zoom, flat and stacked settings,
 * while portrait_ holds the entries and does the drawing. Changes to sort, flat, stacked or zoom
 * end in DrawPortrait(), which collects the margin's codings, the codebook's colours and order and
 * the available size, lets portrait_ draw, and puts its two pictures into LabelColumn and Image.
 * Mouse events on Image arrive through eventFilter() and are matched against the bars portrait_
 * holds. The margin's LocationList must therefore be up to date before DrawPortrait() is called.
 */
#include "forms/retrieval/DocPortraitFrm.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "document/CodingMargin.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/richtext/RichText.h"

using namespace DocPortraitFrm;

TDocPortraitDlg::TDocPortraitDlg(TMain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("PortraitPanel"));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    auto tool = [this](const QString& name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        return b;
    };
    SetupBtn = tool(QStringLiteral("SetupBtn"), QStringLiteral("..."), QStringLiteral("Options"));
    ZoomInBtn = tool(QStringLiteral("ZoomInBtn"), QStringLiteral("+"), QStringLiteral("Zoom in"));
    ZoomOutBtn = tool(QStringLiteral("ZoomOutBtn"), QStringLiteral("-"), QStringLiteral("Zoom out"));
    bar->addWidget(SetupBtn);
    bar->addWidget(ZoomInBtn);
    bar->addWidget(ZoomOutBtn);
    bar->addStretch();

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // The menu is a parameter so that the same helper can fill both PopupMenu and the Sort
    // submenu.
    auto add = [this](const QString& name, const QString& text, QMenu* menu) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        return a;
    };
    // The picture is fetched when the entry is triggered, so the clipboard gets the portrait as it
    // is at that moment.
    connect(add(QStringLiteral("CopyToClipboard"), QStringLiteral("Copy to Clipboard"), PopupMenu), &QAction::triggered,
            this, [this] { QApplication::clipboard()->setImage(portrait_.SingleBitmap()); });
    connect(add(QStringLiteral("ToPagehold"), QStringLiteral("To Pagehold"), PopupMenu), &QAction::triggered, this, [this] {
        main_.AppendPictureToReport(QStringLiteral("Portrait: ") + main_.casesPane().GetDesc(), QString(),
                                    QPixmap::fromImage(portrait_.SingleBitmap()));
    });
    connect(add(QStringLiteral("SaveToDisk"), QStringLiteral("Save to Disk..."), PopupMenu), &QAction::triggered, this,
            [this] { main_.SavePicture(portrait_.SingleBitmap()); });
    QMenu* sort = PopupMenu->addMenu(QStringLiteral("Sort"));
    // A QActionGroup is exclusive by default, so choosing one order unmarks the previous one.
    auto* sorts = new QActionGroup(this);
    const QStringList sortTexts{QStringLiteral("Alphabetical"), QStringLiteral("Codebook Order"),
                                QStringLiteral("First Appearance"), QStringLiteral("Importance"), QStringLiteral("Color")};
    for (int i = 0; i < sortTexts.size(); ++i) {
        // Object names and sort orders count from 1, the list from 0: "First Appearance" at i = 2
        // becomes Sort3 and calls chooseSort(3).
        QAction* a = add(QStringLiteral("Sort%1").arg(i + 1), sortTexts[i], sort);
        a->setCheckable(true);
        // Marking the first entry does not emit triggered, so no drawing starts while the window
        // is still being built.
        a->setChecked(i == 0);
        sorts->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { chooseSort(i + 1); });
    }
    QAction* flat = add(QStringLiteral("Flat"), QStringLiteral("Flat"), PopupMenu);
    flat->setCheckable(true);
    connect(flat, &QAction::toggled, this, [this](bool on) {
        flat_ = on;
        DrawPortrait();
    });
    QAction* stacked = add(QStringLiteral("Stacked"), QStringLiteral("Stacked"), PopupMenu);
    stacked->setCheckable(true);
    // Stacking asks portrait_ for a rebuild before drawing, whereas the flat switch above only
    // draws again with the new setting.
    connect(stacked, &QAction::toggled, this, [this](bool on) {
        stacked_ = on;
        portrait_.RequestRebuild();
        DrawPortrait();
    });
    connect(add(QStringLiteral("Chart"), QStringLiteral("Chart..."), PopupMenu), &QAction::triggered, this, [this] {
        if (QAction* a = main_.menuItem(QStringLiteral("ChartDoc1"))) a->trigger();
    });
    connect(add(QStringLiteral("CloseWindow"), QStringLiteral("Close Window"), PopupMenu), &QAction::triggered, this,
            [this] {
                if (QAction* a = main_.menuItem(QStringLiteral("Overview1"))) a->trigger();
            });

    LabelColumn = new QLabel(this);
    LabelColumn->setObjectName(QStringLiteral("LabelColumn"));
    LabelColumn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Scroll = new QScrollArea(this);
    Scroll->setObjectName(QStringLiteral("Scroll"));
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    Image = new QLabel;
    Image->setObjectName(QStringLiteral("Image"));
    Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without tracking, a label gets move events only while a mouse button is held, and hovering
    // would show no code.
    Image->setMouseTracking(true);
    Image->installEventFilter(this);
    Scroll->setWidget(Image);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(LabelColumn);
    body->addWidget(Scroll, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addLayout(bar);
    v->addLayout(body, 1);

    // The menu opens at the button's top right corner.
    connect(SetupBtn, &QToolButton::clicked, this,
            [this] { PopupMenu->popup(SetupBtn->mapToGlobal(QPoint(SetupBtn->width(), 0))); });
    connect(ZoomInBtn, &QToolButton::clicked, this, &TDocPortraitDlg::ZoomInClick);
    connect(ZoomOutBtn, &QToolButton::clicked, this, &TDocPortraitDlg::ZoomOutClick);
}

void TDocPortraitDlg::chooseSort(int order) {
    portrait_.SetSortOrder(order);
    DrawPortrait();
}

void TDocPortraitDlg::ZoomInClick() {
    if (zoom_ >= kMaxZoom) return;
    zoom_ = ZoomIn(zoom_);
    // The bar is switched on before the drawing, which takes its height off the picture whenever
    // zoom_ is above 1.
    Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DrawPortrait();
}

void TDocPortraitDlg::ZoomOutClick() {
    if (zoom_ < 2) return;
    zoom_ = ZoomOut(zoom_);
    if (zoom_ == 1) {
        // Back at zoom 1 the view returns to the left edge before the bar that could move it
        // disappears.
        Scroll->horizontalScrollBar()->setValue(0);
        Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    DrawPortrait();
}

void TDocPortraitDlg::DrawPortrait() {
    // isHidden() is about this widget's own state, not that of its ancestors. A zoom or sort
    // change made while hidden is kept and shows at the next drawing.
    if (isHidden()) return;
    ZoomOutBtn->setEnabled(zoom_ > 1);
    ZoomInBtn->setEnabled(zoom_ < kMaxZoom);
    QVector<MarginEntry> entries;
    for (const MainUnit::ThvBookmarkData& e : main_.coding().margin().LocationList)
        entries.append({e.Name, e.StartCP, e.EndCP});
    // The margin's list of the shown document is what the bars are made of.
    portrait_.SetEntries(entries);
    codebook::Codebook& book = main_.coding().codebook();
    CodeLookup lookup;
    // A code missing from the colour list yields no colour. Otherwise the lowest byte is red and
    // the third is blue: 0xFF8000 gives red 0, green 128, blue 255.
    lookup.colorOf = [&book](const QString& code) -> std::optional<QColor> {
        if (book.ColorList.IndexOf(code) < 0) return std::nullopt;
        const qint32 c = book.ColorList.ColorOf(code);
        return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    };
    const QVector<codebook::CodeItem*> items = book.Tree().Items();
    // The position is the index in the tree's item list, found without regard to case, or -1 for
    // an unknown code. Both lookups hold references to locals or to the codebook, so they are
    // meant for this one Draw() call.
    lookup.positionOf = [&items](const QString& code) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i]->Name().compare(code, Qt::CaseInsensitive) == 0) return i;
        return -1;
    };
    DrawSettings s;
    // Zoom widens the picture only: a viewport 60 wide at zoom 4 gives 240. The height is that of
    // the whole scroll area less the bar's, so 500 with a bar of 17 leaves 483. The lower limit of
    // 1 keeps the size valid when the panel is squeezed to nothing.
    const int reserved = zoom_ > 1 ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    s.size = QSize(std::max(1, Scroll->viewport()->width()) * zoom_,
                   std::max(1, Scroll->height() - reserved));
    s.flat = flat_;
    s.stacked = stacked_;
    // Clamped so that a count of 0 gives a length of 0 and not -1.
    s.textLength = std::max(0, main_.casesPane().memo()->Memo().CharCount() - 1);
    s.font = font();
    portrait_.Draw(s, lookup);
    LabelColumn->setPixmap(QPixmap::fromImage(portrait_.Labels()));
    LabelColumn->setFixedWidth(portrait_.Labels().width());
    Image->setPixmap(QPixmap::fromImage(portrait_.Picture()));
    // The scroll area does not resize its widget by default, so the label must take the picture's
    // size for the scroll range to follow the zoom.
    Image->resize(portrait_.Picture().size());
    drawn_ = true;
}

void TDocPortraitDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The picture's size comes from the scroll area, so a new size needs a new drawing, but not
    // before DrawPortrait() has completed once.
    if (drawn_) DrawPortrait();
}

QPoint TDocPortraitDlg::toPicture(const QPoint& controlPoint) const {
    // The image label scrolls inside the area: its own coordinates are the picture's.
    return controlPoint;
}

// Gives an empty string where no bar lies, which clears the tooltip when the mouse leaves a bar.
QString TDocPortraitDlg::HintAt(const QPoint& controlPoint) const {
    const int i = portrait_.BarAt(toPicture(controlPoint));
    return i < 0 ? QString() : portrait_.Bars()[i].code;
}

void TDocPortraitDlg::ClickAt(const QPoint& controlPoint) {
    const int i = portrait_.BarAt(toPicture(controlPoint));
    if (i < 0) return;
    const Bar& b = portrait_.Bars()[i];
    TWPRichText* view = main_.casesPane().memo();
    // Scrolls to 80 positions before the passage so that some preceding text shows too: a start of
    // 200 scrolls to 120, a start of 30 to 0. The selection then takes a length, so 200 to 260
    // selects 60.
    view->ScrollToPosition(std::max(0, b.start - 80));
    view->Memo().SetSelection(b.start, b.end - b.start);
}

bool TDocPortraitDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image) {
        // A press of whichever button is consumed here, while a move only refreshes the tooltip
        // and goes on to the normal handling.
        if (event->type() == QEvent::MouseButtonPress) {
            ClickAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            Image->setToolTip(HintAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        }
    }
    return QWidget::eventFilter(watched, event);
}
