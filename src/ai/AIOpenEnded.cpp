/*
 * Gathers the answers of one document variable, has the model sort them into categories and fills
 * a coding preview with the outcome. Run drives it: the categories come from the model or from
 * picked codes, then a ClassificationRun writes the unclassified answers to numbered block files,
 * has them classified and merges the response file by answer number. The passes share result_, so
 * a repeated Classify sends only what is still missing. Stopping works through
 * KMisc::StopRequested and the engine's AICanceled, which Run clears before it starts and again
 * before each further pass.
 */
#include "ai/AIOpenEnded.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

#include "ai/AIEngine.h"
#include "ai/AIScripts.h"
#include "ai/AITransform.h"
#include "ai/CodingPreview.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "document/DocumentEditing.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

namespace AIOpenEnded {

namespace {

// Text of up to 80 characters passes whole; from 81 on it becomes the first 77 plus three dots, so
// the result never exceeds 80.
QString shortened(const QString& line) {
    const QString t = line.trimmed();
    return t.size() > 80 ? t.left(77) + QStringLiteral("...") : t;
}

}  // namespace

// An inactive table or a missing field gives an empty list, the same result as a table without
// matching answers.
QVector<Response> CollectResponses(TAdsTable& table, const QString& variable, bool uncodedOnly,
                                   const std::function<bool(double)>& progress) {
    QVector<Response> out;
    if (!table.Active() || !table.FindField(variable)) return out;
    // Kept at 1 or more because it divides the percentage below.
    const double n = qMax(1.0, double(table.AdsGetRecordCount(true)));
    int done = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();
    richtext::RichText editor;
    const MainUnit::CaseTableWalk walk(table);
    for (table.First(); !table.Eof(); table.Next()) {
        // The callback runs at most about twice a second, so a short walk may end without a single
        // report. done counts skipped cases too, which ties the percentage to the position in the
        // table: 50 cases passed out of 200 report 25.
        if (progress && sinceReport.elapsed() > 500) {
            sinceReport.restart();
            if (!progress(done / n * 100)) break;
        }
        ++done;
        TField* field = table.FindField(variable);
        // The test reads the field's raw text, where a coding shows as an RTF bookmark, and comes
        // before LoadDocument so that coded documents are not loaded at all.
        if (uncodedOnly && field->AsString().contains(QLatin1String("bkmkstart"))) continue;
        MainUnit::LoadDocument(table, variable, editor);
        out.push_back({qint64(table.AdsGetRecordNum()), editor.Text()});
    }
    return out;
}

// The limits are tested after a line has gone in, so no block is empty and no line is divided
// between two blocks, however long it is.
QList<QStringList> SplitIntoBlocks(const QVector<Response>& responses) {
    QList<QStringList> blocks;
    QStringList block;
    qint64 length = 0;  // the block's text, line ends included
    for (const Response& r : responses) {
        const QString line = AIScripts::ResponseLine(r.number, r.text);
        block << line;
        // The 2 stands for the CR and LF that WriteBlocks puts after each line.
        length += line.size() + 2;
        // The size of the answer just added is counted a second time, as if another like it were
        // to follow: at a length of 9000 after a 7000 character answer the sum is 16000 and the
        // block closes. By lines, a block closes when it reaches 75, one past kBlockLines.
        if (length + r.text.size() > kBlockChars || block.size() > kBlockLines) {
            blocks << block;
            block.clear();
            length = 0;
        }
    }
    if (!block.isEmpty()) blocks << block;
    return blocks;
}

// The token figures are rebuilt from zero: blocks of 900 and 400 tokens leave MaxBlockSize at 900
// and MultipleDataTokens at 1300. The first file that fails ends the call with an exception, while
// files already committed stay on disk.
int WriteBlocks(TAIEngine& engine, const QList<QStringList>& blocks) {
    engine.MaxBlockSize = 0;
    engine.MultipleDataTokens = 0;
    int count = 0;
    for (const QStringList& block : blocks) {
        ++count;
        QByteArray bytes;
        for (const QString& line : block) bytes += line.toUtf8() + "\r\n";
        const int tokens = TAIEngine::TokenEstimate(block.join(QStringLiteral("\r\n")));
        engine.MaxBlockSize = std::max(engine.MaxBlockSize, tokens);
        engine.MultipleDataTokens += tokens;
        // QSaveFile puts the content in place only on commit, so a failed write leaves no
        // half-written block under the final name.
        QSaveFile f(TAIEngine::BlockFile(count));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw kv::rt::EInOutError(QStringLiteral("Cannot write ") + TAIEngine::BlockFile(count));
    }
    return count;
}

QStringList CodesOfReplyLine(const QString& line) {
    const qsizetype p = line.indexOf(u'>');
    QStringList codes;
    if (p < 0) return codes;
    for (const QString& part : line.mid(p + 1).split(u';')) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) codes << name;
    }
    return codes;
}

