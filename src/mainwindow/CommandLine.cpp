/*
 * Splits the program's arguments by position into a project path with its kind and three raw
 * selectors, and cuts the keys out of those selectors in a separate step. The kind is judged from
 * the name alone; whether the file exists is not looked at.
 */
#include "mainwindow/CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace MainUnit {

namespace {

// The marker is expected at the start of its argument; the copy takes the fixed positions after
// it without searching.
QString selector(const QString& arg, const QString& marker) {
    if (!arg.contains(marker)) return {};
    // "Case=0000000012" has a marker of 5 characters, so the key is "0000000012"; a shorter rest
    // is returned as it is.
    return arg.mid(marker.size(), 10);
}

}  // namespace

bool IsProjectFileName(const QString& fileName) {
    static const QStringList extensions = {QStringLiteral("hprj"), QStringLiteral("hpj"), QStringLiteral("lpj"),
                                           QStringLiteral("lpz"),  QStringLiteral("kdp"), QStringLiteral("klt"),
                                           QStringLiteral("dbf")};
    return extensions.contains(QFileInfo(fileName).suffix(), Qt::CaseInsensitive);
}

TCommandLine ParseCommandLine(const QStringList& args) {
    TCommandLine line;
    if (args.isEmpty() || args.first().isEmpty()) return line;
    QString project = args.first();
    // An argument of just "kvd:" leaves nothing here, and the kind stays None with an empty path.
    if (project.startsWith(QStringLiteral("kvd:"), Qt::CaseInsensitive)) project = project.mid(4);
    if (!project.isEmpty()) {
        line.project = QDir::cleanPath(QFileInfo(project).absoluteFilePath());
        // Tested before the project extensions and anywhere in the argument, so characters after
        // ".hpjs" do not hide a package.
        if (project.toLower().contains(QStringLiteral(".hpjs")))
            line.kind = TProjectArgKind::ExchangePackage;
        else if (IsProjectFileName(line.project))
            line.kind = TProjectArgKind::Project;
        else
            line.kind = TProjectArgKind::NotAProject;
    }
    if (args.size() > 1) line.caseArg = args.at(1);
    if (args.size() > 2) line.varArg = args.at(2);
    if (args.size() > 3) line.codeArg = args.at(3);
    return line;
}

TParamLocation ParseParamLocation(const QString& caseArg, const QString& varArg, const QString& codeArg) {
    return {selector(caseArg, QStringLiteral("Case=")), selector(varArg, QStringLiteral("Var=")),
            selector(codeArg, QStringLiteral("Code="))};
}

}  // namespace MainUnit
