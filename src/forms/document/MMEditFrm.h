#pragma once

// The image viewer: the current case's picture when the document selector shows an image
// variable, zoomed and scrollable, with a selection rectangle drawn by the mouse, the area
// codings as brackets in a right and a bottom margin, and the coding bar and popup that add,
// remove, recode and annotate area codings. The work is done by the document library
// (ImageStore, ImageCoding, ImageViewer); this class wires it to the widgets.

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

#include "document/ImageCoding.h"
#include "document/ImageViewer.h"
#include "forms/document/DocumentLinks.h"

class QAction;
class QComboBox;
class QDialog;
class TGrHighLight;
class QLabel;
class QMenu;
class QMimeData;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TMain;

// A picture drawn over its whole rectangle, passing the mouse on.
class TImageSurface : public QWidget {
    Q_OBJECT
public:
    explicit TImageSurface(QWidget* parent = nullptr);
    QImage& picture() { return picture_; }
    std::function<void(QMouseEvent*)> onPress, onMove, onRelease;
    // Whether a drag may drop here, and the drop.
    std::function<bool(const QMimeData*, const QPoint&)> canDrop;
    std::function<void(const QMimeData*, const QPoint&)> onDrop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage picture_;
};

class TMMEditDlg : public QWidget {
    Q_OBJECT
public:
    explicit TMMEditDlg(TMain& main, QWidget* parent = nullptr);

    // Shows the current case's image of the shown variable. clearInfo also forgets the areas of
    // a case without image.
    void LoadMMFile(bool clearInfo);
    // The selector shows this variable now (empty: no image variable is shown).
    void setVariable(const QString& variable) { variable_ = variable; }
    QString variable() const { return variable_; }

    // Zoom.
    void SetZoom();
    void ZoomInClick();
    void ZoomOutClick();
    void FitImageClick();
    void setZoomPercent(int zoom);
    int zoomPercent() const { return zoom_; }

    // The selection in picture pixels, as the mouse or a margin click left it.
    MMEdit::AreaRect selection() const { return {x1_, y1_, x2_, y2_}; }
    void setSelection(const MMEdit::AreaRect& r);
    void DrawFrame();
    void RefreshButtons();
    void RefreshGMarks();

    // Coding commands.
    void CodeBtnClick();
    void AddCodeImage(const QString& code);
    void CodePlusBtnClick();
    void Deletebookmark1Click();
    void RemoveCodeBtnClick();
    void Recodeto1Click();
    // The memo dialog on the current coding, opened on the coding's own memo type, or on
    // memoType (0 to 5) as the memo list asks for its row's type.
    void EdMemoClick() { EdMemoOfType(-1); }
    void EdMemoOfType(int memoType);
    // Dragging a code of the code tree onto the picture: accepted for a code (not a category)
    // over the selection, borders included; the drop codes the selection.
    bool ThePictureDragOver(const QMimeData* data, const QPoint& point) const;
    void ThePictureDragDrop(const QMimeData* data, const QPoint& point);
    // Selecting codings.
    void SelectRegion(int index);
    void GBookmarkSelect(const QString& name);
    // Selects the first area coding whose name holds "%" + key (the end of a followed link),
    // making it the current coding; false when none does.
    bool SelectAreaByKey(const QString& key);
    // Turning the picture.
    void RotateLeft();
    void RotateRight();
    void Rotate180();
    // Replacing the picture.
    void LoadButtonClick();
    // A picture file dropped on the viewer replaces the shown one (asking first when there is one).
    void ReplacePicture(const QString& file);
    void PasteBtnClick();
    // Colouring by code or by coder.
    void Bycode3Click();
    void Bycoder2Click();
    // Fills the code list from the codebook.
    void FillCodeList();

    // Highlighting of the coded areas: the "Show coded areas" button and its settings.
    void ShowAreasClick();
    void ShowAreasOptionsClick();
    TGrHighLight& grHighLight();
    QToolButton* ShowAreas() const { return showAreas_; }
    // Resizing the picture ("Resize Image" after a question) and reshaping the current coding's
    // area with the nudge dialog.
    void BtnResizeClick();
    void ResizeImage();
    void Resize1Click();
    // Links of area codings (coding popup).
    void PopupCodingPopup();
    void CreateLinkClick();
    void EditLinkClick();
    void RemoveLinkClick();
    void Setasdestination1Click();
    void FollowLinkClick();
    // Quotes to the report pages, the picture to a file, the printer or the clipboard.
    void SaveQuoteClick();
    void QuoteBtnClick();
    void KeepImageClick();
    void SaveImageClick();
    void PrintImageClick();
    void Copyasbitmap1Click();
    void Copyselectedarea1Click();
    QToolButton* QuoteBtn() const { return quoteBtn_; }
    QMenu* PopupMenu2() const { return popupMenu2_; }
    // The picture as shown (highlighting and selection frame included).
    const QImage& shownPicture() const;

