#pragma once

// A small project made by the program's own steps, as a user makes one: a blank project with a
// short-text variable NAME and a document variable TEXT, created through the new-project steps
// (which need the new-project services installed over session), then one case typed into the
// case table and the project saved and closed. What the tests of the running program open.

#include <vector>

#include <QString>

#include "core/DataM.h"
#include "import/data/NewFile.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"

namespace kvtest {

struct StudyCase {
    QString name, document;
    std::vector<int> numbers = {};  // one per extra variable, in their order
};

// Makes packageFile (".hprj") with the cases given; false with nothing open when a step failed.
// extra: variables put between NAME and TEXT; each case's numbers fill them in order.
inline bool MakeStudyProject(MainUnit::ProjectSession& session, TDM& dm, const QString& packageFile,
                             const std::vector<StudyCase>& cases,
                             const std::vector<NewFile::NewVariable>& extra = {}) {
    NewFile::VariableGrid grid;
    NewFile::NewVariable name;
    name.name = QStringLiteral("NAME");
    name.dataType = QStringLiteral("Short String");
    name.stringLength = 30;
    NewFile::NewVariable text;
    text.name = QStringLiteral("TEXT");
    text.dataType = QStringLiteral("Document");
    if (!NewFile::AddVariable(grid, name)) return false;
    for (const NewFile::NewVariable& v : extra)
        if (!NewFile::AddVariable(grid, v)) return false;
    if (!NewFile::AddVariable(grid, text)) return false;
    if (!NewFile::CreateBlankProject(grid, packageFile) || !session.isOpen()) return false;
    for (const StudyCase& c : cases) {
        dm.Table1.Append();
        dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(c.name);
        dm.Table1.FieldByName(QStringLiteral("TEXT"))->SetAsString(c.document);
        for (size_t i = 0; i < c.numbers.size() && i < extra.size(); ++i)
            dm.Table1.FieldByName(extra[i].name)->SetAsVariant(c.numbers[i]);
        dm.Table1.Post();
    }
    const bool saved = session.saveProject();
    session.closeTheFile();
    return saved;
}

}  // namespace kvtest
