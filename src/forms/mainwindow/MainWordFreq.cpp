// The main window's word-cloud commands.

#include <QComboBox>

#include "core/DataM.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectLifecycle.h"
#include "forms/textmining/SelectDocFrm.h"
#include "forms/textmining/WordFreqFrm.h"
#include "textmining/StopListStore.h"
#include "textmining/StopWordsFrm.h"

QString TMain::customStopList() {
    return StopWordsFrm::CustomStopList.isEmpty() ? QString()
                                                  : StopWordsFrm::StopListDelimitedText(StopWordsFrm::CustomStopList);
}

// Creates the dialog on first use and also publishes it in WordFreqFrm::WordFreqDlg. The click
// handlers call this for that effect and ignore the result, so the call must stay ahead of the
// WordFreqFrm functions.
TWordFreqDlg& TMain::wordFreqDlg() {
    if (!wordFreqDlg_) {
        wordFreqDlg_ = new TWordFreqDlg(*this);
        WordFreqFrm::WordFreqDlg = wordFreqDlg_;
    }
    return *wordFreqDlg_;
}

void TMain::WordCloud1Click() {
    TDM* dm = dataModule();
    if (!project_->isOpen() || !dm || !dm->Table1.Active()) return;
    wordFreqDlg();
    QStringList documents;
    if (auto* textList = findChild<QComboBox*>(QStringLiteral("TextList")))
        for (int i = 0; i < textList->count(); ++i) {
            const QString v = textList->itemText(i);
            // Pictures hold no words to count, so image variables are left out of the choice.
            if (MainUnit::KindOfDocVar(dm->Table1, v) != MainUnit::DocVarKind::Image) documents << v;
        }
    const QString current = cases_->shownVariable();
    // A choice needs at least two variables. With one, that one is used directly; with none, the
    // variable shown in the pane is tried, and nothing happens if that is empty too.
    if (documents.size() < 2) {
        const QString only = documents.isEmpty() ? current : documents.first();
        if (!only.isEmpty()) WordFreqFrm::VarListToWordCloud(only);
        return;
    }
    TSelectDocVar select(this);
    select.Fill(documents, current);
    if (runDialog(&select) != QDialog::Accepted) return;
    WordFreqFrm::VarListToWordCloud(select.Checked());
}

// Works on the text now in the pane, not on the stored cases, and ignores text made only of white
// space.
void TMain::Wordcloud2Click() {
    if (!project_->isOpen()) return;
    const QString text = cases_->memo()->Memo().Text();
    if (text.trimmed().isEmpty()) return;
    wordFreqDlg();
    WordFreqFrm::StringToWordCloud(text);
}