    // Widgets and state the tests read.
    TImageSurface* ThePicture() const { return picture_; }
    TImageSurface* MarginR() const { return marginR_; }
    TImageSurface* MarginB() const { return marginB_; }
    QScrollArea* ImagePanel() const { return panel_; }
    QComboBox* CodeList3() const { return codeList3_; }
    QToolButton* CodeBtn() const { return codeBtn_; }
    QToolButton* RemoveCodeBtn() const { return removeCodeBtn_; }
    QToolButton* CodePlusBtn() const { return codePlusBtn_; }
    QMenu* PopupCoding() const { return popupCoding_; }
    QLabel* statusPanel(int i) const { return status_[i]; }
    const QVector<MMEditFrm::MMLocationSet>& locationList() const { return list_; }
    const QImage& imageBuffer() const { return buffer_; }
    // The area text of the shown image as last read.
    const QStringList& areaLines() const { return lines_; }

    // Runs a dialog modally; tests replace it to fill the dialog in and close it.
    std::function<int(QDialog*)> execDialog;
    // Shows the coding popup at a screen point; tests replace it to pick an item.
    std::function<void(QMenu*, const QPoint&)> popupMenu;
    // The open-picture dialog; tests give the file.
    std::function<QString()> choosePictureFile;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MMEditFrm::AreaTarget target() const;
    QString reference() const;
    MainUnit::MarginLists lists() const;
    int runDialog(QDialog* dialog);
    void pictureDown(QMouseEvent* e);
    void pictureMove(QMouseEvent* e);
    void pictureUp(QMouseEvent* e);
    // The selection's corner follows the pointer; released ends the drag.
    void dragSelection(QMouseEvent* e, bool released);
    void marginDown(bool right, QMouseEvent* e);
    void marginMove(bool right, QMouseEvent* e);
    void transform(MMEditFrm::AreaAdjust mode);
    void storeReference(const QString& newReference);
    void updateStatus();
    void clearPicture();
    QString currentLink() const;
    void afterLinkChange(int keepCurrent);
    QPoint toPicture(const QPoint& p) const;

    TMain& main_;
    QString variable_;
    QScrollArea* panel_ = nullptr;
    TImageSurface* picture_ = nullptr;
    TImageSurface* marginR_ = nullptr;
    TImageSurface* marginB_ = nullptr;
    QComboBox* codeList3_ = nullptr;
    QToolButton* codeBtn_ = nullptr;
    QToolButton* removeCodeBtn_ = nullptr;
    QToolButton* codePlusBtn_ = nullptr;
    QToolButton* fitImage_ = nullptr;
    QMenu* popupCoding_ = nullptr;
    QMenu* popupMenu2_ = nullptr;
    QMenu* linkMenu_ = nullptr;
    // The menu items whose state follows the selection, the clipboard and the colour choice.
    TCodingLinkItems linkItems_;
    QAction* byCodeItem_ = nullptr;
    QAction* byCoderItem_ = nullptr;
    QAction* copyArea_ = nullptr;
    QAction* paste_ = nullptr;
    QToolButton* copyChart_ = nullptr;
    QToolButton* showAreas_ = nullptr;
    QToolButton* quoteBtn_ = nullptr;
    TGrHighLight* grHighLight_ = nullptr;
    QImage highlighted_;  // the picture with its highlighting, recalculated when marked
    bool highlightDirty_ = true;
    QLabel* status_[2] = {nullptr, nullptr};

    QImage buffer_;  // the clean decoded picture
    int kind_ = 0;
    int quality_ = 90;
    int zoom_ = 100;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    bool dragging_ = false;
    bool inRedraw_ = false;
    bool byCoder_ = false;
    int lastClicked_ = -1;
    QStringList lines_;
    QVector<MMEditFrm::MMLocationSet> list_;

private:
    // The steps of building the window, in the order they run.
    void buildToolBar(QVBoxLayout* outer);
    void buildPicture(QVBoxLayout* outer);
    void buildCodingBar(QVBoxLayout* outer);
    void buildMenus();
};
