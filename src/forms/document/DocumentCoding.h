#pragma once

// The main window's coding: the code tree of the codes pane and the code selector of the coding
// bar over the project's codebook, the coding margin beside the document view, and the commands
// that code the selection (apply button, double click, drag and drop, code shortcuts), remove,
// recode and consolidate codings and edit their memos. The work itself is done by the document
// and codebook libraries; this class wires it to the widgets.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QStringList>

#include <functional>
#include <memory>

#include "document/CodeHighlight.h"
#include "document/CodingCommands.h"
#include "document/CodingMargin.h"

class QComboBox;
class QDialog;
class QMenu;
class QMimeData;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMain;
class TWPRichText;

namespace codebook {
class Codebook;
class CodeTreeModel;
}

// The coding margin's picture.
class TMarginImage : public QWidget {
    Q_OBJECT
public:
    explicit TMarginImage(QWidget* parent = nullptr);
    QImage& picture() { return picture_; }
    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void(QMouseEvent*)> onMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage picture_;
};

class TDocumentLinks;
class QLineEdit;

// The main window's widgets the coding and the codebook commands work in, made by the main window
// and handed over when the coding is made. Any may be null where a shell leaves it out, and each
// becomes null when the main window destroys it, which it may do before the coding goes.
struct TCodingWidgets {
    QPointer<QTreeWidget> codeList;       // the codes pane's tree
    QPointer<TMarginImage> margin;        // the coding margin's picture
    QPointer<QToolBar> codingBar;         // the coding bar over the document
    QPointer<QWidget> searchPanel;        // the code search row over the tree
    QPointer<QLineEdit> searchCode;       // its text
    QPointer<QToolButton> searchBtn;      // its search/filter button
    QPointer<QToolButton> codeColorBtn;   // "Codes in their colours" on the codes caption
};

class TDocumentCoding : public QObject {
    Q_OBJECT
public:
    // Builds the margin into the main window's code panel and the coding bar's controls, and
    // connects the code tree, the document view and the Codes menu.
    TDocumentCoding(TMain& main, const TCodingWidgets& widgets);
    ~TDocumentCoding() override;

    codebook::Codebook& codebook() { return *codebook_; }
    const TCodingWidgets& widgets() const { return widgets_; }
    MainUnit::CodingMargin& margin() { return margin_; }
    TMarginImage* image() const { return image_; }
    QTreeWidget* codeList() const { return codeList_; }
    QComboBox* codeList2() const { return codeList2_; }
    QToolButton* codeBtn() const { return codeBtn_; }
    QToolButton* removeCodeBtn() const { return removeCodeBtn_; }
    // "Append selected text as a quote to the Pagehold".
    QToolButton* quoteBtn() const { return quoteBtn_; }
    QMenu* popupCoding() const { return popupCoding_; }
    // The link commands of the document view and of the coding popup.
    TDocumentLinks& links() { return *links_; }

    // Runs a dialog modally; tests replace it to fill the dialog in and close it.
    std::function<int(QDialog*)> execDialog;
    // Shows the coding popup menu at a screen point; tests replace it to pick an item.
    std::function<void(QMenu*, const QPoint&)> popupMenu;
    // Set by the project machinery: deletes the link row of a coding's key, and gives the
    // current case's links ("key<TAB>context").
    std::function<void(const QString& key)> removeLink;
    std::function<QStringList()> retrieveCaseLinks;

    // A project was opened (its codebook and memo labels are read) or closed.
    void ProjectOpened();
    void ProjectClosed();
    // Fills the code tree and the code selector from the codebook.
    void FillCodeTrees();
    // Fills a tree view with the codebook's items, expanded; each item's data is its state.
    // codeColors: normal and grouped codes drawn in their own colours.
    static void FillCodeTree(QTreeWidget* tree, const codebook::CodeTreeModel& model, bool codeColors = true);
    // The colour button on the codes caption is down.
    bool CodeColorsOn() const;

    // --- Margin (the redraw driver and the redraw) -----------------------------------------
    void RefreshMarks(bool refresh);
    // Told after every redraw of the margin (the document portrait follows it).
    std::function<void()> marksDrawn;
    void ForceBookmarkRefresh();
    void ClearCurrentCode();
    void AfterLoad();
    void SetCodingButtons();

