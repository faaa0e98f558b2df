#pragma once

// Speech turns in transcripts, without the window: the speaker markers of the documents' lines
// (a name between an optional prefix and a suffix, "MARY:" by default), the list of distinct
// names with their variants, the code names proposed for them, and the coding of every turn of
// the chosen speakers in a document.

#include <QColor>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace codebook {
class CodeTreeModel;
class CodeItem;
}  // namespace codebook
namespace richtext {
class RichText;
}

namespace SpeakerCodingFrm {

struct SpeakerParams {
    QString prefix;
    QString suffix = QStringLiteral(":");
    bool usePrefix = false;
    bool useSuffix = true;  // off: a whole line is the name
    bool includePrefix = false;
    bool upperCase = true;
    int maxLength = 0;  // names must be shorter; 0 for no limit
    int minFrequency = 1;
};

// Name (exact text) -> number of speaker lines that carried it.
using NameCounts = QMap<QString, int>;

// Adds the speaker names of a document's plain text to the counts.
void ExtractSpeakers(const QString& plainText, const SpeakerParams& p, NameCounts& counts);

// One row of the result list: a base name, or a variant (a longer name holding the base).
struct SpeakerEntry {
    QString base;
    QString variant;  // empty for a base entry
    int count = 0;
    bool isVariant() const { return !variant.isEmpty(); }
    QString name() const { return isVariant() ? variant : base; }
    // As the list shows it: a base after one blank, a variant after six.
    QString display() const;
};

// The names counted at least minFrequency times as bases and variants, sorted so that each base
// is followed by its variants. Names of three characters or fewer are left out.
QVector<SpeakerEntry> ConsolidateSpeakerList(const NameCounts& counts, int minFrequency,
                                             const std::function<void(int percent)>& progress = {});

// The names of the code tree, looked up without regard to case.
class ExistingCodes {
public:
    ExistingCodes() = default;
    explicit ExistingCodes(const codebook::CodeTreeModel& tree);
    void add(const QString& name, bool category);
    // The item's exact name, empty when there is none; category tells its kind.
    QString find(const QString& name, bool* category = nullptr) const;

private:
    QHash<QString, QPair<QString, bool>> items_;  // upper-case name -> exact name, category
};

// The code name proposed for a name: characters that a code cannot hold become blanks; a
// category's name gets the first free "_1", "_2", ...; an existing code's name is taken as the
// codebook spells it.
QString ReturnValidName(const QString& name, const ExistingCodes& existing);
// What a row proposes its code from: the base name (only the part before its first comma when
// that comes at the ninth character or later).
QString ProposalSource(const SpeakerEntry& entry);

// The row colours, used in order and then again.
const QVector<QColor>& Palette();
// The palette index of each row: a row with the code of the row above takes its colour.
QVector<int> ColorEachRow(const QStringList& codes);
// A colour as the codebook stores it ($00BBGGRR).
qint32 ToCodebookColor(const QColor& c);

// The category the speakers' codes go under, made when needed: "Speakers" when no item has that
// name, that category when there is one, else a new "Speakers(1)". Null when it cannot be made.
codebook::CodeItem* SpeakersCategory(codebook::CodeTreeModel& tree);
// Adds a code of each name (with its colour) that no item of the tree has yet; returns how many.
int AddSpeakerCodes(codebook::CodeTreeModel& tree, codebook::CodeItem* category,
                    const QVector<QPair<QString, qint32>>& codes);

// One turn start: a paragraph with a speaker marker.
struct Turn {
    QString code;  // empty: the turn only ends the one before it
    int paragraphPos = 0;
    int textStart = 0;  // just after the suffix
};
// The turn starts of a document; speakerCodes maps an upper-case name to its code (or to an
// empty code for a name that is recognised but not coded).
QVector<Turn> FindTurns(const richtext::RichText& doc, const SpeakerParams& p, const QHash<QString, QString>& speakerCodes);
// Codes every turn that has a code, from the last to the first, each running to the paragraph
// before the next turn (the last one to the end of the document); newName gives the coding's
// name for a code. Returns the number of codings made.
int CodeTurns(richtext::RichText& doc, const QVector<Turn>& turns, const std::function<QString(const QString&)>& newName);
// A turn's selection without up to four blanks or control characters at either end (only when it
// holds at least eight characters).
void SelectTextOnly(const richtext::RichText& doc, int& start, int& length);

}  // namespace SpeakerCodingFrm
