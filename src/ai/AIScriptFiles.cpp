/*
 * Turns script and query structures into key=value text files and back, and keeps lists of past
 * questions in the program settings. Reading runs through ReadLines and Pairs, writing through
 * Encode and WriteUtf8, so a multi-line value still fills one physical line. RetrieveScriptInfo
 * and ReadQuery build a local result and hand it over only on success. Whether a script is shown
 * is recorded solely by its place on disk: ListScripts derives the flag from the folder, and
 * ApplySelection moves files to match the flags. Histories are plain lists that a caller loads,
 * changes with AddToHistory and saves again.
 */
#include "ai/AIScriptFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

#include "core/KMiscOptions.h"
#include "core/KMiscText.h"

namespace AIScriptFiles {

namespace {

// Stands for a line break inside a value, since the files hold one key=value pair per physical
// line.
const QString kBreak = QStringLiteral("</n>");
const QChar kHistoryBreak = QChar(0x2020);

// The pair CR LF must go first: replaced singly, its two characters would leave two markers and
// the text would gain an empty line.
QString Encode(const QString& value) {
    QString v = value;
    v.replace(QStringLiteral("\r\n"), kBreak);
    v.replace(u'\r', kBreak);
    v.replace(u'\n', kBreak);
    return v;
}

// Breaks come back as CR LF whatever they were before: "a", LF, "b" is stored as "a</n>b" and read
// as "a", CR LF, "b".
QString Decode(const QString& value) {
    QString v = value;
    v.replace(kBreak, QStringLiteral("\r\n"));
    return v;
}

// Splits the file into lines whatever its break style, by reducing CR LF and lone CR to LF first.
// On false the caller's list is untouched.
bool ReadLines(const QString& fileName, QStringList& lines) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // A script is a few kilobytes; a file far larger is not one, and is not read whole.
    if (f.size() > 16 * 1024 * 1024) return false;
    QString text = QString::fromUtf8(f.readAll());
    // A byte order mark left in the text would become part of the first key, and a lookup of
    // "Name" would then fail.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    lines = text.split(u'\n');
    return true;
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves an
// earlier file of that name as it was. The chain stops at the first failing step, whose reason
// goes to error when the caller passed one.
bool WriteUtf8(const QString& fileName, const QString& text, QString* error) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

// key=value pairs; a later key replaces an earlier one. Lines without "=" or starting with it
// carry nothing.
QHash<QString, QString> Pairs(const QStringList& lines) {
    QHash<QString, QString> out;
    for (const QString& line : lines) {
        // Only the first "=" separates, so a value may contain more of them: "Role=a=b" gives key
        // "Role" and value "a=b". The value is trimmed, the key is not.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        out.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return out;
}

// Replaces every occurrence of find (letter case ignored) by replacement.
QString ReplaceNoCase(QString text, const QString& find, const QString& replacement) {
    // An empty search text would match between the characters and scatter the replacement through
    // the text.
    if (find.isEmpty()) return text;
    text.replace(find, replacement, Qt::CaseInsensitive);
    return text;
}

}  // namespace

QStringList VariableTypes() {
    return {kDocumentType, QStringLiteral("Short string"), kNominalType, QStringLiteral("Integer number"),
            QStringLiteral("Floating point number")};
}

// Collects everything in a local script and copies it out as the last step, so a false result
// leaves the caller's script unchanged. The three required keys need only be present; their values
// may be empty.
bool RetrieveScriptInfo(const QString& fileName, ScriptType& script) {
    QStringList lines;
    if (!ReadLines(fileName, lines)) return false;
    const QHash<QString, QString> v = Pairs(lines);
    for (const char* required : {"Name", "SingleTask", "MultipleTask"})
        if (!v.contains(QString::fromLatin1(required))) return false;
    ScriptType s;
    // The descriptive name comes from the file name, not from a key, so renaming the file renames
    // the script.
    s.PublicName = QFileInfo(fileName).completeBaseName();
    s.Name = v.value(QStringLiteral("Name"));
    // A missing "Type" keeps the structure's default, while one that is present but no integer
    // rejects the whole file.
    if (v.contains(QStringLiteral("Type"))) {
        bool ok = false;
        s.TypeNo = v.value(QStringLiteral("Type")).toInt(&ok);
        if (!ok) return false;
    }
    s.Description = Decode(v.value(QStringLiteral("Description")));
    s.Role = Decode(v.value(QStringLiteral("Role")));
    s.MultipleTask = Decode(v.value(QStringLiteral("MultipleTask")));
    s.SingleTask = Decode(v.value(QStringLiteral("SingleTask")));
    s.Warning = Decode(v.value(QStringLiteral("Warning")));
    s.SingleLine = v.value(QStringLiteral("Single line")) == QLatin1String("True");
    bool ok = false;
    const int block = v.value(QStringLiteral("Blocksize")).toInt(&ok);
    // A missing, unreadable, zero or negative size falls back to the default: "0", "-5" and "abc"
    // all give 10000.
    s.Blocksize = ok && block > 0 ? block : kDefaultBlocksize;
    s.Variable = v.value(QStringLiteral("Variable"), kDocumentType);
    // The default of the lookup covers a missing key only; this covers "Variable=" with nothing
    // after it.
    if (s.Variable.isEmpty()) s.Variable = kDocumentType;
    // The interface speaks English; a type not in the list is shown as it is.
    s.TranslateVariable = s.Variable;
    s.VariableName = v.value(QStringLiteral("VariableName"));
    s.ValueLabels = Decode(v.value(QStringLiteral("Value labels")));
    script = s;
    return true;
}

// The keys must stay spelled as RetrieveScriptInfo looks them up, blanks and letter case included.
// PublicName and TranslateVariable are left out because reading derives them again from the file
// name and from Variable.
QString ScriptText(const ScriptType& s) {
    QStringList lines;
    lines << QStringLiteral("Name=") + Encode(s.Name) << QStringLiteral("Type=") + QString::number(s.TypeNo)
          << QStringLiteral("Description=") + Encode(s.Description) << QStringLiteral("Role=") + Encode(s.Role)
          << QStringLiteral("MultipleTask=") + Encode(s.MultipleTask)
          << QStringLiteral("SingleTask=") + Encode(s.SingleTask) << QStringLiteral("Warning=") + Encode(s.Warning)
          << QStringLiteral("Single line=") + (s.SingleLine ? QStringLiteral("True") : QStringLiteral("False"))
          << QStringLiteral("Blocksize=") + QString::number(s.Blocksize) << QStringLiteral("Variable=") + s.Variable
          << QStringLiteral("VariableName=") + Encode(s.VariableName)
          << QStringLiteral("Value labels=") + Encode(s.ValueLabels);
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool WriteScript(const QString& fileName, const ScriptType& script, QString* error) {
    return WriteUtf8(fileName, ScriptText(script), error);
}

// Lengths are measured without surrounding blanks, so padding a name or an instruction does not
// help it pass.
bool CanSave(const ScriptType& s) {
    if (s.PublicName.trimmed().size() <= 4 || s.Name.trimmed().size() < 4) return false;
    if (s.MultipleTask.trimmed().size() < 20 || s.SingleTask.trimmed().size() < 20) return false;
    if (s.Variable == kNominalType) {
        const QStringList labels =
            s.ValueLabels.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
        // Lines of blanks do not count as labels: "Yes", a line of blanks and "No" are two labels
        // and pass, while "Yes" alone is refused.
        if (std::count_if(labels.begin(), labels.end(), [](const QString& l) { return !l.trimmed().isEmpty(); }) < 2)
            return false;
    }
    return true;
}

// These are the characters that Windows refuses in file names, together with the control
// characters below 32.
bool IsForbiddenNameChar(QChar c) {
    return QStringLiteral("\"*/:<>?\\|").contains(c) || c.unicode() < 32;
}

// Drops the refused characters without putting anything in their place: "A/B: test?" becomes "AB
// test".
QString CleanPublicName(const QString& typed) {
    QString out;
    for (QChar c : typed)
        if (!IsForbiddenNameChar(c)) out += c;
    return out;
}

// --- The scripts folder --------------------------------------------------------------------------

QString OthersFolder(const QString& scriptsFolder) {
    // An existing folder spelled "others" is reused, so that a file system that distinguishes
    // letter case does not end up with two. Without a match the default path is returned, but the
    // folder is not created here.
    const QDir dir(scriptsFolder);
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sub.compare(kOthersFolder, Qt::CaseInsensitive) == 0) return dir.filePath(sub) + u'/';
    return dir.filePath(kOthersFolder) + u'/';
}

QStringList ScriptNames(const QString& folder) {
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files))
        if (f.fileName().endsWith(kScriptExtension, Qt::CaseInsensitive)) names << f.completeBaseName();
    return names;
}