    // --- Applying codes ----------------------------------------------------------------------
    void CodeBtnClick();
    void CodeListDblClick(QTreeWidgetItem* item);
    void AddCodeInmemo(const QString& code, bool selectAfter);
    // Drag and drop of a code from the code tree onto the text.
    void CodeListStartDrag(QTreeWidgetItem* item);
    bool TheMemoDragOver(const QMimeData* data);
    void TheMemoDragDrop(const QPoint& pos, bool alt);
    // Ctrl+Shift with a digit or letter in the document view; scanCode is the keyboard's code
    // of the key (0 when unknown), which tells a digit key whose shifted symbol arrives.
    bool ShortcutKey(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode = 0);

    // --- The current coding's commands --------------------------------------------------------
    void Image1MouseDown(const QPoint& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The pointer over the margin: cursor and hint of the coding under it.
    void Image1MouseMove(const QPoint& pos);
    // The hint of a margin entry, as the margin shows it.
    QString CodingHint(int index) const;
    // "Resize...": moves the edges of the current coding with the resize tool and puts the
    // coding back over the new extent.
    void Resize1Click();
    // The code tree's hint: shown on the third tick of CodeHintTimer (200 ms) after the pointer
    // came to rest on an item; DisableCodeHint stops and hides it.
    void CodeHintTimerTimer();
    void DisableCodeHint();
    QTimer* codeHintTimer() const { return codeHintTimer_; }
    // Runs the resize tool; tests replace it to press its buttons.
    std::function<int(QDialog*)> execResizeDialog;
    void Deletebookmark1Click();
    // Removes a coding of the shown document by name, whether the margin shows it or not (a hit
    // list names codings anywhere in the document); false when there is none.
    bool RemoveCodingNamed(const QString& name);
    void RemoveCodeBtnClick();
    void Recodeto1Click();
    // The memo dialog on the current coding, opened on the coding's own memo type, or on
    // memoType (0 to 5) as the memo list asks for its row's type.
    void EdMemoClick() { EdMemoOfType(-1); }
    void EdMemoOfType(int memoType);
    void Consolidate1Click();
    // Consolidation again with the choices of a logged run (the log entry's option lines).
    void ConsolidateAgain(const QStringList& loggedLines);
    void Automatically1Click();

    // The mime type of a code dragged from the code tree.
    static QString CodeMimeType();

    // --- Coded text in the text itself ----------------------------------------------------------
    // The view mode of the "Coded text" menu (0 to 5), stored with the project's options.
    void SetCodeViewMode(int mode);
    int CodeViewMode() const { return codeViewMode_; }
    // "Settings...": the highlight settings dialog.
    void Settings2Click();
    MainUnit::HighlightSettings highlightSettings;
    // ";" code ";" ... while a document is printed with redaction; empty otherwise.
    QString redactCodes;
    // Coding name -> note number while documents are printed with their memos; empty otherwise.
    QHash<QString, int> printNoteNumbers;
    // The colours of a bookmarked run at a position of the shown document.
    MainUnit::CharColors ColorsAt(int position) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList consolidateLog_;  // the choices the next consolidation dialog opens with
    MainUnit::CodingTarget target();
    MainUnit::MarginLists lists(bool withLinks) const;
    bool autoConsolidateOn() const;
    int runDialog(QDialog* dialog);
    QString selectorCode() const;
    bool draggedIsCode() const;
    void buildCodingBar(QToolBar* bar);
    void buildPopup();
    void connectMenus();
    void connectMemo();
    void connectCasesPane();

    TMain& main_;
    const TCodingWidgets widgets_;
    // The document view belongs to the cases pane, which the main window may destroy first.
    QPointer<TWPRichText> memo_;
    std::unique_ptr<codebook::Codebook> codebook_;
    MainUnit::CodingMargin margin_;
    TMarginImage* image_ = nullptr;
    QTreeWidget* codeList_ = nullptr;
    // Kept from when the filter was installed: while the window is torn down the viewport still
    // sends events after the tree around it has stopped being a scroll area.
    QWidget* codeViewport_ = nullptr;
    QComboBox* codeList2_ = nullptr;
    QToolButton* codeBtn_ = nullptr;
    QToolButton* removeCodeBtn_ = nullptr;
    QToolButton* quoteBtn_ = nullptr;
    QMenu* popupCoding_ = nullptr;
    bool dragging_ = false;
    QString draggedCode_;
    int draggedState_ = -1;
    QPoint pressPos_;
    bool inRedraw_ = false;
    int codeViewMode_ = 0;
    QTimer* codeHintTimer_ = nullptr;
    int codeHintTicks_ = 0;
    QTreeWidgetItem* hoveredItem_ = nullptr;
    bool codeHintShown_ = false;
    QSet<QString> visibleNames_;
    TDocumentLinks* links_ = nullptr;
};
