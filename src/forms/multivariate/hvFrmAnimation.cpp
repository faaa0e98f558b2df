/*
 * Collects recorded frames, lets the user edit them as a list of captioned slides, plays them and
 * writes them to a video, GIF or presentation file. Frames stay in a store while slides_ holds the
 * order, the captions and the number of the frame each slide shows, so edits work on slides_
 * alone. beginVideo must come first, then addFrame for each picture, then endVideo, which builds
 * the slides and runs the dialog. Edits take a snapshot for Undo, change slides_ and reselect a
 * row; refreshSettings then derives the preview and the save settings from the controls. Closing
 * the dialog discards the recording.
 */
#include "forms/multivariate/hvFrmAnimation.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/mainwindow/MainUnit.h"
#include "multivariate/video/AviFromBitmaps.h"
#include "multivariate/video/VideoWriters.h"

// The order matters: connectSignals needs the widgets, and filling the boxes before the signals
// are connected keeps refreshSettings from running on a half-built dialog. The final call gives
// the derived members their first values.
TFrmAnimation::TFrmAnimation(TMain& main, QWidget* parent)
    : QDialog(parent), main_(main), frames_(KMisc::TempPath, Video::TFrameStore::kMaxFrames) {
    setObjectName(QStringLiteral("FrmAnimation"));
    setWindowTitle(QStringLiteral("Edit Video"));
    buildControls();
    connectSignals();
    refreshSettings();
}

TFrmAnimation::~TFrmAnimation() = default;

void TFrmAnimation::buildControls() {
    grid1 = new QTableWidget(0, 1, this);
    grid1->setObjectName(QStringLiteral("grid1"));
    grid1->horizontalHeader()->hide();
    grid1->verticalHeader()->hide();
    grid1->horizontalHeader()->setStretchLastSection(true);
    grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing or double-clicking does not start an edit; the platform's edit key and the menu's
    // Edit entry do.
    grid1->setEditTriggers(QAbstractItemView::EditKeyPressed);
    grid1->setContextMenuPolicy(Qt::CustomContextMenu);
    grid1->setMinimumWidth(200);

    GridMenu = new QMenu(this);
    GridMenu->addAction(QStringLiteral("Edit"), this, [this] {
        if (selected_ >= 0) grid1->editItem(grid1->item(selected_, 0));
    });
    GridMenu->addAction(QStringLiteral("Add Prefix..."), this, &TFrmAnimation::AddPrefix);
    GridMenu->addAction(QStringLiteral("Add Suffix..."), this, &TFrmAnimation::AddSuffix);
    GridMenu->addAction(QStringLiteral("Delete slide"), this, &TFrmAnimation::DeleteSlide);
    UndoItem = GridMenu->addAction(QStringLiteral("Undo"), this, &TFrmAnimation::Undo);

    PreviewImg = new QLabel(this);
    PreviewImg->setObjectName(QStringLiteral("PreviewImg"));
    PreviewImg->setMinimumSize(480, 320);
    PreviewImg->setAlignment(Qt::AlignCenter);
    // The pixmap is scaled to the label's size, so the label must not take its size from the
    // pixmap; otherwise each refresh could feed back into the layout.
    PreviewImg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* video = new QGroupBox(QStringLiteral("Video"), this);
    cbDelay = new QComboBox(video);
    cbDelay->setObjectName(QStringLiteral("cbDelay"));
    cbDelay->addItems(Video::DelayItems());
    cbDelay->setCurrentText(QStringLiteral("1/10"));
    cbReturn = new QCheckBox(QStringLiteral("Return to start"), video);
    cbReturn->setObjectName(QStringLiteral("cbReturn"));
    cbCompression = new QComboBox(video);
    cbCompression->setObjectName(QStringLiteral("cbCompression"));
    cbCompression->addItem(QStringLiteral("None"));
    slCodec_ = Video::InstalledCompressors();
    // Index 0 is "None" and stays chosen unless a "cvid" compressor is found. The index is taken
    // right after the item is added: with "None" and two compressors in the box, the count is 3
    // and the second one has index 2.
    int preselect = 0;
    for (const auto& [description, code] : slCodec_) {
        cbCompression->addItem(description, QVariant::fromValue(uint(code)));
        if (Video::FourCCText(code) == QStringLiteral("cvid")) preselect = cbCompression->count() - 1;
    }
    cbCompression->setCurrentIndex(preselect);
    auto* vg = new QGridLayout(video);
    vg->addWidget(new QLabel(QStringLiteral("Delay:"), video), 0, 0);
    vg->addWidget(cbDelay, 0, 1);
    vg->addWidget(cbReturn, 1, 0, 1, 2);
    vg->addWidget(new QLabel(QStringLiteral("Compression:"), video), 2, 0);
    vg->addWidget(cbCompression, 2, 1);

    gbCaption = new QGroupBox(QStringLiteral("Show caption"), this);
    gbCaption->setObjectName(QStringLiteral("gbCaption"));
    gbCaption->setCheckable(true);
    gbCaption->setChecked(false);
    cbPosition = new QComboBox(gbCaption);
    cbPosition->setObjectName(QStringLiteral("cbPosition"));
    cbPosition->addItems(Video::CaptionPositions());
    cbPosition->setCurrentIndex(1);
    captionFont_ = font();
    captionFont_.setPointSize(14);
    pFont = new QLabel(gbCaption);
    pFont->setObjectName(QStringLiteral("pFont"));
    pFont->setFrameShape(QFrame::Panel);
    FontBtn = new QPushButton(QStringLiteral("Font..."), gbCaption);
    cbBackground = new QCheckBox(QStringLiteral("Background"), gbCaption);
    cbBackground->setObjectName(QStringLiteral("cbBackground"));
    ColorLabel = new QLabel(QStringLiteral("Color:"), gbCaption);
    colorSelBackground = new QPushButton(gbCaption);
    colorSelBackground->setObjectName(QStringLiteral("colorSelBackground"));
    colorSelBackground->setFixedWidth(40);
    auto* cg = new QGridLayout(gbCaption);
    cg->addWidget(new QLabel(QStringLiteral("Position:"), gbCaption), 0, 0);
    cg->addWidget(cbPosition, 0, 1, 1, 2);
    cg->addWidget(pFont, 1, 0, 1, 2);
    cg->addWidget(FontBtn, 1, 2);
    cg->addWidget(cbBackground, 2, 0);
    cg->addWidget(ColorLabel, 2, 1);
    cg->addWidget(colorSelBackground, 2, 2);

    PreviewBtn = new QPushButton(QStringLiteral("Preview"), this);
    PreviewBtn->setObjectName(QStringLiteral("PreviewBtn"));
    SaveBtn = new QPushButton(QStringLiteral("Save..."), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    PreviewTimer = new QTimer(this);

    auto* side = new QVBoxLayout;
    side->addWidget(video);
    side->addWidget(gbCaption);
    side->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PreviewBtn);
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CloseBtn);
    auto* top = new QHBoxLayout;
    top->addWidget(grid1, 1);
    top->addWidget(PreviewImg, 3);
    top->addLayout(side);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(buttons);
    resize(1100, 560);
}

