/*
 * Builds a codebook from text responses with a language model: it asks for categories, groups them
 * into themes, loads both into a code tree, and classifies the responses by them. Categories
 * travel as "name" TAB "definition" lines; themes travel as a flat list in which a leading TAB
 * marks a category under the theme above it. Each request goes through the engine's shared prompt
 * fields, which are prepared, filled, executed and then read. Classification works on numbered
 * block files and leaves its result in the engine's response file. The Parse and Validate
 * functions make no requests and bring the model's loose replies into these formats.
 */
#include "ai/AIScripts.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

#include "ai/AIEngine.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "platform/runtime/Exceptions.h"

namespace AIScripts {

// Serves two ends in AIfindCategories: the largest number of responses sent whole, and the limit
// given to SubSample when there are more.
int SampleLimit = 350;
// Describe the latest AIClassify run, which clears both at its start.
bool AnyOther = false, AnyNoResponse = false;

void ResetAIScripts() {
    SampleLimit = 350;
    AnyOther = AnyNoResponse = false;
}

namespace {

// Appends a line to a prompt part; empty lines are kept, since the prompts space their parts.
void addLine(QString& memo, const QString& line) {
    if (!memo.isEmpty()) memo += u'\n';
    memo += line;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
QString readUtf8(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The last line's own break does not count as one more line: "a", LF, "b", LF gives two lines.
// Only one empty line is taken off the end, so further ones stay.
QStringList splitLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Throws instead of returning a state. The target is replaced only at commit, so an error leaves
// an earlier file in place.
void writeUtf8(const QString& fileName, const QStringList& lines) {
    QSaveFile f(fileName);
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write ") + fileName);
}

// The caller may supply its own generator, for instance to get repeatable draws; an empty one
// means Qt's global generator. A bound of zero or less gives 0, since there is nothing to draw
// from.
int randomBelow(const Random& random, int bound) {
    if (bound <= 0) return 0;
    return random ? random(bound) : int(QRandomGenerator::global()->bounded(bound));
}

// Sets the step caption for the life of one request, as the engine's progress message shows it.
class StepCaption {
public:
    // The destructor clears the caption on every way out, early returns and exceptions included,
    // so a finished step is not still announced.
    StepCaption(TAIEngine& engine, const QString& caption) : engine_(engine) { engine_.AIStepCaption = caption; }
    ~StepCaption() { engine_.AIStepCaption.clear(); }
    StepCaption(const StepCaption&) = delete;
    StepCaption& operator=(const StepCaption&) = delete;

private:
    TAIEngine& engine_;
};

// Removes the Markdown marks a model tends to add for bold text, and for headings where the caller
// asks. The reply is joined first and must be split again by the caller.
QString cleaned(QStringList reply, bool hashes) {
    QString text = reply.join(u'\n');
    text.remove(QStringLiteral("**"));
    if (hashes) text.remove(QStringLiteral("##"));
    return text;
}

}  // namespace

QString CommonSystemLine() {
    return QStringLiteral("Provide concise and direct answers. Do not add comment, reasoning, or explanation.");
}

// Looks at the first character above the blank and control range. When it is a hyphen, the result
// is its position counted from 1, which is also the index just after it: "  - Price" gives 3, and
// mid(3) is " Price". A line without a bullet, or an empty one, gives 0.
int ABullet(const QString& line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].unicode() >= 33) return line[i] == u'-' ? int(i) + 1 : 0;
    }
    return 0;
}

// The number in angle brackets is what the classification prompt tells the model to look for, and
// ValidateClassification finds the names by the ">" after it.
QString ResponseLine(qint64 number, const QString& text) {
    return u'<' + QString::number(number) + QStringLiteral(">\t") + KMisc::NoReturn(text, kLineMark);
}

