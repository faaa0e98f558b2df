#pragma once

// The AI coding of open-ended answers without its windows: the answers of one document
// variable gathered from the cases, cut into blocks for the model, classified block by block
// and merged back by answer number, and the whole run from categories to the preview's content.
//
// A classification run keeps what came back even when the service fails halfway: the answers
// that got no reply stay pending and a second pass sends only them. Reply lines are taken only
// for answers this run sent, once each; every line that cannot be used is reported with the
// answer's number (or its text, when it carries none).

#include <QMap>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class TAdsTable;
class TAIEngine;

namespace codebook {
class CodeTreeModel;
}

namespace AIOpenEnded {

class TCodingPreview;

struct Response {
    qint64 number = 0;  // the case's record number
    QString text;       // the answer's plain text
};

// Limits of one data block of the classification: a block is closed once its text and the next
// answer together pass kBlockChars characters, or once it holds more than kBlockLines lines.
inline constexpr int kBlockChars = 15000;
inline constexpr int kBlockLines = 74;

// The answers of a document variable over the cases the table lists (its filter respected), in
// case order; with uncodedOnly a document that holds a coding is left out. progress gets the
// percentage and returns false to stop (the answers read so far are returned).
QVector<Response> CollectResponses(TAdsTable& table, const QString& variable, bool uncodedOnly,
                                   const std::function<bool(double)>& progress = {});

// The answer lines cut into blocks by the limits above.
QList<QStringList> SplitIntoBlocks(const QVector<Response>& responses);
// Writes the blocks as the engine's data files 1, 2, ... and sets its block sizes for the
// estimate. Returns the number of files.
int WriteBlocks(TAIEngine& engine, const QList<QStringList>& blocks);

// The categories of one reply line: the text after its first ">", split at ";", trimmed, empty
// parts dropped.
QStringList CodesOfReplyLine(const QString& line);

class ClassificationRun {
public:
    explicit ClassificationRun(QVector<Response> responses);

    const QVector<Response>& Responses() const { return responses_; }
    // Sends every answer not classified yet and merges what comes back; true when every answer
    // now has its classification.
    bool Classify(TAIEngine& engine, const QString& topic, const QStringList& categories, bool withOther);
    // Takes the reply lines of one pass: names outside knownNames become "Other", and each
    // answer sent gets its first usable reply.
    void Merge(QStringList lines, const QStringList& knownNames);

    // Answer number to its categories.
    const QMap<qint64, QStringList>& Result() const { return result_; }
    // The answers sent that have no classification yet, in answer order.
    QVector<qint64> Pending() const;
    // Every reply line that could not be used, in the order met.
    const QStringList& Problems() const { return problems_; }
    bool AnyOther() const { return anyOther_; }
    bool AnyNoResponse() const { return anyNoResponse_; }
    int Passes() const { return passes_; }

private:
    QVector<Response> responses_;
    QHash<qint64, int> index_;
    QMap<qint64, QStringList> result_;
    QStringList problems_;
    bool anyOther_ = false, anyNoResponse_ = false;
    int passes_ = 0;
};

struct Options {
    QString variable;         // the document variable coded
    QString topic;            // "Those documents are ..." as the user typed it
    bool uncodedOnly = false;
    bool inductive = true;    // categories from the model; else the picked codes
    bool includeDescription = false;
    QStringList pickedCodes;  // the existing codes chosen (not inductive)
};

// The coding preview's tree for existing codes: a copy of the codebook's tree keeping the picked
// codes (letter case ignored) and the categories above them; a category left without any of them
// goes.
void PickedCodeTree(const codebook::CodeTreeModel& mainTree, const QStringList& picked, codebook::CodeTreeModel& tree);

// The category list of the picked codes: each name, or with its description the name, a TAB and
// the description of the codebook's first code of that name (line breaks as blanks).
QStringList PickedCategories(const QStringList& picked, const codebook::CodeTreeModel& mainTree, bool withDescription);

// Answers of the suggested-codes review and of the question after an incomplete pass.
enum class Review { Apply, Retry, Cancel };

// One run of the AI coding: categories (found and reviewed, or the picked codes),
// classification with its resumption, and the content of the coding preview.
class TOpenEndedRun {
public:
    TOpenEndedRun(TAIEngine& engine, Options options);

    // Shows the model's proposal for review; the lists are edited in place.
    std::function<Review(QStringList& categories, QStringList& themes)> review;
    // After a pass that left answers without classification: true to send them again, false to
    // go on with what came back.
    std::function<bool(int pending, const QStringList& problems)> askResume;

    // Runs everything up to the preview's content; false when the run was cancelled or stopped
    // before any classification came back (the preview is then untouched). nResponses is the
    // divisor of the preview's percentages.
    bool Run(const QVector<Response>& responses, int nResponses, const codebook::CodeTreeModel& mainTree,
             TCodingPreview& preview);

    const QStringList& Categories() const { return categories_; }
    const QStringList& Themes() const { return themes_; }
    const ClassificationRun* Classification() const { return run_.get(); }
    // Why Run returned false when the model answered but nothing in its answer could be used;
    // empty when the user cancelled or the request itself failed (the engine said so).
    const QString& Failure() const { return failure_; }

private:
    bool findThemesAndCategories(const QVector<Response>& responses);

    TAIEngine& engine_;
    Options options_;
    QStringList categories_, themes_;
    std::unique_ptr<ClassificationRun> run_;
    QString failure_;
};

// The message for a model's answer from which nothing could be used: what was asked for, and the
// beginning of what came back.
QString UnusableAnswerText(const QString& wanted, const QStringList& answer);

}  // namespace AIOpenEnded
