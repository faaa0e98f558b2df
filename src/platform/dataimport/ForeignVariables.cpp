/*
 * Swaps the project core's global state to another table for the life of an object, then puts it
 * back. The constructor saves the globals, points them at the table and loads its descriptors and
 * labels; save() writes from those same globals, so it must run before the object ends. Nested
 * scopes must end in reverse order.
 */
#include "platform/dataimport/ForeignVariables.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dbf/AdsTable.h"

#include <QFileInfo>

namespace kv::dataimport {

ForeignVariables::ForeignVariables(const QString& tableFile)
    : savedVars_(std::move(KMisc::NVar)),
      savedTemp_(KMisc::TempVar),
      savedDbf_(KMisc::DbfFile),
      savedModified_(KMisc::ProjectModified),
      savedHost_(&CaseHost()) {
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
    // table's descriptors are read.
    KMisc::NVar.clear();
    KMisc::TempVar = nullptr;
    // The labels of this table must not reach the open project's support database.
    InstallCaseTableHost(nullptr);
    KMisc::DbfFile = tableFile;
    try {
        TAdsTable table;
        table.DatabaseName = QFileInfo(tableFile).absolutePath();
        table.TableName = QFileInfo(tableFile).fileName();
        table.ReadOnly = true;
        table.Exclusive = false;
        table.Open();
        KMisc::ReadStructure(table);
        table.Close();
        KMisc::ReadValueLabels();
    } catch (...) {
        KMisc::NVar = std::move(savedVars_);
        KMisc::TempVar = savedTemp_;
        KMisc::DbfFile = savedDbf_;
        InstallCaseTableHost(savedHost_);
        throw;
    }
}

ForeignVariables::~ForeignVariables() {
    KMisc::NVar = std::move(savedVars_);
    KMisc::TempVar = savedTemp_;
    KMisc::DbfFile = savedDbf_;
    KMisc::ProjectModified = savedModified_;
    InstallCaseTableHost(savedHost_);
}

void ForeignVariables::save() {
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
}

}  // namespace kv::dataimport
