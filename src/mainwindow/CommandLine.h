#pragma once

#include <QString>
#include <QStringList>

// The program's command line: a project, then a case ("Case="), a document variable ("Var=")
// and a coding ("Code="), taken by position.
namespace MainUnit {

enum class TProjectArgKind {
    None,             // no first argument
    Project,          // a project the open command reads
    ExchangePackage,  // a ".hpjs" package, imported only once the user agrees
    NotAProject,      // a file of any other kind: never opened
};

struct TCommandLine {
    QString project;  // full path, the "kvd:" prefix removed
    TProjectArgKind kind = TProjectArgKind::None;
    QString caseArg, varArg, codeArg;  // arguments 2 to 4 as given
};

// args holds the arguments after the program's name.
TCommandLine ParseCommandLine(const QStringList& args);

// The kinds of file the open command reads as a project.
bool IsProjectFileName(const QString& fileName);

// The selectors of arguments 2 to 4: the ten characters after each marker, empty when the
// argument does not carry its marker.
struct TParamLocation {
    QString caseKey, varName, codeKey;
};
TParamLocation ParseParamLocation(const QString& caseArg, const QString& varArg, const QString& codeArg);

}  // namespace MainUnit
