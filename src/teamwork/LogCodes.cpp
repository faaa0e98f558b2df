/*
 * Translates the short codes of log entries into readable names and categories, and answers which
 * entries can be undone or run again. The first letter of a code carries its category, while the
 * dictionary holds the full names. An undone entry trades its first letter for "U", which moves it
 * to the "Reverted" category and to a bracketed name. The functions keep no state beyond constant
 * tables built on first use, so they can be called in any order.
 */
#include "teamwork/LogCodes.h"

#include <QHash>
#include <QStringList>

namespace LogFrm {

namespace {

// The table is a function-local static: it is built on the first call and lives until the program
// ends, so the returned reference stays valid.
const QHash<QString, QString>& Dictionary() {
    // Each undoable code has a partner here made of "U" and its last two letters, such as KSR and
    // USR. A newly undoable code needs such a partner too, or its undone entries show the bare
    // code. Its last two letters must also be unused: CAD would collide with VAD on UAD, and VRE
    // with CRE on URE.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("OP"), QStringLiteral("Open project")},
        {QStringLiteral("CL"), QStringLiteral("Close project")},
        {QStringLiteral("PKC"), QStringLiteral("Keep changes")},
        {QStringLiteral("PRC"), QStringLiteral("Revert all changes")},
        {QStringLiteral("PBK"), QStringLiteral("Backup project")},
        {QStringLiteral("PCC"), QStringLiteral("Clear all coding")},
        {QStringLiteral("PNO"), QStringLiteral("Access project notes")},
        {QStringLiteral("PRE"), QStringLiteral("Restore backup")},
        {QStringLiteral("PEX"), QStringLiteral("Export project file")},
        {QStringLiteral("PES"), QStringLiteral("Export project statistics")},
        {QStringLiteral("PED"), QStringLiteral("Export project documents")},
        {QStringLiteral("PSD"), QStringLiteral("Send project by email")},
        {QStringLiteral("PCB"), QStringLiteral("Create blank project")},
        {QStringLiteral("PIM"), QStringLiteral("Imported data file")},
        {QStringLiteral("PWZ"), QStringLiteral("Document Conversion Wizard")},
        {QStringLiteral("PID"), QStringLiteral("Import list of documents")},
        {QStringLiteral("PRM"), QStringLiteral("Run Pagehold")},
        {QStringLiteral("PLO"), QStringLiteral("View log")},
        {QStringLiteral("PSV"), QStringLiteral("Save Project")},
        {QStringLiteral("RAD"), QStringLiteral("Add case")},
        {QStringLiteral("RDE"), QStringLiteral("Delete case(s)")},
        {QStringLiteral("RID"), QStringLiteral("Import document")},
        {QStringLiteral("RIF"), QStringLiteral("Ignore filter")},
        {QStringLiteral("RAF"), QStringLiteral("Apply filter")},
        {QStringLiteral("VAD"), QStringLiteral("Add variables")},
        {QStringLiteral("VDE"), QStringLiteral("Delete variables")},
        {QStringLiteral("VCO"), QStringLiteral("Compute variables")},
        {QStringLiteral("VRE"), QStringLiteral("Recode variable")},
        {QStringLiteral("VRN"), QStringLiteral("Rename variable")},
        {QStringLiteral("VAL"), QStringLiteral("Added value label")},
        {QStringLiteral("VEV"), QStringLiteral("Change label")},
        {QStringLiteral("VTR"), QStringLiteral("Transform variable")},
        {QStringLiteral("CAD"), QStringLiteral("Add code")},
        {QStringLiteral("CDE"), QStringLiteral("Delete code")},
        {QStringLiteral("CED"), QStringLiteral("Edit code")},
        {QStringLiteral("CAC"), QStringLiteral("Add category")},
        {QStringLiteral("CSP"), QStringLiteral("Split code")},
        {QStringLiteral("CMG"), QStringLiteral("Merge code")},
        {QStringLiteral("CCO"), QStringLiteral("Consolidate code")},
        {QStringLiteral("CIM"), QStringLiteral("Import Codebook")},
        {QStringLiteral("CCN"), QStringLiteral("Change code name")},
        {QStringLiteral("CMV"), QStringLiteral("Move code")},
        {QStringLiteral("CRE"), QStringLiteral("Rename code")},
        {QStringLiteral("KHM"), QStringLiteral("Manual coding from hit list")},
        {QStringLiteral("KHA"), QStringLiteral("Autocoding from hit list")},
        {QStringLiteral("KMC"), QStringLiteral("Manual coding")},
        {QStringLiteral("KRC"), QStringLiteral("Manual recoding")},
        {QStringLiteral("KRM"), QStringLiteral("Manual removal of coding")},
        {QStringLiteral("KDM"), QStringLiteral("Delete multiple codes")},
        {QStringLiteral("KAC"), QStringLiteral("Add code memo")},
        {QStringLiteral("KDC"), QStringLiteral("Delete code memo")},
        {QStringLiteral("KEC"), QStringLiteral("Edit code memo")},
        {QStringLiteral("KSR"), QStringLiteral("Search and replace code")},
        {QStringLiteral("ATR"), QStringLiteral("Text Retrieval")},
        {QStringLiteral("ASR"), QStringLiteral("Section Retrieval")},
        {QStringLiteral("AKR"), QStringLiteral("Keyword Retrieval")},
        {QStringLiteral("ACF"), QStringLiteral("Coding Frequency")},
        {QStringLiteral("ACR"), QStringLiteral("Coding Retrieval")},
        {QStringLiteral("ACC"), QStringLiteral("Coding co-occurrences")},
        {QStringLiteral("ACS"), QStringLiteral("Coding sequences")},
        {QStringLiteral("ACV"), QStringLiteral("Coding by variable")},
        {QStringLiteral("ASI"), QStringLiteral("Statistical analysis")},
        {QStringLiteral("AWO"), QStringLiteral("Content Analysis")},
        {QStringLiteral("AAG"), QStringLiteral("Coding Agreement")},
        {QStringLiteral("AQE"), QStringLiteral("Query by example")},
        {QStringLiteral("UHM"), QStringLiteral("(Manual coding)")},
        {QStringLiteral("UMC"), QStringLiteral("(Manual coding)")},
        {QStringLiteral("UHA"), QStringLiteral("(Autocoding)")},
        {QStringLiteral("URC"), QStringLiteral("(Manual recording)")},
        {QStringLiteral("UAD"), QStringLiteral("(Add variables)")},
        {QStringLiteral("URN"), QStringLiteral("(Rename variable)")},
        {QStringLiteral("URE"), QStringLiteral("(Rename code)")},
        {QStringLiteral("UMV"), QStringLiteral("(Move code)")},
        {QStringLiteral("USR"), QStringLiteral("(Search and replace code)")},
    };
    return texts;
}

// The comparison is case-sensitive, and a letter without a case of its own falls back to "Access".
QString LabelOfFirstLetter(const QString& code) {
    // Tested first because at(0) is not allowed on an empty string.
    if (code.isEmpty()) return QStringLiteral("Access");
    switch (code.at(0).unicode()) {
    case u'A': return QStringLiteral("Analysis");
    case u'C': return QStringLiteral("Codebook");
    case u'K': return QStringLiteral("Coding");
    case u'P': return QStringLiteral("Project");
    case u'R': return QStringLiteral("Cases");
    case u'U': return QStringLiteral("Reverted");
    case u'V': return QStringLiteral("Variables");
    default: return QStringLiteral("Access");
    }
}

}  // namespace

