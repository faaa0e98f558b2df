// The Retrieve menu of the main window: the retrieval windows it makes and opens.

#include "forms/mainwindow/MainUnit.h"

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/retrieval/ClusterSettingFrm.h"
#include "forms/retrieval/ClusteredCodingFrm.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "forms/retrieval/CodeFilteringFrm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/CodeSequence.h"
#include "forms/retrieval/DocPortraitFrm.h"
#include "forms/retrieval/FrameworkSettingsFrm.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/SegmentationFrm.h"
#include "forms/retrieval/SimilarRetrievalFrm.h"
#include "forms/retrieval/SpeakerCodingFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectLifecycle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <optional>

using namespace MainUnit;

// Connects the query window to the data module through three callbacks. They look at dm_ and the
// project when they are called, not when they are made, so they stay right as projects open and
// close. A null module disconnects both users of the storage.
void TMain::setDataModule(TDM* dm) {
    dm_ = dm;
    if (!dm) {
        queryDlg_->setStorage({});
        cases_->queryStore = nullptr;
        return;
    }
    QueryFrm::QueryStorage storage;
    storage.readRecord = [this]() -> std::optional<QString> {
        // No value means that there is nothing to read from, which the caller can tell apart from
        // an empty record.
        if (!dm_ || !project_->isOpen()) return std::nullopt;
        return dm_->FindMiscData(1);
    };
    storage.writeRecord = [this](const QString& content) {
        if (dm_ && project_->isOpen()) dm_->StoreMiscData(1, content);
    };
    // Earlier versions kept the queries in a file named like the working case table.
    storage.legacyFile = [this]() -> QString {
        if (!project_->isOpen() || KMisc::DbfFile.isEmpty()) return {};
        const QFileInfo dbf(KMisc::DbfFile);
        // A working table /w/study.dbf leads to /w/study.qry, then .QRY, then .Qry, and the first
        // that exists is returned. The spellings matter where file names are case sensitive.
        for (const char* ext : {".qry", ".QRY", ".Qry"}) {
            const QString name = dbf.absolutePath() + u'/' + dbf.completeBaseName() + QLatin1String(ext);
            if (QFileInfo::exists(name)) return name;
        }
        return {};
    };
    queryDlg_->setStorage(std::move(storage));
    cases_->queryStore = queryDlg_;
}

// Makes the window at the first request and keeps it, as the other accessors here do. Code that
// must not create a window tests the pointer instead, as OpenTheFile does.
TCodeRetrieveDlg& TMain::codeRetrieveDlg() {
    if (!codeRetrieveDlg_) codeRetrieveDlg_ = new TCodeRetrieveDlg(*this, windowServices());
    return *codeRetrieveDlg_;
}

TCodeSequenceForm& TMain::codeSequenceForm() {
    if (!codeSequenceForm_) codeSequenceForm_ = new TCodeSequenceForm(*this, windowServices());
    return *codeSequenceForm_;
}

void TMain::Sequence1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCodeSequenceForm& form = codeSequenceForm();
    form.FillLists();
    // show alone would leave a minimized window minimized.
    if (form.isMinimized()) form.showNormal();
    KMisc::FormPositionToMainCenter(&form);
    form.show();
    form.raise();
    form.activateWindow();
}

void TMain::QuotationMatrix1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    // The case is remembered because the command may move the table. 0 means there is none to go
    // back to, and the same guard is used in the cluster, example and similarity commands.
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        // Made for this command only, with the matrix window and its editor.
        TFrameworkSettingsDlg settings(*this, this);
        // If this hook is set, it gets the finished dialog before it runs.
        if (quotationDlgPrepared) quotationDlgPrepared(settings);
        settings.Execute(nullptr);
    }
    // The block above has ended, so the dialog is destroyed before the table is moved back.
    if (record > 0) cases_->MoveToRecord(record);
}

TSearchDlg& TMain::searchDlg() {
    if (!searchDlg_) searchDlg_ = new TSearchDlg(*this, windowServices());
    return *searchDlg_;
}

TKeywordRetrievalDlg& TMain::keywordRetrievalDlg() {
    if (!keywordDlg_) keywordDlg_ = new TKeywordRetrievalDlg(*this, windowServices());
    return *keywordDlg_;
}

