/*
 * Asks the model for the sentiment, and on request the pros and cons, of numbered answers, then
 * stores the scores and texts in the case table or passes the pros and cons on to be sorted into
 * categories. DoSentiment turns replies into tab-separated lines, which ParseNormalisedLines reads
 * for StoreData, and which FindFeatures reads to build its classification requests. Two
 * conventions tie the steps together: a score is the position from 1 of a label in its scale, and
 * a pro is filed under the answer number n while a con is filed under -n. The preview and crosstab
 * functions rely on that sign and on rows and labels kept in the same order. The engine's response
 * file is shared by successive requests, so its content has to be read before the next one runs.
 */
#include "ai/AISentiment.h"

#include "ai/AIEngine.h"
#include "ai/AIOpenEnded.h"
#include "ai/AIScripts.h"
#include "ai/CodingPreview.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/DocumentEditing.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AISentiment {

// The labels run from worst to best, and this order must stay: ScoreOf turns a position into the
// stored score and StoreData writes value labels by the same positions. A scale number other than
// 0 or 1 gives the five labels.
QStringList ScaleLabels(int scale)
{
    switch (scale) {
    case 0:
        return {QStringLiteral("Negative"), QStringLiteral("Positive")};
    case 1:
        return {QStringLiteral("Negative"), QStringLiteral("Neutral"), QStringLiteral("Positive")};
    default:
        return {QStringLiteral("Very negative"), QStringLiteral("Negative"), QStringLiteral("Neutral"),
                QStringLiteral("Positive"), QStringLiteral("Very positive")};
    }
}

// The field markers in the sample lines are the ones NormaliseReplyLine cuts at, and the quoted
// labels are what ScoreOf compares with, so a change of wording here has to be matched there.
QStringList RequestLines(int scale, bool withProsCons)
{
    const QStringList labels = ScaleLabels(scale);
    QStringList quoted;
    for (const QString& l : labels) quoted << u'"' + l + u'"';
    const QString options = scale == 0 ? QStringLiteral("two options:")
                            : scale == 1 ? QStringLiteral("three options:")
                                         : QStringLiteral("five options:");
    QStringList lines;
    lines << QStringLiteral("For each of the following document identified with a \"<n>\" line where n is the document "
                            "number, can you identify the sentiment using the following ") +
                 options + (scale == 2 ? QStringLiteral(" ") : QStringLiteral("  ")) + quoted.join(QStringLiteral(", ")) +
                 u'.';
    if (withProsCons) {
        lines << QStringLiteral("Also extract for each documents the Pros and Cons about their experience, returning "
                                "\"none\" if there is no pros or cons.")
              << QStringLiteral("Report response for each document on a single line with the document number, the "
                                "sentiment, the pros. and the cons using the following format:")
              << QString() << QStringLiteral("<1> SENTIMENT: positive PROS: list of positive things CONS: none")
              << QStringLiteral("<2> SENTIMENT: neutral PROS: list of positive things CONS: list of negative things");
    } else {
        lines << QStringLiteral("Report response for each document on a single line with the document number and the "
                                "sentiment using the following format:")
              << QString() << QStringLiteral("<1> SENTIMENT: positive") << QStringLiteral("<2> SENTIMENT: neutral");
    }
    return lines;
}

// Nothing is returned for a blank language or for English in any letter case. The second line
// keeps labels and markers untranslated, because ScoreOf and NormaliseReplyLine recognise them in
// English alone.
QStringList LanguageLines(const QString& language, const QString& languageLine)
{
    if (language.trimmed().isEmpty() || language.trimmed().compare(QLatin1String("English"), Qt::CaseInsensitive) == 0)
        return {};
    return {languageLine,
            QStringLiteral("but don't translate the sentiment score or the delimiters (SENTIMENT:, PROS: and CONS:).")};
}

