#pragma once

// A categorisation model: the dictionary of a ".lcat" package (or a packed model file), handed
// to the categorisation engine, which then finds the model's categories in one text at a time.
//
// The model text is read from a ZIP archive (entry "Model.text", else "Model.txt", names
// compared without regard to case; an encrypted entry is opened with the model passwords of the
// program settings) or, for a file that does not start with "PK", from one raw deflate stream.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

#include "textmining/CategorisationEngine.h"

namespace NewLXClass {

// The passwords the model packages are enciphered with: the first one is the one the program
// writes its own packages with. Kept in the program settings ([OPTIONS] "Model Password" and
// "Model Password 2"), with the values every earlier model was written with as defaults.
QStringList ModelPasswords();

// The text lines of a model file; throws std::runtime_error with a message naming the file when
// it cannot be read (missing, damaged, no model entry, no password fits, too large).
QStringList ReadModelText(const QString& fileName);

class TLXModel {
public:
    QStringList CInclusionList;   // the categories offered, sorted
    QStringList CExclusionList;
    QStringList DictEntriesList;  // category TAB entry TAB value
    // The categories of the last CodeThisText with their frequencies.
    QVector<std::pair<QString, int>> CatFreqList;
    // The matched expressions of the categories asked for, gathered since the model was made.
    QStringList MatchList;
    // The same, of the last text only.
    QStringList LastMatches;
    QString LastError;

    // Replaces the model by the one of the file; false (LastError set) when it cannot be read.
    bool LoadModel(const QString& fileName);
    // The same from the model's lines.
    bool LoadModelLines(const QStringList& lines);
    bool IsLoaded() const { return loaded_; }

    void InitializeCA();
    void FreeCA();
    // Categorises one text; the filter names the categories whose expressions are gathered.
    void CodeThisText(const QString& text, const QStringList& filter);

private:
    CategorisationEngine engine_;
    QSet<QString> matched_;  // the entries of MatchList, for a quick look-up over long runs
    bool loaded_ = false;
};

}  // namespace NewLXClass