// The label is optional: a null pointer skips it. It is filled in before the empty code returns,
// so a caller gets a category even when there is no name.
QString LogName(const QString& code, QString* label) {
    if (label) {
        // "OP" and "CL" begin with letters of other categories but are access entries.
        *label = code == QStringLiteral("OP") || code == QStringLiteral("CL") ? QStringLiteral("Access")
                                                                            : LabelOfFirstLetter(code);
    }
    if (code.isEmpty()) return QString();
    // An unknown code stands for itself: "XYZ" gives "XYZ", so messages such as
    // RerunDispatch::NotAvailable still have something to show.
    return Dictionary().value(code, code);
}

// Uses LogName only for its label and drops the name, so the exceptions for "OP" and "CL" are kept
// in one place.
QString LogCategory(const QString& code) {
    QString label;
    LogName(code, &label);
    return label;
}

// These are the same nine codes for which TCommandUndo::RightFor returns a right. Change both
// together: a code listed only here would look undoable, yet Undo would return false without a
// message.
bool IsUndoable(const QString& code) {
    static const QStringList codes = {QStringLiteral("KMC"), QStringLiteral("KHA"), QStringLiteral("KHM"),
                                      QStringLiteral("KRC"), QStringLiteral("VAD"), QStringLiteral("VRN"),
                                      QStringLiteral("CRE"), QStringLiteral("CMV"), QStringLiteral("KSR")};
    return code.size() >= 3 && codes.contains(code);
}

// KMC becomes UMC. A code that already starts with "U" comes out the same, and an empty one stays
// empty. Whether the code can be undone is not checked here, so callers should ask IsUndoable
// first.
QString RevertedCode(const QString& code) {
    return code.isEmpty() ? code : QStringLiteral("U") + code.mid(1);
}

// Any code beginning with "A" qualifies through its category, even one the dictionary lacks. The
// five listed codes need naming because their first letters put them under Project, Variables,
// Codebook or Cases. True does not promise that a window is registered: RerunDispatch::Rerun looks
// that up in its own table.
bool IsRerunnable(const QString& code) {
    static const QStringList codes = {QStringLiteral("PES"), QStringLiteral("PED"), QStringLiteral("VCO"),
                                      QStringLiteral("CCO"), QStringLiteral("RAF")};
    return LogCategory(code) == QStringLiteral("Analysis") || codes.contains(code);
}

}  // namespace LogFrm