// Turns one reply line into number, sentiment, pros and cons separated by tabs. "<1> SENTIMENT:
// positive PROS: good food CONS: none" becomes "<1>", "positive", "good food" and an empty field,
// with a tab after the last.
QString NormaliseReplyLine(const QString& line)
{
    // The added tab closes the last field, so that a "none" at the end of the line also stands
    // between two tabs and is found below.
    QString s = line.trimmed() + u'\t';
    for (const char* marker : {"SENTIMENT:", "PROS:", "CONS:"})
        s.replace(QLatin1String(marker), QStringLiteral("\t"), Qt::CaseInsensitive);
    // One pass takes away a single blank beside a tab, so it repeats until runs of blanks are
    // gone.
    while (s.contains(QLatin1String(" \t")) || s.contains(QLatin1String("\t "))) {
        s.replace(QLatin1String(" \t"), QLatin1String("\t"));
        s.replace(QLatin1String("\t "), QLatin1String("\t"));
    }
    // Only a reply that wrote some field "none" in lower case has its "none" fields emptied.
    while (s.contains(QLatin1String("\tnone\t")))
        s.replace(QLatin1String("\tnone\t"), QLatin1String("\t\t"), Qt::CaseInsensitive);
    // Two neighbouring "none" fields share a tab, and one replacement uses it up; that is why the
    // replacement above is a loop. From tab, none, tab, none, tab the first pass empties the first
    // field and the second pass the other.
    return s;
}

// Keyed by answer number. When the model reports a number twice, the later line replaces the
// earlier one.
QMap<qint64, Entry> ParseNormalisedLines(const QStringList& lines)
{
    QMap<qint64, Entry> entries;
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(u'\t');
        // A line without a tab carried no marker, as with an introduction or closing remark of the
        // model, and is passed over.
        if (tab < 0) continue;
        const int n = KMisc::GetFirstInteger(line.left(tab), 5);
        if (n == KMisc::MissingInt || n < 0) continue;
        // Fields the reply lacks come out empty through value(), so a run without pros and cons
        // goes through the same code.
        const QStringList f = line.mid(tab + 1).split(u'\t');
        Entry e;
        e.sentiment = f.value(0).trimmed();
        e.pros = f.value(1).trimmed();
        e.cons = f.value(2).trimmed();
        entries.insert(n, e);
    }
    return entries;
}

