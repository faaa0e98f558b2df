/*
 * Carries case texts to an AI service and brings the replies back into the case table. Case texts
 * become numbered entries packed into blocks, Run writes those as the engine's data files, sends
 * them and parses the reply file into answers keyed by record number, and StoreAnswers converts
 * each answer to the field's type and posts it. The record number in "<n>" is the one link between
 * a text sent and its answer, so the block makers, the prompts and the answer parser must agree on
 * that form. StoreAnswers returns the old and new values, which UndoStore needs to reverse the
 * store.
 */
#include "ai/AITransform.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/AIEngine.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/DocumentEditing.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

namespace AITransform {

namespace {

// Every character up to code 32 counts as blank, so tabs, line breaks and other control characters
// do too; an empty string is blank as well. A no-break space (code 160) counts as text.
bool blankText(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 32; });
}

}  // namespace

// The number stands alone on its line, so record 12 gives "<12>", a line break and then the text.
// NumberOfAnswerLine reads the same form back from the reply.
QString CaseEntry(const Case& c) {
    return u'<' + QString::number(c.number) + QStringLiteral(">\n") + c.text;
}

// Sizes are counted in characters, and the number line of the case about to be added is left out
// of the sum. With blockSize 10000 and 9000 characters in the block, a text of 1000 still goes in,
// while one of 1001 closes the block first. The test needs a non-empty block, so no empty block is
// written and an oversized case starts a block of its own.
QStringList TransformBlocks(const QVector<Case>& cases, int blockSize) {
    QStringList blocks;
    QString block;
    for (const Case& c : cases) {
        if (!block.isEmpty() && qint64(blockSize) < qint64(block.size()) + c.text.size()) {
            blocks << block;
            block.clear();
        }
        if (!block.isEmpty() && !block.endsWith(u'\n')) block += u'\n';
        // Looks at what follows the last line break but one: after "abc" and a single break that
        // is "abc", so another break is added and a blank line parts the cases. A text that
        // already ended in a blank line gets no second one.
        if (!block.isEmpty() && !blankText(block.section(u'\n', -2))) block += u'\n';
        block += CaseEntry(c);
        if (!block.endsWith(u'\n')) block += u'\n';
    }
    if (!block.isEmpty()) blocks << block;
    return blocks;
}

// Unlike TransformBlocks, the size is tested after the case is added, so a case is never moved on
// to the next block. For record 1 with a text of 15,000 characters and no final line break, the
// block holds 15,006; adding the text again gives 30,006, which is past 30,000, and the block
// closes with that one case.
QStringList ExtractionBlocks(const QVector<Case>& cases) {
    QStringList blocks;
    QString block;
    for (const Case& c : cases) {
        block += CaseEntry(c);
        if (!block.endsWith(u'\n')) block += u'\n';
        block += u'\n';
        // The case just added counts twice: a long document closes its block at once.
        if (qint64(block.size()) + c.text.size() > kExtractionBlockChars) {
            blocks << block;
            block.clear();
        }
    }
    if (!block.isEmpty()) blocks << block;
    return blocks;
}

// The engine's totals start from zero here and are built up block by block, so they describe this
// set of blocks alone. File numbers start at 1, and the returned count is also the number of the
// last file.
int WriteBlocks(TAIEngine& engine, const QStringList& blocks) {
    engine.MaxBlockSize = 0;
    engine.MultipleDataTokens = 0;
    int count = 0;
    for (const QString& block : blocks) {
        ++count;
        const int tokens = TAIEngine::TokenEstimate(block);
        engine.MaxBlockSize = std::max(engine.MaxBlockSize, tokens);
        engine.MultipleDataTokens += tokens;
        const QByteArray bytes = block.toUtf8();
        // QSaveFile puts the data in place only on commit, so a failed write does not leave a
        // half-written block under the final name. The length is compared in UTF-8 bytes, not
        // characters, because write counts bytes.
        QSaveFile f(TAIEngine::BlockFile(count));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw kv::rt::EInOutError(QStringLiteral("Cannot write ") + TAIEngine::BlockFile(count));
    }
    return count;
}

