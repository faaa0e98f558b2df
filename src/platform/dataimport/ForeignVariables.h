#pragma once

// The variable routines of the project core (descriptors, structure and value-label files) work
// on the open project. To write the structure of a table that is not the open project (a table
// an import is building), this scope sets that table in its place: the descriptors are read from
// it, and everything the scope changed is written beside it. At the end of the scope the open
// project's descriptors, file name, modified flag and case-table host come back unchanged.

#include <QString>

#include <memory>
#include <vector>

class CaseTableHost;

namespace KMisc {
struct VariableInfo;
}

namespace kv::dataimport {

class ForeignVariables {
public:
    // Reads the descriptors of the table (and its structure file when it has one). Raises the
    // table layer's error when the table cannot be opened.
    explicit ForeignVariables(const QString& tableFile);
    ~ForeignVariables();
    ForeignVariables(const ForeignVariables&) = delete;
    ForeignVariables& operator=(const ForeignVariables&) = delete;

    // Writes the structure and value-label files beside the table.
    void save();

private:
    std::vector<std::unique_ptr<KMisc::VariableInfo>> savedVars_;
    KMisc::VariableInfo* savedTemp_;
    QString savedDbf_;
    bool savedModified_;
    CaseTableHost* savedHost_;
};

}  // namespace kv::dataimport
