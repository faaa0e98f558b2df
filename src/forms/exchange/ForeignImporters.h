#pragma once

// The importers of other qualitative tools' projects (N6, Transana, Ethnograph, HyperResearch,
// hermeneutic units),
// offered by the new-project dialog's source menu while it lives. Each runs headless in the
// exchange library; here it takes the program's coder, day and colour setting, tells the user
// what it could not take, and stores pictures once the new project is open.
namespace ForeignImporters {

void Install();
void Remove();

}  // namespace ForeignImporters
