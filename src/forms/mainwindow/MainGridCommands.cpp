// The Grid menu of the main window: the grid view of the documents above the text.

#include "forms/mainwindow/MainUnit.h"

#include "forms/document/DocumentCoding.h"
#include "forms/document/SelectBookmarkFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>

using namespace MainUnit;

// Builds the grid view and wires its controls. The checked state of GridViewBtn is the one switch
// for the view: the On and Off menu items only set that state and then run the button's own
// handler, so button and menu go through GridViewBtn2Click alike.
void TMain::connectGridView() {
    auto* splitter = findChild<QSplitter*>(QStringLiteral("DocSplitter"));
    gridView_ = new TGridView(*this, splitter);
    // Index 0 puts the grid in front of the panes that the splitter already holds.
    if (splitter) splitter->insertWidget(0, gridView_);
    gridView_->hide();
    gridView_->chooseCoding = [this](const QStringList& codings) {
        return SelectBookmarkFrm::SelectABookmark(*cases_->memo(), codings, this, execDialog);
    };
    auto* btn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    connect(btn, &QToolButton::clicked, this, &TMain::GridViewBtn2Click);
    auto setButton = [this, btn](bool down) {
        // setChecked does not emit clicked, so the handler has to be called by hand.
        btn->setChecked(down);
        GridViewBtn2Click();
    };
    onCommand(menuItem(QStringLiteral("On1")), [setButton] { setButton(true); });
    onCommand(menuItem(QStringLiteral("Off1")), [setButton] { setButton(false); });
    onCommand(menuItem(QStringLiteral("FilterOn")), [this] {
        gridView_->FilterBtn->setChecked(true);
        gridView_->FilterBtnClick();
    });
    onCommand(menuItem(QStringLiteral("FilterOff")), [this] {
        gridView_->FilterBtn->setChecked(false);
        gridView_->FilterBtnClick();
    });
    onCommand(menuItem(QStringLiteral("Alphabetically1")), gridView_, &TGridView::AlphabeticalClick);
    onCommand(menuItem(QStringLiteral("extLength1")), gridView_, &TGridView::TextlengthClick);
    onCommand(menuItem(QStringLiteral("Numberofcodes1")), gridView_, &TGridView::Numberofcodes2Click);
    onCommand(menuItem(QStringLiteral("Recordnumber1")), gridView_, &TGridView::Recordnumber1Click);
    onCommand(menuItem(QStringLiteral("Settings4")), gridView_, &TGridView::SettingsDlgClick);
    // The marks and enabled items are worked out each time the menu opens, so they follow the view
    // however it was switched.
    connect(menu(QStringLiteral("GridMenu")), &QMenu::aboutToShow, this, [this] {
        const bool on = gridView_->GridViewMode();
        menuItem(on ? QStringLiteral("On1") : QStringLiteral("Off1"))->setChecked(true);
        for (const char* name : {"Sort2", "Settings4", "WordCloud1", "Filter2"})
            setItemEnabled(QString::fromLatin1(name), on);
        setItemEnabled(QStringLiteral("FilterOff"), on && gridView_->FilterBtn->isChecked());
        setItemEnabled(QStringLiteral("FilterOn"), on);
    });
    // Another document variable fills the grid with its documents.
    if (auto* textList = findChild<QComboBox*>(QStringLiteral("TextList")))
        connect(textList, &QComboBox::currentTextChanged, this, [this] {
            // Choosing the variable that the grid already shows loads nothing.
            if (gridView_->GridViewMode() && gridView_->GridViewEnabled() &&
                cases_->shownVariable() != gridView_->CurrentGridVar())
                gridView_->LoadGrid(true);
        });
}

void TMain::GridViewBtn2Click() {
    auto* btn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    if (!btn) return;
    // The button's wish is compared with the view's real mode, so choosing On while the grid is
    // already shown falls through both branches and changes nothing.
    if (btn->isChecked() && !gridView_->GridViewMode()) {
        ResetView();
        gridView_->AttachBoth();
        QApplication::processEvents();
        gridView_->LoadGrid(true);
        // The mode is asked again after loading, so a row is selected only if the view is still
        // on.
        if (gridView_->GridViewMode()) gridView_->SelectDataGridRow();
        coding_->RefreshMarks(true);
    } else if (!btn->isChecked() && gridView_->GridViewMode()) {
        // Closing runs the steps in the opposite order: the grid is detached and pending events
        // handled before the view is reset.
        gridView_->Detach();
        QApplication::processEvents();
        ResetView();
    }
}

