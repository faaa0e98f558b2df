/*
 * Builds and maintains the rows behind a grid of documents: cell text cut to a length, HTML code
 * marks, a filter, sorts and a set of record numbers. TGridRows fills its rows from a GridSource,
 * either at once through Load or as bare record numbers through Open, whose cells then come in
 * through At or the Read methods. ApplyFilter combines MatchCodeFilter on the marks with a
 * GridWordSearch on the text, and records the passing rows in the case list that InList searches.
 * Filter and sort both finish the reading first, since they work on cell contents. The free
 * functions agree on text formats: the snip notice, and a code mark's place between ">" and "<",
 * are written by one function and looked for by others.
 */
#include "mainwindow/GridViewData.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <map>

#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "core/KMiscText.h"

namespace GridViewFrm {

namespace {

// Both ends of the range count. The scan stops at the first character outside it, so with 9 to 32
// a leading character 1 stays and shields the blanks behind it, while with 0 to 32 it goes too.
QString dropLeading(const QString& text, ushort from, ushort to) {
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() >= from && text[i].unicode() <= to) ++i;
    return text.mid(i);
}

// A negative length is raised to 0 because QString::left returns the whole string for a negative
// count.
QString cutText(const QString& text, int maxLength) {
    return LastSpacePosition(text.left(std::max(0, maxLength)));
}

const QString kSection = QStringLiteral("GRID");

}  // namespace

// The search runs forward from the start of the 13-character tail, so the earliest blank there
// wins, not the last. "the quick brown fox jum" has 23 characters, the search starts at index 10,
// finds the blank at 15 and gives "the quick brown".
QString LastSpacePosition(const QString& cut) {
    const qsizetype from = std::max<qsizetype>(0, cut.size() - 13);
    const qsizetype blank = cut.indexOf(u' ', from);
    return blank < 0 ? cut : cut.left(blank);
}

// The length is measured after the leading characters are dropped, and a text of exactly maxLength
// stays whole. A cut cell can end up longer than maxLength, because the tail and the notice are
// added after the cut.
QString SnipText(const QString& text, int maxLength) {
    const QString s = dropLeading(text, 9, 32);
    if (s.size() <= maxLength) return s;
    return cutText(s, maxLength) + QStringLiteral("...</P></P>") + kSnipNotice;
}

QString WideSnipText(const QString& text, int maxLength) {
    const QString s = dropLeading(text, 0, 32);
    if (s.size() <= maxLength) return s;
    return cutText(s, maxLength) + QStringLiteral("...\r\n\r\n") + kSnipNotice;
}

bool IsSnipped(const QString& cell) {
    return cell.contains(kSnipNotice);
}

// Each row is taken by value, so cutting it here leaves the caller's list alone. Either tail may
// stand before the notice, as SnipText and WideSnipText write different ones, and at most one is
// removed.
QString ExampleText(const QStringList& rowTexts) {
    QString out;
    for (QString s : rowTexts) {
        const qsizetype notice = s.indexOf(kSnipNotice);
        if (notice >= 0) {
            s.truncate(notice);
            // The tail the cut added is no part of the document: its "P" would count as a word.
            for (const QString& tail : {QStringLiteral("...</P></P>"), QStringLiteral("...\r\n\r\n")})
                if (s.endsWith(tail)) {
                    s.chop(tail.size());
                    break;
                }
        }
        int words = 0;
        out += KMisc::CleanText(s, words, u' ', true).trimmed() + QStringLiteral("\r\n");
    }
    return out;
}

// Each part is padded to two hex digits, so RGB 255, 172, 89 gives "#ffac59" and a part of 5 gives
// "05".
QString ColorToHtml(KMisc::TColor color) {
    return QStringLiteral("#%1%2%3")
        .arg(KMisc::RedOf(color), 2, 16, QLatin1Char('0'))
        .arg(KMisc::GreenOf(color), 2, 16, QLatin1Char('0'))
        .arg(KMisc::BlueOf(color), 2, 16, QLatin1Char('0'));
}