// Draws for each line separately, so the number kept varies from run to run. With 1000 lines and a
// limit of 350, a line stays when its draw is 0 to 350, about 35 in 100. With no more lines than
// the limit, every draw is within it and all lines stay. The original order is kept unless the
// token cap forces the sort below.
QString SubSample(const QStringList& lines, int limit, int cap, const Random& random) {
    QStringList kept;
    const int n = int(lines.size());
    for (const QString& line : lines)
        if (randomBelow(random, n) <= limit) kept << line;
    if (TAIEngine::TokenEstimate(kept.join(u'\n')) > cap) {
        // Shortest lines first, so that removal from the end drops the longest and keeps as many
        // responses as possible. Equal lengths are ordered by text, which makes the outcome
        // independent of their input order.
        std::stable_sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) {
            if (a.size() != b.size()) return a.size() < b.size();
            return a < b;
        });
        // Dropping from the long end: the estimate is a sum over characters, so it can be
        // lowered by each removed line's own estimate instead of recounting the whole text.
        qint64 total = TAIEngine::TokenEstimate(kept.join(u'\n'));
        while (!kept.isEmpty() && total > cap) {
            kept.removeLast();
            // The remaining lines are joined and estimated again after each removal, so the figure
            // tested against the cap belongs to the text that is returned.
            total = TAIEngine::TokenEstimate(kept.join(u'\n'));
        }
    }
    return kept.join(u'\n');
}

// Accepts a line only when it holds both markers, spelled in capitals; introductions and remarks
// of the model drop out this way. A definition may be empty, a name may not.
QStringList ParseCategoryReply(const QStringList& reply) {
    QStringList categories;
    for (QString line : splitLines(cleaned(reply, false))) {
        line = line.trimmed();
        const qsizetype cat = line.indexOf(QStringLiteral("CAT:"));
        const qsizetype def = line.indexOf(QStringLiteral("DEF:"));
        if (line.isEmpty() || cat < 0 || def < 0) continue;
        QString name, definition;
        if (cat < def) {
            // The 4 skips the marker itself. In "CAT: Price DEF: what it costs" the markers stand
            // at 0 and 11, so 7 characters are taken from position 4 and trimmed to "Price".
            name = line.mid(cat + 4, def - cat - 4).trimmed();
            definition = line.mid(def + 4).trimmed();
        } else {
            // "DEF:" before "CAT:": the name runs to the end of the line.
            name = line.mid(cat + 4).trimmed();
            definition = line.mid(def + 4, cat - def - 4).trimmed();
        }
        if (name.isEmpty()) continue;
        categories << name + u'\t' + definition;
    }
    return categories;
}

QStringList CategoryNames(const QStringList& categories) {
    QStringList names;
    for (const QString& line : categories) names << line.section(u'\t', 0, 0).trimmed();
    return names;
}

// The TAB is part of the prefix, so "Price" does not match the entry of "Price level". Letter case
// counts, the first match wins, and an unknown name gives an empty string.
QString GetDescOf(const QStringList& categories, const QString& name) {
    const QString prefix = name + u'\t';
    for (const QString& line : categories)
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    return {};
}

// Reads lines without a bullet as themes and lines with one as categories of the theme above. It
// also checks that every known category is used exactly once; an unknown, repeated or left-out
// category sets revisionNeeded, on which AIGroupCategories sends its second request.
QStringList ParseThemeReply(const QStringList& reply, const QStringList& categories, bool& revisionNeeded) {
    revisionNeeded = false;
    QMap<QString, int> counts;  // upper-cased name -> assignments
    for (const QString& name : CategoryNames(categories)) counts.insert(name.toUpper(), 0);
    QStringList themes;
    for (const QString& raw : splitLines(cleaned(reply, true))) {
        if (raw.trimmed().isEmpty()) continue;
        QString line = raw.trimmed();
        const int bullet = ABullet(line);
        if (bullet == 0) {
            // A theme named like a category would make the two indistinguishable by name, so it
            // gets a suffix: theme "Price" becomes "Price_C" when "Price" is also a category.
            if (counts.contains(line.toUpper())) line += QStringLiteral("_C");
            themes << line;
            continue;
        }
        const QString name = line.mid(bullet).trimmed();
        themes << u'\t' + name;
        auto it = counts.find(name.toUpper());
        if (it == counts.end()) {
            // A name that is not in the list is still added to the themes; the flag alone reports
            // it.
            revisionNeeded = true;
        } else if (++*it > 1) {
            revisionNeeded = true;
        }
    }
    // A theme line followed directly by another theme line has no category: it goes.
    for (qsizetype i = themes.size() - 2; i >= 0; --i) {
        // Going backwards keeps the indexes valid after a removal and clears whole runs: for the
        // themes A, B and C followed by a category, B goes first, then A, which by then stands
        // directly before C.
        if (!themes[i].startsWith(u'\t') && !themes[i + 1].startsWith(u'\t')) themes.removeAt(i);
    }
    // Finds the categories the reply left out, whose count is still 0.
    for (const int count : std::as_const(counts))
        if (count != 1) revisionNeeded = true;
    return themes;
}