void TFrmAnimation::connectSignals() {
    connect(grid1, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { GridMenu->popup(grid1->viewport()->mapToGlobal(at)); });
    // filling_ marks selection changes made by the code itself, and a row of -1 means there is no
    // current cell. Only a move by the user gets past both tests.
    connect(grid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (filling_ || row < 0) return;
        selected_ = row;
        refreshSettings();
    });
    // Handles a caption edited in the grid. Unchanged text returns before the snapshot, so it does
    // not use up the single Undo step; the snapshot has to precede the assignment to hold the old
    // caption.
    connect(grid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_) return;
        const int row = item->row();
        if (row < 0 || row >= slides_.size() || slides_[row].sCaption == item->text()) return;
        snapshot();
        slides_[row].sCaption = item->text();
        reselect(row);
    });
    for (QComboBox* c : {cbDelay, cbCompression, cbPosition})
        connect(c, &QComboBox::currentIndexChanged, this, &TFrmAnimation::refreshSettings);
    for (QCheckBox* c : {cbReturn, cbBackground}) connect(c, &QCheckBox::toggled, this, &TFrmAnimation::refreshSettings);
    connect(gbCaption, &QGroupBox::toggled, this, &TFrmAnimation::refreshSettings);
    connect(FontBtn, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, captionFont_, this);
        // Cancel leaves the font as it was; the colour button below does the same by testing for
        // an invalid colour.
        if (ok) captionFont_ = f;
        refreshSettings();
    });
    connect(colorSelBackground, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(background_, this);
        if (c.isValid()) background_ = c;
        refreshSettings();
    });
    connect(PreviewBtn, &QPushButton::clicked, this, &TFrmAnimation::PreviewClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TFrmAnimation::Save);
    connect(CloseBtn, &QPushButton::clicked, this, &TFrmAnimation::reject);
    connect(PreviewTimer, &QTimer::timeout, this, &TFrmAnimation::PreviewTick);
}