// The bar alone is not enough: a blank memo after it also gives -1. "A%x-3¦note" gives 3, and
// without a dash the result is 0, which still means that there is a memo. The digit may be as high
// as 9; MemoMarkerColor deals with types beyond its table.
int CodingMemoType(const QString& name) {
    const qsizetype bar = name.indexOf(QChar(0x00A6));
    if (bar < 0 || name.mid(bar + 1).trimmed().isEmpty()) return -1;
    const qsizetype percent = name.indexOf(u'%');
    // Starting at the percent sign skips dashes that stand before it; without a percent sign the
    // search covers the whole name.
    const qsizetype dash = name.indexOf(u'-', percent < 0 ? 0 : percent);
    if (dash < 0) return 0;
    for (qsizetype i = dash + 1; i < name.size(); ++i)
        if (name[i].isDigit()) return name[i].digitValue();
    return 0;
}

QString MemoMarkerColor(int memoType) {
    static const KMisc::TColor base[6] = {KMisc::RGBColor(255, 255, 0),   KMisc::RGBColor(0, 255, 0),
                                          KMisc::RGBColor(0, 255, 255),   KMisc::RGBColor(185, 185, 255),
                                          KMisc::RGBColor(255, 79, 79),   KMisc::RGBColor(255, 172, 89)};
    // A type outside 0 to 5 takes the first colour, which keeps the index inside the table. The
    // contrast step works on a copy of the entry.
    KMisc::TColor c = base[memoType >= 0 && memoType < 6 ? memoType : 0];
    KMisc::IncContrast(c);
    return ColorToHtml(c);
}