// --- Answers ------------------------------------------------------------------------------------

QString ProblemSummary(const QStringList& problems) {
    // With 23 problems the text has 20 lines and then "... and 3 more."; with 20 or fewer the
    // closing line is left out.
    const int shown = std::min<int>(20, int(problems.size()));
    QString text = problems.mid(0, shown).join(u'\n');
    if (problems.size() > shown) text += QStringLiteral("\n... and %1 more.").arg(problems.size() - shown);
    return text;
}

// The line must already be trimmed, since "<" has to be its first character. "<12>", "< 12 >" and
// "<12> yes" all give 12, while "<b>", "<>" and "<12" give nothing and so count as ordinary answer
// text. Zero and negative numbers parse too; ReadAnswers turns them away unless they were sent.
std::optional<qint64> NumberOfAnswerLine(const QString& line) {
    if (!line.startsWith(u'<')) return std::nullopt;
    const qsizetype close = line.indexOf(u'>', 1);
    if (close < 0) return std::nullopt;
    bool ok = false;
    const qint64 n = line.mid(1, close - 1).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

// Collects text under the current number and files it when the next numbered line or the end of
// the input arrives. A number with nothing after it still yields an entry, with empty text, which
// is different from a record that has no entry at all.
Answers ReadAnswers(const QStringList& lines, const QSet<qint64>& sent) {
    Answers out;
    std::optional<qint64> current;
    QString text;
    bool beforeFirst = false;
    // Files the text gathered so far under the number that was current while it was gathered, so
    // it must run before current changes. The text is cleared in every case; otherwise a rejected
    // answer would run into the next one.
    const auto flush = [&] {
        if (!current) {
            if (!blankText(text)) beforeFirst = true;
        } else if (!sent.contains(*current)) {
            out.problems << QStringLiteral("Record %1 was not sent in this run; its answer was left out.").arg(*current);
        } else {
            // The check has to come before the insert, which overwrites the earlier answer and
            // would leave no trace of it.
            if (out.byRecord.contains(*current))
                out.problems << QStringLiteral("Record %1 was answered twice; the last answer was kept.").arg(*current);
            out.byRecord.insert(*current, text);
        }
        text.clear();
    };
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (const auto n = NumberOfAnswerLine(line)) {
            flush();
            current = n;
            // An answer may begin on the number line itself: "<7> yes" starts record 7 with "yes".
            const QString rest = line.mid(line.indexOf(u'>') + 1).trimmed();
            if (!rest.isEmpty()) text = rest;
        } else {
            text += line + u'\n';
        }
    }
    // The last answer has no numbered line after it, so it is filed here.
    flush();
    // Put at the front so that it stays among the lines ProblemSummary shows, however many
    // problems follow.
    if (beforeFirst) out.problems.prepend(QStringLiteral("Text before the first numbered answer belongs to no case; it was left out."));
    return out;
}

QStringList ReadAnswerFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    // CR LF pairs must be replaced before single CRs, or each pair would turn into two line breaks
    // and add blank lines to the answers.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A closing line break leaves one empty piece after the split, which is not a line of the
    // reply. Just that one is removed, so blank lines before it stay; an empty file gives an empty
    // list.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// --- Values --------------------------------------------------------------------------------------

std::optional<int> FirstInteger(const QString& text) {
    // Skips to the first digit, wherever it stands in the answer. A minus sign counts only
    // directly before that digit: "-5" gives -5, "- 5" gives 5.
    qsizetype i = 0;
    while (i < text.size() && !text[i].isDigit()) ++i;
    if (i >= text.size()) return std::nullopt;
    const bool negative = i > 0 && text[i - 1] == u'-';
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (text[i].isDigit()) {
            value = value * 10 + text[i].digitValue();
            // Tested after each digit, so value stays far below the limits of qint64 however long
            // the run of digits is.
            if (value > std::numeric_limits<int>::max()) return std::nullopt;
        } else if (text[i] == u',' && i + 1 < text.size() && text[i + 1].isDigit()) {
            continue;
        } else {
            break;
        }
    }
    return int(negative ? -value : value);
}

