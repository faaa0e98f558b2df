/*
 * Connects a rich text model and its view to the Qt widget system. Input events are first offered
 * to listeners through signals, some with a handled flag, and what nobody claims goes to the view,
 * which edits, selects and paints. The view's scroll offset and the vertical scroll bar mirror
 * each other, with syncing_ stopping the echo between them. The formatting dialogs start from the
 * view's current values and write back only after they are accepted.
 */
#include "forms/richtext/WPRichText.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QWheelEvent>

#include "forms/richtext/WPDialogs.h"

// The view is built on the model's pointer. Members are initialised in the order of their
// declaration, so model_ has to be declared before view_.
TWPRichText::TWPRichText(QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(std::make_unique<richtext::RichText>()),
      view_(std::make_unique<richtext::TextView>(model_.get())) {
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends no input method events, and composed text would not reach
    // inputMethodEvent.
    setAttribute(Qt::WA_InputMethodEnabled);
    // With tracking on, moves arrive even when no button is held, so MouseMoved is also emitted
    // while the pointer just hovers.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    connect(view_.get(), &richtext::TextView::SelectionChanged, this, &TWPRichText::SelectionChanged);
    connect(view_.get(), &richtext::TextView::LoadComplete, this, &TWPRichText::LoadComplete);
    // The scroll bar is brought up to date before the signal goes on, so listeners to Updated find
    // it matching the content.
    connect(view_.get(), &richtext::TextView::Updated, this, [this] {
        syncScrollBar();
        emit Updated();
    });
    connect(view_.get(), &richtext::TextView::RepaintRequested, viewport(), qOverload<>(&QWidget::update));
    // The dialogs are run through this replaceable function, so a caller can substitute its own
    // way of answering them. The default shows the dialog modally.
    ExecDialog = [](QDialog* d) { return d->exec(); };
    view_->SetClientSize(viewport()->size());
}

TWPRichText::~TWPRichText() {
    // The view watches the model's document, so it goes first.
    view_.reset();
}

// The view is refreshed even when loading fails, because it must follow whatever the model holds
// afterwards; only the return value tells the caller about the failure.
bool TWPRichText::LoadFromBytes(const QByteArray& bytes, richtext::LoadFormat format) {
    const bool ok = model_->LoadFromBytes(bytes, format);
    view_->AfterLoad();
    syncScrollBar();
    viewport()->update();
    return ok;
}

void TWPRichText::Clear() {
    model_->Clear();
    view_->AfterLoad();
    syncScrollBar();
    viewport()->update();
}

// Copies the view's height and offset to the scroll bar. Changing the range or value calls
// scrollContentsBy, and the flag keeps that from writing a half-updated bar value back to the
// view. Content of 1500 in a client height of 600 gives a range of 0 to 900; shorter content gives
// 0, which hides the bar.
void TWPRichText::syncScrollBar() {
    if (syncing_) return;
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, view_->ContentHeight() - view_->ClientHeight()));
    bar->setPageStep(std::max(1, view_->ClientHeight()));
    bar->setValue(view_->TopOffset());
    syncing_ = false;
}

// The deltas are not needed, since the bar's value is the absolute offset. Calls caused by
// syncScrollBar are dropped because the view already has that offset.
void TWPRichText::scrollContentsBy(int, int) {
    if (syncing_) return;
    view_->SetTopOffset(verticalScrollBar()->value());
    viewport()->update();
}

// --- Events -----------------------------------------------------------------------------------------

void TWPRichText::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    view_->Paint(&painter, event->rect());
}

void TWPRichText::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The view must know the new size first: the bar's range and page step are computed from its
    // client height.
    view_->SetClientSize(viewport()->size());
    syncScrollBar();
}

// A key passes up to three stations: KeyDown for every key, KeyPressed for printable text, then
// the view. A listener that sets the flag ends the path. The flag is a local variable read right
// after the emit, so listeners need a direct connection.
void TWPRichText::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    // Stored before KeyDown goes out, so it already belongs to this key while the listeners run.
    lastScanCode_ = event->nativeScanCode();
    emit KeyDown(event->key(), event->modifiers(), &handled);
    if (handled) {
        event->accept();
        return;
    }
    const QString text = event->text();
    // Enter, Tab and Backspace carry control characters, which are not printable, and Ctrl
    // combinations are commands. They skip KeyPressed and go straight to the view.
    const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (typing) {
        emit KeyPressed(text, &handled);
        if (handled) {
            event->accept();
            return;
        }
    }
    if (view_->KeyPress(event->key(), event->modifiers(), text))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void TWPRichText::keyReleaseEvent(QKeyEvent* event) {
    emit KeyUp(event->key(), event->modifiers());
    event->accept();
}