// Turns "theme" TAB "category" lines into the same flat list that ParseThemeReply gives. Lines
// without a TAB are ignored, so a reply in another form yields an empty list.
QStringList ParseRevisionReply(const QStringList& reply) {
    QString text = cleaned(reply, true);
    // The prompt shows the separator as a backslash and a "t", and a model may copy these two
    // characters literally.
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    QStringList lines = splitLines(text);
    // Sorting brings the lines of one theme together, so the loop below need only compare with the
    // line before. "Cost" TAB "Price" and "Cost" TAB "Fees" become "Cost", TAB "Fees", TAB
    // "Price".
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList themes;
    QString previous;
    bool first = true;
    for (const QString& line : std::as_const(lines)) {
        if (!line.contains(u'\t')) continue;
        const QString theme = line.section(u'\t', 0, 0).trimmed();
        const QString category = line.section(u'\t', 1, 1).trimmed();
        if (first || theme != previous) themes << theme;
        first = false;
        previous = theme;
        themes << u'\t' + category;
    }
    return themes;
}

// Checks each "<n> name;name" line against the known names and rewrites it where needed; true
// means that at least one line changed. The two flags are only ever set here, so the caller must
// clear them beforehand.
bool ValidateClassification(QStringList& lines, const QStringList& knownNames, bool& anyOther, bool& anyNoResponse) {
    QStringList known = knownNames;
    // Upper case makes the comparison ignore letter case, and the sort that follows is required by
    // the binary search.
    for (QString& k : known) k = k.trimmed().toUpper();
    std::sort(known.begin(), known.end());
    const auto isKnown = [&](const QString& name) { return std::binary_search(known.begin(), known.end(), name.toUpper()); };
    bool changed = false;
    for (QString& line : lines) {
        const qsizetype p = line.indexOf(u'>');
        // Without ">" there is no response number to keep, so the line stays as it came.
        if (p < 0) continue;
        const QStringList parts = line.mid(p + 1).trimmed().split(u';');
        QStringList kept;
        bool rebuilt = false;
        for (const QString& part : parts) {
            if (part.compare(QStringLiteral("No response"), Qt::CaseInsensitive) == 0) anyNoResponse = true;
            if (part.compare(QStringLiteral("Other"), Qt::CaseInsensitive) == 0) anyOther = true;
            const QString name = part.trimmed();
            if (name.isEmpty()) {
                // An empty part between or after semicolons makes the line worth rebuilding. A
                // line with nothing at all after its number has a single empty part and is left
                // alone.
                rebuilt = rebuilt || parts.size() > 1;
                continue;
            }
            if (!isKnown(name)) {
                // With "Price" known and "Colour" not, "<7> Price; Colour" becomes "<7>
                // Price;Other".
                kept << QStringLiteral("Other");
                anyOther = true;
                rebuilt = true;
            } else {
                kept << name;
            }
        }
        // Known names alone do not cause a rewrite, so their spacing and letter case stay as the
        // model wrote them. A line with no name left, such as "<4> ;", is not touched either.
        if (!rebuilt || kept.isEmpty()) continue;
        // The number and its ">", one blank, then the names (a reply may leave out the blank).
        line = line.left(p + 1) + u' ' + kept.join(u';');
        changed = true;
    }
    return changed;
}

// Reads the first run of digits anywhere in the line, so "<12> Price" gives 12. Without a digit
// the result is 0, and only ok tells this from a real 0.
qint64 GetFirstInteger(const QString& line, bool* ok) {
    qsizetype i = 0;
    while (i < line.size() && !line[i].isDigit()) ++i;
    if (i >= line.size()) {
        if (ok) *ok = false;
        return 0;
    }
    // A minus counts only directly before the first digit: "-5" is negative, "- 5" is not.
    const bool negative = i > 0 && line[i - 1] == u'-';
    qint64 value = 0;
    for (; i < line.size(); ++i) {
        if (line[i].isDigit()) {
            // Stops taking digits once the value reaches 2 to the 58th, so the multiplication by
            // ten stays within 64 bits. Further digits are passed over without ending the number.
            if (value < (qint64(1) << 58)) value = value * 10 + line[i].digitValue();
        } else if (line[i] == u',' && i + 1 < line.size() && line[i + 1].isDigit()) {
            // A comma directly followed by a digit is read as a thousands separator: "1,234" gives
            // 1234, while "1, 2" gives 1.
            continue;
        } else {
            break;
        }
    }
    if (ok) *ok = true;
    return negative ? -value : value;
}