void TFrmAnimation::beginVideo() {
    clearRecording();
}

// Returns the dialog to its empty state and is called both before a recording and on closing. The
// preview stops first, so that no timer tick meets an emptied slide list.
void TFrmAnimation::clearRecording() {
    stopPreview();
    frames_.clear();
    slCaptions_.clear();
    slides_.clear();
    slOriginal_.clear();
    bModified_ = false;
    selected_ = -1;
    preview_ = QImage();
    filling_ = true;
    grid1->setRowCount(0);
    filling_ = false;
}

// A frame the store refuses adds no caption either, which keeps caption i and frame i together for
// endVideo. The count is read after the add, so the first unnamed frame becomes "Slide1".
bool TFrmAnimation::addFrame(const QImage& frame, const QString& caption) {
    if (!frames_.add(frame)) return false;
    slCaptions_ << (caption.isEmpty() ? QStringLiteral("Slide") + QString::number(frames_.count()) : caption);
    return true;
}

// Makes one slide per frame, in recording order, and blocks until the dialog is closed. By then
// reject or closeEvent has cleared the recording, so the caller finds no frames left afterwards.
QString TFrmAnimation::endVideo() {
    slides_.clear();
    for (int i = 0; i < frames_.count(); ++i) slides_.append(ThvVideoFrame{slCaptions_.value(i), false, i});
    fillGrid();
    selectRow(0);
    exec();
    return {};
}

// Rebuilds the grid from slides_, which is the master copy. Without filling_, every item set here
// would go through the edit handler. The table owns the new items and deletes those they replace.
void TFrmAnimation::fillGrid() {
    filling_ = true;
    grid1->setRowCount(int(slides_.size()));
    for (int r = 0; r < slides_.size(); ++r) grid1->setItem(r, 0, new QTableWidgetItem(slides_[r].sCaption));
    filling_ = false;
}

// Makes a row current in both the grid and selected_, limited to the existing rows: with 3 slides,
// row 7 becomes row 2. No slides gives -1 and an empty preview. The grid's own signal is muted, so
// refreshSettings runs once, from here.
void TFrmAnimation::selectRow(int row) {
    if (slides_.isEmpty()) {
        selected_ = -1;
        refreshSettings();
        return;
    }
    selected_ = std::clamp(row, 0, int(slides_.size()) - 1);
    filling_ = true;
    grid1->setCurrentCell(selected_, 0);
    filling_ = false;
    refreshSettings();
}

// Keeps the row when it still exists and otherwise takes the last one. After deleting row 4 of 5
// slides, 4 is no longer below the new size 4, so row 3 is chosen; after deleting row 2, row 2
// stays and shows the following slide. Unlike in selectRow, -1 leads to the last row.
void TFrmAnimation::reselect(int previous) {
    selectRow(previous >= 0 && previous < slides_.size() ? previous : int(slides_.size()) - 1);
}

// Must be called before slides_ is changed. There is one level of Undo: a second edit overwrites
// the state saved by the first. Frames are not part of it.
void TFrmAnimation::snapshot() {
    slOriginal_ = slides_;
    bModified_ = true;
}

Video::CaptionStyle TFrmAnimation::captionStyle() const {
    Video::CaptionStyle s;
    s.font = captionFont_;
    s.position = cbPosition->currentIndex();
    s.background = cbBackground->isChecked();
    s.backgroundColor = background_;
    return s;
}

QImage TFrmAnimation::slideImage(int row, bool withCaption) const {
    if (row < 0 || row >= slides_.size()) return {};
    // The frame is found through the slide's index, not its row, since the two differ once a slide
    // is deleted: with slide 1 gone, row 1 shows frame 2.
    QImage image = frames_.frame(slides_[row].index);
    if (withCaption) Video::DrawCaption(image, slides_[row].sCaption, captionStyle());
    return image;
}