// Compares the whole label, ignoring case and outer blanks: on the five-label scale "neutral"
// gives 3, while "mostly neutral" gives 0, which callers treat as no score.
int ScoreOf(const QStringList& scale, const QString& label)
{
    const QString l = label.trimmed();
    for (int i = 0; i < scale.size(); ++i)
        if (scale[i].compare(l, Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

// Goes by the answers sent, not by the entries received: a number the model made up adds nothing,
// and an answer it passed over counts as sent but not scored.
ReplyCoverage CoverageOf(const QMap<qint64, Entry>& entries, const QStringList& scale,
                         const QVector<AIOpenEnded::Response>& responses)
{
    ReplyCoverage c;
    for (const AIOpenEnded::Response& r : responses) {
        ++c.sent;
        const auto it = entries.constFind(r.number);
        if (it != entries.cend() && ScoreOf(scale, it->sentiment) > 0) ++c.scored;
    }
    return c;
}

// An empty text means there is nothing to report, which includes the case of no answers sent. With
// 10 sent and 7 scored the message speaks of 3 of 10.
QString CoverageText(const ReplyCoverage& coverage)
{
    if (coverage.scored >= coverage.sent) return {};
    if (coverage.scored == 0)
        return QStringLiteral("The AI engine answered, but its answer held no usable sentiment for any of the %1 "
                              "answer(s) sent: nothing was stored.\n\nTry another model, or a larger one.")
            .arg(coverage.sent);
    return QStringLiteral("%1 of %2 answer(s) got no usable sentiment from the AI engine: their score stays empty.")
        .arg(coverage.sent - coverage.scored)
        .arg(coverage.sent);
}

QString ProName(const QString& prefix) { return prefix + QStringLiteral("_PRO"); }
QString ConName(const QString& prefix) { return prefix + QStringLiteral("_CON"); }

namespace {

// A missing field does not fit. StoreData asks this twice: first to decide which fields to create
// or replace, then to make sure the restructured table can take the values.
bool SentimentFieldFits(const TField* f, bool document)
{
    if (!f) return false;
    return document ? f->DataType() == ftBlob
                    : (f->DataType() == ftInteger || f->DataType() == ftSmallint || f->DataType() == ftWord);
}

// No record is passed in, so the caller must have moved the table to the right case first.
void StoreSentimentDocument(TAdsTable& table, const QString& variable, const QString& text)
{
    richtext::RichText editor;
    editor.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
    MainUnit::StoreDocument(table, variable, editor);
}

}  // namespace

// Works in a fixed order: find the fields that do not fit, ask, restructure, check again, write
// the cases, then set the value labels. Entry keys are taken as record numbers of the table. On an
// early return stored stays false, though created and replaced may already hold what was proposed.
// An empty scoreVariable or prefix leaves that part out.
StoreOutcome StoreData(TDM& dm, const StoreRequest& request, const QMap<qint64, Entry>& entries)
{
    StoreOutcome out;
    TAdsTable& table = dm.Table1;
    if (!table.Active()) return out;
    struct Wanted {
        QString name, definition;
        bool document;
    };
    QVector<Wanted> wanted;
    if (!request.scoreVariable.isEmpty()) wanted.push_back({request.scoreVariable, kScoreDefinition, false});
    if (!request.prefix.isEmpty()) {
        wanted.push_back({ProName(request.prefix), kDocumentFieldDefinition, true});
        wanted.push_back({ConName(request.prefix), kDocumentFieldDefinition, true});
    }
    // Items end with ";" and their parts are separated by ",". A new field is given as name and
    // definition; an existing one of the wrong type has its name written twice before the
    // definition.
    QString addList, changeList;
    for (const Wanted& w : wanted) {
        const TField* f = table.FindField(w.name);
        if (SentimentFieldFits(f, w.document)) continue;
        if (f) {
            changeList += w.name + u',' + w.name + u',' + w.definition + u';';
            ++out.replaced;
        } else {
            addList += w.name + u',' + w.definition + u';';
            ++out.created;
        }
    }
    if (out.created + out.replaced > 0) {
        const QString question = QStringLiteral("Do you want to create %1, and replace %2 variable(s)?")
                                     .arg(out.created)
                                     .arg(out.replaced);
        // A missing confirm callback counts as a refusal, so the table's structure is not changed
        // without a yes. When the fields already fit, no question is asked.
        if (!request.confirm || !request.confirm(question)) return out;
        dm.RestructureCaseTable(addList, QString(), changeList, {}, {});
    }
    // The fields are looked up anew after restructuring. The loop below uses the score field
    // without a null check and depends on this test.
    for (const Wanted& w : wanted)
        if (!SentimentFieldFits(table.FindField(w.name), w.document)) return out;

    {
        const MainUnit::CaseTableWalk walk(table);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            // The range is checked before the cast because record numbers are 32 bits wide:
            // 4294967297 would otherwise wrap to 1 and overwrite the first case.
            if (it.key() <= 0 || it.key() > qint64(std::numeric_limits<quint32>::max())) continue;
            const quint32 record = quint32(it.key());
            table.AdsGotoRecord(record);
            // Confirms that the move reached the requested record; without it a number the table
            // does not have could write to another case.
            if (table.Eof() || table.AdsGetRecordNum() != record) continue;
            if (!request.scoreVariable.isEmpty()) {
                const int score = ScoreOf(request.scale, it->sentiment);
                table.Edit();
                TField* f = table.FindField(request.scoreVariable);
                // An unusable label clears the field, so a score from an earlier run does not
                // remain beside it. Records without an entry are left untouched.
                if (score > 0)
                    f->SetAsInteger(score);
                else
                    f->Clear();
                table.Post();
            }
            if (!request.prefix.isEmpty()) {
                // The word "none" is compared in any letter case because normalising can leave
                // some spellings of it in place. An empty text is still handed over to be stored.
                if (it->pros.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
                    StoreSentimentDocument(table, ProName(request.prefix), it->pros);
                if (it->cons.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
                    StoreSentimentDocument(table, ConName(request.prefix), it->cons);
            }
            // Counts the records written to, including those whose score was cleared.
            ++out.cases;
        }
    }
    if (!request.scoreVariable.isEmpty()) {
        const int varNo = KMisc::GetVarNo(request.scoreVariable);
        if (varNo >= 0 && varNo < int(KMisc::NVar.size()) && KMisc::NVar[size_t(varNo)]) {
            KMisc::VariableInfo& v = *KMisc::NVar[size_t(varNo)];
            // The old labels go first: after a change from five labels to three, those for 4 and 5
            // would otherwise stay.
            v.ValueLabel.clear();
            v.ValueLabel2.Clear();
            v.LinkToVar = -1;
            for (int i = 0; i < request.scale.size(); ++i)
                KMisc::SetValueLabel(request.scoreVariable, i + 1, request.scale[i]);
            KMisc::SaveValueLabels();
        }
    }
    out.stored = true;
    return out;
}

namespace {

// Adds a line break only where the memo lacks one at its end, and none after the new line. Adding
// an empty line therefore just ends the line before it.
void SentimentAddLine(QString& memo, const QString& line)
{
    if (!memo.isEmpty() && !memo.endsWith(u'\n')) memo += u'\n';
    memo += line;
}

// A file that cannot be opened gives the same empty list as an empty file. Blank lines at the end
// are dropped, those in between are kept.
QStringList SentimentReadLines(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    // The pairs have to be replaced before the single carriage returns, or each pair would turn
    // into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// QSaveFile puts the new content in place at commit, so a failed write leaves the previous file as
// it was. Failure to open, write or commit ends in the exception.
void SentimentWriteLines(const QString& fileName, const QStringList& lines)
{
    QSaveFile f(fileName);
    QByteArray bytes;
    for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write ") + fileName);
}

bool IsNoneOrEmpty(const QString& field)
{
    const QString t = field.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

// The fields of a normalised line: number text, sentiment, pros, cons.
QStringList SentimentFields(const QString& line)
{
    // Padding to four fields lets callers index f[2] and f[3] directly, even for a line without
    // tabs.
    QStringList f = line.split(u'\t');
    while (f.size() < 4) f << QString();
    return f;
}

}  // namespace

// Splits the answers into blocks without reordering or cutting them. An answer is added before the
// limits are tested, so one longer than the limit still goes out whole.
QList<QStringList> SentimentBlocks(const QVector<AIOpenEnded::Response>& responses)
{
    QList<QStringList> blocks;
    QStringList block;
    qint64 length = 0;
    for (const AIOpenEnded::Response& r : responses) {
        const QString line = AIScripts::ResponseLine(r.number, r.text);
        block << line;
        length += line.size() + 2;
        // The current text's length is counted a second time, in effect keeping room for another
        // answer of that size. The other limit closes a block at 75 answers: 160 short ones make
        // blocks of 75, 75 and 10.
        if (length + r.text.size() > kSentimentBlockChars || block.size() > 74) {
            blocks << block;
            block.clear();
            length = 0;
        }
    }
    if (!block.isEmpty()) blocks << block;
    return blocks;
}

QString ProsConsFile() { return KMisc::TempPath + QStringLiteral("pros_cons.out"); }
QString AllResponsesFile() { return KMisc::TempPath + QStringLiteral("all.txt"); }
QString SentimentTabFile() { return KMisc::TempPath + QStringLiteral("Sentiment.tab"); }

// The data files must have been written beforehand; fileCount tells how many there are. A stopped
// or cancelled run returns false with normalised empty, because it is filled only after that
// check.
bool DoSentiment(TAIEngine& engine, const RunRequest& request, QStringList& normalised)
{
    normalised.clear();
    // The prompt box stays hidden during the run, and shows again whatever way the run ends.
    engine.AIHidePrompt = true;
    struct LowerHidePrompt {
        TAIEngine& e;
        ~LowerHidePrompt() { e.AIHidePrompt = false; }
    } lower{engine};
    engine.Prepare();
    SentimentAddLine(engine.SystemTxt, AIScripts::CommonSystemLine());
    engine.AddRole();
    engine.AddTopic();
    for (const QString& l : RequestLines(request.scale, request.prosCons)) SentimentAddLine(engine.UserTxt, l);
    SentimentAddLine(engine.UserTxt, QString());
    const QString language = KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()).trimmed();
    if (!language.isEmpty() && language != QLatin1String("English")) {
        engine.AddLanguage();
        // Only the second of the two lines is used here, which is why the first is passed in
        // empty.
        SentimentAddLine(engine.UserTxt, LanguageLines(language, QString()).value(1));
    }
    const bool done = engine.ExecuteMultiple(request.fileCount, 101, QStringLiteral("Sentiment script"));
    if (!done || engine.AICanceled || KMisc::StopRequested) return false;
    engine.AIAutoRun = true;
    for (const QString& line : SentimentReadLines(TAIEngine::ResponseFile())) {
        if (line.trimmed().isEmpty()) continue;
        normalised << NormaliseReplyLine(line);
    }
    SentimentWriteLines(TAIEngine::ResponseFile(), normalised);
    // This second copy outlasts the first: a later classification leaves its own reply in the
    // response file.
    SentimentWriteLines(ProsConsFile(), normalised);
    return true;
}

// Takes pros and cons in turn, then the rest of the longer list, so that neither kind stands
// wholly before the other. Pros A, B, C and con X give A, X, B, C.
QStringList AspectItems(const QStringList& normalised)
{
    QStringList pros, cons;
    for (const QString& line : normalised) {
        if (!line.contains(u'\t')) continue;
        const QStringList f = SentimentFields(line);
        const QString p = f[2].trimmed(), c = f[3].trimmed();
        if (p.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) pros << p;
        if (c.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) cons << c;
    }
    QStringList out;
    for (qsizetype i = 0; i < std::max(pros.size(), cons.size()); ++i) {
        if (i < pros.size()) out << pros[i];
        if (i < cons.size()) out << cons[i];
    }
    return out;
}

// Writes pros and cons as separate items to classify, told apart by a decimal. Answer 12 with
// "good food" and "slow" gives "<12.1>" and "<12.2>" lines, which ReadFeatureClassification maps
// back. Empty and "none" fields give no line.
QStringList FeatureDataLines(const QStringList& normalised)
{
    QStringList out;
    for (const QString& line : normalised) {
        if (!line.contains(u'\t')) continue;
        const QStringList f = SentimentFields(line);
        QString number = f[0];
        number.remove(u'<').remove(u'>');
        number = number.trimmed();
        if (!IsNoneOrEmpty(f[2])) out << u'<' + number + QStringLiteral(".1>\t") + f[2].trimmed();
        if (!IsNoneOrEmpty(f[3])) out << u'<' + number + QStringLiteral(".2>\t") + f[3].trimmed();
    }
    return out;
}

// Reads replies to the items of FeatureDataLines. "<12.1> Food; Service" is filed under 12 with
// two codes and "<12.2> Price" under -12. A line with a number but no names gives an empty list,
// and a repeated key keeps its last line.
QMap<qint64, QStringList> ReadFeatureClassification(const QStringList& replyLines)
{
    static const QRegularExpression number(QStringLiteral("(\\d+)(?:[.,](\\d+))?"));
    QMap<qint64, QStringList> out;
    for (const QString& line : replyLines) {
        const QRegularExpressionMatch m = number.match(line);
        if (!m.hasMatch()) continue;
        const qint64 n = m.captured(1).toLongLong();
        const double fraction = m.captured(2).isEmpty() ? 0.0 : (QStringLiteral("0.") + m.captured(2)).toDouble();
        // A number without decimals has the fraction 0 and so counts as a pro, like ".1"; ".2"
        // lies above the limit and becomes the negative key.
        const qint64 key = fraction <= 0.11 ? n : -n;
        // Names start after ">", or after the first blank when the model left the brackets out.
        qsizetype from = line.indexOf(u'>');
        if (from < 0) from = line.indexOf(u' ');
        QString text = from < 0 ? QString() : line.mid(from + 1).trimmed();
        text.replace(QLatin1String("; "), QLatin1String("\n"));
        text.replace(u';', u'\n');
        QStringList codes;
        for (const QString& c : text.split(u'\n'))
            if (!c.trimmed().isEmpty()) codes << c.trimmed();
        out.insert(key, codes);
    }
    return out;
}

// In inductive mode the categories come from the pros and cons themselves and may be reviewed;
// otherwise the given ones are used. On false the classification is empty, but categories and
// themes may already be filled.
bool FindFeatures(TAIEngine& engine, const FeatureRequest& request, const QStringList& normalised,
                  FeatureOutcome& outcome)
{
    outcome = {};
    if (request.inductive) {
        const QStringList items = AspectItems(normalised);
        FeatureReview answer = FeatureReview::Retry;
        while (answer == FeatureReview::Retry) {
            // A retry asks the model again from the start, so the lists of the rejected round must
            // go.
            outcome.categories.clear();
            outcome.themes.clear();
            AIScripts::AIfindCategories(engine, QStringLiteral("Those documents are pros and cons responses."), items,
                                        outcome.categories, true);
            if (KMisc::StopRequested || engine.AICanceled || !engine.AIComplete || outcome.categories.isEmpty())
                return false;
            engine.AIAutoRun = true;
            // With up to six categories no grouping request is made: they go under one theme named
            // after the variable, written as a theme line followed by tabbed names.
            if (outcome.categories.size() < 7) {
                outcome.themes << request.variable;
                for (const QString& name : AIScripts::CategoryNames(outcome.categories)) outcome.themes << u'\t' + name;
            } else {
                AIScripts::AIGroupCategories(engine, outcome.categories, outcome.themes);
            }
            if (KMisc::StopRequested || engine.AICanceled) return false;
            // Without a review callback the first result is accepted, which also ends the loop.
            answer = request.review ? request.review(outcome.categories, outcome.themes) : FeatureReview::Apply;
            if (answer == FeatureReview::Cancel) return false;
        }
    } else {
        outcome.categories = request.categories;
        outcome.themes << request.variable;
        for (const QString& name : AIScripts::CategoryNames(outcome.categories)) outcome.themes << u'\t' + name;
    }
    const QStringList data = FeatureDataLines(normalised);
    if (data.isEmpty()) return false;
    const int files = AIScripts::AISaveDataToDisk(data, 10000, 70, true);
    const QString topic = request.topic.trimmed().isEmpty()
                              ? QStringLiteral("Those text segments are comments.")
                              : QStringLiteral("Those text segments are ") + request.topic.trimmed();
    if (!AIScripts::AIClassify(engine, topic, outcome.categories, files, true)) return false;
    // Both flags are set by the classification just made. The extra theme gives a place to names
    // the model may use although they are not in the category list.
    if (AIScripts::AnyOther || AIScripts::AnyNoResponse) {
        outcome.themes << QStringLiteral("Misc");
        if (AIScripts::AnyOther) outcome.themes << QStringLiteral("\tOther");
        if (AIScripts::AnyNoResponse) outcome.themes << QStringLiteral("\tNo response");
    }
    outcome.classification = ReadFeatureClassification(SentimentReadLines(TAIEngine::ResponseFile()));
    return true;
}

// Fills the preview's rows and labels_ side by side, one label per row in the same order, which
// CrosstabRows relies on. The user view has a row per answer; the other has one per pro and per
// con, the con under the negative number. The store is read first and handed back unchanged with
// the new rows.
void TSentimentPreview::Build(AIOpenEnded::TCodingPreview& preview)
{
    const QMap<qint64, QStringList> store = preview.Store();
    QVector<AIOpenEnded::TCodingPreview::Row> rows;
    labels_.clear();
    if (userView) {
        QMap<qint64, QString> sentiment;
        for (const QString& line : normalised) {
            const QStringList f = SentimentFields(line);
            const int n = KMisc::GetFirstInteger(f[0], 10);
            if (n != KMisc::MissingInt) sentiment.insert(n, f[1]);
        }
        static const QRegularExpression first(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
        for (const QString& line : answers) {
            const QRegularExpressionMatch m = first.match(line);
            if (!m.hasMatch()) continue;
            const qint64 n = qint64(std::llround(m.captured(0).toDouble()));
            const qsizetype tab = line.indexOf(u'\t');
            QString text = tab < 0 ? QString() : line.mid(tab + 1);
            // Line breaks travel to the model as a mark that keeps an answer on one line; here
            // they are restored for display.
            text.replace(AIScripts::kLineMark, u'\n');
            // Draws on both keys of the answer, n for its pros and -n for its cons.
            const QStringList codes = AIOpenEnded::WithoutDuplicate(store.value(n), store.value(-n));
            rows.push_back({n, text, codes});
            // An answer without codes gets an empty label. It matches no class, so BuildCrosstab
            // leaves it out of the class bases.
            labels_ << (codes.isEmpty() ? QString() : sentiment.value(n).trimmed());
        }
    } else {
        for (const QString& line : normalised) {
            const QStringList f = SentimentFields(line);
            const int n = KMisc::GetFirstInteger(f[0], 10);
            if (n == KMisc::MissingInt) continue;
            if (!IsNoneOrEmpty(f[2])) {
                rows.push_back({n, f[2].trimmed(), store.value(n)});
                labels_ << QStringLiteral("Pros");
            }
            if (!IsNoneOrEmpty(f[3])) {
                rows.push_back({-qint64(n), f[3].trimmed(), store.value(-qint64(n))});
                labels_ << QStringLiteral("Cons");
            }
        }
    }
    preview.SetContent(rows, store);
}

// These names have to agree with the labels Build writes, since BuildCrosstab matches rows to
// columns by them.
QStringList TSentimentPreview::Classes() const
{
    return userView ? scale : QStringList{QStringLiteral("Cons"), QStringLiteral("Pros")};
}

// Needs Build to have run on the same preview, as labels are taken by row position.
QVector<PreviewRow> TSentimentPreview::CrosstabRows(const AIOpenEnded::TCodingPreview& preview) const
{
    QVector<PreviewRow> out;
    for (int i = 0; i < preview.Rows().size(); ++i) {
        const auto& r = preview.Rows()[i];
        out.push_back({CaseOf(r.number), labels_.value(i), r.codes});
    }
    return out;
}

// The matrix is indexed by column, then row. Column 0 and row 0 hold totals, classes and codes
// start at 1, and the last row holds the base of the category percent. With 2 classes and 3 codes
// that is 3 columns of 5 rows; a first-class row with codes 1 and 3 adds 2 to counts[0][0] and to
// counts[1][0].
Crosstab BuildCrosstab(const QStringList& classes, const QStringList& codes, const QVector<PreviewRow>& rows,
                       bool userView, qint64 previewValid)
{
    Crosstab t;
    const int k = int(classes.size()), r = int(codes.size());
    t.counts.assign(size_t(k) + 1, std::vector<std::int64_t>(size_t(r) + 2, 0));
    // The indicators of each case's first row: its class (from 1, 0 for none) then one per code.
    QMap<qint64, int> firstRow;
    std::vector<std::vector<int>> indicator(size_t(rows.size()), std::vector<int>(size_t(r) + 1, 0));
    for (int i = 0; i < rows.size(); ++i) {
        const PreviewRow& row = rows[i];
        const int at = int(firstRow.value(row.number, -1));
        // Further rows of a case, such as its cons after its pros, mark their codes in the line of
        // its first row.
        const int own = at < 0 ? i : at;
        if (at < 0) firstRow.insert(row.number, i);
        int c = -1;
        const QString label = row.label.trimmed();
        for (int j = 0; j < k; ++j)
            if (classes[j] == label) {
                c = j;
                break;
            }
        // A row without a known class adds to no count and sets no indicator.
        if (c < 0) continue;
        indicator[size_t(own)][0] = c + 1;
        // In the user view the base is the number of rows in the class. Otherwise the given
        // previewValid is assigned, not added, so the classes that occur share one base.
        if (userView)
            ++t.counts[size_t(c) + 1][size_t(r) + 1];
        else
            t.counts[size_t(c) + 1][size_t(r) + 1] = previewValid;
        for (const QString& line : row.codes) {
            const QString code = line.trimmed();
            for (int j = 0; j < r; ++j)
                if (codes[j].compare(code, Qt::CaseInsensitive) == 0) {
                    indicator[size_t(own)][size_t(j) + 1] = 1;
                    ++t.counts[0][0];
                    ++t.counts[0][size_t(j) + 1];
                    ++t.counts[size_t(c) + 1][0];
                    ++t.counts[size_t(c) + 1][size_t(j) + 1];
                    break;
                }
        }
    }
    for (size_t i = 0; i < indicator.size(); ++i) {
        QStringList fields;
        for (int v : indicator[i]) fields << QString::number(v);
        t.tabLines << fields.join(u'\t');
    }
    return t;
}

// The position of a name is the display number CellText expects, so the two must change together.
QStringList DisplayNames()
{
    return {QStringLiteral("Count"), QStringLiteral("Row percent"), QStringLiteral("Column percent"),
            QStringLiteral("Total percent"), QStringLiteral("Category percent")};
}

// Picks the denominator by display: the row's total, the column's total, the grand total or the
// column's base. A count of 3 with a row total of 12 shows as 25 percent. Cells outside the matrix
// read as 0, and a zero denominator gives 0 percent instead of a division by zero.
QString CellText(const CrosstabStats::TFreqMatrix& m, int display, int column, int row)
{
    auto at = [&](size_t c, size_t r) -> double {
        if (c >= m.size() || r >= m[c].size()) return 0;
        return double(m[c][r]);
    };
    const double v = at(size_t(column), size_t(row));
    if (display == 0) return QString::number(qint64(v));
    double d = 0;
    switch (display) {
    case 1:
        d = at(0, size_t(row));
        break;
    case 2:
        d = at(size_t(column), 0);
        break;
    case 3:
        d = at(0, 0);
        break;
    default:
        // This base counts rows, while the other totals count assigned codes. A row may carry
        // several codes, so these percentages can add up to more than 100 in a column.
        d = m.empty() ? 0 : at(size_t(column), m[0].size() - 1);
        break;
    }
    const double pct = d == 0 ? 0.0 : v / d * 100;
    return kv::rt::FloatToStrF(pct, kv::rt::ffFixed, 10, 1) + u'%';
}

Axis ChartAxis(double largest)
{
    Axis a;
    const double m = std::max(0.0, largest);
    a.maximum = 1.1 * m;
    // Small ranges get fixed steps, because a rounded tenth of them could be 0. From 5 upwards the
    // rounded step is at least 1; a largest value of 40 gives a maximum of 44 and a step of 4.
    if (m < 2)
        a.increment = 0.2;
    else if (m < 5)
        a.increment = 0.5;
    else
        a.increment = std::nearbyint(1.1 * m / 10);  // halves to even under the default rounding
    return a;
}

// Reads the numbers back from displayed cells, with or without a percent sign. Empty cells are
// skipped, and a table without numbers gives 0.
double LargestBar(const std::vector<QStringList>& cells)
{
    double largest = 0;
    for (const QStringList& row : cells)
        for (QString cell : row) {
            const qsizetype percent = cell.indexOf(u'%');
            if (percent >= 0) cell.remove(percent, 1);
            cell = cell.trimmed();
            if (!cell.isEmpty()) largest = std::max(largest, KMisc::RobustStrToFloat(cell));
        }
    return largest;
}

}  // namespace AISentiment
