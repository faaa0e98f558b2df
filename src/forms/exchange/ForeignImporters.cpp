/*
 * Wraps importers of other tools' projects in one common callback shape and registers them with
 * the new-project dialog. A callback runs in two stages: the import first fills the work folder
 * and returns a result, then that result waits in the request's afterOpen until a project is open
 * and AfterOpen can write to its tables. The codes' colour hue is shared with the code editor and
 * is handed back after a run. Install and Remove are a pair over the same importer slots.
 */
#include "forms/exchange/ForeignImporters.h"

#include "core/CaseTableHost.h"
#include "core/KMiscMessages.h"
#include "document/ImageStore.h"
#include "exchange/AtlasImport.h"
#include "exchange/EthnographImport.h"
#include "exchange/ForeignProject.h"
#include "exchange/HyperResearchImport.h"
#include "exchange/N6Import.h"
#include "exchange/TransanaTools.h"
#include "forms/codebook/EditCode.h"
#include "forms/exchange/AtlasFrm.h"
#include "import/data/ImportDispatch.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "teamwork/Users.h"

#include <QApplication>
#include <QFileDialog>

#include <functional>
#include <memory>

namespace ForeignImporters {

namespace {

using ForeignImport::ImportResult;
using ForeignImport::ImportSettings;
using Run = std::function<ImportResult(const QString& file, const QString& workFolder, ImportSettings& settings)>;

}  // namespace

// Works on whatever project CaseHost has open, so it must run only after the new one is open.
// Pictures, co-authors and messages are handled independently: a missing picture table costs only
// the pictures.
void AfterOpen(const ImportResult& result, const QString& leftOutTitle) {
    if (!result.pictures.empty()) {
        TAdsTable* table = CaseHost().Table1();
        TDataSet* images = CaseHost().ImageTable();
        if (table && table->Active() && images) {
            for (const ImportResult::Picture& picture : result.pictures) {
                // The key ties a picture to its case. A picture whose case is not found, or whose
                // file yields no reference, is skipped and the others go on.
                if (!table->Locate(QStringLiteral("R3C_N0"), picture.key, {})) continue;
                const QString reference = MMEditFrm::AppendMMFile(*images, picture.file);
                if (reference.isEmpty()) continue;
                // WriteAreas is given no reference, so the picture's row has to be located first.
                // New areas are added after those already stored, one per line, rather than
                // replacing them.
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
    if (!result.coders.isEmpty()) {
        // Each co-author becomes a user with every right but the administrator's; the password
        // is the name in capitals, kept only as its digest.
        teamwork::UserTable users = teamwork::UserTable::Load();
        // Taken before the loop, so that each new user is added against the same administrator
        // row. A non-empty answer from add means the name was refused, and the rights of the last
        // user must then stay untouched.
        const int admin = users.administratorRow();
        for (const QString& coder : result.coders) {
            if (!users.add(coder, coder.toUpper(), QString(), admin).isEmpty()) continue;
            users.users.last().rights = QStringLiteral("01111111111111111111");
        }
        // The table is saved as a whole or not at all: if validation complains, none of the new
        // users is kept.
        if (users.validate().isEmpty()) users.Save();
    }
    if (!result.messages.isEmpty())
        KMisc::hvShowMessage((leftOutTitle.isEmpty() ? QString() : leftOutTitle + u'\n') + result.messages.join(u'\n'));
}

namespace {

// keepHue: the shared hue goes on from where it stands; otherwise the import starts it at 0.
NewFrm::ImporterFunction importer(Run run, bool keepHue, QString leftOutTitle) {
    // The callback answers false when nothing was imported, after telling the user why. On success
    // it only prepares afterOpen; nothing is stored in the project's tables here.
    return [run = std::move(run), keepHue, leftOutTitle = std::move(leftOutTitle)](NewFrm::ImportRequest& r) {
        ImportSettings settings =
            ImportSettings::FromProgram(TEditCodeDlg::AssignNextColor, keepHue ? TEditCodeDlg::AutoHue : 0);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Held by a shared pointer because afterOpen runs after this call has returned and needs
        // the result still alive.
        auto result = std::make_shared<ImportResult>(run(r.dataFile, r.workFolder, settings));
        QApplication::restoreOverrideCursor();
        // Handed back before the result is checked, so a failed run also moves the shared hue. An
        // import that started at 0 leaves its own end value there, not the earlier one.
        TEditCodeDlg::AutoHue = settings.hue;
        if (!result->ok) {
            KMisc::hvShowMessage(result->error.isEmpty() ? QStringLiteral("The file cannot be imported.") : result->error);
            return false;
        }
        r.afterOpen = [result, leftOutTitle] { AfterOpen(*result, leftOutTitle); };
        return true;
    };
}

// The text-bank folder, asked for once in a run of the program.
QString atlasTextBank(const QString& startFolder) {
    // Set before the folder is asked for, so a cancelled dialog counts as the answer: the empty
    // folder is returned from then on without asking again.
    static bool asked = false;
    static QString folder;
    if (!asked) {
        asked = true;
        KMisc::hvShowMessage(QStringLiteral("Cannot find Textbank path!"));
        folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QStringLiteral("Textbank folder"), startFolder);
    }
    return folder;
}

// These two failures are recognised by the wording of the error, which must stay in step with the
// import library. The user sees the precise error, then the instructions; the general text put in
// its place is what the importer wrapper shows last.
ImportResult importAtlas(const QString& file, const QString& workFolder, ImportSettings& settings) {
    ImportResult result = ForeignImport::ImportAtlas(file, workFolder, settings, atlasTextBank);
    if (!result.ok && (result.error == QLatin1String("XML file not found") ||
                       result.error.startsWith(QLatin1String("Invalid Atlas XML format")))) {
        KMisc::hvShowMessage(result.error);
        TAtlasDlg instructions(QApplication::activeWindow());
        instructions.exec();
        result.error = QStringLiteral("The hermeneutic unit was not imported.");
    }
    return result;
}

}  // namespace

// Only the Transana import continues the shared hue; the others start at 0.
void Install() {
    using NewFrm::Importer;
    NewFrm::SetImporter(Importer::N6, importer(ForeignImport::ImportN6, false, QString()));
    NewFrm::SetImporter(Importer::Transana, importer(ForeignImport::ImportTransana, true, QString()));
    NewFrm::SetImporter(Importer::Ethnograph,
                        importer(ForeignImport::ImportE5, false, QStringLiteral("These codings could not be applied:")));
    NewFrm::SetImporter(Importer::AtlasTi, importer(importAtlas, false, QString()));
    NewFrm::SetImporter(Importer::HyperResearch,
                        importer(ForeignImport::ImportHS2, false, QString()));
}

// Must name every importer set in Install, or a callback would remain registered.
void Remove() {
    using NewFrm::Importer;
    for (Importer i : {Importer::N6, Importer::Transana, Importer::Ethnograph, Importer::HyperResearch, Importer::AtlasTi})
        NewFrm::SetImporter(i, {});
}

}  // namespace ForeignImporters