std::optional<double> FirstDouble(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !text[i].isDigit()) ++i;
    if (i >= text.size()) return std::nullopt;
    QString number;
    if (i > 0 && text[i - 1] == u'-') number += u'-';
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i].isDigit()) {
            number += text[i];
        } else if (text[i] == u'.' && !point && i + 1 < text.size() && text[i + 1].isDigit()) {
            point = true;
            number += u'.';
        } else {
            break;
        }
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A CR LF pair becomes two line breaks, and the empty line between them is dropped with the other
// blank ones. A label's place in this list becomes its stored value, so "Yes", a blank line and
// "No" make "No" value 2.
QStringList LabelsOf(const QString& valueLabels) {
    QStringList out;
    for (const QString& line : QString(valueLabels).replace(u'\r', u'\n').split(u'\n'))
        if (!line.trimmed().isEmpty()) out << line.trimmed();
    return out;
}

// Trimming matters because ReadAnswers leaves a line break at the end of collected lines, which
// would defeat the comparison with a whole label.
int MatchLabel(const QStringList& labels, const QString& answer) {
    const QString whole = answer.trimmed();
    for (int i = 0; i < labels.size(); ++i)
        if (labels[i].compare(whole, Qt::CaseInsensitive) == 0) return i + 1;
    QVector<int> order(labels.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    // Longer labels are tried first because a short one may be part of a long one: with "Male" and
    // "Female", the answer "Female patient" contains both, and trying "Female" first gives 2. The
    // sort is stable, so of two labels with equal length the earlier is tried first. Sorting
    // positions rather than labels keeps the original place for the result.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return labels[a].size() > labels[b].size(); });
    const QString upper = whole.toUpper();
    for (int i : order)
        if (upper.contains(labels[i].toUpper())) return i + 1;
    return 0;
}

// For "<12> yes" the line has 8 characters and ">" is at index 3, so 4 are counted, the blank
// included, and the result is 6. With no such line the result is 3.
int MaxAnswerWidth(const QStringList& lines) {
    int widest = 1;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype p = line.indexOf(u'>');
        if (p < 0) continue;
        widest = std::max(widest, int(line.size() - p - 1));
    }
    return widest + 2;
}

// The tests run in order, and a type naming none of these words falls back to the document
// definition. A string field is used up to a width of 999; from 1000 the answers go into a
// document field. A nominal type gets an integer field because the position of the label is what
// is stored.
QString TypeDefinition(const QString& variableType, int maxAnswerWidth) {
    const QString t = variableType.toUpper();
    if (t.contains(QLatin1String("STRING")))
        return maxAnswerWidth < 1000 ? QStringLiteral("NVARCHAR,") + QString::number(maxAnswerWidth) : kDocumentDefinition;
    if (t.contains(QLatin1String("INTEGER")) || t.contains(QLatin1String("WHOLE")) || t.contains(QLatin1String("NOMINAL")))
        return QStringLiteral("Integer,4,NULL");
    if (t.contains(QLatin1String("DECIMAL")) || t.contains(QLatin1String("FLOAT")))
        return QStringLiteral("Double,10,2,NULL");
    return kDocumentDefinition;
}

// --- Prompts -------------------------------------------------------------------------------------

QString ExtractionInstruction(bool summary, const QString& subject) {
    // Both prompts ask for "<n>" followed by the text, which is the form ReadAnswers can assign to
    // a record; changing the wording of the format means checking the parser too.
    const QString head = QStringLiteral(
        "You will find below documents identified by a \"<n>\"  where n represents the document number. ");
    if (!summary)
        return head + QStringLiteral("Please extract from those documents ") + subject + QStringLiteral(".\n") +
               QStringLiteral("Do not summarize the text, only put together relevant text segments.\n") +
               QStringLiteral("Your response should consist of the document number <n> followed by the extracted "
                              "text like the following example::\n\n<n>\nthe extracted text");
    QString out = head + QStringLiteral("Please create for each document a comprehensive summary ");
    if (subject.trimmed().size() > 5) out += QStringLiteral(" on ") + subject.trimmed() + QStringLiteral(".\n");
    return out + QStringLiteral("Your response should consist of the document number <n> followed by the text summary "
                                "like the following example:\n\n<n>\nthe text summary");
}

