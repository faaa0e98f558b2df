#pragma once

// The importers of other qualitative tools' projects (N6, Transana, Ethnograph, HyperResearch,
// hermeneutic units), offered by the new-project dialog's source menu while it lives. Each runs
// headless in the exchange library; here it takes the program's coder, day and colour setting,
// tells the user what it could not take, and stores pictures once the new project is open.

#include <QString>
namespace ForeignImport {
struct ImportResult;
}

namespace ForeignImporters {

void Install();
// Once the new project is open: its pictures into the picture table, its co-authors into the
// user table, then what was left out (under leftOutTitle).
void AfterOpen(const ForeignImport::ImportResult& result, const QString& leftOutTitle);
void Remove();

}  // namespace ForeignImporters
