/*
 * Points the host's case table at the file named by KMisc::DbfFile and opens or closes it, turning
 * a failed open into a message and a false result.
 */
#include "core/DataModuleLink.h"

#include <exception>

#include <QFileInfo>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "platform/dbf/AdsTable.h"

DataModuleLink::~DataModuleLink() = default;

bool DataModuleLinkStandIn::openCaseTable() {
    TAdsTable* table = CaseHost().Table1();
    if (!table) return true;
    try {
        table->Close();
        // The path is split because the table takes its folder and file name separately.
        const QFileInfo file(KMisc::DbfFile);
        table->DatabaseName = file.absolutePath() + QLatin1Char('/');
        table->TableName = file.fileName();
        table->Open();
        return true;
    } catch (const std::exception& error) {
        KMisc::hvShowMessage(QString::fromUtf8(error.what()));
        return false;
    }
}

void DataModuleLinkStandIn::closeCaseTable() {
    if (TAdsTable* table = CaseHost().Table1()) table->Close();
}
