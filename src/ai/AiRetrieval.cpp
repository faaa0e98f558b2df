/*
 * Finds text by asking an AI model which numbered pieces of the documents meet a condition.
 * CutUnits walks the cases and fills a BlockWriter, which numbers the units and keeps a key and a
 * text for each; Run sends the blocks and returns the reply lines; HitRows reads a number from
 * each line and uses it to look up key, text and case again. The numbers are the only link between
 * reply and documents, so the Units and the Query used for cutting must also be the ones given to
 * HitRows. The rest describes, saves and restores queries and keeps the history of questions.
 */
#include "ai/AiRetrieval.h"

#include <QElapsedTimer>

#include <cmath>
#include <limits>

#include "ai/AIEngine.h"
#include "ai/AITransform.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "retrieval/text/TextRetrieval.h"

namespace AiRetrieval {

namespace {

// Joins the fields of a saved query; content already saved can only be split again with the same
// character.
const QChar kAiQueryFieldSeparator = QChar(30);
// Stands for a line break in stored questions, so saving and loading have to use the same one.
const QChar kAiHistoryReturn = QChar(0x2020);

QString aiCleanCell(const QString& text) {
    int words = 0;
    return KMisc::CleanText(text, words, QChar(u' '), true);
}

// One pass over the cases of a run.
class AiUnitCutter {
public:
    // Keeps references only, so the query and the source must outlive the cutter.
    AiUnitCutter(const Query& q, TextRetrievalFrm::TextRetrievalSource& source) : q_(q), src_(source) {}

    void cut(Units& out, const std::function<bool(int)>& progress) {
        QElapsedTimer shown;
        shown.start();
        src_.walk([&](quint32 record, int index, int count) {
            // The clock is checked once per case, so a single slow case can stretch the interval
            // beyond 250 ms.
            if (progress && shown.elapsed() >= 250) {
                shown.restart();
                // With 200 cases, index 50 reports 25; a count of 0 reports 0 instead of dividing
                // by it.
                if (!progress(count > 0 ? int(std::lround(double(index) * 100.0 / count)) : 0)) {
                    out.stopped = true;
                    return false;
                }
            }
            if (!src_.inGridView()) return true;
            record_ = record;
            // Comparing the unit count before and after shows whether this case gave any units;
            // only then are its details worth reading.
            const int before = writer_.count();
            for (int v = 0; v < q_.docVars.size(); ++v) variable(v);
            if (writer_.count() > before) {
                CaseInfo info;
                // Description and added values have to be read here, while the source still stands
                // on this case; HitRows runs after the walk has moved on.
                info.desc = src_.caseDesc();
                for (const QString& name : q_.addedVars) {
                    try {
                        info.added << src_.valueOrLabel(name);
                    } catch (const std::exception&) {
                        // An unreadable value still takes its place in the list, because HitRows
                        // matches values to the added variables by index.
                        info.added << QString();
                    }
                }
                out.cases.insert(record, info);
            }
            return true;
        });
        // Brings out the last block, which is usually below the size limit. It also runs after a
        // stop, so the units cut until then are complete.
        writer_.flush();
        out.blocks = writer_.blocks();
        out.keys = writer_.keys();
        out.texts = writer_.texts();
    }

private:
    // These two fields begin the key of each kind of unit, and HitRows reads them back as fields 0
    // and 1.
    QString keyHead(int v) const { return QString::number(record_) + u'\t' + QString::number(v); }

    void variable(int v) {
        const QString& name = q_.docVars[v];
        const QByteArray stored = src_.storedDocument(name);
        // A cheap look at the raw bytes: without a bookmark mark there can be no coded segment,
        // and the costly loading is spared.
        if (q_.unit == UnitSegments && !stored.contains("bkmkstart")) return;
        richtext::DocLayout layout;
        try {
            if (!TextRetrievalFrm::LoadDocumentLayout(stored, layout)) return;
        } catch (const std::exception&) {
            return;  // a document that cannot be read gives no units
        }
        switch (q_.unit) {
            case UnitDocuments:
                writer_.store(richtext::PlainTextOfFlat(layout.chars), keyHead(v));
                break;
            case UnitSegments:
                segments(v, layout);
                break;
            default:
                textUnits(v, layout);
                break;
        }
    }