// Brings all values derived from the controls up to date, together with the enabled states and the
// preview. Save and PreviewClick rely on bReturn_, lwFourCCCode_ and delay_ as they were set here,
// so a control that affects them has to lead to this method.
void TFrmAnimation::refreshSettings() {
    UndoItem->setEnabled(bModified_);
    bReturn_ = cbReturn->isChecked();
    const QVariant code = cbCompression->currentData();
    // "None" at index 0, no selection and an item without data all give 0; otherwise the code is
    // passed on in upper case.
    lwFourCCCode_ = cbCompression->currentIndex() <= 0 || !code.isValid() ? 0 : Video::UpperCasedFourCC(code.toUInt());
    if (!gbCaption->isChecked() && cbBackground->isChecked()) {
        // Turning captions off also unticks the background. The blocker keeps that from calling
        // this method again through the toggled signal.
        const QSignalBlocker b(cbBackground);
        cbBackground->setChecked(false);
    }
    ColorLabel->setEnabled(cbBackground->isChecked());
    colorSelBackground->setEnabled(cbBackground->isChecked());
    colorSelBackground->setStyleSheet(QStringLiteral("background-color: %1").arg(background_.name()));
    pFont->setText(Video::FontText(captionFont_));
    preview_ = slideImage(selected_, gbCaption->isChecked());
    if (preview_.isNull())
        PreviewImg->clear();
    else
        PreviewImg->setPixmap(QPixmap::fromImage(preview_).scaled(PreviewImg->size(), Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation));
    delay_ = Video::DelaySeconds(cbDelay->currentText());
}

// Puts the text in front of every caption, not just the selected one. Cancelling returns before
// the snapshot and so keeps the earlier Undo state. The grid is filled again because it holds
// copies of the captions.
void TFrmAnimation::AddPrefix() {
    QString text;
    if (!main_.askText(QStringLiteral("Insert prefix"), QStringLiteral("Prefix"), text)) return;
    snapshot();
    for (ThvVideoFrame& s : slides_) s.sCaption = text + s.sCaption;
    fillGrid();
    reselect(selected_);
}

void TFrmAnimation::AddSuffix() {
    QString text;
    if (!main_.askText(QStringLiteral("Insert suffix"), QStringLiteral("Suffix"), text)) return;
    snapshot();
    for (ThvVideoFrame& s : slides_) s.sCaption += text;
    fillGrid();
    reselect(selected_);
}

void TFrmAnimation::DeleteSlide() {
    if (selected_ < 0 || selected_ >= slides_.size()) return;
    snapshot();
    // The frame stays in the recording, so that Undo can bring the slide back.
    slides_.removeAt(selected_);
    // The later slides have moved up a row, so the grid is rebuilt before a row is chosen.
    // selected_ still holds the deleted row, which reselect resolves.
    fillGrid();
    reselect(selected_);
}

// Restores the state before the last edit. Clearing bModified_ makes this a single step without
// redo, and the refresh at the end of reselect disables the menu entry.
void TFrmAnimation::Undo() {
    if (!bModified_) return;
    slides_ = slOriginal_;
    bModified_ = false;
    fillGrid();
    reselect(selected_);
}

// Also runs when no preview is active, so it sets everything to the idle state without asking. The
// widgets enabled here must match those PreviewClick disables; the parent of cbDelay is the Video
// group box.
void TFrmAnimation::stopPreview() {
    PreviewTimer->stop();
    previewRunning_ = false;
    direction_ = 1;
    PreviewBtn->setText(QStringLiteral("Preview"));
    for (QWidget* w : {static_cast<QWidget*>(gbCaption), static_cast<QWidget*>(cbDelay->parentWidget()),
                       static_cast<QWidget*>(CloseBtn), static_cast<QWidget*>(SaveBtn)})
        w->setEnabled(true);
    grid1->setUpdatesEnabled(true);
}

// Starts the preview, or stops a running one. The interval is in whole milliseconds, so a delay of
// 0.1 s gives 100. It is set once per run, and the Video box is disabled meanwhile so that the
// delay cannot be changed there.
void TFrmAnimation::PreviewClick() {
    if (previewRunning_) {
        stopPreview();
        return;
    }
    if (slides_.isEmpty()) return;
    PreviewTimer->setInterval(int(std::lround(delay_ * 1000)));
    selectRow(0);
    previewRunning_ = true;
    direction_ = 1;
    PreviewBtn->setText(QStringLiteral("Stop"));
    for (QWidget* w : {static_cast<QWidget*>(gbCaption), static_cast<QWidget*>(cbDelay->parentWidget()),
                       static_cast<QWidget*>(CloseBtn), static_cast<QWidget*>(SaveBtn)})
        w->setEnabled(false);
    grid1->setUpdatesEnabled(false);
    PreviewTimer->start();
}

