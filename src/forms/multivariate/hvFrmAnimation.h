#pragma once

// The "Edit Video" dialog: the frames a rotating 3D map recorded, one slide each, to caption,
// prune and preview, then save as an AVI video, an animated GIF or a presentation. A map window
// starts a recording with beginVideo, adds a frame at every animation tick and ends with
// endVideo, which shows this dialog modally on what was collected.

#include <QDialog>
#include <QFont>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "multivariate/video/VideoFrames.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;
class TMain;

// One slide: its caption, the frame it shows and its place when it was made.
struct ThvVideoFrame {
    QString sCaption;
    bool bDeleted = false;
    int index = 0;  // the frame's number in the recording (0-based)
};

class TFrmAnimation : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAnimation(TMain& main, QWidget* parent = nullptr);
    ~TFrmAnimation() override;

    // The recording protocol of the map windows.
    void beginVideo();
    // False, keeping nothing, for a missing picture or when the recording is full.
    bool addFrame(const QImage& frame, const QString& caption = {});
    // Shows the slides and the dialog modally; returns an empty file name.
    QString endVideo();

    int frameCount() const { return frames_.count(); }
    const QStringList& captions() const { return slCaptions_; }
    // The slides in grid order (tests).
    const QVector<ThvVideoFrame>& slides() const { return slides_; }
    int selectedRow() const { return selected_; }
    void selectRow(int row);
    // The preview picture of the selected slide, caption drawn when it is shown.
    QImage previewImage() const { return preview_; }
    // The compressor code the settings give (0 for "None").
    std::uint32_t fourCC() const { return lwFourCCCode_; }

    // Menu and button commands.
    void AddPrefix();
    void AddSuffix();
    void DeleteSlide();
    void Undo();
    void PreviewClick();
    void Save();
    bool previewRunning() const { return previewRunning_; }
    // One step of the running preview.
    void PreviewTick();

    // Tests answer the save dialog: the chosen name and filter entry (1 AVI, 2 GIF, 3 PowerPoint,
    // 4 PowerPoint show); an empty name on Cancel.
    std::function<std::pair<QString, int>()> chooseVideoFile;
    // The file the last save wrote (tests and the journey).
    QString lastSaved() const { return lastSaved_; }

    QTableWidget* grid1 = nullptr;
    QComboBox* cbDelay = nullptr;
    QCheckBox* cbReturn = nullptr;
    QComboBox* cbCompression = nullptr;
    QGroupBox* gbCaption = nullptr;  // "Show caption"
    QComboBox* cbPosition = nullptr;
    QLabel* pFont = nullptr;
    QPushButton* FontBtn = nullptr;
    QCheckBox* cbBackground = nullptr;
    QLabel* ColorLabel = nullptr;
    QPushButton* colorSelBackground = nullptr;
    QPushButton* PreviewBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QLabel* PreviewImg = nullptr;
    QMenu* GridMenu = nullptr;
    QAction* UndoItem = nullptr;
    QTimer* PreviewTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildControls();
    void connectSignals();
    void refreshSettings();
    void fillGrid();
    void snapshot();
    void reselect(int previous);
    void stopPreview();
    void clearRecording();
    Video::CaptionStyle captionStyle() const;
    QImage slideImage(int row, bool withCaption) const;

    TMain& main_;
    Video::TFrameStore frames_;
    QStringList slCaptions_;
    QVector<ThvVideoFrame> slides_;
    QVector<ThvVideoFrame> slOriginal_;
    bool bModified_ = false;
    bool bReturn_ = false;
    std::uint32_t lwFourCCCode_ = 0;
    std::vector<std::pair<QString, std::uint32_t>> slCodec_;
    double delay_ = 0.1;
    int selected_ = -1;
    int direction_ = 1;
    bool previewRunning_ = false;
    bool filling_ = false;
    QFont captionFont_;
    QColor background_ = Qt::white;
    QImage preview_;
    QString lastSaved_;
};