// Sends the whole list when it is within both the line limit and the token limit, and a random
// sample otherwise. The aspects flag changes only the wording of the request; both forms ask for
// the same CAT and DEF line, so one reader serves both.
void AIfindCategories(TAIEngine& engine, const QString& topic, const QStringList& responses, QStringList& categories,
                      bool aspects, const Random& random) {
    const QString whole = responses.join(u'\n');
    const QString data = responses.size() <= SampleLimit && TAIEngine::TokenEstimate(whole) <= kWholeListTokens
                             ? whole
                             : SubSample(responses, SampleLimit, kSubSampleCap, random);
    engine.Prepare();
    addLine(engine.SystemTxt, CommonSystemLine());
    engine.DataTxt = data;
    const StepCaption step(engine, QStringLiteral(" - (step 1 of 2) "));
    addLine(engine.UserTxt, topic);
    if (aspects) {
        addLine(engine.UserTxt, QStringLiteral("Identify a list of aspects mentioned in those comments for an aspect-based "
                                               "sentiment analysis. Only identify aspects that appears more than once."));
        addLine(engine.UserTxt, QStringLiteral("List each aspect as a neutral concept only") + QChar(0x2014) +
                                    QStringLiteral("avoid including sentiment. (e.g., use ''customer service'', not "
                                                   "''bad customer service'')."));
        addLine(engine.UserTxt, QStringLiteral("Report each aspect (CAT) and a short definition of it (DEF) on a single "
                                               "line using the following format:"));
        addLine(engine.UserTxt, QString());
        addLine(engine.UserTxt, QStringLiteral(" CAT: aspect name DEF: the definition"));
    } else {
        addLine(engine.UserTxt, QStringLiteral("Please group the following responses into a list of broad but distinct "
                                               "and non-overlapping response features. Each feature should represent a "
                                               "single idea. For each feature, include a short definition."));
        addLine(engine.UserTxt, QStringLiteral("Report each category (CAT) and the short definition (DEF) on a single "
                                               "line using the following format:"));
        addLine(engine.UserTxt, QString());
        addLine(engine.UserTxt, QStringLiteral(" CAT: category name DEF: the definition"));
    }
    engine.AddLanguage();
    engine.Execute(2, QStringLiteral("Find categories"));
    engine.Wait();
    // The old categories go even when the request fails or is stopped, so an empty list is what a
    // caller sees in that case.
    categories.clear();
    if (engine.AIComplete && !KMisc::StopRequested) categories = ParseCategoryReply(engine.AIResponse);
}

// Asks for a free grouping first and, if that does not place every category once, asks again with
// the themes fixed and one category per line. Only names are sent; the definitions stay behind in
// categories.
void AIGroupCategories(TAIEngine& engine, const QStringList& categories, QStringList& themes) {
    const QStringList names = CategoryNames(categories);
    {
        // The inner block ends the first caption's life as soon as the reply has arrived, before
        // the revision step sets its own.
        engine.Prepare();
        const StepCaption step(engine, QStringLiteral(" - (step 2 of 2) "));
        addLine(engine.SystemTxt, CommonSystemLine());
        addLine(engine.UserTxt, QStringLiteral("Please group the following ") + QString::number(names.size()) +
                                    QStringLiteral("categories into broader themes."));
        addLine(engine.UserTxt, QStringLiteral("Do not use any category name as the theme name."));
        addLine(engine.UserTxt, QStringLiteral("Output your response in the following format:"));
        addLine(engine.UserTxt, QStringLiteral("Theme"));
        addLine(engine.UserTxt, QStringLiteral("  - Category"));
        addLine(engine.UserTxt, QStringLiteral("  - Category"));
        addLine(engine.UserTxt, QString());
        for (const QString& name : names) addLine(engine.UserTxt, QStringLiteral("   ") + name);
        engine.AddLanguage();
        engine.Execute(2, QStringLiteral("Identify themes"));
        engine.Wait();
    }
    bool revision = false;
    themes = ParseThemeReply(engine.AIComplete ? engine.AIResponse : QStringList(), categories, revision);
    if (!revision || KMisc::StopRequested || engine.AICanceled) return;
    // The sorted copy is used for the second request only; the order in categories does not
    // change.
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    engine.Prepare();
    const StepCaption step(engine, QStringLiteral(" - Revision "));
    addLine(engine.SystemTxt, CommonSystemLine());
    addLine(engine.UserTxt, QStringLiteral("Please assign one of the following theme to the ") +
                                QString::number(names.size()) + QStringLiteral("categories. The themes are:"));
    // Entries with a leading TAB are categories, so only the theme names of the first grouping are
    // offered.
    for (const QString& t : std::as_const(themes))
        if (!t.startsWith(u'\t')) addLine(engine.UserTxt, QStringLiteral("  ") + t);
    addLine(engine.UserTxt, QString());
    addLine(engine.UserTxt, QStringLiteral("Here are the categories to classify:"));
    for (const QString& name : std::as_const(sorted)) addLine(engine.UserTxt, QStringLiteral("  ") + name);
    addLine(engine.UserTxt, QString());
    addLine(engine.UserTxt, QStringLiteral("Output your response in the following format: "));
    addLine(engine.UserTxt, QStringLiteral("Theme \\t Category"));
    addLine(engine.UserTxt, QStringLiteral("Theme \\t Category"));
    engine.Execute(2, QStringLiteral("Identify themes"));
    engine.Wait();
    // A failed revision keeps the first grouping rather than leaving no theme at all.
    if (engine.AIComplete && !KMisc::StopRequested) {
        // An empty result means that the reply had no usable line, and the first grouping is then
        // kept.
        const QStringList revised = ParseRevisionReply(engine.AIResponse);
        if (!revised.isEmpty()) themes = revised;
    }
}