TSegmentationDlg& TMain::segmentationDlg() {
    if (!segmentationDlg_) segmentationDlg_ = new TSegmentationDlg(*this, windowServices());
    return *segmentationDlg_;
}

void TMain::StructureSegmentation1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TSegmentationDlg& dlg = segmentationDlg();
    // The dialog is kept between uses, so the flag is set at each opening, and before FormActivate
    // is called.
    dlg.resetFlag = true;
    if (dlg.isMinimized()) dlg.showNormal();
    dlg.FormActivate();
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.exec();
    // The grid is loaded again and Save is enabled however the dialog was closed, as its result is
    // not looked at.
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::Speakers1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TSpeakerCodingDlg dlg(*this);
    if (speakerDlgPrepared) speakerDlgPrepared(dlg);
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.exec();
    // The current case is read again first, so that its pane follows what the dialog did, and then
    // the grid if it is shown.
    cases_->ReadRecord();
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::Overview1Click() {
    QAction* item = menuItem(QStringLiteral("Overview1"));
    // The new state comes from the panel and not from the check mark, which Qt may already have
    // flipped on a click. isHidden reports only an explicit hide, so it does not depend on the
    // main window being visible.
    const bool show = portrait_->isHidden();
    // Signals stay blocked to the end of the method, so that setChecked cannot set off the command
    // again.
    const QSignalBlocker block(item);
    item->setChecked(show);
    portrait_->setVisible(show);
    if (show) {
        // The strip takes its share beside the margin, out of the document's width.
        if (auto* splitter = qobject_cast<QSplitter*>(portrait_->parentWidget())) {
            QList<int> sizes = splitter->sizes();
            // The strip gets at least 160 pixels. With sizes 700, 20 and 0 and 160 wanted, the
            // document gives up 160 and the result is 540, 20 and 160. A strip that is wide enough
            // already keeps its size.
            const int wanted = std::max(portrait_->width(), 160);
            if (sizes.size() == 3 && sizes[2] < wanted) {
                // The document is not set below 100: from 200, giving up 160 would leave 40, so
                // 100 is asked for. The sum is then too large, and QSplitter spreads the
                // difference over the panes.
                sizes[0] = std::max(100, sizes[0] - (wanted - sizes[2]));
                sizes[2] = wanted;
                splitter->setSizes(sizes);
            }
        }
        // The margin is recomputed before the drawing, and both come after the new sizes are set.
        portrait_->MarginRecomputed();
        portrait_->DrawPortrait();
    } else {
        coding_->ForceBookmarkRefresh();
    }
}

void TMain::Codefilter1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCodeFilteringDlg dlg(*this);
    dlg.firstActivation = true;
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.FormActivate();
    const int result = dlg.exec();
    // Accepting and ignoring both reload the grid; any other way of closing leaves it as it is.
    if ((result == QDialog::Accepted || result == TCodeFilteringDlg::Ignore) && gridView_->GridViewMode())
        gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::CodeRetrievalClick() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCodeRetrieveDlg& dlg = codeRetrieveDlg();
    dlg.FillLists();
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
}

void TMain::Textretrieval1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TSearchDlg& dlg = searchDlg();
    // The flag is copied and cleared before use, so one opened project causes one full reset: the
    // first opening passes true, the next one false, until OpenTheFile sets the flag again.
    const bool fullReset = searchDlgReset_;
    searchDlgReset_ = false;
    if (dlg.isMinimized()) dlg.showNormal();
    dlg.initialize(fullReset);
    dlg.Notebook->setCurrentIndex(0);
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
}

void TMain::KeywordRetrieval1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TKeywordRetrievalDlg& dlg = keywordRetrievalDlg();
    const bool fullReset = keywordDlgReset_;
    // Works as in Textretrieval1Click, with a flag of its own, so opening one window does not use
    // up the other's reset.
    keywordDlgReset_ = false;
    if (dlg.isMinimized()) dlg.showNormal();
    dlg.DoActivate(fullReset);
    dlg.OvcNotebook1->setCurrentIndex(0);
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
}