    void segments(int v, const richtext::DocLayout& layout) {
        for (const richtext::BookmarkSpan& b : layout.bookmarks) {
            try {
                // Only bookmarks with a colon in their name are treated as codings, and of these
                // only the ones the source lets the user view.
                if (!b.name.contains(u':') || !src_.mayView(b.name)) continue;
                if (q_.codesSelected && !q_.codes.contains(MainUnit::CodeOfName(b.name), Qt::CaseInsensitive)) continue;
                // An end marker lying before the text start would give a negative length; here it
                // gives an empty text, which store refuses.
                const int s = b.textStart(), e = std::max(s, b.endMarker);
                const QString text = aiCleanCell(richtext::PlainTextOfFlat(QStringView(layout.chars).mid(s, e - s)));
                writer_.store(text, keyHead(v) + u'\t' + b.name);
            } catch (const std::exception&) {
                // A coding that cannot be read is passed over.
            }
        }
    }

    void textUnits(int v, const richtext::DocLayout& layout) {
        QVector<QPair<int, int>> ranges;
        // The coded ranges are needed only for leaving out coded text; otherwise the list stays
        // empty and is not consulted.
        if (q_.uncodedOnly)
            for (const richtext::BookmarkSpan& b : layout.bookmarks)
                if (src_.mayView(b.name)) ranges.append({b.textStart(), b.endMarker});
        const QVector<TextRetrievalFrm::DocParagraph> paragraphs = TextRetrievalFrm::ParagraphsOf(layout);
        int inDocument = 0;
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            const TextRetrievalFrm::DocParagraph& p = paragraphs[k];
            // Numbered by position in the whole document, so paragraphs left out still count and
            // the number leads back to the right place.
            const QString parNo = QString::number(k + 1);
            if (q_.unit == UnitParagraphs) {
                if (q_.uncodedOnly && TextRetrievalFrm::TouchesCoding(p.start, p.text, ranges)) continue;
                writer_.store(richtext::PlainTextOfFlat(p.text), keyHead(v) + u'\t' + parNo);
                continue;
            }
            QString rest = p.text;
            int offset = 0, inParagraph = 0;
            while (!rest.isEmpty()) {
                QString sentence;
                KMisc::GetNextSentence(rest, sentence);
                if (sentence.isEmpty()) continue;
                // Both counters advance before the decision to send, so the numbers in the key are
                // true positions and not a count of the sentences sent.
                ++inDocument;
                ++inParagraph;
                // Sentences of one or two characters are counted but never sent.
                const bool send = sentence.trimmed().size() > 2 &&
                                  !(q_.uncodedOnly && TextRetrievalFrm::TouchesCoding(p.start + offset, sentence, ranges));
                if (send)
                    writer_.store(richtext::PlainTextOfFlat(sentence),
                                  keyHead(v) + u'\t' + parNo + u'\t' + QString::number(offset) + u'\t' +
                                      QString::number(sentence.size()) + u'\t' + QString::number(inDocument) + u'\t' +
                                      QString::number(inParagraph));
                // Advances for unsent sentences too. After sentences of 20 and 2 characters the
                // third one starts at offset 22, although the second was never sent.
                offset += int(sentence.size());
            }
        }
    }

    const Query& q_;
    TextRetrievalFrm::TextRetrievalSource& src_;
    BlockWriter writer_;
    quint32 record_ = 0;
};

}  // namespace

QString UnitCaption(int unit) {
    return TextRetrievalFrm::SearchUnitTexts().value(unit);
}

bool BlockWriter::store(const QString& text, const QString& key) {
    // A refused text uses up no number, which keeps the numbers free of gaps and equal to the
    // place in keys_ plus one.
    if (text.trimmed().isEmpty()) return false;
    // Counts over the whole run and does not restart with a new block, so a number in the reply is
    // unique whichever block it came from.
    const int n = count() + 1;
    if (!block_.isEmpty()) block_ += u'\n';
    block_ += QStringLiteral(" \n<") + QString::number(n) + QStringLiteral(">\n") + text;
    // A long unit closes the block it joins at once.
    if (block_.size() > kBlockChars) flush();
    // Keys and texts grow together and survive a flush, since unit n is looked up at n - 1 in
    // both.
    keys_ << key;
    texts_ << text;
    return true;
}

void BlockWriter::flush() {
    // Nothing is pending when the last unit stored has just closed its block; without this check
    // an empty block would be added.
    if (block_.isEmpty()) return;
    blocks_ << block_;
    block_.clear();
}

Units CutUnits(const Query& q, TextRetrievalFrm::TextRetrievalSource& source, const std::function<bool(int)>& progress) {
    Units out;
    AiUnitCutter(q, source).cut(out, progress);
    return out;
}

QString ConditionLine(const QString& condition) {
    return QStringLiteral("For each of the following text identified with a \"<n>\" line where n is the document "
                          "number, please ") +
           condition;
}