// Gives one line per distinct code, however often it was used in the document. The layout is
// relied on elsewhere: CodeCount and the sort by number of codes count the "\r" between lines, and
// MatchCodeFilter looks for the code directly between ">" and "<".
QString CodeMarkString(const QStringList& names, const CodeMarkLists& lists) {
    std::map<QString, int> codes;  // ordered by character code, as the sorted list keeps them
    for (const QString& name : names) {
        const QString code = name.section(u':', 0, 0);
        // Hidden codes are compared without regard to case, whereas the map below treats codes
        // that differ in case as separate entries.
        if (lists.hidden.contains(code, Qt::CaseInsensitive)) continue;
        const int memoType = CodingMemoType(name);
        auto it = codes.find(code);
        if (it == codes.end())
            codes.emplace(code, memoType);
        else if (memoType >= 0)
            it->second = memoType;
    }
    QStringList lines;
    for (const auto& [code, memoType] : codes) {
        // colorOf may be unset, and calling an empty std::function would throw, so that case is
        // treated like a code without a colour.
        const std::optional<KMisc::TColor> color = lists.colorOf ? lists.colorOf(code) : std::nullopt;
        QString line = color ? QStringLiteral("<B><FONT COLOR=\"%1\">%2</FONT></B>").arg(ColorToHtml(*color), code)
                             : QStringLiteral("<B>%1</B>").arg(code);
        if (memoType >= 0)
            line += QStringLiteral("<B><FONT COLOR=\"%1\">  [C]</FONT></B>").arg(MemoMarkerColor(memoType));
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

// The lines are joined without a trailing break, so two codes hold one "\r" and give 2. The empty
// cell needs its own case, or it would count as 1.
int CodeCount(const QString& marks) {
    return marks.isEmpty() ? 0 : 1 + int(marks.count(u'\r'));
}

// LessThan and MoreThan are strict: with nbCodes 2, a row with two codes passes neither.
bool MatchCodeFilter(const QString& marks, const GridFilter& f) {
    if (!f.codeFilter) return true;
    const int n = CodeCount(marks);
    // The enclosing brackets make this a match on the whole code, with regard to case: "Work" is
    // not found in a cell that only holds "Workplace".
    auto has = [&](const QString& c) { return marks.contains(u'>' + c + u'<'); };
    switch (f.codeFilterType) {
    case IsUncoded: return n == 0;
    case IsCoded: return n > 0;
    case LessThan: return n < f.nbCodes;
    case MoreThan: return n > f.nbCodes;
    // With no codes checked, ContainsEither passes no row, while ContainsAll and DontContain pass
    // every row.
    case ContainsEither: return std::any_of(f.codes.begin(), f.codes.end(), has);
    case ContainsAll: return std::all_of(f.codes.begin(), f.codes.end(), has);
    case DontContain: return std::none_of(f.codes.begin(), f.codes.end(), has);
    default: return true;
    }
}

// --- Word search ---------------------------------------------------------------------------------

GridWordSearch::~GridWordSearch() = default;

namespace {

// The apostrophe keeps "don't" one word instead of splitting it into "don" and "t".
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'\'';
}

// Words, AND, OR, NOT and parentheses, read by recursive descent into a small tree.
class SimpleWordSearch : public GridWordSearch {
public:
    // Splits the expression at blanks and parentheses, then parses it with OR binding loosest,
    // then AND, then NOT: "a b OR NOT c" is read as (a AND b) OR (NOT c). Evaluate may only follow
    // a successful Prepare, because a failed parse can leave nodes whose operand index is -1.
    bool Prepare(const QString& expression, QString& error) override {
        tokens_.clear();
        nodes_.clear();
        for (qsizetype i = 0; i < expression.size();) {
            const QChar c = expression[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == u'(' || c == u')') {
                // Positions are kept counting from 1, for use in the messages.
                tokens_.push_back({QString(c), int(i + 1)});
                ++i;
            } else {
                const qsizetype start = i;
                while (i < expression.size() && !expression[i].isSpace() && expression[i] != u'(' && expression[i] != u')') ++i;
                tokens_.push_back({expression.mid(start, i - start), int(start + 1)});
            }
        }
        pos_ = 0;
        error.clear();
        root_ = parseOr(error);
        // Tokens left after a parse without error mean that it stopped early. For "a )" parsing
        // ends at the parenthesis, and the message names position 3.
        if (error.isEmpty() && pos_ < tokens_.size()) {
            const Token& t = tokens_[pos_];
            error = t.text == QLatin1String(")") ? QStringLiteral("Missing open parenthesis at %1").arg(t.at)
                                                 : QStringLiteral("Unexpected word at %1").arg(t.at);
        }
        return error.isEmpty() && root_ >= 0;
    }

    // The text is reduced to a set of upper-case words, so each word of the expression costs one
    // lookup, and neither order nor frequency matters. The matched words start afresh with each
    // text.
    bool Evaluate(const QString& text) override {
        words_.clear();
        for (qsizetype i = 0; i < text.size();) {
            if (!isWordChar(text[i])) {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < text.size() && isWordChar(text[i])) ++i;
            words_.insert(text.mid(start, i - start).toUpper());
        }
        matched_.clear();
        return root_ >= 0 && eval(root_, true);
    }

    QStringList MatchedWords() const override { return matched_; }

private:
    struct Token {
        QString text;
        int at;
    };
    enum Kind { Word, And, Or, Not };
    // Operands are indexes into nodes_, not pointers, because the vector may move its nodes while
    // parsing adds more. -1 stands for no operand.
    struct Node {
        Kind kind;
        QString word;
        int left = -1, right = -1;
    };

    // Operators are recognised in any case, so "and", "or" and "not" cannot be searched for as
    // words.
    bool keyword(const char* k) const {
        return pos_ < tokens_.size() && tokens_[pos_].text.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
    }
    int add(Node n) {
        nodes_.push_back(std::move(n));
        return int(nodes_.size()) - 1;
    }
    int parseOr(QString& error) {
        int left = parseAnd(error);
        while (error.isEmpty() && keyword("OR")) {
            ++pos_;
            const int right = parseAnd(error);
            left = add({Or, {}, left, right});
        }
        return left;
    }
    // Two operands side by side are joined as if AND stood between them, so "a NOT b" means a AND
    // (NOT b). A closing parenthesis ends the loop without being consumed; the parseOr caller that
    // opened it, or Prepare, deals with it.
    int parseAnd(QString& error) {
        int left = parseNot(error);
        while (error.isEmpty() && pos_ < tokens_.size() && !keyword("OR") && tokens_[pos_].text != QLatin1String(")")) {
            if (keyword("AND")) ++pos_;
            const int right = parseNot(error);
            left = add({And, {}, left, right});
        }
        return left;
    }
    int parseNot(QString& error) {
        if (pos_ >= tokens_.size()) {
            error = QStringLiteral("Missing word at the end");
            return -1;
        }
        // The reference stays valid across the recursive calls below, since parsing adds to nodes_
        // but not to tokens_. The message about a missing close parenthesis can therefore still
        // name where the open one stood.
        const Token& t = tokens_[pos_];
        if (keyword("NOT")) {
            ++pos_;
            const int operand = parseNot(error);
            return add({Not, {}, operand, -1});
        }
        if (t.text == QLatin1String("(")) {
            ++pos_;
            const int inner = parseOr(error);
            if (!error.isEmpty()) return -1;
            if (pos_ >= tokens_.size() || tokens_[pos_].text != QLatin1String(")")) {
                error = QStringLiteral("Missing close parenthesis at %1").arg(t.at);
                return -1;
            }
            ++pos_;
            return inner;
        }
        if (t.text == QLatin1String(")")) {
            error = QStringLiteral("Missing open parenthesis at %1").arg(t.at);
            return -1;
        }
        if (keyword("AND") || keyword("OR")) {
            error = QStringLiteral("Missing word at %1").arg(t.at);
            return -1;
        }
        ++pos_;
        return add({Word, t.text.toUpper(), -1, -1});
    }
    // Every branch is evaluated so that all matching words are known for highlighting; only
    // words that count for the result (not below a NOT) are kept.
    bool eval(int node, bool positive) {
        const Node& n = nodes_[node];
        switch (n.kind) {
        case Word: {
            const bool hit = words_.contains(n.word);
            if (hit && positive && !matched_.contains(n.word)) matched_ << n.word;
            return hit;
        }
        case And: {
            const bool a = eval(n.left, positive);
            // Both operands are evaluated before they are combined; writing the calls inside "a &&
            // b" would skip the right one and lose its words for highlighting.
            const bool b = eval(n.right, positive);
            return a && b;
        }
        case Or: {
            const bool a = eval(n.left, positive);
            const bool b = eval(n.right, positive);
            return a || b;
        }
        // Passes false rather than the flipped flag, so words below a double NOT are not collected
        // either.
        case Not: return !eval(n.left, false);
        }
        return false;
    }

    std::vector<Token> tokens_;
    std::vector<Node> nodes_;
    size_t pos_ = 0;
    int root_ = -1;
    QSet<QString> words_;
    QStringList matched_;
};

}  // namespace

std::unique_ptr<GridWordSearch> NewGridWordSearch() {
    return std::make_unique<SimpleWordSearch>();
}

// --- Options ---------------------------------------------------------------------------------------

void GridOptions::Read() {
    // The stored length is brought into 100 to 5000 here, on reading; Write stores the field as it
    // stands.
    maxLength = ClampLength(KMisc::GetProgramOption(kSection, QStringLiteral("Max length"), 1000));
    gridFilter = KMisc::GetProgramOption(kSection, QStringLiteral("Grid filter"), true);
    alphaOnly = KMisc::GetProgramOption(kSection, QStringLiteral("AlphaOnly"), false);
}

void GridOptions::Write() const {
    KMisc::SetProgramOption(kSection, QStringLiteral("Max length"), maxLength);
    KMisc::SetProgramOption(kSection, QStringLiteral("Grid filter"), gridFilter);
    KMisc::SetProgramOption(kSection, QStringLiteral("AlphaOnly"), alphaOnly);
}

// --- Rows ----------------------------------------------------------------------------------------

GridSource::~GridSource() = default;

TGridRows::TGridRows() = default;

// Must run after each fill of the list: std::unique only drops equal neighbours, and the binary
// search in InList gives wrong answers on an unsorted list.
void TGridRows::settleCaseList() {
    // The walk and the grid's own order mostly keep records ascending already.
    if (!std::is_sorted(caseList_.begin(), caseList_.end())) std::sort(caseList_.begin(), caseList_.end());
    caseList_.erase(std::unique(caseList_.begin(), caseList_.end()), caseList_.end());
}

// Reads every document during the walk, so source_ stays null, no row is left unread, and the
// source is not needed afterwards. Blank documents are dropped here instead of being kept as empty
// rows.
void TGridRows::Load(GridSource& source, const QString& variable, int maxLength, const CodeMarkLists& lists) {
    Clear();
    variable_ = variable;
    maxLength_ = maxLength;
    lists_ = lists;
    QElapsedTimer shown;
    shown.start();
    source.walk([&](quint32 record, int index, int count) {
        if (shown.elapsed() >= 500) {
            source.progress(QStringLiteral("Loading..."), count > 0 ? index * 100 / count : 0);
            shown.restart();
        }
        GridRow row;
        row.record = record;
        if (!readRow(source, row) || row.empty) return true;
        rows_.push_back(std::move(row));
        caseList_.push_back(record);
        return true;
    });
    settleCaseList();
}

void TGridRows::Open(GridSource& source, const QString& variable, int maxLength, const CodeMarkLists& lists) {
    // Clear has to come before source_ is set, because it resets that pointer along with the
    // counters.
    Clear();
    variable_ = variable;
    maxLength_ = maxLength;
    lists_ = lists;
    source_ = &source;
    bool reserved = false;
    source.walk([&](quint32 record, int, int count) {
        // Room for every case at once: growing would move every row made so far, many times.
        // (A count past any real table is no reason to fail: the rows then grow as they come.)
        if (!reserved && count > 0) {
            const size_t room = size_t(std::min(count, 1 << 21));
            rows_.reserve(room);
            caseList_.reserve(room);
        }
        reserved = true;
        if (!source.mayHoldText(variable)) return true;
        GridRow& row = rows_.emplace_back();
        row.record = record;
        row.read = false;
        caseList_.push_back(record);
        return true;
    });
    unread_ = int(rows_.size());
    settleCaseList();
    if (unread_ == 0) source_ = nullptr;
}

// Expects the source to stand on the row's record already, through a walk or a seek. The marks are
// made from the stored bytes, not from the converted text, and with the lists_ in force at this
// moment.
bool TGridRows::readRow(GridSource& source, GridRow& row) {
    QString plain;
    QByteArray stored;
    try {
        stored = source.storedDocument(variable_);
        plain = KMisc::RTFtoText(stored);
    } catch (const std::exception&) {
        // A document that cannot be read or converted has no text, so no row.
        plain.clear();
    }
    // Set before the blank check, so that a document without text counts as read and is not
    // fetched again.
    row.read = true;
    if (plain.trimmed().isEmpty()) {
        row.empty = true;
        return true;
    }
    row.text = SnipText(plain, maxLength_);
    row.marks = CodeMarkString(source.visibleCodings(stored), lists_);
    row.desc = source.caseDesc();
    return true;
}

// Continues from nextUnread_, so repeated calls go through the rows once. Rows already read
// through At are stepped over without lowering unread_ again. The result counts only the blank
// rows found by this call.
template <class More>
int TGridRows::readWhile(More more) {
    if (unread_ == 0 || !source_) return 0;
    int found = 0;
    // finishReading sets source_ to null before the Done object is destroyed, so the source is
    // held by its own reference for the closing readsDone call.
    GridSource& source = *source_;
    struct Done {
        GridSource& s;
        ~Done() { s.readsDone(); }
    } done{source};
    while (nextUnread_ < rows_.size() && more()) {
        GridRow& row = rows_[nextUnread_];
        if (!row.read) {
            // A failed seek ends the run without moving nextUnread_, so the next call tries the
            // same row again.
            if (!source.seek(row.record)) break;
            readRow(source, row);
            --unread_;
            if (row.empty) {
                ++empties_;
                ++found;
            }
        }
        ++nextUnread_;
    }
    // Kept after the loop because the condition that ReadAll passes in still uses source_ while
    // the loop steps over rows that are already read.
    if (unread_ == 0) finishReading();
    return found;
}

// The clock is checked before each row and not during one, so a slow document can overrun the
// time. With 0 nothing is read.
int TGridRows::ReadFor(qint64 milliseconds) {
    QElapsedTimer clock;
    clock.start();
    return readWhile([&] { return clock.elapsed() < milliseconds; });
}

// The count is a position from the top, not a number of further rows: with 30 rows behind it,
// ReadFirst(50) goes through at most 20 more.
int TGridRows::ReadFirst(int count) {
    return readWhile([&] { return nextUnread_ < size_t(std::max(0, count)); });
}

int TGridRows::ReadAll() {
    if (unread_ == 0 || !source_) return 0;
    QElapsedTimer shown;
    shown.start();
    const size_t total = rows_.size();
    return readWhile([&] {
        if (shown.elapsed() >= 500) {
            source_->progress(QStringLiteral("Loading..."), int(nextUnread_ * 100 / total));
            shown.restart();
        }
        return true;
    });
}

// The index must lie within rows(); it is not checked. A row read here may turn out empty but
// keeps its place, so indexes do not shift. nextUnread_ is left alone, and readWhile skips the row
// later.
GridRow& TGridRows::At(int index) {
    GridRow& row = rows_[size_t(index)];
    if (row.read || !source_) return row;
    struct Done {
        GridSource& s;
        ~Done() { s.readsDone(); }
    } done{*source_};
    if (!source_->seek(row.record)) return row;
    readRow(*source_, row);
    --unread_;
    if (row.empty) ++empties_;
    if (unread_ == 0) finishReading();
    return row;
}

void TGridRows::finishReading() {
    source_ = nullptr;
    // Without blank rows the set made by Open is already right.
    if (empties_ == 0) return;
    // Every whole-grid pass reads all rows first, so the set still holds every opened row.
    caseList_.clear();
    for (const GridRow& r : rows_)
        if (!r.empty) caseList_.push_back(r.record);
    settleCaseList();
}

// The variable, the length and the code lists are kept; Load and Open set them anew.
void TGridRows::Clear() {
    rows_.clear();
    caseList_.clear();
    lastSortKind_ = 0;
    source_ = nullptr;
    unread_ = 0;
    empties_ = 0;
    nextUnread_ = 0;
}

// Rows not read yet count as shown until they prove blank.
int TGridRows::Shown() const {
    return int(std::count_if(rows_.begin(), rows_.end(), [](const GridRow& r) { return r.shown && !r.empty; }));
}

int TGridRows::Coded() const {
    return int(std::count_if(rows_.begin(), rows_.end(), [](const GridRow& r) { return !r.empty && !r.marks.isEmpty(); }));
}

bool TGridRows::InList(quint32 record) const {
    return std::binary_search(caseList_.begin(), caseList_.end(), record);
}

// Looking at shown rows is enough, because ApplyFilter and RemoveRows put the plain text back
// before they hide a row.
void TGridRows::RemoveHighlighting() {
    for (GridRow& r : rows_)
        if (r.shown && !r.plain.trimmed().isEmpty()) {
            r.text = r.plain;
            r.plain.clear();
        }
}

TGridRows::FilterOutcome TGridRows::ApplyFilter(const GridFilter& filter, GridSource& source, QString& error) {
    error.clear();
    // Comes before the set is cleared: finishReading may rebuild the set, which would otherwise
    // leave every row with text in it before filtering starts.
    ReadAll();
    caseList_.clear();
    // Rows may be in any sort order when their records are collected, so each way out passes
    // through settleCaseList.
    auto done = [&](FilterOutcome outcome) {
        settleCaseList();
        return outcome;
    };
    if (!filter.textOn() && !filter.codeFilter) return done(FilterOutcome::Removed);
    std::unique_ptr<GridWordSearch> search;
    if (filter.textOn()) {
        const QString expression = filter.caseSensitive ? filter.expression : filter.expression.toUpper();
        search = source.wordSearch(filter);
        // The expression is checked before the first row is touched, so a refusal leaves texts and
        // shown marks as they were.
        if (!search->Prepare(expression, error)) return done(FilterOutcome::Rejected);
    }
    QElapsedTimer shown;
    shown.start();
    int passed = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        GridRow& r = rows_[i];
        if (r.empty) continue;
        if (shown.elapsed() >= 500) {
            source.progress(QStringLiteral("Searching "), int(i * 100 / rows_.size()));
            shown.restart();
        }
        // The old highlighting goes first. Otherwise the tags would be searched as text, with "B"
        // as a word, and new tags would be put around the old ones.
        if (r.shown && !r.plain.trimmed().isEmpty()) {
            r.text = r.plain;
            r.plain.clear();
        }
        bool pass = MatchCodeFilter(r.marks, filter);
        QString text;
        // The code condition runs first because it needs only the marks, which spares fetching a
        // document for rows that already failed.
        if (pass && search) {
            // A cut cell is replaced by the whole document, since a word may stand beyond the cut
            // and the notice's own words must not match.
            text = IsSnipped(r.text) ? source.documentText(r.record, variable_) : r.text;
            pass = search->Evaluate(text);
        }
        r.shown = pass;
        if (!pass) continue;
        caseList_.push_back(r.record);
        ++passed;
        if (search) {
            // Stored even when no word is to be highlighted, as can happen with an expression that
            // consists only of NOT.
            r.plain = r.text;
            for (const QString& word : search->MatchedWords())
                r.text = KMisc::ReplaceTextEx(r.text, word, QStringLiteral("<B>") + word.toUpper() + QStringLiteral("</B>"),
                                              false, true);
        }
    }
    // The set stays empty in this case although all rows are shown again.
    if (passed == 0) {
        for (GridRow& r : rows_) r.shown = true;
        return done(FilterOutcome::NoHit);
    }
    return done(FilterOutcome::Applied);
}

