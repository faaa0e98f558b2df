#pragma once

// The rich-text editor window every text of the program is shown and edited in: the document
// view, the notepad, the report window and the memo editors. The window owns a document model
// and forwards its events to the headless view logic, which does the work.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

#include "platform/richtext/RichText.h"
#include "platform/richtext/TextView.h"

class QDialog;
class QMimeData;
class QPrinter;

class TWPRichText : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TWPRichText(QWidget* parent = nullptr);
    ~TWPRichText() override;

    richtext::RichText& Memo() { return *model_; }
    const richtext::RichText& Memo() const { return *model_; }
    richtext::TextView& View() { return *view_; }
    const richtext::TextView& View() const { return *view_; }

    // Replaces the content and reports the completed load.
    bool LoadFromBytes(const QByteArray& bytes, richtext::LoadFormat format = richtext::LoadFormat::Auto);
    void Clear();

    bool ReadOnly() const { return model_->ReadOnly(); }
    void SetReadOnly(bool value) { model_->SetReadOnly(value); }
    void BeginUpdate() { view_->BeginUpdate(); }
    void EndUpdate() { view_->EndUpdate(); }
    int TopOffset() const { return view_->TopOffset(); }
    void SetTopOffset(int offset) { view_->SetTopOffset(offset); }
    void ScrollBy(int dy) { view_->ScrollBy(dy); }
    void ScrollToPosition(int pos) { view_->ScrollToPosition(pos); }
    int ClientHeight() const { return view_->ClientHeight(); }
    int Zoom() const { return view_->Zoom(); }
    void SetZoom(int percent) { view_->SetZoom(percent); }

    // The formatting toolbar that follows this editor. Silent mode detaches it while bulk passes
    // load document after document, and attaches it again afterwards.
    void SetToolBar(QWidget* toolBar) { toolBar_ = toolBar; }
    QWidget* ToolBar() const { return toolBar_; }
    bool SilentMode() const { return silent_; }
    void SetSilentMode(bool value);

    // The formatting dialogs; each returns true when the user confirmed and the change was made.
    bool FontDialog();
    bool ParagraphDialog();
    bool BorderDialog();
    bool TabsDialog();
    bool BulletsDialog();
    bool PageDialog();
    // Runs a dialog modally; tests replace it to fill the dialog in and confirm it.
    std::function<int(QDialog*)> ExecDialog;

    // Whether a press inside the selection followed by a move drags the selection out (to be
    // dropped on another control, such as the code tree). Off unless a window asks for it.
    void SetSelectionDrag(bool on) { selectionDrag_ = on; }
    // The format that marks a drag of this kind of editor's selection.
    static QString SelectionMimeType();

    // Prints on a set-up printer (or PDF); returns the number of pages.
    int Print(QPrinter* printer);
    bool PrintToPdf(const QString& fileName);
    QImage RenderToImage() const { return view_->RenderToImage(); }
    // The keyboard's code of the key being pressed (0 where the platform gives none), for
    // receivers of KeyDown that need the key itself rather than what it types.
    quint32 LastScanCode() const { return lastScanCode_; }

signals:
    void SelectionChanged();
    // Relaid out or scrolled.
    void Updated();
    void LoadComplete();
    // Before the key is used; a receiver that sets handled swallows it.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers, bool* handled);
    // A typed character, before it reaches the document.
    void KeyPressed(const QString& text, bool* handled);
    // After the key's effect.
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);
    void MouseMoved(QPoint pos);
    void MouseEntered();
    void MouseLeft();
    void DragOver(QPoint pos, const QMimeData* data, bool* accept);
    void Dropped(QPoint pos, const QMimeData* data, bool* handled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Accepts a drag the view or a listener (DragOver) takes, and never the view's own selection.
    void answerDrag(QDragMoveEvent* event);
    void syncScrollBar();
    int runDialog(QDialog* dialog);

    std::unique_ptr<richtext::RichText> model_;
    quint32 lastScanCode_ = 0;
    std::unique_ptr<richtext::TextView> view_;
    bool syncing_ = false;
    bool silent_ = false;
    QWidget* toolBar_ = nullptr;
    QWidget* storedToolBar_ = nullptr;
    bool selectionDrag_ = false;
    bool pressInSelection_ = false;
    QPoint pressPos_;
};
