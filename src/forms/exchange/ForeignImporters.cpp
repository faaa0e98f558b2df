#include "forms/exchange/ForeignImporters.h"

#include "core/CaseTableHost.h"
#include "core/KMiscMessages.h"
#include "document/ImageStore.h"
#include "exchange/EthnographImport.h"
#include "exchange/ForeignProject.h"
#include "exchange/HyperResearchImport.h"
#include "exchange/N6Import.h"
#include "exchange/TransanaTools.h"
#include "forms/codebook/EditCode.h"
#include "import/data/ImportDispatch.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace ForeignImporters {

namespace {

using ForeignImport::ImportResult;
using ForeignImport::ImportSettings;
using Run = std::function<ImportResult(const QString& file, const QString& workFolder, ImportSettings& settings)>;

// After the project opened: the pictures into its picture table, then what was left out.
void afterOpen(const ImportResult& result, const QString& leftOutTitle) {
    if (!result.pictures.empty()) {
        TAdsTable* table = CaseHost().Table1();
        TDataSet* images = CaseHost().ImageTable();
        if (table && table->Active() && images) {
            for (const ImportResult::Picture& picture : result.pictures) {
                if (!table->Locate(QStringLiteral("R3C_N0"), picture.key, {})) continue;
                const QString reference = MMEditFrm::AppendMMFile(*images, picture.file);
                if (reference.isEmpty()) continue;
                if (!picture.areas.isEmpty() && MMEditFrm::LocateImage(*images, reference)) {
                    QString text = MMEditFrm::ReadAreas(*images, reference);
                    for (const QString& area : picture.areas) text += QStringLiteral("\r\n") + area;
                    MMEditFrm::WriteAreas(*images, text);
                }
                table->Edit();
                table->FieldByName(QStringLiteral("IMAGE"))->SetAsString(reference);
                table->Post();
            }
        } else {
            KMisc::hvShowMessage(QStringLiteral("The pictures cannot be stored: the project has no picture table."));
        }
    }
    if (!result.messages.isEmpty()) KMisc::hvShowMessage(leftOutTitle + u'\n' + result.messages.join(u'\n'));
}

// keepHue: the shared hue goes on from where it stands; otherwise the import starts it at 0.
NewFrm::ImporterFunction importer(Run run, bool keepHue, QString leftOutTitle) {
    return [run = std::move(run), keepHue, leftOutTitle = std::move(leftOutTitle)](NewFrm::ImportRequest& r) {
        ImportSettings settings =
            ImportSettings::FromProgram(TEditCodeDlg::AssignNextColor, keepHue ? TEditCodeDlg::AutoHue : 0);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        auto result = std::make_shared<ImportResult>(run(r.dataFile, r.workFolder, settings));
        QApplication::restoreOverrideCursor();
        TEditCodeDlg::AutoHue = settings.hue;
        if (!result->ok) {
            KMisc::hvShowMessage(result->error.isEmpty() ? QStringLiteral("The file cannot be imported.") : result->error);
            return false;
        }
        r.afterOpen = [result, leftOutTitle] { afterOpen(*result, leftOutTitle); };
        return true;
    };
}

}  // namespace

void Install() {
    using NewFrm::Importer;
    NewFrm::SetImporter(Importer::N6, importer(ForeignImport::ImportN6, false, QString()));
    NewFrm::SetImporter(Importer::Transana, importer(ForeignImport::ImportTransana, true, QString()));
    NewFrm::SetImporter(Importer::Ethnograph,
                        importer(ForeignImport::ImportE5, false, QStringLiteral("These codings could not be applied:")));
    NewFrm::SetImporter(Importer::HyperResearch,
                        importer(ForeignImport::ImportHS2, false,
                                 QStringLiteral("These codings have a position without a number:")));
}

void Remove() {
    using NewFrm::Importer;
    for (Importer i : {Importer::N6, Importer::Transana, Importer::Ethnograph, Importer::HyperResearch})
        NewFrm::SetImporter(i, {});
}

}  // namespace ForeignImporters
