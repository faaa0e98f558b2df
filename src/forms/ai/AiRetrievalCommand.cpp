// Retrieve > "AI Retrieval...": the dialog is made for each opening and shown modally; the case
// that was current and the grid view come back when it closes.

#include "core/CaseTableHost.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AiRetrievalFrm.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dbf/AdsTable.h"

namespace {
// The dialog's place and choices are read from the settings on its first showing in a run.
bool aiRetrievalFirstShow = true;
}  // namespace

void TMain::AIRetrieval1Click() {
    if (!project_->isOpen()) return;
    if (!aiWindows().CheckIfAnyAIService()) return;
    casesPane().SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        TAiRetrievalDlg dlg(*this, aiWindows());
        if (aiRetrievalFirstShow) {
            KMisc::LoadFormOptions(&dlg);
            aiRetrievalFirstShow = false;
        } else {
            KMisc::FormPositionToMainCenter(&dlg);
        }
        dlg.initialize();
        dlg.Notebook->setCurrentIndex(0);
        dlg.exec();
        KMisc::SaveFormOptions(&dlg);
    }
    if (gridView().GridViewMode() && gridView().GridViewEnabled()) gridView().UpdateCodeMarks(false);
    if (record > 0) casesPane().MoveToRecord(record);
    gridView().EnableGridView();
}