// --- Classification run ---------------------------------------------------------------------

ClassificationRun::ClassificationRun(QVector<Response> responses) : responses_(std::move(responses)) {
    // Reads the member, since the parameter has been moved from. Merge only asks whether a number
    // is present here, to recognize the answers of this run.
    for (int i = 0; i < responses_.size(); ++i) index_.insert(responses_[i].number, i);
}

QVector<qint64> ClassificationRun::Pending() const {
    QVector<qint64> out;
    for (const Response& r : responses_)
        if (!result_.contains(r.number)) out << r.number;
    return out;
}

// lines is a copy of its own, which the validation can work on before the loop reads it. Results
// and problems add up over the passes, and a rejected line leaves its answer as it was.
void ClassificationRun::Merge(QStringList lines, const QStringList& knownNames) {
    AIScripts::ValidateClassification(lines, knownNames, anyOther_, anyNoResponse_);
    for (const QString& line : std::as_const(lines)) {
        if (line.trimmed().isEmpty()) continue;
        bool ok = false;
        // Only the part before the sign is searched, so a digit inside a category name, as in
        // Under 18, is not taken for an answer number. Without the sign ok stays false and the
        // line is reported.
        const qint64 number = line.contains(u'>') ? AIScripts::GetFirstInteger(line.left(line.indexOf(u'>')), &ok) : 0;
        if (!ok) {
            problems_ << QStringLiteral("A reply line without an answer number was left out: ") + shortened(line);
            continue;
        }
        if (!index_.contains(number)) {
            problems_ << QStringLiteral("Answer %1 was not among the answers sent; its reply was left out.").arg(number);
            continue;
        }
        // This also catches a number classified in an earlier pass, so a later pass cannot
        // overwrite it.
        if (result_.contains(number)) {
            problems_ << QStringLiteral("Answer %1 was answered twice; the first reply was kept.").arg(number);
            continue;
        }
        const QStringList codes = CodesOfReplyLine(line);
        // Nothing is stored for an empty reply, so a later line for the same answer, in this pass
        // or the next, can still supply its codes.
        if (codes.isEmpty()) {
            problems_ << QStringLiteral("Answer %1: the reply could not be read: ").arg(number) + shortened(line);
            continue;
        }
        result_.insert(number, codes);
    }
}

// With nothing pending it returns at once and counts no pass. The block files are numbered from 1
// again in each pass, so files covers the current pass alone.
bool ClassificationRun::Classify(TAIEngine& engine, const QString& topic, const QStringList& categories,
                                 bool withOther) {
    QVector<Response> pending;
    for (const Response& r : std::as_const(responses_))
        if (!result_.contains(r.number)) pending << r;
    if (pending.isEmpty()) return true;
    ++passes_;
    engine.DeleteAIData();
    const int files = WriteBlocks(engine, SplitIntoBlocks(pending));
    AIScripts::AIClassify(engine, topic, categories, files, withOther);
    // Whatever came back is kept, also after a failure halfway: the next pass sends the rest.
    QStringList known = AIScripts::CategoryNames(categories);
    // With withOther set these two names are valid replies although they are not in the category
    // list, so the validation has to know them.
    if (withOther) known << QStringLiteral("Other") << QStringLiteral("No response");
    Merge(AITransform::ReadAnswerFile(TAIEngine::ResponseFile()), known);
    return Pending().isEmpty();
}

// --- The whole run --------------------------------------------------------------------------

TOpenEndedRun::TOpenEndedRun(TAIEngine& engine, Options options) : engine_(engine), options_(std::move(options)) {}