// Only committed text is used; text still being composed is not passed on. It takes the same path
// as typed characters from KeyPressed on, but without KeyDown, and reaches the view as key 0 with
// no modifiers.
void TWPRichText::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        bool handled = false;
        emit KeyPressed(event->commitString(), &handled);
        if (!handled) view_->KeyPress(0, Qt::NoModifier, event->commitString());
    }
    event->accept();
}

// Marks a drag that started from a selection in this class. Its presence alone makes answerDrag
// and dropEvent refuse the data, and its content is the selection's start position as decimal
// text.
QString TWPRichText::SelectionMimeType() { return QStringLiteral("application/x-korvadel-document-selection"); }

void TWPRichText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressInSelection_ = false;
    // Shift is left out so that a Shift click inside the selection still reaches the view at once,
    // with its modifier.
    if (selectionDrag_ && model_->SelLength() > 0 && !(event->modifiers() & Qt::ShiftModifier)) {
        const int at = view_->PositionAt(event->position());
        // The press may start a drag of the selection: the caret waits for the release.
        if (at >= model_->SelStart() && at < model_->SelStart() + model_->SelLength()) {
            pressInSelection_ = true;
            pressPos_ = event->position().toPoint();
            return;
        }
    }
    view_->MousePress(event->position(), event->modifiers(), 1);
}

// Qt reports the second press of a double click here instead of in mousePressEvent; the click
// count of 2 lets the view tell them apart.
void TWPRichText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    view_->MousePress(event->position(), event->modifiers(), 2);
}

// While a press inside the selection is pending, moves are kept from the view, so the selection
// stays as it is. The drag starts once the horizontal and vertical distances together reach the
// system's limit: with a limit of 10, moving 3 and 4 pixels is not enough.
void TWPRichText::mouseMoveEvent(QMouseEvent* event) {
    if (pressInSelection_) {
        if ((event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before exec, which runs its own event loop until the drop; otherwise a later
            // move or release would still find the press pending.
            pressInSelection_ = false;
            std::unique_ptr<QMimeData> data = view_->SelectionMimeData();
            data->setData(SelectionMimeType(), QByteArray::number(model_->SelStart()));
            auto* drag = new QDrag(this);
            // The drag object takes ownership of the data, hence the release. Only copying is
            // offered, so a target cannot ask for the text to be moved out of the document.
            drag->setMimeData(data.release());
            drag->exec(Qt::CopyAction);
        }
        emit MouseMoved(event->position().toPoint());
        return;
    }
    view_->MouseMove(event->position(), event->buttons());
    emit MouseMoved(event->position().toPoint());
}

void TWPRichText::mouseReleaseEvent(QMouseEvent* event) {
    if (pressInSelection_) {
        // No drag after all: the press places the caret, as any click.
        pressInSelection_ = false;
        view_->MousePress(event->position(), event->modifiers(), 1);
    }
    view_->MouseRelease(event->position());
}

void TWPRichText::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Each wheel event with Ctrl changes the zoom by one step of 10, however far the wheel
        // turned.
        view_->SetZoom(view_->Zoom() + (event->angleDelta().y() > 0 ? 10 : -10));
    } else {
        // Half the wheel's angle with the sign reversed: a usual notch of 120 scrolls by -60.
        view_->ScrollBy(-event->angleDelta().y() / 2);
    }
    event->accept();
}

void TWPRichText::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    emit MouseEntered();
}

void TWPRichText::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    emit MouseLeft();
}

void TWPRichText::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    view_->SetFocused(true);
}

void TWPRichText::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    view_->SetFocused(false);
}

// When this returns false, Qt delivers Tab and Shift+Tab to keyPressEvent instead of moving the
// focus.
bool TWPRichText::focusNextPrevChild(bool) {
    // Tab is text here.
    return false;
}

