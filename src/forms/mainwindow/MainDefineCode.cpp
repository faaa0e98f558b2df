// The one way the coding windows define a new code from their own button.

#include <exception>

#include "codebook/Codebook.h"
#include "core/KMiscMessages.h"
#include "forms/codebook/EditCode.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"

// Runs the code editor on the shared codebook, through the caller's run function or its own exec,
// saves the codebook, refills the code trees and returns the new name, or an empty string if
// nothing was defined.
QString TMain::DefineNewCode(QWidget* parent, const std::function<int(QDialog*)>& run, const QString& preset) {
    codebook::Codebook& book = coding().codebook();
    TEditCodeDlg dialog(book, parent);
    TCasesPane& cases = casesPane();
    dialog.keepLog = [&cases](const QString& c, const QString& t, const QString& d, int k) {
        if (cases.keepLog) cases.keepLog(c, t, d, k);
    };
    TEditCodeDlg::PresetName = preset;
    dialog.Initialize(codebook::CodeDialogMode::OneCode, nullptr);
    // PresetName belongs to the class, so it is cleared before another dialog can pick it up.
    TEditCodeDlg::PresetName.clear();
    if ((run ? run(&dialog) : dialog.exec()) != QDialog::Accepted || !dialog.ResultCode()) return {};
    const QString name = dialog.ResultCode()->Name();
    try {
        book.SaveCodebook();
    } catch (const std::exception& e) {
        // A failed save is only reported: the code stays in the codebook and its name is still
        // returned.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    book.CodebookChanged = true;
    coding().FillCodeTrees();
    return name;
}
