/*
 * Reads, stores and applies the user's choice of spelling dictionaries. LoadSpellerChoice combines
 * the dictionaries found on disk with the saved options, SaveSpellerChoice writes the choice back,
 * and SetHvDictionaryOptions builds a speller from it. The speller and its two flags are globals
 * of the namespace; ResetSpellerSettings returns them to their unloaded state.
 */
#include "textmining/SpellerSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "textmining/HunspellDictionary.h"
#include "textmining/HvSpellcheck.h"

namespace KMisc {

std::unique_ptr<THvSpeller> ASpeller;
bool SpellerLoaded = false;
bool DictionariesChanged = false;
QString SystemDictionaryFolder = kSystemHunspellFolder;

namespace {

const QString kSection = QStringLiteral("Spelling");
const QString kDictionaries = QStringLiteral("Dictionaries");
const QString kIgnoreNumbers = QStringLiteral("Ignore Words with numbers");
const QString kIgnoreUppercase = QStringLiteral("Ignore Words in Uppercase");
// Marks an option the project does not hold, as no dictionary name can contain it.
const QString kAbsent = QStringLiteral("\x01");

// Accepts "yes", "1" and "true", and their opposites, the words in any letter case. Any other text
// gives def, so a damaged setting acts like one that was never saved.
bool YesNoOption(const QString& key, bool def) {
    const QString v = GetLpjOption(kSection, key, def ? "yes" : "no").trimmed();
    if (v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1") ||
        v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (v.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0 || v == QLatin1String("0") ||
        v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return def;
}

}  // namespace

TSpellerChoice LoadSpellerChoice() {
    TSpellerChoice choice;
    QString chosen = GetProgramOption(kSection, kDictionaries, QString());
    // The project's list takes precedence over the program's, even when it is empty. The marker is
    // what tells an empty list from a missing one; without an open project the option is not read
    // at all.
    const QString project = LpjFile.isEmpty() ? kAbsent : GetLpjOption(kSection, kDictionaries, kAbsent);
    if (project != kAbsent) chosen = project;
    QStringList names;
    for (const QString* folder : {&ProofPath, &CommonProofPath}) {
        if (folder->isEmpty()) continue;
        for (const QFileInfo& info : QDir(*folder).entryInfoList({QStringLiteral("*.hdct")}, QDir::Files)) {
            names.append(info.completeBaseName());
        }
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& name : names) {
        // Looking only at the last name kept relies on the sort above, which brings the copies of
        // a name from the two folders together. Names that differ in letter case are both kept.
        if (!choice.names.isEmpty() && choice.names.back() == name) continue;
        choice.names.append(name);
        // A substring test on the saved text, as the setting has always been read.
        const bool ticked = chosen.isEmpty() ? (name == QLatin1String("American") || name == QLatin1String("British"))
                                             : chosen.contains(name);
        choice.ticked.append(ticked);
    }
    choice.ignoreNumbers = YesNoOption(kIgnoreNumbers, true);
    choice.ignoreUppercase = YesNoOption(kIgnoreUppercase, false);
    return choice;
}

void SaveSpellerChoice(const TSpellerChoice& choice) {
    QString names;
    for (qsizetype i = 0; i < choice.names.size(); ++i) {
        // value(i) gives false past the end, so a ticked list shorter than names is read as not
        // ticked. Each name is followed by a tab, as in "American", tab, "British", tab.
        if (choice.ticked.value(i)) names += choice.names[i] + u'\t';
    }
    // The project keeps its own list; the copy in the program settings is what LoadSpellerChoice
    // falls back on for a project that holds none.
    SetLpjOption(kSection, kDictionaries, names);
    ProjectModified = true;
    SetProgramOption(kSection, kDictionaries, names);
    SetLpjOption(kSection, kIgnoreNumbers, choice.ignoreNumbers ? "yes" : "no");
    SetLpjOption(kSection, kIgnoreUppercase, choice.ignoreUppercase ? "yes" : "no");
}

bool SetHvDictionaryOptions(std::unique_ptr<THvSpeller>& speller, bool& loaded, const TSpellerChoice& choice) {
    loaded = true;
    // Runs on every way out, an exception included, so the gauge never stays open and the change
    // flag is cleared.
    struct Finally {
        ~Finally() {
            SetGaugeDlg(QString(), 0, false);
            DictionariesChanged = false;
        }
    } finally;
    // The previous speller is destroyed here, so references to it taken before the call must not
    // be used afterwards.
    speller = std::make_unique<THvSpeller>(true);
    if (!TempPath.isEmpty()) speller->SetDictionaryTempPath(TempPath);
    DictionaryFolders = {CommonProofPath, ProofPath};
    // A damaged dictionary is skipped with a message, so that the others still load.
    auto load = [&](const QString& name) {
        SetGaugeDlg(name, 0, false);
        try {
            speller->AddDictionary(name);
        } catch (const std::exception& e) {
            hvShowMessage(QStringLiteral("The dictionary %1 could not be read: %2").arg(name, QString::fromUtf8(e.what())));
        }
    };
    for (qsizetype i = 0; i < choice.names.size(); ++i) {
        if (choice.ticked.value(i)) load(choice.names[i]);
    }
    // The test is on the words loaded and not on the ticks, so the fallback also applies when
    // every ticked dictionary failed to load.
    if (speller->WordCount() == 0) load(QStringLiteral("American"));
    // A fresh install has no dictionary of its own: the system's, of the user's language first.
    if (speller->WordCount() == 0) {
        const QStringList system = HunspellDictionaries(SystemDictionaryFolder, QLocale::system().name());
        if (!system.isEmpty()) {
            const QFileInfo dic(system.first());
            SetGaugeDlg(dic.completeBaseName(), 0, false);
            // The affix file is looked for beside the word list under the same base name:
            // "en_US.dic" goes with "en_US.aff".
            const QStringList words =
                ExpandHunspellDictionary(dic.absoluteFilePath(), dic.path() + u'/' + dic.completeBaseName() + QStringLiteral(".aff"));
            speller->AddWords(words.join(u'\n'), true);
        }
    }
    // A custom dictionary that cannot be read costs only a message; the speller keeps the words
    // loaded so far.
    try {
        speller->SetCustomDictionaryFile(CommonProofPath + QStringLiteral("custom.dic"));
    } catch (const std::exception& e) {
        hvShowMessage(QStringLiteral("The custom dictionary could not be read: %1").arg(QString::fromUtf8(e.what())));
    }
    return true;
}

void ResetSpellerSettings() {
    ASpeller.reset();
    SpellerLoaded = false;
    DictionariesChanged = false;
}

}  // namespace KMisc