void TWPRichText::dragEnterEvent(QDragEnterEvent* event) {
    answerDrag(event);
}

void TWPRichText::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event);
}

// Serves both enter and move events, as QDragEnterEvent derives from QDragMoveEvent. A listener to
// DragOver can accept any data, even for a read-only document; without one, only text over a
// writable document is accepted.
void TWPRichText::answerDrag(QDragMoveEvent* event) {
    // Its own selection dragged out is not dropped back in: the copy would carry codings twice.
    if (event->mimeData()->hasFormat(SelectionMimeType())) {
        event->ignore();
        return;
    }
    bool accept = false;
    emit DragOver(event->position().toPoint(), event->mimeData(), &accept);
    if (accept || (!model_->ReadOnly() && event->mimeData()->hasText()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TWPRichText::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasFormat(SelectionMimeType())) {
        event->ignore();
        return;
    }
    bool handled = false;
    emit Dropped(event->position().toPoint(), event->mimeData(), &handled);
    if (!handled) {
        // A press and release at the drop point act as an ordinary click before the content is
        // inserted. When a listener has handled the drop, the view is not touched.
        view_->MousePress(event->position(), Qt::NoModifier, 1);
        view_->MouseRelease(event->position());
        view_->InsertMimeData(event->mimeData());
    }
    event->acceptProposedAction();
}

void TWPRichText::SetSilentMode(bool value) {
    // This check protects the stored tool bar: a second call with true would overwrite it with the
    // null pointer already in toolBar_, and leaving silent mode could not bring it back.
    if (value == silent_) return;
    silent_ = value;
    if (value) {
        storedToolBar_ = toolBar_;
        toolBar_ = nullptr;
    } else {
        toolBar_ = storedToolBar_;
        storedToolBar_ = nullptr;
    }
}

// --- Dialogs and printing -----------------------------------------------------------------------------

int TWPRichText::runDialog(QDialog* dialog) {
    // An empty ExecDialog falls back to running the dialog directly.
    return ExecDialog ? ExecDialog(dialog) : dialog->exec();
}

bool TWPRichText::FontDialog() {
    if (model_->SelLength() == 0) return false;
    const QTextCharFormat current = view_->SelectionFont();
    QFontDialog dialog(current.font(), this);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (runDialog(&dialog) != QDialog::Accepted) return false;
    // The new format holds font properties only, so it names no colour or other character
    // attribute for the selection.
    QTextCharFormat f;
    f.setFont(dialog.currentFont());
    return view_->SetSelectionFont(f);
}

// False means either that the user cancelled or that the view reported no success; the border, tab
// and bullet dialogs answer in the same way.
bool TWPRichText::ParagraphDialog() {
    TParagraphDlg dialog(view_->CurrentParagraphFormat(), this);
    if (runDialog(&dialog) != QDialog::Accepted) return false;
    return view_->SetParagraphFormat(dialog.Format());
}

bool TWPRichText::BorderDialog() {
    TBorderDlg dialog(view_->CurrentBorder(), this);
    if (runDialog(&dialog) != QDialog::Accepted) return false;
    return view_->SetBorder(dialog.Border());
}

bool TWPRichText::TabsDialog() {
    TTabsDlg dialog(view_->CurrentTabs(), this);
    if (runDialog(&dialog) != QDialog::Accepted) return false;
    return view_->SetTabs(dialog.Tabs());
}

bool TWPRichText::BulletsDialog() {
    TBulletsDlg dialog(view_->CurrentBullets(), this);
    if (runDialog(&dialog) != QDialog::Accepted) return false;
    return view_->SetBullets(dialog.Style());
}

bool TWPRichText::PageDialog() {
    TPageDlg dialog(view_->Page(), this);
    if (runDialog(&dialog) != QDialog::Accepted) return false;
    view_->SetPage(dialog.Page());
    // Nothing is taken from SetPage as a result, so here true means only that the user confirmed.
    return true;
}

int TWPRichText::Print(QPrinter* printer) {
    return view_->Print(printer);
}

bool TWPRichText::PrintToPdf(const QString& fileName) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    // Success is judged by Print's return value: zero or less counts as failure.
    return Print(&printer) > 0;
}