// Each Retry asks the model afresh, starting from empty lists. False with an empty failure_ means
// a stop, a cancel or an incomplete request; false with a text in it means an answer without
// categories.
bool TOpenEndedRun::findThemesAndCategories(const QVector<Response>& responses) {
    QStringList lines;
    for (const Response& r : responses) lines << AIScripts::ResponseLine(r.number, r.text);
    Review answer = Review::Retry;
    while (answer == Review::Retry) {
        categories_.clear();
        themes_.clear();
        AIScripts::AIfindCategories(engine_, QStringLiteral("Those documents are ") + options_.topic, lines,
                                    categories_, false);
        // Tested before AIComplete and the empty list, so that a stop by the user is not reported
        // as an unusable answer.
        if (KMisc::StopRequested || engine_.AICanceled) return false;
        engine_.AIAutoRun = true;
        if (!engine_.AIComplete) return false;
        if (categories_.isEmpty()) {
            failure_ = UnusableAnswerText(QStringLiteral("categories (lines \"CAT: name DEF: definition\")"),
                                          engine_.AIResponse);
            return false;
        }
        // Up to six categories go under a single theme named after the variable, without another
        // request. For the variable Q1 with Price and Service the list is Q1, then Price and
        // Service, each behind a TAB that marks it as a member of the theme above.
        if (categories_.size() < 7) {
            themes_ << options_.variable;
            for (const QString& name : AIScripts::CategoryNames(categories_)) themes_ << u'\t' + name;
        } else {
            AIScripts::AIGroupCategories(engine_, categories_, themes_);
        }
        if (KMisc::StopRequested || engine_.AICanceled) return false;
        // Without a review callback the proposal is accepted as it stands. The classification
        // later uses categories_ as the callback left it.
        answer = review ? review(categories_, themes_) : Review::Apply;
        if (answer == Review::Cancel) return false;
    }
    return true;
}

// Names are compared exactly here, letter case included. A code that is not found keeps its place
// in the list with an empty description.
QStringList PickedCategories(const QStringList& picked, const codebook::CodeTreeModel& mainTree, bool withDescription) {
    QStringList out;
    for (const QString& code : picked) {
        if (!withDescription) {
            out << code;
            continue;
        }
        QString description;
        for (const codebook::CodeItem* item : mainTree.Items())
            if (!item->IsCategory() && item->Name() == code) {
                description = item->Column(0);
                break;
            }
        // A category has to stay on one line; a CR LF pair turns into two blanks.
        description.replace(u'\r', u' ').replace(u'\n', u' ');
        out << code + u'\t' + description;
    }
    return out;
}

void PickedCodeTree(const codebook::CodeTreeModel& mainTree, const QStringList& picked, codebook::CodeTreeModel& tree) {
    tree.BeginLoad();
    tree.Clear();
    QHash<const codebook::CodeItem*, codebook::CodeItem*> copies;
    for (const codebook::CodeItem* item : mainTree.Items()) {
        // copies leads from an original to its copy, so a parent has to come before its children
        // in Items(). An item whose parent was not copied is left out, and so is everything below
        // it.
        codebook::CodeItem* parent = item->Parent() == mainTree.Root() ? tree.Root() : copies.value(item->Parent());
        if (!parent) continue;
        if (!item->IsCategory() && !picked.contains(item->Name(), Qt::CaseInsensitive)) continue;
        codebook::CodeItemData d;
        d.name = item->Name();
        d.category = item->IsCategory();
        d.state = item->IsCategory() ? codebook::kCategoryNormal : codebook::kCodeNormal;
        d.color = item->Color();
        d.columns = item->Columns();
        copies.insert(item, tree.AddItem(parent, d));
    }
    // From the last item to the first, children come before their parent: a category whose
    // categories all went is empty by the time it is reached.
    const QVector<codebook::CodeItem*> items = tree.Items();
    // items is a separate list, so RemoveItem can change the tree during the loop.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        if ((*it)->IsCategory() && (*it)->ChildCount() == 0) tree.RemoveItem(*it);
    tree.EndLoad();
}

QString UnusableAnswerText(const QString& wanted, const QStringList& answer) {
    QStringList shown;
    for (const QString& line : answer) {
        if (line.trimmed().isEmpty()) continue;
        shown << shortened(line);
        if (shown.size() == 5) break;
    }
    // arg runs before the quoted lines are appended, so a percent mark followed by a digit in the
    // model's text stays as it is.
    QString text = QStringLiteral("The AI engine answered, but its answer held no %1 that could be used: nothing was "
                                  "coded.").arg(wanted);
    text += shown.isEmpty() ? QStringLiteral("\n\nThe answer was empty.")
                            : QStringLiteral("\n\nThe answer began with:\n") + shown.join(u'\n');
    return text + QStringLiteral("\n\nTry another model, or a larger one.");
}