// Expects fileCount block files to be on disk already. When the run ends normally, the response
// file is read back, its names are checked and the AnyOther and AnyNoResponse flags are set. On
// false the flags are still clear and the reply has not been validated.
bool AIClassify(TAIEngine& engine, const QString& topic, const QStringList& categories, int fileCount,
                bool withOther) {
    AnyOther = AnyNoResponse = false;
    engine.Prepare();
    QStringList known = CategoryNames(categories);
    addLine(engine.SystemTxt, CommonSystemLine());
    const StepCaption step(engine, QStringLiteral(" - Classification "));
    addLine(engine.UserTxt, topic);
    addLine(engine.UserTxt, QStringLiteral("Each of those responses are identified by a <n> where n represent the response number"));
    addLine(engine.UserTxt, QStringLiteral("Please identify for each response, all the categories it contains. The "
                                           "categories are the ones below"));
    addLine(engine.UserTxt, QString());
    for (const QString& name : std::as_const(known)) addLine(engine.UserTxt, QStringLiteral("   ") + name);
    if (withOther) {
        // Added to the known names as well as to the prompt; otherwise validation would treat "No
        // response" as unknown and turn it into "Other".
        known << QStringLiteral("Other") << QStringLiteral("No response");
        addLine(engine.UserTxt, QStringLiteral("   Other"));
        addLine(engine.UserTxt, QStringLiteral("   No response"));
        addLine(engine.UserTxt, QString());
        addLine(engine.UserTxt, QStringLiteral("Do not return other categories. If the resonse is not in the above list, "
                                               "return \"Other\"."));
    }
    addLine(engine.UserTxt, QString());
    addLine(engine.UserTxt, QStringLiteral("Please report your respone to each comment one line per comment using the following format."));
    addLine(engine.UserTxt, QStringLiteral(" <1> name of category; name of category; etc."));
    addLine(engine.UserTxt, QStringLiteral(" <2> name of category; name of category; other, etc."));
    engine.AddLanguage();
    const bool done = engine.ExecuteMultiple(fileCount, 101, QStringLiteral("Categorize"));
    if (!done || engine.AICanceled || KMisc::StopRequested) return false;
    QStringList lines = splitLines(readUtf8(TAIEngine::ResponseFile()));
    // The file is written again only if a line changed, and a failure to write it leaves this
    // function as an exception.
    if (ValidateClassification(lines, known, AnyOther, AnyNoResponse)) writeUtf8(TAIEngine::ResponseFile(), lines);
    return true;
}