void TMain::ClusterRetrieval1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        // Made fresh for each use: the clustering and its unit list go when the window closes.
        TClusterSettingDlg levels(this);
        // The order of these locals matters: the retrieval dialog holds on to the level settings,
        // so they are made before it and destroyed after it.
        TClusterRetrievalDlg dlg(*this, levels);
        // Made with the extraction window and filled again for each cut chosen there.
        TClusteredCodingDlg coding(*this, this);
        // Captures by reference, which holds because the callback is used while exec runs inside
        // this block. The coding window works on the units, cluster and index that the retrieval
        // dialog owns, so that dialog must outlive each call.
        dlg.openClusteredCoding = [&](const ClusteredRetrievalFrm::ClusterHandOver& handOver) {
            coding.LoadDataFromList(handOver, dlg.units(), dlg.cluster(), &dlg.index());
            coding.move(geometry().left() + 10, coding.y());
            coding.setWindowState(coding.windowState() | Qt::WindowMaximized);
            coding.exec();
        };
        if (clusterDlgPrepared) clusterDlgPrepared(dlg);
        dlg.Initialize();
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.exec();
    }
    // The marks are refreshed only if the grid is both shown and enabled; after that the case
    // current at the start is selected again.
    if (gridView_->GridViewMode() && gridView_->GridViewEnabled()) gridView_->UpdateCodeMarks(false);
    if (record > 0) cases_->MoveToRecord(record);
}

TQueryByExampleDlg& TMain::queryByExampleDlg() {
    if (!qbeDlg_) qbeDlg_ = new TQueryByExampleDlg(*this, windowServices());
    return *qbeDlg_;
}

void TMain::QuerybyExample1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    int words = 0;
    // The selection is taken before the dialog opens. CleanText needs the word counter as an
    // argument, but its count is not used here.
    const QString selection =
        KMisc::CleanText(cases_->memo()->Memo().SelText(), words, QChar(u' '), true).trimmed();
    TQueryByExampleDlg& dlg = queryByExampleDlg();
    // Activated before the sample is filled in, so that a reset at this point cannot wipe the
    // selected text.
    dlg.FormActivate(qbeDlgReset_);
    qbeDlgReset_ = false;
    // Counted after cleaning and trimming: "the" with 3 characters is passed over, "text" with 4
    // becomes the sample.
    if (selection.size() > 3) {
        dlg.SampleBtn->setChecked(true);
        dlg.SampleText->setPlainText(selection);
    }
    dlg.OvcNotebook1->setCurrentIndex(0);
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.exec();
    if (gridView_->GridViewMode() && gridView_->GridViewEnabled()) gridView_->UpdateCodeMarks(false);
    if (record > 0) cases_->MoveToRecord(record);
}

void TMain::CodeSimilarity1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        TSimilarRetrievalDlg dlg(*this, windowServices());
        dlg.Initialize();
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.exec();
    }
    if (gridView_->GridViewMode() && gridView_->GridViewEnabled()) gridView_->UpdateCodeMarks(false);
    if (record > 0) cases_->MoveToRecord(record);
    gridView_->EnableGridView();
}

// Runs a retrieval for given codes without going through the menu. The window is made if it does
// not exist yet, and edits are stored first so that the search works on the current text.
void TMain::FastRetrieve(const QString& codes, const QString& docVars) {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    codeRetrieveDlg().FastRetrieve(codes, docVars);
}

void TMain::Retrieve1Click() {
    QTreeWidgetItem* item = coding_->codeList()->currentItem();
    if (!item) return;
    const codebook::CodeTreeModel& tree = coding_->codebook().Tree();
    // The item is looked up in the codebook by its shown name. A name that is not found gives null
    // and is then handled as a plain code.
    const codebook::CodeItem* code = tree.FindItem(item->text(0));
    const bool isCategory = code && code->IsCategory();
    QStringList below;
    if (isCategory) {
        // A std::function is used because the lambda has to call itself by name.
        std::function<void(const codebook::CodeItem*)> collect = [&](const codebook::CodeItem* parent) {
            for (int i = 0; i < parent->ChildCount(); ++i) {
                const codebook::CodeItem* child = parent->Child(i);
                // Categories are passed through but not listed. A category holding code X and a
                // subcategory with code Y gives X and Y. The step down is taken for codes as well,
                // so children of a code are collected too.
                if (!child->IsCategory()) below.append(child->Name());
                collect(child);
            }
        };
        collect(code);
    }
    const QString codes = CodeRetrievalFrm::CodesToRetrieve(item->text(0), isCategory, below);
    // Without codes there is nothing to look for, so the user is told and the retrieval window is
    // not opened.
    if (codes.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("No code to retrieve!"));
        return;
    }
    FastRetrieve(codes, QString());
}

