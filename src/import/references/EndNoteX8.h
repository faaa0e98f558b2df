#pragma once

// Newer reference libraries: the tables of the library's database dumped to tab-separated files
// ("refs.tab", "groups.tab", "files.tab"), their fields measured, their groups read, and the
// working case table written from the chosen fields and groups.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace hvEndNoteX8frm {

constexpr int kFieldCount = 60;

struct FieldInfo {
    bool Visible = false;  // offered and, after OK, chosen
    QString DataType;      // "INTEGER", "DATE", "BINARY" or the string type
    int Length = 0;        // longest value seen
    QString Name;          // label shown, source of the variable name; empty: never offered
};

struct EndNoteGroup {
    QString Name;
    int Count = 0;
    QString Reflist;  // ";" + id + ";" + id + ";" ...
};

// The case descriptor the new project gets: "Case #{CASENUM}", or the author and year
// variables when both are chosen.
extern QString DefaultCaseDesc;

// A dumped value back to its text: "\\" a backslash, "\r" a line break (CR LF with real breaks,
// else a blank), "\t" a TAB (or a blank); a backslash before anything else stays.
QString FixText(const QString& text, bool realBreaks);

class TEndNoteX8Library {
public:
    TEndNoteX8Library();

    // The field table back to its names and first types, nothing measured.
    void InitializeFieldDesc();
    // Dumps the three tables of the database into the folder; the messages of failed dumps are
    // added to `errors` (the import goes on with whatever files exist).
    void Dump(const QString& database, const QString& folder, QStringList* errors) const;
    // Reads "refs.tab" (widening a field's type where a value does not fit it) and gives the
    // indexes (1-based) of the fields offered.
    std::vector<int> ReadReferences(const QString& file);
    // Reads "groups.tab": the groups that have a name and members.
    void ReadGroups(const QString& file);
    // Reads "files.tab", the attached files of the references.
    void ReadFiles(const QString& file);

    std::array<FieldInfo, kFieldCount + 1>& Fields() { return fields_; }
    const std::vector<EndNoteGroup>& Groups() const { return groups_; }
    int ReferenceCount() const { return int(lines_.size()) - 1 < 0 ? 0 : int(lines_.size()) - 1; }

    // The attached file of a reference (its id followed by a TAB), in the PDF folder of the data
    // folder; empty when there is none or when its path leads out of that folder.
    QString FindPDF(const QString& key, const QString& dataFolder) const;

    struct Choice {
        bool allReferences = true;
        std::vector<int> groups;  // indexes into Groups() of the ticked groups
        bool importDocuments = false;
        bool removeImages = true;
    };
    // Writes "KVDProj.DBF" (and "KVDProj.vlb" when the reference type is chosen) into the work
    // folder from the Visible fields. False, with a message, when the table cannot be written.
    bool WriteTable(const QString& workFolder, const QString& dataFolder, const Choice& choice,
                    const std::function<void(double)>& progress, QString* error);

private:
    std::array<FieldInfo, kFieldCount + 1> fields_;
    std::vector<EndNoteGroup> groups_;
    QStringList lines_;
    QStringList files_;
};

}  // namespace hvEndNoteX8frm
