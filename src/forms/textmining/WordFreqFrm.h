#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QMenu;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QToolButton;
class QStackedWidget;
class TMain;
class TTagOptionsDlg;
class TWordCloudView;

// "Word frequency analysis": the word and phrase clouds and tables of the last word-frequency
// run (WordFreqFrm::WordFreqList), with the commands to drop words, make them stop words, search
// for them, and copy, save, print or report the clouds and tables.
class TWordFreqDlg : public QDialog {
    Q_OBJECT
public:
    explicit TWordFreqDlg(TMain& main);
    ~TWordFreqDlg() override;

    TMain& main() { return main_; }

    // Fills the window from WordFreqList and shows it modally (or brings it to the front when it
    // is already shown).
    void WordFreqListToWordCloud();

    // Runs the window modally; tests replace it to work the window and close it.
    std::function<int(QDialog*)> execDialog;
    // Opens a pop-up menu at a point and returns the chosen item; tests answer it.
    std::function<QAction*(QMenu*, QPoint)> popupMenu;
    // The file a cloud picture is saved to; empty on Cancel. Tests answer it.
    std::function<QString()> askPictureFile;
    // Prints a picture on one page; unset, the print dialog runs.
    std::function<void(const QImage&)> printPicture;
    // Runs the Tag Cloud Options dialog on the visible cloud; tests work it.
    std::function<void(TTagOptionsDlg&)> runTagOptions;
    // Runs the stop-word editor; true on OK. Unset, the editor's own Execute runs.
    std::function<bool()> editStopWords;

    // Commands.
    void isWordsClick();
    void isPhrasesClick();
    // Drops the selected words (tag 1: they also become stop words).
    void DropWords(int tag);
    void RemoveWordsClick();
    void EditStopListClick();
    void Retrieve(int unit);
    void AddToFilterGridClick();
    void EditWordCloudClick();
    void PaletteBtnClick();
    void CopyAsBitmap();
    void CopyAsMetafile();
    void AppendCloudToReport();
    void SaveCloudClick();
    void PrintCloudClick();
    void SaveTableClick();
    void PrintTableClick();
    void AppendTableClick();
    void CopyTable(bool whole);
    void WaitForPhrasesTimer();
    void RefreshButtons();
    // A press on a cloud word (or on no word).
    void CloudClickWord(TWordCloudView* view, Qt::MouseButton button, QPoint at, const QString& word);

    // The cloud shown on the cloud page.
    TWordCloudView* visibleCloud() const;
    QString lastClickedWord() const { return lastClickedWord_; }
    QString designedPhrasesCaption() const { return phrasesCaption_; }
    bool cloudOutdated() const { return cloudOutdated_; }
    bool wordsChanged() const { return wordsChanged_; }

    QTabWidget* Pages;
    QToolButton* isVertical;
    QToolButton* SearchBtn;
    QToolButton* ExcludeBtn;
    QToolButton* ToStopWordsBtn;
    QRadioButton* isWords;
    QRadioButton* isPhrases;
    QToolButton* PaletteBtn;
    QToolButton* SpeedButton1;
    QToolButton* CopyChart;
    QToolButton* AppendChart2;
    QToolButton* SaveChart;
    QToolButton* Printbtn;
    QStackedWidget* Clouds;
    TWordCloudView* WCloud;
    TWordCloudView* PCloud;
    QTableWidget* WGrid;
    QToolButton* SearchGBtn;
    QToolButton* RemoveWords;
    QToolButton* ElGraphicButton5;
    QToolButton* ToStopWordsBtn2;
    QTableWidget* PGrid;
    QToolButton* SearchPhraseBtn;
    QToolButton* RemovePhraseBtn;
    QToolButton* ElGraphicButton22;
    QToolButton* AddPhraseToStopBtn;
    QMenu* WordPopup;
    QAction* AddToFilterGrid;
    QAction* CopyItem;
    QMenu* PhrasePopup;
    QMenu* CopyMenu;
    QTimer* ResizeTimer;
    QTimer* PhraseTimer;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    QToolButton* toolButton(QWidget* parent, const QString& name, const QString& hint, const QString& text);
    QAction* runMenu(QMenu* menu, QPoint at);
    void layOut(TWordCloudView* view);
    void pageChanged(int page);
    void resizeTick();
    QStringList selectedTexts(QTableWidget* grid) const;
    void deleteRowsWith(QTableWidget* grid, const QString& text);
    void deleteSelectedRows(QTableWidget* grid);
    QImage visibleCloudImage() const;
    QTableWidget* currentGrid() const;

    TMain& main_;
    bool wordsChanged_ = false;
    bool cloudOutdated_ = false;
    QString lastClickedWord_;
    QString popupWord_;
    QString phrasesCaption_;

private:
    // The steps of building the window, in the order they run.
    void buildCloudPage();
    void buildTablePages();
    void buildMenus();
    void connectSignals();
};

namespace WordFreqFrm {
// The program's one word frequency window, made by the main window.
extern QPointer<TWordFreqDlg> WordFreqDlg;

// Shows WordFreqList in the window.
void WordFreqListToWordCloud();
// The runs: one text; document variables over the cases (names separated by ";" or line
// breaks); a text column (and an optional second column) of a result grid. Each returns after
// the window closed and then empties WordFreqList.
void StringToWordCloud(const QString& text);
void VarListToWordCloud(const QString& names);
void GridColumnsToWordCloud(QTableView* grid, const QString& column, const QString& secondColumn);

// A result window's word-cloud button: a click steps the window aside while the cloud of the grid
// column titled column() (and secondColumn(), when given) is shown, then brings it back and runs
// after. With hideWhileShowing the button is out of sight whenever the window is activated while
// the word frequency window is showing, since a second run would replace what the user is reading.
struct CloudButtonTraits {
    std::function<QString()> column;
    std::function<QString()> secondColumn;
    bool hideWhileShowing = true;
    std::function<void()> after;
};
void WireCloudButton(TMain& main, QToolButton* button, QWidget* window, QTableView* grid, CloudButtonTraits traits);
}  // namespace WordFreqFrm