// Splits the lines into block files numbered from 1 without gaps and returns how many there are.
// With onePerLine each line is an item; otherwise an item is a group of lines closed by an empty
// line, and it is not divided between files. Five such items with maxItems at 2 and few tokens
// give files of 2, 2 and 1 items.
int AISaveDataToDisk(const QStringList& lines, int maxTokens, int maxItems, bool onePerLine) {
    if (maxItems <= 0) maxItems = kDefaultBlockItems;
    // This short way compares the number of lines, not of items, with maxItems; for items of
    // several lines it therefore applies to fewer items than one block may hold.
    if (TAIEngine::TokenEstimate(lines.join(u'\n')) < maxTokens && lines.size() <= maxItems) {
        writeUtf8(TAIEngine::BlockFile(1), lines);
        return 1;
    }
    int files = 0;
    QStringList block;
    qint64 tokens = 0;
    int items = 0;
    const auto flush = [&] {
        ++files;
        writeUtf8(TAIEngine::BlockFile(files), block);
        block.clear();
        tokens = 0;
        items = 0;
    };
    for (const QString& line : lines) {
        if (onePerLine) {
            block << line;
            tokens += TAIEngine::TokenEstimate(line);
            ++items;
        } else if (!line.trimmed().isEmpty()) {
            block << line;
            tokens += TAIEngine::TokenEstimate(line);
            // Skips the size test below while an item is still open, so a block can end only at an
            // empty line.
            continue;
        } else {
            block << QString();
            ++items;
        }
        // Tested after the item has been added, so a block may pass maxTokens by its last item,
        // and an item larger than the limit still gets written.
        if (tokens > maxTokens || items >= maxItems) flush();
    }
    // Writes what remains after the last full block, including an item whose closing empty line is
    // missing.
    if (!block.isEmpty()) flush();
    return files;
}

// Turns the flat theme list into lines with a depth: the root at 0, themes at 1, their categories
// at 2. Deeper TABs give deeper levels.
QVector<TreeLine> CodeTreeLines(const QString& root, const QStringList& categories, const QStringList& themes) {
    QVector<TreeLine> out;
    out.push_back({root, 0, false, {}});
    for (const QString& line : themes) {
        if (line.trimmed().isEmpty()) continue;
        int level = 1;
        while (level - 1 < line.size() && line[level - 1] == u'\t') ++level;
        // A line may lie at most one level below the one before it, so each has a parent. A TAB
        // line directly after the root asks for level 2 and gets 1.
        out.push_back({line.trimmed(), std::min(level, out.back().level + 1), false, {}});
    }
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Whether a line is a category follows from the next line being deeper, so this needs a
        // second pass over the finished list. A theme with nothing under it counts as a code here,
        // and its hint is looked up like that of a code.
        out[i].category = i + 1 < out.size() && out[i + 1].level > out[i].level;
        out[i].hint = out[i].category ? QStringLiteral(" ") : GetDescOf(categories, out[i].name);
    }
    // The root is a category even when no theme came back, so that codes never stand alone.
    out[0].category = true;
    return out;
}

// Replaces the whole content of the tree. The parents list holds the item last added at each
// level, so an item's parent is the entry one level above it.
void FillCodeList(const QString& root, codebook::CodeTreeModel& tree, const QStringList& categories,
                  const QStringList& themes) {
    tree.BeginLoad();
    tree.Clear();
    QVector<codebook::CodeItem*> parents;
    for (const TreeLine& t : CodeTreeLines(root, categories, themes)) {
        // Cutting the list to the item's level drops finished branches: after root, theme and
        // category it has 3 entries, and a new theme at level 1 cuts it to the root alone.
        // CodeTreeLines keeps levels from jumping, so this does not lengthen the list with null
        // entries.
        parents.resize(t.level);
        codebook::CodeItem* parent = parents.isEmpty() ? tree.Root() : parents.back();
        codebook::CodeItemData d;
        d.name = t.name;
        d.category = t.category;
        d.state = t.category ? codebook::kCategoryNormal : codebook::kCodeNormal;
        // A category carries its hint alone, while a code gets six columns, the definition first
        // and five empty ones.
        d.columns = t.category ? QStringList{t.hint}
                               : QStringList{t.hint, {}, {}, {}, {}, {}};
        codebook::CodeItem* item = tree.AddItem(parent, d);
        if (!item && !t.category) {
            // A lone theme line at the top: kept as an empty category rather than dropped.
            d.category = true;
            d.state = codebook::kCategoryNormal;
            item = tree.AddItem(parent, d);
        }
        // Exactly one entry is added per line, even if the tree refused the item; its parent then
        // takes the place, and deeper lines attach there instead of to a null pointer.
        parents.push_back(item ? item : parent);
    }
    tree.EndLoad();
}

}  // namespace AIScripts