// Failure() also stays empty when there are no answers or fewer than two picked categories, so a
// false result does not imply a message.
bool TOpenEndedRun::Run(const QVector<Response>& responses, int nResponses, const codebook::CodeTreeModel& mainTree,
                        TCodingPreview& preview) {
    // The destructor resets the flags and the caption on each way out, including the early returns
    // and an exception such as the one WriteBlocks throws.
    struct Flags {
        TAIEngine& e;
        explicit Flags(TAIEngine& engine) : e(engine) { e.AIHidePrompt = true; }
        ~Flags() {
            e.AIHidePrompt = false;
            e.AIAutoRun = false;
            e.AIStepCaption.clear();
        }
    } flags(engine_);
    KMisc::StopRequested = false;
    engine_.AICanceled = false;
    failure_.clear();
    if (responses.isEmpty()) return false;
    if (options_.inductive) {
        if (!findThemesAndCategories(responses)) return false;
    } else {
        categories_ = PickedCategories(options_.pickedCodes, mainTree, options_.includeDescription);
        if (categories_.size() < 2) return false;
    }
    // Replaces the run of an earlier call; a pointer obtained from Classification() before this is
    // no longer valid.
    run_ = std::make_unique<ClassificationRun>(responses);
    const QString topic = QStringLiteral("Those text segments are ") + options_.topic;
    // Set here as well because picked codes bypass findThemesAndCategories, which sets it on the
    // other path.
    engine_.AIAutoRun = true;
    // Without an askResume callback a partial result is accepted after the first pass. With one,
    // the passes repeat until no answer is pending or the callback returns false.
    while (!run_->Classify(engine_, topic, categories_, true)) {
        // Going on with a partial result keeps it; with nothing at all the run ends here.
        if (!askResume || !askResume(int(run_->Pending().size()), run_->Problems())) {
            if (run_->Result().isEmpty()) {
                // A failed or cancelled request has had its say; an answer that held nothing has not.
                if (engine_.AIComplete && !engine_.AICanceled)
                    failure_ = UnusableAnswerText(QStringLiteral("a classification of the answers"),
                                                  AITransform::ReadAnswerFile(TAIEngine::ResponseFile()));
                return false;
            }
            break;
        }
        // A cancel that ended the last pass would still be set, and the next pass has to start
        // without it.
        KMisc::StopRequested = false;
        engine_.AICanceled = false;
    }

    // The preview: one row per answer of this run, the codes of its classification.
    const QStringList known = AIScripts::CategoryNames(categories_);
    const auto isKnown = [&](const QString& name) {
        return std::any_of(known.begin(), known.end(),
                           [&](const QString& k) { return k.compare(name, Qt::CaseInsensitive) == 0; });
    };
    // Collects names in the replies that are not categories of this run, such as Other, once each
    // whatever their letter case. They go under a Misc theme, which only the inductive branch
    // below uses.
    QStringList misc;
    QVector<TCodingPreview::Row> rows;
    for (const Response& r : responses) {
        TCodingPreview::Row row;
        row.number = r.number;
        row.text = r.text;
        // An answer still pending gets an empty list and stays in the preview as a row without
        // codes.
        row.codes = run_->Result().value(r.number);
        for (const QString& c : std::as_const(row.codes))
            if (!isKnown(c) && !misc.contains(c, Qt::CaseInsensitive)) misc << c;
        rows << row;
    }
    // A copy, so that Themes() keeps returning the list without the Misc part.
    QStringList themes = themes_;
    if (!misc.isEmpty()) {
        themes << QStringLiteral("Misc");
        for (const QString& m : std::as_const(misc)) themes << u'\t' + m;
    }
    preview.SetContent(rows, run_->Result());
    preview.NResponses = nResponses;
    preview.EditableCodes = options_.inductive;
    codebook::CodeTreeModel& tree = preview.Tree();
    if (options_.inductive) {
        AIScripts::FillCodeList(options_.variable, tree, categories_, themes);
    } else {
        PickedCodeTree(mainTree, options_.pickedCodes, tree);
    }
    // Comes last, when both the rows and the tree are filled.
    preview.StatClick();
    return true;
}

}  // namespace AIOpenEnded
