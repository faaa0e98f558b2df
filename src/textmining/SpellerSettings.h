#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class THvSpeller;

// The program's speller and the user's choice of spelling dictionaries (settings section
// "Spelling"), kept apart from the settings window so that the choice can be made headless.
namespace KMisc {

extern std::unique_ptr<THvSpeller> ASpeller;
extern bool SpellerLoaded;
extern bool DictionariesChanged;
// The folder of the system's spelling dictionaries, read when none of the program's own loads.
extern QString SystemDictionaryFolder;

struct TSpellerChoice {
    QStringList names;   // installed dictionaries, sorted without regard to case, each once
    QList<bool> ticked;  // one per name
    bool ignoreUppercase = false;
    bool ignoreNumbers = true;
};

// The installed ".hdct" names of ProofPath and CommonProofPath, ticked from the options.
TSpellerChoice LoadSpellerChoice();
// Writes the ticked names to the project and the program settings, the two switches to the project.
void SaveSpellerChoice(const TSpellerChoice& choice);
// Replaces speller by a new case-sensitive one loaded with the ticked dictionaries (the shared
// folder's copy winning), falling back to "American", then to the system's dictionary of the
// user's language (SystemDictionaryFolder), and the custom dictionary.
bool SetHvDictionaryOptions(std::unique_ptr<THvSpeller>& speller, bool& loaded, const TSpellerChoice& choice);

void ResetSpellerSettings();

}  // namespace KMisc