QString AnswerFormatLines() {
    return QStringLiteral("\nDo not explain or comment, report only the document number of the relevant document, one "
                          "document number per line using a format like this:\n<5>\n<27>");
}

RunOutcome Run(TAIEngine& engine, const QStringList& blocks, const QString& condition) {
    RunOutcome out;
    // Clears the data of an earlier run before the new blocks are written.
    engine.DeleteAIData();
    const int files = AITransform::WriteBlocks(engine, blocks);
    // Without any block file there is nothing to ask, and the outcome stays unfinished with no
    // lines.
    if (files == 0) return out;
    engine.SystemTxt.clear();
    engine.AddRole();
    engine.UserTxt.clear();
    engine.DataTxt.clear();
    engine.AddTopic();
    QString& user = engine.UserTxt;
    // The condition must begin on a line of its own, whether or not the topic text ended with a
    // line break.
    if (!user.isEmpty() && !user.endsWith(u'\n')) user += u'\n';
    user += ConditionLine(condition);
    // AnswerFormatLines begins with a line break itself, so a blank line separates the condition
    // from the format.
    user += u'\n' + AnswerFormatLines();
    // Reset before the start, because a stop left over from earlier work would make this run count
    // as stopped below.
    KMisc::StopRequested = false;
    out.finished = engine.ExecuteMultiple(files, 100, QStringLiteral("AISearch"));
    engine.Wait();
    engine.SetInfo(true);
    // A stop counts as a failure even when the engine reports success, so a partial answer is not
    // read as a full one.
    if (!out.finished || KMisc::StopRequested) {
        out.finished = false;
        return out;
    }
    out.lines = AITransform::ReadAnswerFile(TAIEngine::ResponseFile());
    return out;
}