QString InsertQuestion(QString prompt, const QString& question) {
    return prompt.replace(QStringLiteral("$QUESTION$"), question, Qt::CaseInsensitive);
}

QString InsertPlaceholders(QString prompt) {
    const auto option = [](const char* key) {
        return KMisc::GetLpjOption(QStringLiteral("GenAI"), QString::fromLatin1(key), QString()).trimmed();
    };
    const QString topic = option("About"), language = option("Language"), role = option("Role");
    // A topic under 5 characters is treated as not given, and its placeholder is removed so that
    // it does not reach the service; the role below follows the same rule. A missing language
    // becomes English instead. The replacements run one after another, so a "$LANG$" inside the
    // topic text is filled in as well.
    prompt.replace(QStringLiteral("$TOPIC$"), topic.size() >= 5 ? QStringLiteral("The data consist of ") + topic : QString(),
                   Qt::CaseInsensitive);
    prompt.replace(QStringLiteral("$LANG$"), language.isEmpty() ? QStringLiteral("English") : language, Qt::CaseInsensitive);
    prompt.replace(QStringLiteral("$ROLE$"), role.size() >= 5 ? QStringLiteral("You are ") + role : QString(),
                   Qt::CaseInsensitive);
    return prompt;
}

// Gives the same prompt as the MultipleTask of OwnQuestionTask after WithQuestion, so the two
// wordings need to change together. "$TOPIC$" is left for InsertPlaceholders.
QString OwnQuestionMultipleTask(const QString& question) {
    return InsertQuestion(
        QStringLiteral("$TOPIC$\nFor each of the following document identified with a \"<n>\" line where n is the "
                       "document number, $QUESTION$\nDo not explain or comment, report only the document number and "
                       "the result using a format like:\n<1>\nResponse"),
        question);
}

// --- Tasks ---------------------------------------------------------------------------------------

AIScriptFiles::ScriptType OwnQuestionTask() {
    AIScriptFiles::ScriptType t;
    t.PublicName = kOwnQuestion;
    t.Name = QStringLiteral("Custom");
    t.TypeNo = 100;
    t.Variable = QStringLiteral("DOCUMENT");
    t.TranslateVariable = QStringLiteral("document");
    t.Blocksize = kOwnQuestionBlockSize;
    t.SingleTask = QStringLiteral("$TOPIC$\n$QUESTION$");
    t.MultipleTask = QStringLiteral(
        "$TOPIC$\nFor each of the following document identified with a \"<n>\" line where n is the document number, "
        "$QUESTION$\nDo not explain or comment, report only the document number and the result using a format like:\n"
        "<1>\nResponse");
    return t;
}

AIScriptFiles::ScriptType WithQuestion(const AIScriptFiles::ScriptType& task, const QString& question) {
    AIScriptFiles::ScriptType t = task;
    t.SingleTask = InsertQuestion(t.SingleTask, question);
    t.MultipleTask = InsertQuestion(t.MultipleTask, question);
    return t;
}

QStringList ScriptChoices(const QString& scriptsFolder) {
    QStringList names = AIScriptFiles::ScriptNames(scriptsFolder);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Added after the sort, so it stays last whatever the scripts are called.
    names << kOwnQuestion;
    return names;
}

QString TypeLabel(const AIScriptFiles::ScriptType& task, bool ownQuestion) {
    return QStringLiteral("of type %1").arg(ownQuestion ? QStringLiteral("[document]") : task.TranslateVariable.toUpper());
}

// The defaults in Options serve when a setting is absent. The section and key names must match
// those in WriteOptions, or choices would not carry over.
Options ReadOptions() {
    Options o;
    const QString s = QStringLiteral("AI");
    o.script = KMisc::GetProgramOption(s, QStringLiteral("Data Script"), o.script);
    o.allCases = KMisc::GetProgramOption(s, QStringLiteral("Data all cases"), true);
    const int output = KMisc::GetProgramOption(s, QStringLiteral("Data output"), 2);
    // A stored value outside 1 to 3 is replaced by 2, so 7 reads as 2.
    o.output = output >= 1 && output <= 3 ? output : 2;
    return o;
}