// Shown scripts go in first and the sort is stable, so when a shown and a hidden script have names
// equal but for letter case, the shown one comes first.
QVector<ScriptEntry> ListScripts(const QString& scriptsFolder) {
    QVector<ScriptEntry> out;
    for (const QString& n : ScriptNames(scriptsFolder)) out.push_back({n, true});
    for (const QString& n : ScriptNames(OthersFolder(scriptsFolder))) out.push_back({n, false});
    std::stable_sort(out.begin(), out.end(), [](const ScriptEntry& a, const ScriptEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

QString ScriptFile(const QString& scriptsFolder, const ScriptEntry& entry) {
    const QString folder = entry.shown ? QDir(scriptsFolder).path() + u'/' : OthersFolder(scriptsFolder);
    return folder + entry.name + kScriptExtension;
}

// Compares the wanted state of each entry with the names found in the scripts folder and moves
// just those that differ. That list is read once, before the first move. A failed move does not
// stop the others.
QStringList ApplySelection(const QString& scriptsFolder, const QVector<ScriptEntry>& entries) {
    QStringList failed;
    const QString shownFolder = QDir(scriptsFolder).path() + u'/';
    const QString others = OthersFolder(scriptsFolder);
    const QStringList present = ScriptNames(shownFolder);
    for (const ScriptEntry& e : entries) {
        const bool there = present.contains(e.name, Qt::CaseInsensitive);
        if (e.shown == there) continue;
        const QString from = (e.shown ? others : shownFolder) + e.name + kScriptExtension;
        const QString to = (e.shown ? shownFolder : others) + e.name + kScriptExtension;
        if (!e.shown) QDir().mkpath(others);
        // A script of the same name already on the other side is not overwritten.
        if (QFile::exists(to) || !QFile::rename(from, to)) failed << e.name;
    }
    return failed;
}

// --- Saved queries -------------------------------------------------------------------------------

QString QueryFileText(const SavedQuery& q, const QString& role, const QString& topic) {
    // An empty role or topic stands for nothing: replacing the bare opening words would glue
    // whatever follows them to the role of the project the query is loaded in.
    auto placeholders = [&](QString text) {
        if (!role.trimmed().isEmpty())
            text = ReplaceNoCase(text, QStringLiteral("You are ") + role.trimmed(), QStringLiteral("$ROLE$"));
        if (!topic.trimmed().isEmpty())
            text = ReplaceNoCase(text, QStringLiteral("The data consist of ") + topic.trimmed(), QStringLiteral("$TOPIC$"));
        return text;
    };
    // The placeholders are put in before Encode runs, while a role or topic of several lines still
    // has the same breaks as the prompt. With the role "a market analyst", "You are a market
    // analyst. Be brief." is stored as "$ROLE$. Be brief.". The line ahead of "[RULE]" lies
    // outside the section, so ReadQuery passes over it.
    QStringList lines;
    lines << QStringLiteral("Lexmetra") << QStringLiteral("[RULE]")
          << QStringLiteral("System=") + Encode(placeholders(q.system))
          << QStringLiteral("User=") + Encode(placeholders(q.user)) << QStringLiteral("Engine=") + q.engine
          << QStringLiteral("Model=") + q.model << QStringLiteral("Temp=") + q.temperature;
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool WriteQuery(const QString& fileName, const SavedQuery& query, const QString& role, const QString& topic,
                QString* error) {
    return WriteUtf8(fileName, QueryFileText(query, role, topic), error);
}

// A readable file is enough for true: keys that are absent give empty fields, and a file without
// the section gives an empty query.
bool ReadQuery(const QString& fileName, const QString& role, const QString& topic, SavedQuery& query) {
    QStringList lines;
    if (!ReadLines(fileName, lines)) return false;
    QStringList section;
    bool inRule = false;
    for (const QString& line : std::as_const(lines)) {
        const QString t = line.trimmed();
        // Any bracketed line starts a new section, which ends the rule section unless it is named
        // so again. Stored values cannot be mistaken for one, because their lines begin with the
        // key.
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            inRule = t.compare(QStringLiteral("[RULE]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inRule) section << line;
    }
    const QHash<QString, QString> v = Pairs(section);
    auto restore = [&](const QString& text) {
        QString out = Decode(text);
        out = ReplaceNoCase(out, QStringLiteral("$ROLE$"), QStringLiteral("You are ") + role.trimmed());
        return ReplaceNoCase(out, QStringLiteral("$TOPIC$"), QStringLiteral("The data consist of ") + topic.trimmed());
    };
    SavedQuery q;
    q.system = restore(v.value(QStringLiteral("System")));
    q.user = restore(v.value(QStringLiteral("User")));
    q.engine = v.value(QStringLiteral("Engine"));
    q.model = v.value(QStringLiteral("Model"));
    q.temperature = v.value(QStringLiteral("Temp"));
    query = q;
    return true;
}

// Replaces just the last suffix: "plan.txt" becomes "plan.aiscr", and "plan.v2.txt" becomes
// "plan.v2.aiscr". A name already ending in the query suffix, in any letter case, is returned
// unchanged.
QString QueryFileName(const QString& chosen) {
    const QFileInfo info(chosen);
    if (info.suffix().compare(QStringLiteral("aiscr"), Qt::CaseInsensitive) == 0) return chosen;
    return info.path() + u'/' + info.completeBaseName() + kQueryExtension;
}

// --- Question histories --------------------------------------------------------------------------

QStringList LoadHistory(const QString& section) {
    QStringList out;
    // Goes through all the numbered keys instead of stopping at the first empty one, so a gap does
    // not hide later questions. Of repeated questions the lowest number, the newest, stays.
    for (int k = 1; k <= kHistorySize; ++k) {
        const QString raw = KMisc::GetProgramOption(section, QString::number(k), QString());
        const QString q = KMisc::WithReturn(raw, kHistoryBreak).trimmed();
        if (q.isEmpty()) continue;
        if (std::any_of(out.begin(), out.end(), [&](const QString& h) { return h.compare(q, Qt::CaseInsensitive) == 0; }))
            continue;
        out << q;
    }
    return out;
}

void SaveHistory(const QString& section, const QStringList& history) {
    const int n = std::min<int>(kHistorySize, int(history.size()));
    for (int k = 0; k < n; ++k) {
        // Breaks are turned into their mark before the loop below blanks the control characters;
        // the other way round they would become blanks and LoadHistory could not restore them.
        QString v = KMisc::NoReturn(history[k], kHistoryBreak);
        for (QChar& c : v)
            if (c.unicode() < 32) c = u' ';
        KMisc::SetProgramOption(section, QString::number(k + 1), v);
    }
}

// A question already in the list keeps its old place and is not moved to the top. When a new one
// makes the list exceed kHistorySize, the oldest entries fall off the end.
void AddToHistory(QStringList& history, const QString& question) {
    const QString q = question.trimmed();
    if (q.isEmpty()) return;
    for (const QString& h : std::as_const(history))
        if (h.compare(q, Qt::CaseInsensitive) == 0) return;
    history.prepend(q);
    while (history.size() > kHistorySize) history.removeLast();
}

QString HistoryCaption(const QString& question) {
    QString line = KMisc::NoReturn(question, kHistoryBreak);
    if (line.size() > 100) line = line.left(100) + QStringLiteral("...");
    return line;
}

}  // namespace AIScriptFiles