// The loop before the digits stops at index 4 at the latest. "<27>" gives 27 and "No. 7" gives 7,
// whereas "Unit 12" has its first digit at index 5 and gives -1.
int GetNumber(const QString& line) {
    qsizetype i = 0;
    auto digit = [&](qsizetype at) { return line[at] >= u'0' && line[at] <= u'9'; };
    while (i < line.size() && i < 4 && !digit(i)) ++i;
    if (i >= line.size() || !digit(i)) return -1;
    qint64 value = 0;
    for (; i < line.size() && digit(i); ++i) {
        value = value * 10 + (line[i].unicode() - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the run of
        // digits is; 2147483648 already gives -1.
        if (value > std::numeric_limits<int>::max()) return -1;
    }
    return int(value);
}

// The order of titles has to follow the order in which HitRows fills its cells.
QStringList HeaderFor(const Query& q) {
    QStringList h{QString(), QStringLiteral("Case #"), QStringLiteral("Case"), QStringLiteral("Variable")};
    if (q.unit == UnitParagraphs) h << QStringLiteral("Paragraph");
    if (q.unit == UnitSegments) h << QStringLiteral("Code: ");
    if (q.unit == UnitSentences) h << QStringLiteral("Sentence");
    if (q.unit != UnitDocuments) h << QStringLiteral("Text");
    h << q.addedVars;
    return h;
}

QVector<QStringList> HitRows(const QStringList& replyLines, const Units& units, const Query& q) {
    QVector<QStringList> rows;
    for (const QString& line : replyLines) {
        const int n = GetNumber(line);
        // Numbers the model made up are dropped here. A number named twice is not filtered and
        // gives two rows.
        if (n < 1 || n > units.keys.size()) continue;
        const QStringList f = units.keys[n - 1].split(u'\t');
        const quint32 record = f.value(0).toUInt();
        const QString variable = q.docVars.value(f.value(1).toInt());
        const CaseInfo info = units.cases.value(record);
        QString locator = QString::number(record) + u'\t' + variable;
        QStringList row;
        // The first cell is only a place holder, since the locator is still being built in the
        // switch below.
        row << QString() << QString::number(record) << info.desc << variable;
        switch (q.unit) {
            case UnitParagraphs:
                locator += u'\t' + f.value(2);
                row << f.value(2);
                break;
            case UnitSentences:
                // The locator takes paragraph, offset and length, while the visible cell shows
                // field 5, the sentence's number within the document.
                locator += u'\t' + f.value(2) + u'\t' + f.value(3) + u'\t' + f.value(4);
                row << f.value(5);
                break;
            case UnitSegments:
                // A TAB within the bookmark name would have been split as well, so the remaining
                // fields are joined again.
                locator += u'\t' + f.mid(2).join(u'\t');
                row << MainUnit::CodeOfName(f.mid(2).join(u'\t'));
                break;
            default:
                break;
        }
        row[0] = locator;
        if (q.unit != UnitDocuments) row << aiCleanCell(units.texts.value(n - 1));
        for (int a = 0; a < q.addedVars.size(); ++a) row << info.added.value(a);
        rows.append(row);
    }
    return rows;
}

QString TRInfo(const Query& q) {
    QStringList lines;
    lines << KMisc::Bold(QStringLiteral("Search in:")) + u' ' + CodeRetrievalFrm::CheckListText(q.docVars);
    lines << KMisc::Bold(QStringLiteral("Search unit:")) + u' ' + UnitCaption(q.unit);
    if (q.unit == UnitSegments && q.codesSelected)
        lines << KMisc::Bold(QStringLiteral("Selected:")) + u' ' + CodeRetrievalFrm::CheckListText(q.codes);
    const QString added = CodeRetrievalFrm::CheckListText(q.addedVars);
    if (added.size() > 2) lines << KMisc::Bold(QStringLiteral("Add variables:")) + u' ' + added;
    return lines.join(QStringLiteral("\r\n"));
}

QString SavedQueryDescription(const Query& q) {
    return UnitCaption(q.unit) + QStringLiteral(" containing \"") + q.condition + u'"';
}

QString SavedQueryContent(const Query& q) {
    QStringList f;
    // Six fields in fixed places: an unused code list is written as an empty field, so that the
    // condition stays at index 4.
    f << CodeRetrievalFrm::CheckListText(q.docVars) << QString::number(q.unit)
      << (q.codesSelected ? QStringLiteral("T") : QStringLiteral("F"))
      << (q.unit == UnitSegments ? CodeRetrievalFrm::CheckListText(q.codes) : QString()) << q.condition
      << CodeRetrievalFrm::CheckListText(q.addedVars);
    return f.join(kAiQueryFieldSeparator);
}

void QueryFromSavedContent(const QString& content, Query& q) {
    const QStringList f = content.split(kAiQueryFieldSeparator);
    // Each field is assigned as soon as it is reached. Content with one field changes nothing, a
    // bad unit leaves only the variables replaced, and shorter content keeps the later settings of
    // q.
    if (f.size() < 2) return;
    q.docVars = CodeRetrievalFrm::CheckListItems(f[0]);
    bool ok = false;
    const int unit = f[1].toInt(&ok);
    if (!ok || unit < 0 || unit > UnitSegments) return;
    q.unit = unit;
    if (f.size() < 3) return;
    q.codesSelected = f[2].startsWith(u'T');
    if (f.size() < 4) return;
    q.codes = CodeRetrievalFrm::CheckListItems(f[3]);
    if (f.size() < 5) return;
    q.condition = f[4];
    if (f.size() < 6) return;
    q.addedVars = CodeRetrievalFrm::CheckListItems(f[5]);
}

QStringList LoadHistory() { return LoadHistory(kHistorySection); }

void SaveHistory(const QStringList& history) { SaveHistory(kHistorySection, history); }

QStringList LoadHistory(const QString& section) {
    QStringList history;
    for (int k = 1; k <= kHistoryRead; ++k) {
        const QString question =
            KMisc::WithReturn(KMisc::GetProgramOption(section, QString::number(k), QString()), kAiHistoryReturn).trimmed();
        // Entries are read newest first, so of two that differ only in letter case the newer one
        // is kept.
        if (!question.isEmpty() && !history.contains(question, Qt::CaseInsensitive)) history << question;
    }
    return history;
}

void SaveHistory(const QString& section, const QStringList& history) {
    // Entry 0 goes under key "1". The whole list is written, but LoadHistory reads back only the
    // first kHistoryRead keys.
    for (int k = 0; k < history.size(); ++k)
        KMisc::SetProgramOption(section, QString::number(k + 1), KMisc::NoReturn(history[k], kAiHistoryReturn));
}

void AddToHistory(QStringList& history, const QString& question) {
    const QString q = question.trimmed();
    // A question already present keeps its old place and is not moved to the front.
    if (q.isEmpty() || history.contains(q, Qt::CaseInsensitive)) return;
    history.prepend(q);
}

QString HistoryLine(const QString& question) {
    const QString line = KMisc::NoReturn(question, kAiHistoryReturn);
    // The cut applies to the line after its breaks are replaced; a question of 101 characters
    // becomes 100 plus the dots.
    return line.size() > 100 ? line.left(100) + QStringLiteral("...") : line;
}

}  // namespace AiRetrieval