void WriteOptions(const Options& o) {
    const QString s = QStringLiteral("AI");
    KMisc::SetProgramOption(s, QStringLiteral("Data Script"), o.script);
    KMisc::SetProgramOption(s, QStringLiteral("Data all cases"), o.allCases);
    KMisc::SetProgramOption(s, QStringLiteral("Data output"), o.output);
}

// --- Storing -------------------------------------------------------------------------------------

namespace {

// Replaces the variable's labels rather than adding to them, so none from an earlier list survives
// beyond the new count. Values run from 1 in list order, the same numbers MatchLabel returns; a
// different order in the two places would attach answers to the wrong label. An unknown variable
// is left alone.
void writeLabels(const QString& variable, const QStringList& labels) {
    const int varNo = KMisc::GetVarNo(variable);
    if (varNo < 0 || varNo >= int(KMisc::NVar.size()) || !KMisc::NVar[varNo]) return;
    KMisc::VariableInfo& v = *KMisc::NVar[varNo];
    v.ValueLabel.clear();
    v.ValueLabel2.Clear();
    v.LinkToVar = -1;
    for (int i = 0; i < labels.size(); ++i) KMisc::SetValueLabel(variable, i + 1, labels[i]);
    KMisc::SaveValueLabels();
}

// An invalid QVariant means the answer holds nothing usable, and StoreAnswers then clears the
// field. The type of the field decides the conversion, and for integer fields the task type
// decides between label position and plain number. Other types get the answer text unchanged.
QVariant valueOf(const TField& field, const StoreRequest& request, const QString& answer) {
    switch (field.DataType()) {
        case ftInteger:
        case ftSmallint:
        case ftWord: {
            if (request.variableType.contains(QLatin1String("Nominal"))) {
                const int position = MatchLabel(request.labels, answer);
                return position > 0 ? QVariant(position) : QVariant();
            }
            const auto n = FirstInteger(answer);
            return n ? QVariant(*n) : QVariant();
        }
        case ftFloat:
        case ftCurrency: {
            const auto d = FirstDouble(answer);
            return d ? QVariant(*d) : QVariant();
        }
        default:
            return answer;
    }
}

}  // namespace

// An inactive table or a missing variable gives an empty record, before labels, values or log are
// touched.
StoreRecord StoreAnswers(TDM& dm, const StoreRequest& request, const Answers& answers) {
    StoreRecord out;
    out.variable = request.variable;
    TAdsTable& table = dm.Table1;
    if (!table.Active() || !table.FindField(request.variable)) return out;
    if (request.variableType.contains(QLatin1String("Nominal")) && !request.labels.isEmpty())
        writeLabels(request.variable, request.labels);
    {
        // The walk lives in this inner block, so it has ended before the log entry is made.
        const MainUnit::CaseTableWalk walk(table);
        for (auto it = answers.byRecord.cbegin(); it != answers.byRecord.cend(); ++it) {
            // Keys are 64-bit numbers but the table takes 32-bit ones. Without this test the cast
            // would wrap, and 4294967301 would become record 5.
            if (it.key() <= 0 || it.key() > qint64(std::numeric_limits<quint32>::max())) continue;
            const quint32 record = quint32(it.key());
            table.AdsGotoRecord(record);
            // The table may not end up on the record asked for. Comparing the number keeps an
            // answer from being written into another case.
            if (table.Eof() || table.AdsGetRecordNum() != record) continue;
            TField* field = table.FindField(request.variable);
            const QVariant before = field->IsNull() ? QVariant() : field->AsVariant();
            if (field->DataType() == ftBlob) {
                // A document variable holds rich text: the answer goes in as a document.
                richtext::RichText editor;
                editor.LoadFromBytes(it.value().toUtf8(), richtext::LoadFormat::Utf8);
                MainUnit::StoreDocument(table, request.variable, editor);
                // The field is looked up again after StoreDocument, so the value recorded below is
                // not read through the earlier pointer.
                field = table.FindField(request.variable);
            } else {
                const QVariant value = valueOf(*field, request, it.value());
                table.Edit();
                if (value.isNull())
                    field->Clear();
                else
                    field->SetAsVariant(value);
                table.Post();
            }
            // The value is read back from the field instead of taken from the answer, because
            // UndoStore compares it with what the field holds later. If the field keeps a value in
            // another form than the answer had, the comparison still matches.
            out.values.push_back({record, before, field->IsNull() ? QVariant() : field->AsVariant()});
        }
    }
    // The entry carries the number of cases written, even when that is 0; skipped answers are not
    // in it. Without a log text the variable name stands in.
    if (!request.logCommand.isEmpty())
        dm.KeepLog(request.logCommand, request.logText.isEmpty() ? request.variable : request.logText,
                   QString::number(out.values.size()), 3);
    return out;
}

