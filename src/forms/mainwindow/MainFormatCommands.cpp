// The main window's formatting of the shown document: the Format menu's dialogs, "Fix
// Paragraphs" for the selection and the document, the text view's draft and page modes and line
// numbers, and the rules that keep links and the coding margin in step after pasting and typing.

#include "forms/mainwindow/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableWidget>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "document/Hyperlinks.h"
#include "document/ParagraphRepair.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/TextView.h"

void TMain::connectFormatCommands() {
    const std::pair<const char*, bool (TWPRichText::*)()> dialogs[] = {
        {"Font1", &TWPRichText::FontDialog},       {"Paragraph2", &TWPRichText::ParagraphDialog},
        {"Border2", &TWPRichText::BorderDialog},   {"Tab1", &TWPRichText::TabsDialog},
        {"Bullets2", &TWPRichText::BulletsDialog}, {"Page2", &TWPRichText::PageDialog}};
    for (const auto& [name, dialog] : dialogs)
        onCommand(menuItem(QString::fromLatin1(name)), [this, dialog = dialog] { runFormatDialog(dialog); });

    // The text view's layout: a plain column of text, or the pages as they print.
    auto layout = [this](richtext::LayoutMode mode) {
        TWPRichText* memo = cases_->memo();
        memo->View().SetLayout(mode);
        memo->viewport()->update();
        coding_->RefreshMarks(false);
    };
    onCommand(menuItem(QStringLiteral("Draftmode1")), [layout] { layout(richtext::LayoutMode::Draft); });
    onCommand(menuItem(QStringLiteral("Pagemode1")), [layout] { layout(richtext::LayoutMode::Page); });
    onCommand(menuItem(QStringLiteral("Viewlinenumbers1")), [this] {
        TWPRichText* memo = cases_->memo();
        memo->View().SetLineNumbers(menuItem(QStringLiteral("Viewlinenumbers1"))->isChecked());
        memo->viewport()->update();
        coding_->RefreshMarks(false);
    });

    onCommand(menuItem(QStringLiteral("CurrentselectionMnu")), [this] { FixParagraphsInView(0); });
    onCommand(menuItem(QStringLiteral("CurrentdocumentMnu")), [this] { FixParagraphsInView(1); });
    // The selection is repaired only when it holds more than two characters.
    connect(menu(QStringLiteral("FixParagraph1")), &QMenu::aboutToShow, this, [this] {
        const TWPRichText* memo = cases_->memo();
        setItemEnabled(QStringLiteral("CurrentselectionMnu"),
                       project_->isOpen() && !memo->ReadOnly() && memo->Memo().SelLength() > 2);
        setItemEnabled(QStringLiteral("CurrentdocumentMnu"), project_->isOpen() && !memo->ReadOnly());
    });
    // The document popup's "Fix Paragraph" repairs the selection.
    if (memoPopup_) {
        QAction* fix = new QAction(QStringLiteral("Fix Paragraph"), memoPopup_);
        fix->setObjectName(QStringLiteral("FixParagraph2"));
        QAction* before = memoPopup_->findChild<QAction*>(QStringLiteral("N73"));
        memoPopup_->insertAction(before, fix);
        onCommand(fix, [this] { FixParagraphsInView(0); });
    }

    // After a key that may have pasted, removed or moved text: links of pasted text are attached
    // to this case, and the margin follows the text.
    connect(cases_->memo(), &TWPRichText::KeyUp, this, [this](int key, Qt::KeyboardModifiers) {
        if (!project_->isOpen()) return;
        try {
            if (key == Qt::Key_V) recoverPastedLinks();
            switch (key) {
            case 0:
            case Qt::Key_unknown:
            case Qt::Key_Backspace:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Up:
            case Qt::Key_Delete:
            case Qt::Key_V:
            case Qt::Key_X: coding_->RefreshMarks(false); break;
            default: break;
            }
        } catch (...) {
        }
    });
}

void TMain::runFormatDialog(bool (TWPRichText::*dialog)()) {
    TWPRichText* memo = cases_->memo();
    if (!project_->isOpen() || memo->ReadOnly()) return;
    memo->ExecDialog = execDialog;
    const bool changed = (memo->*dialog)();
    memo->ExecDialog = nullptr;
    if (!changed) return;
    KMisc::ProjectModified = true;
    memo->viewport()->update();
    coding_->RefreshMarks(false);
}

void TMain::FixParagraphsInView(int mode) {
    TWPRichText* memo = cases_->memo();
    if (!project_->isOpen() || memo->ReadOnly()) return;
    if (mode == 0 && memo->Memo().SelLength() <= 2) return;
    if (MainUnit::FixParagraphs(memo->Memo(), mode) > 0) KMisc::ProjectModified = true;
    memo->viewport()->update();
    coding_->RefreshMarks(true);
}

void TMain::recoverPastedLinks() {
    if (dm_ && project_->isOpen()) dm_->RecoverMissingLinks();
}

QStringList TMain::locationBookmarks() {
    const richtext::RichText& doc = cases_->memo()->Memo();
    QStringList names = doc.BookmarkList();
    // A link stamp's key is read as a coding's is: after "%", up to the cut mark.
    for (const richtext::HyperlinkSpan& link : doc.Hyperlinks())
        if (link.target.contains(QLatin1String("<LK>"), Qt::CaseInsensitive))
            names.append(QLatin1Char('%') + HyperlinkFrm::KeyOfStamp(link.target) + QChar(0x00A6));
    return names;
}

void TMain::refreshCaseLinks() {
    coding_->RefreshMarks(true);
}