// Rows are only hidden, not erased, so the remaining indexes in the list stay valid during the
// loop. Indexes out of range are ignored. A later filter run decides shown anew.
void TGridRows::RemoveRows(const std::vector<int>& indexes) {
    for (int i : indexes) {
        if (i < 0 || i >= int(rows_.size())) continue;
        GridRow& r = rows_[i];
        if (!r.plain.trimmed().isEmpty()) {
            r.text = r.plain;
            r.plain.clear();
        }
        r.shown = false;
    }
}

// The order must be stable: the keys for the number of codes carry no row number, so tied rows
// keep their places only through it.
void TGridRows::SortByKeys() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const GridRow& a, const GridRow& b) {
        return QString::compare(a.sortKey, b.sortKey, Qt::CaseSensitive) < 0;
    });
}

void TGridRows::Sort(int kind, bool alphaOnly, GridSource* source) {
    // The keys are made from cell contents, and readWhile resumes by position, so rows must not be
    // moved while some are unread.
    ReadAll();
    if (kind == lastSortKind_ && kind != 0) {
        // Falling numbers of equal width turn the order round: three rows get 9999999, 9999998 and
        // 9999997, and sorting these as text puts the third row first. lastSortKind_ stays, so the
        // next call with this kind reverses again.
        for (size_t i = 0; i < rows_.size(); ++i) rows_[i].sortKey = QString::number(10000000 - int(i + 1));
        SortByKeys();
        return;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        GridRow& r = rows_[i];
        // The offset gives every row number seven digits, so comparing as text agrees with
        // comparing as numbers: 1000002 comes before 1000010, where plain "2" would come after
        // "10".
        const QString rowNo = QString::number(int(i + 1) + 1000000);
        switch (kind) {
        case 2: {
            QString t = r.text.left(100).toUpper();
            // Leading characters up to the first letter are skipped, so "12. Report" in the first
            // row gets the key "REPORT1000001". A text without letters keeps only its row number.
            if (alphaOnly) {
                qsizetype k = 0;
                while (k < t.size() && !t[k].isLetter()) ++k;
                t = t.mid(k);
            }
            r.sortKey = t + rowNo;
            break;
        }
        case 3: {
            qsizetype length = r.text.trimmed().size();
            // The length of a cut cell says nothing about its document, so the whole text is
            // fetched if a source was given; without one the cell's own length is used.
            if (IsSnipped(r.text) && source) length = source->documentText(r.record, variable_).size();
            r.sortKey = QString::number(length + 50000000) + u' ' + rowNo;
            break;
        }
        case 4: r.sortKey = QString::number(r.marks.count(u'\r') + 1000000); break;
        // Widened before adding, so that a large record number cannot wrap round in 32 bits.
        case 5: r.sortKey = QString::number(qint64(r.record) + 1000000); break;
        default: return;
        }
    }
    SortByKeys();
    lastSortKind_ = kind;
}

