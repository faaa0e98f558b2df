#pragma once

// What the importers of other qualitative tools' projects share: the rule that turns a foreign
// node or keyword into a code name, the colours new codes get, the coding names they insert, a
// small codebook tree, and the writer that turns the collected cases and codebook into the
// working files of a new project ("KVDProj.DBF" with its structure and value labels, and
// "KVDProj.lpj" with the codebook). Nothing here shows anything: the importers return what went
// wrong and the window that started them tells the user.
//
// The files these importers read are outside input: every name read from them that is joined to
// a folder goes through SafeChild, so that no file outside the chosen project's folder is read.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace richtext {
class RichText;
}

namespace ForeignImport {

// What the import takes from the running program: the coder whose name the codings carry, the
// day number they are stamped with, the colour rule, and the key of each new coding.
struct ImportSettings {
    QString coder;
    QString day;
    bool assignNextColor = false;  // the program setting "Assign next color to new code"
    int hue = 0;                   // the shared hue; the importer leaves it where it ended
    std::function<QString()> newKey;

    // The running program's values: the current coder, today, a fresh random key.
    static ImportSettings FromProgram(bool assignNextColor, int hue);
};

// The characters that separate the parts of a coding's name ("%", "&", ":", ";", "|", "¦"), and
// "{" which a bookmark name cannot hold, each become "_".
QString FixCodeChars(const QString& name);
// FixCodeChars, then unique among `used` (names in capitals): the first free of name + "_2",
// name + "_3", ... The name in capitals joins the list.
void FixCodeName(QString& name, QStringList& used);

// The colours of the codes one import makes: the first red; each next one, when the setting is
// on, the hue moved on by 110 degrees (it stays red otherwise).
class CodeColors {
public:
    explicit CodeColors(ImportSettings& settings);
    qint32 Take();

private:
    ImportSettings& settings_;
    qint32 current_;
};

// A coding's name: code ":" day "&" coder "%" key "¦" memo; line breaks of the memo are kept as
// the program keeps them in names, and "{" is left out.
QString CodingName(const ImportSettings& settings, const QString& code, const QString& memo = QString());

// One item of the codebook being built.
struct CodeNode {
    QString name;
    QString description;
    bool category = false;
    qint32 color = 255;
    std::vector<std::unique_ptr<CodeNode>> children;

    CodeNode* Add(const QString& childName, bool isCategory, qint32 childColor = 255);
};
// The [CODES] lines of the items below root, depth first. Categories carry no colour.
QStringList CodebookLines(const CodeNode& root);

// Inserts a coding around [start, start + length) of the editor; false when the editor refuses.
bool InsertCoding(richtext::RichText& editor, int start, int length, const QString& name);
// Paragraphs first to last (from 0) of the editor, from the first's start to the last's end
// (its paragraph mark left out); false when either is not in the document.
bool SelectParagraphs(richtext::RichText& editor, int first, int last);
// A document of one paragraph per line.
void LoadLines(richtext::RichText& editor, const QStringList& lines);

// `name` read from a foreign file as a file below `folder`: empty when it would lead outside it
// (absolute, drive letters, "..", or a link that points out).
QString SafeChild(const QString& folder, const QString& name);
// SafeChild, each part of the name matched without regard to case when the file system has it
// in another case (the tools wrote these names in either).
QString FindChild(const QString& folder, const QString& name);
// A whole text file as the program reads foreign text (UTF-8 when valid or marked, else ANSI),
// refused past maxBytes; raises kv::rt::EInOutError when it cannot be read.
QStringList LoadTextLines(const QString& fileName, qint64 maxBytes = qint64(256) << 20);

// The case table of the new project: after "R3C_N0", these variables in order.
class CaseTable {
public:
    enum Kind { Label, Memo, Image };
    int AddVariable(const QString& name, Kind kind);
    // The value of a label of a variable, made when new.
    int LabelValue(int variable, const QString& label);
    // A new case; its variables start empty. Returns its index.
    int AppendCase();
    void SetLabel(int row, int variable, const QString& label) { rows_[size_t(row)][size_t(variable)].number = LabelValue(variable, label); }
    void SetDocument(int row, int variable, const QByteArray& rtf) { rows_[size_t(row)][size_t(variable)].bytes = rtf; }
    QByteArray Document(int row, int variable) const { return rows_[size_t(row)][size_t(variable)].bytes; }
    int CaseCount() const { return int(rows_.size()); }
    int VariableCount() const { return int(vars_.size()); }
    // The case's key ("R3C_N0"), made when the case is appended.
    QString Key(int row) const { return keys_[size_t(row)]; }

    // Writes "KVDProj.DBF" and "KVDProj.lpj" into workFolder; false with error set when the
    // table cannot be made (nothing half-made is left).
    bool Write(const QString& workFolder, const QStringList& codebookLines, QString& error) const;

    // The lines of the project's [OPTIONS] section; empty: the importers' usual panel sizes and
    // case description.
    QStringList optionLines;

private:
    struct Var {
        QString name;
        Kind kind;
        QStringList labels;
    };
    struct Cell {
        int number = 0;
        QByteArray bytes;
    };
    std::vector<Var> vars_;
    std::vector<std::vector<Cell>> rows_;
    QStringList keys_;
};

// What one import gives back to its window.
struct ImportResult {
    bool ok = false;
    QString error;          // why nothing was made (to show), empty when the importer is silent
    QStringList messages;   // what the user should still read about what was left out
    int cases = 0;
    int codings = 0;
    QStringList coders;     // users the new project should have besides its administrator
    // Pictures wait until the project is open: the case's key, the picture file and its areas.
    struct Picture {
        QString key;
        QString file;
        QStringList areas;
    };
    std::vector<Picture> pictures;
};

}  // namespace ForeignImport