// Each record is checked to be the one asked for, as in StoreAnswers, and skipped if not. If a
// store wrote 3 and the field now holds 4, it stays 4 and is not counted; if it still holds 3, the
// earlier value returns, or the field is cleared when it was empty.
int UndoStore(TDM& dm, const StoreRecord& record) {
    TAdsTable& table = dm.Table1;
    if (!table.Active() || !table.FindField(record.variable)) return 0;
    int restored = 0;
    const MainUnit::CaseTableWalk walk(table);
    for (auto v = record.values.crbegin(); v != record.values.crend(); ++v) {
        table.AdsGotoRecord(v->record);
        if (table.Eof() || table.AdsGetRecordNum() != v->record) continue;
        TField* field = table.FindField(record.variable);
        const QVariant now = field->IsNull() ? QVariant() : field->AsVariant();
        if (now != v->after) continue;  // changed since: the later change stands
        table.Edit();
        if (v->before.isNull())
            field->Clear();
        else
            field->SetAsVariant(v->before);
        table.Post();
        ++restored;
    }
    return restored;
}

// --- A run ---------------------------------------------------------------------------------------

RunOutcome Run(TAIEngine& engine, const RunRequest& request, const std::function<bool()>& keep) {
    RunOutcome out;
    engine.DeleteAIData();
    engine.AIHideQueryButtons = true;
    // Resets the flag on every way out, including the early returns and the exception WriteBlocks
    // may raise.
    struct Restore {
        TAIEngine& e;
        ~Restore() { e.AIHideQueryButtons = false; }
    } restore{engine};
    // Must come before the prompts are set below, since it writes the system text that a non-blank
    // systemPrompt is meant to replace.
    engine.Prepare();
    // Cleared before sending, so that a stop requested earlier does not carry over into this run.
    KMisc::StopRequested = false;
    const int files = WriteBlocks(engine, request.blocks);
    // With no blocks the service is not called, and the outcome has both finished and kept false.
    if (files == 0) return out;
    // Without a role of its own the task keeps the project's role line that Prepare wrote.
    if (!request.systemPrompt.trimmed().isEmpty()) engine.SystemTxt = request.systemPrompt;
    engine.UserTxt = request.userPrompt;
    out.finished = engine.ExecuteMultiple(files, request.ruleType, request.ruleName);
    engine.Wait();
    engine.SetInfo(true);
    // Without a response file there is nothing to keep, so kept stays false even if finished is
    // true; callers should test kept before storing.
    if (!QFile::exists(TAIEngine::ResponseFile())) return out;
    out.answerLines = ReadAnswerFile(TAIEngine::ResponseFile());
    // keep is asked only when the run stopped early. If it declines, answerLines holds the reply
    // as read, but answers stays empty.
    if (!out.finished && !(keep ? keep() : true)) return out;
    // Built from the cases rather than the blocks, so request.cases must list every case in the
    // blocks; an answer for one left out would be reported as not sent.
    QSet<qint64> sent;
    for (const Case& c : request.cases) sent.insert(c.number);
    out.answers = ReadAnswers(out.answerLines, sent);
    out.kept = true;
    return out;
}

}  // namespace AITransform