// --- Shared grid helpers -------------------------------------------------------------------------

QString GridHitsCaption(const QString& title, int visibleRows, int totalRows, bool onlyRowEmpty, int& count) {
    count = visibleRows;
    int total = totalRows;
    if (visibleRows == 1 && onlyRowEmpty) {
        count = 0;
        if (totalRows <= 1) total = 0;
    }
    const QString countText = count < total ? QStringLiteral("%1 of %2").arg(count).arg(total) : QString::number(count);
    return title + countText + (total == 1 ? QStringLiteral(" Hit") : QStringLiteral(" Hits"));
}

// Each other column takes one unit more than its width: 1000 with columns of 100 and 200 leaves
// 1000 - 19 - 101 - 201 = 679. The result never falls below 400, even if the columns then exceed
// the grid.
int ExpandedColumnWidth(int gridWidth, const std::vector<int>& otherVisibleWidths) {
    int w = gridWidth - 19;
    for (int o : otherVisibleWidths) w -= o + 1;
    return std::max(400, w);
}

// A negative index starts at the top, and the shorter of the two lists ends the search. It does
// not wrap round to items before the index.
QString ForceCode(int index, const QStringList& texts, const std::vector<int>& imageIndexes) {
    for (int i = std::max(0, index); i < texts.size() && i < int(imageIndexes.size()); ++i)
        if (imageIndexes[i] >= 2 && imageIndexes[i] <= 4) return texts[i];
    return {};
}

// With the words "bird", the expression "cat" becomes "cat AND bird", and "cat OR dog" becomes
// "(cat OR dog) AND bird".
QString CloudWordsFilter(bool filterOn, const QString& expression, const QString& words) {
    if (!filterOn || expression.trimmed().isEmpty()) return words;
    if (!expression.contains(u' ')) return expression + QStringLiteral(" AND ") + words;
    return u'(' + expression + QStringLiteral(") AND ") + words;
}

}  // namespace GridViewFrm