// Shows the next slide or ends the run. With 3 slides and no return the rows go 0, 1, 2 and the
// following tick stops, so the last slide keeps its full interval. With return they go 0, 1, 2, 1,
// 0 and the run ends as soon as row 0 is shown again.
void TFrmAnimation::PreviewTick() {
    if (!previewRunning_) return;
    const int last = int(slides_.size()) - 1;
    int next = selected_ + direction_;
    if (next > last) {
        // A single slide has nothing to go back to, so it ends the run even with return on.
        if (!bReturn_ || last == 0) {
            stopPreview();
            return;
        }
        direction_ = -1;
        next = last - 1;
    }
    if (next < 0) {
        stopPreview();
        return;
    }
    selectRow(next);
    if (direction_ < 0 && next == 0) stopPreview();
}

void TFrmAnimation::Save() {
    if (slides_.isEmpty()) return;
    std::pair<QString, int> chosen;
    if (chooseVideoFile) {
        chosen = chooseVideoFile();
    } else {
        const QStringList filters = {QStringLiteral("AVI (*.avi)"), QStringLiteral("Animated GIF (*.gif)"),
                                     QStringLiteral("PowerPoint Project (*.ppt)"),
                                     QStringLiteral("PowerPoint Show (*.pps)")};
        QString filter = filters[0];
        chosen.first =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save"), QString(), filters.join(QStringLiteral(";;")), &filter);
        // Entries are counted from 1 to match chooseVideoFile: the GIF filter, at index 1, gives
        // 2.
        chosen.second = int(filters.indexOf(filter)) + 1;
    }
    if (chosen.first.isEmpty()) return;
    const QString ext = chosen.second == 1   ? QStringLiteral(".avi")
                        : chosen.second == 3 ? QStringLiteral(".pptx")
                        : chosen.second == 4 ? QStringLiteral(".pps")
                                             : QStringLiteral(".gif");
    const QFileInfo info(chosen.first);
    // The extension follows the chosen file type, not the typed name: "map.avi" saved as GIF
    // becomes "map.gif" in the same folder.
    const QString file = QDir(info.path()).filePath(info.completeBaseName() + ext);
    // With captions shown, each slide's caption goes into its frame itself.
    if (gbCaption->isChecked())
        for (int r = 0; r < slides_.size(); ++r) frames_.replace(slides_[r].index, slideImage(r, true));
    Video::SaveRequest request;
    request.frameCount = int(slides_.size());
    // Maps slide k to its recorded frame, so the writers see a gapless sequence without the
    // deleted slides.
    request.frame = [this](int k) { return frames_.frame(slides_[k].index); };
    request.fileName = file;
    request.returnToStart = bReturn_;
    request.delayItem = cbDelay->currentText();
    request.fourCC = lwFourCCCode_;
    request.progress = [](const QString& title, double percent) { KMisc::SetGaugeDlg(title, percent, false); };
    QString error;
    bool ok = false;
    if (ext == QStringLiteral(".avi"))
        ok = Video::CreateAVI(request, error);
    else if (ext == QStringLiteral(".gif"))
        ok = Video::CreateAnimatedGIF(request, error);
    else
        ok = Video::CreatePowerPoint(request, ext == QStringLiteral(".pps"), error);
    // Done before the result is examined, so that success and failure both pass here.
    KMisc::SetGaugeDlg(QString(), 0, false);
    // lastSaved_ changes on success only; after a failure it still names the earlier file.
    if (ok)
        lastSaved_ = file;
    else
        KMisc::hvShowMessage(error);
    refreshSettings();
}

void TFrmAnimation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const int width = SaveBtn->fontMetrics().horizontalAdvance(SaveBtn->text());
    // The same as the larger of 75 and the text width plus 28: a 60-pixel text gives 88, while 47
    // pixels or less give 75.
    SaveBtn->setFixedWidth(width >= 47 ? width + 28 : 75);
}

// The base class calls reject for a visible dialog, so the recording may be cleared twice; the
// second time finds nothing left to drop.
void TFrmAnimation::closeEvent(QCloseEvent* event) {
    clearRecording();
    QDialog::closeEvent(event);
}

// The Close button and the Escape key both arrive here. The recording is dropped before the base
// class hides the dialog and lets exec in endVideo return.
void TFrmAnimation::reject() {
    clearRecording();
    QDialog::reject();
}
