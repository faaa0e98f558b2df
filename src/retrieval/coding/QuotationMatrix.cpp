/*
 * Builds a matrix of codes against cases, or against given column groups in crosstab mode, whose
 * cells are small text documents holding the coded excerpts and memos. BuildMatrix walks the
 * cases, lists the codings of each document and hands each one that falls on a row to AddCellData,
 * which writes it through a CellWriter. Cells count all their hits but show only up to a maximum,
 * and empty rows and columns can be dropped at the end. The rest loads and saves the settings,
 * guards the number of columns, swaps the axes and checks typed numbers.
 */
#include "retrieval/coding/QuotationMatrix.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>

#include "core/KMiscColors.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/SequenceSearch.h"

namespace FrameworkFrm {

namespace {
const QString kSection = QStringLiteral("QUOTATION");
}

// The position in this list is the content setting, which LoadQuotationSettings clamps to 0 to 3;
// adding or moving a text means changing that range and the values the code compares with.
const QStringList& ContentTexts() {
    static const QStringList t = {QStringLiteral("Coded text"), QStringLiteral("Coded text & memos"),
                                  QStringLiteral("Coded text if memos"), QStringLiteral("Comments only")};
    return t;
}

// A default-constructed settings object supplies the fallback for the plain keys, so defaults are
// kept in one place. Numbers are clamped after reading, so a stored font size of 99 becomes 30.
QuotationSettings LoadQuotationSettings() {
    QuotationSettings s;
    const QuotationSettings d;
    s.codes = KMisc::GetLpjOption(kSection, QStringLiteral("Codes"), d.codes);
    s.addedVars = KMisc::GetLpjOption(kSection, QStringLiteral("Additional var"), d.addedVars);
    s.caseDescriptor = KMisc::GetLpjOption(kSection, QStringLiteral("Case descriptor"), d.caseDescriptor);
    s.content = std::clamp(KMisc::GetLpjOption(kSection, QStringLiteral("Content"), d.content), 0, 3);
    s.memoType = std::clamp(KMisc::GetLpjOption(kSection, QStringLiteral("Memo Type"), d.memoType), 0, 6);
    s.quote = KMisc::GetLpjOption(kSection, QStringLiteral("Quote"), d.quote);
    s.memoLabels = KMisc::GetLpjOption(kSection, QStringLiteral("Memo Labels"), d.memoLabels);
    s.memoColor = KMisc::GetLpjOption(kSection, QStringLiteral("Memo color"), d.memoColor);
    s.fontName = KMisc::GetLpjOption(kSection, QStringLiteral("Font name"), d.fontName);
    s.fontSize = std::clamp(KMisc::GetLpjOption(kSection, QStringLiteral("Font size"), d.fontSize), 6, 30);
    // One radio group: "Empty line" when its key is on, else the string; the coder stamp when its
    // key is on wins over both.
    s.separator = KMisc::GetLpjOption(kSection, QStringLiteral("Empty line"), false) ? EmptyLine : StringSeparator;
    if (KMisc::GetLpjOption(kSection, QStringLiteral("Coder info"), false)) s.separator = CoderInfo;
    s.stringSeparator = KMisc::GetLpjOption(kSection, QStringLiteral("String separator"), d.stringSeparator);
    s.removeEmpty = KMisc::GetLpjOption(kSection, QStringLiteral("Remove empty"), d.removeEmpty);
    s.maximum = std::clamp(KMisc::GetLpjOption(kSection, QStringLiteral("Maximum"), d.maximum), 5, 50);
    return s;
}

// With withCodes false the stored codes are left as they were. One exception ends the saving, so
// the settings after the failed one are not written either.
void SaveQuotationSettings(const QuotationSettings& s, bool withCodes) {
    try {
        if (withCodes) KMisc::SetLpjOption(kSection, QStringLiteral("Codes"), s.codes);
        KMisc::SetLpjOption(kSection, QStringLiteral("Additional var"), s.addedVars);
        KMisc::SetLpjOption(kSection, QStringLiteral("Case descriptor"), s.caseDescriptor);
        KMisc::SetLpjOption(kSection, QStringLiteral("Content"), s.content);
        KMisc::SetLpjOption(kSection, QStringLiteral("Memo Type"), s.memoType);
        KMisc::SetLpjOption(kSection, QStringLiteral("Quote"), s.quote);
        KMisc::SetLpjOption(kSection, QStringLiteral("Memo Labels"), s.memoLabels);
        KMisc::SetLpjOption(kSection, QStringLiteral("Memo color"), s.memoColor);
        KMisc::SetLpjOption(kSection, QStringLiteral("Font name"), s.fontName);
        KMisc::SetLpjOption(kSection, QStringLiteral("Font size"), s.fontSize);
        // The separator is stored as two switches. Both off stands for the string separator, which
        // is how LoadQuotationSettings reads them back.
        KMisc::SetLpjOption(kSection, QStringLiteral("Empty line"), s.separator == EmptyLine);
        KMisc::SetLpjOption(kSection, QStringLiteral("Coder info"), s.separator == CoderInfo);
        KMisc::SetLpjOption(kSection, QStringLiteral("String separator"), s.stringSeparator);
        KMisc::SetLpjOption(kSection, QStringLiteral("Remove empty"), s.removeEmpty);
        KMisc::SetLpjOption(kSection, QStringLiteral("Maximum"), s.maximum);
    } catch (const std::exception&) {
        // Settings that cannot be written are taken from their defaults next time.
    }
}

// Prepares a text for NameListed: "[AGE][SEX]" becomes ";AGE;;SEX;", where each name has a
// semicolon on both sides.
QString WithSemiColumns(const QString& text) {
    QString out = text;
    out.replace(u'[', u';');
    out.replace(u']', u';');
    return out;
}

// The semicolons on both sides prevent partial matches: "AGE" is not found in ";AGEGROUP;". A name
// at the very start or end of the text is found only if a semicolon stands there too, and letter
// case counts.
bool NameListed(const QString& semiText, const QString& name) {
    return semiText.contains(u';' + name + u';');
}

QString TooManyQuestion() {
    return QStringLiteral("This command will create a matrix with more than 250 columns. Continue?");
}
QString TooManyMessage() {
    return QStringLiteral("Cannot create matrices containing more than 1000 columns!");
}
QString StoppedMessage() {
    return QStringLiteral("Table construction stopped at 1000 columns");
}

// Up to kAskColumns nothing is asked, and up to kMaxColumns the user decides. Beyond that the
// build may still start when empty columns are removed, because BuildMatrix then counts only
// filled columns and stops by itself at the limit.
bool RunEvenIfTooBig(int n, bool removeEmpty) {
    if (n <= kAskColumns) return true;
    if (n <= kMaxColumns) return KMisc::Confirmer(TooManyQuestion());
    if (removeEmpty) return true;
    KMisc::hvShowMessage(TooManyMessage());
    return false;
}

// The cells are copied but their documents are shared pointers, so no text is duplicated. Both
// headers are swapped only after the cells were read with the old dimensions.
void Transpose(Matrix& m) {
    QVector<QVector<Cell>> t(m.columns(), QVector<Cell>(m.rows()));
    for (int r = 0; r < m.rows(); ++r)
        for (int c = 0; c < m.columns(); ++c) t[c][r] = m.cells[r][c];
    m.cells = std::move(t);
    std::swap(m.rowHeaders, m.columnHeaders);
}

namespace {

// Writes the paragraphs of one cell. A line is a new paragraph; an empty line is a blank
// paragraph added only after one that is not blank.
class CellWriter {
public:
    CellWriter(QTextDocument& doc, const QString& font, int size) : doc_(doc), cursor_(&doc), font_(font), size_(size) {
        reset();
    }
    // Resets the formats for what is written next; text already in the document keeps its look.
    void reset() {
        cf = QTextCharFormat();
        cf.setFontFamilies({font_});
        cf.setFontPointSize(size_);
        bf = QTextBlockFormat();
        bf.setAlignment(Qt::AlignLeft);
    }
    bool lastBlank() const { return doc_.lastBlock().text().trimmed().isEmpty(); }
    bool hasText() const { return !doc_.toPlainText().trimmed().isEmpty(); }
    // A fresh document already has one empty paragraph. The first line goes into it, as inserting
    // a block would leave a blank paragraph on top of the cell.
    void line(const QString& text) {
        cursor_.movePosition(QTextCursor::End);
        if (doc_.blockCount() == 1 && doc_.firstBlock().text().isEmpty())
            cursor_.setBlockFormat(bf);
        else
            cursor_.insertBlock(bf, cf);
        cursor_.insertText(text, cf);
    }
    void emptyLine() {
        // Makes repeated calls harmless: two in a row give one blank paragraph, and an empty
        // document gets none.
        if (lastBlank()) return;
        cursor_.movePosition(QTextCursor::End);
        // The blank paragraph does not take the memo colour that may still be set in cf.
        QTextCharFormat plain = cf;
        plain.clearBackground();
        cursor_.insertBlock(bf, plain);
    }
    // Text put into the last paragraph, which is blank.
    void intoLast(const QString& text) {
        cursor_.movePosition(QTextCursor::End);
        cursor_.insertText(text, cf);
    }
    // Open to callers, who set these before calling line; a change holds for later paragraphs
    // until it is undone or reset is called.
    QTextCharFormat cf;
    QTextBlockFormat bf;

private:
    QTextDocument& doc_;
    QTextCursor cursor_;
    QString font_;
    int size_;
};

struct Coding {
    // Index into the bookmarks of the layout the coding was read from, so it has meaning only
    // while that layout is at hand.
    int span = 0;
    QString code;
    QString coder, date;
    QStringList memos;  // the six memo-type texts
};

// A memo of nothing but spaces counts as no memo.
bool anyText(const QStringList& memos) {
    for (const QString& m : memos)
        if (!m.trimmed().isEmpty()) return true;
    return false;
}

// Only the stamp itself is right-aligned. The alignment goes back to the left before the blank
// paragraph, so that the next excerpt is not affected.
void OutputCoderInfo(CellWriter& w, const Coding& c) {
    w.emptyLine();
    w.bf.setAlignment(Qt::AlignRight);
    w.line(u'[' + c.coder + u' ' + c.date + u']');
    w.bf.setAlignment(Qt::AlignLeft);
    w.emptyLine();
}

// What is written under the last excerpt of a code from a case: the description if wanted, then
// one "name: value" line per added variable.
struct CaseClose {
    QString desc;
    bool showDesc = false;
    QStringList vars, values;
};

// Appends one coding to a cell: excerpt, stamp, memos, and then either the closing lines of the
// case or a separator. The writer is new on each call, so formats never carry over from one
// excerpt to the next.
void AddCellData(QTextDocument& doc, const BuildInput& in, const QString& excerpt, const Coding& c, bool last,
                 const CaseClose& close) {
    const QuotationSettings& s = in.settings;
    CellWriter w(doc, s.fontName, s.fontSize);
    const bool coderStamp = s.separator == CoderInfo;
    const bool withMemos = s.content != CodedText;
    if (!excerpt.isEmpty()) {
        w.line(excerpt);
        if (coderStamp) OutputCoderInfo(w, c);
        w.emptyLine();
    }
    bool memoAdded = false;
    if (withMemos) {
        for (int type = 0; type < 6; ++type) {
            QString text = c.memos.value(type);
            if (text.trimmed().isEmpty()) continue;
            if (s.memoLabels) text = in.memoLabels.value(type).toUpper() + QStringLiteral(": ") + text;
            // Indent and italics set a memo off from the excerpt above it. Without an excerpt
            // there is nothing to set it off from, and the memo stays plain.
            if (!excerpt.isEmpty()) {
                w.bf.setTextIndent(10);
                w.bf.setRightMargin(10);
                w.cf.setFontItalic(true);
            }
            if (s.memoColor) {
                KMisc::TColor colour = MainUnit::MemoBoxColor(type);
                KMisc::IncContrast(colour);
                w.cf.setBackground(QColor(KMisc::RedOf(colour), KMisc::GreenOf(colour), KMisc::BlueOf(colour)));
            }
            w.line(text);
            w.cf.clearBackground();
            if (!excerpt.isEmpty()) w.emptyLine();
            w.emptyLine();
            memoAdded = true;
        }
        // Undoes the memo look before the stamp, closing lines or separator are written with the
        // same writer.
        w.bf.setTextIndent(0);
        w.bf.setRightMargin(0);
        w.cf.setFontItalic(false);
    }
    // With an excerpt the stamp was already written under it; this is the place for codings that
    // show memos alone, so each coding is stamped once.
    if (excerpt.isEmpty() && coderStamp) OutputCoderInfo(w, c);
    if (last && w.hasText()) {
        w.emptyLine();
        w.bf.setAlignment(Qt::AlignRight);
        w.cf.setFontWeight(QFont::Bold);
        w.cf.setForeground(QColor(0, 0, 128));
        if (close.showDesc) w.line(close.desc);
        for (int i = 0; i < close.vars.size(); ++i) w.line(close.vars[i] + QStringLiteral(": ") + close.values.value(i));
        // Drops bold, blue and right alignment first, so the blank paragraph that parts this case
        // from the next is a plain one.
        w.reset();
        w.emptyLine();
    } else if (!memoAdded && !coderStamp) {
        // Reached only when neither a memo nor a stamp already parts this excerpt from the next.
        if (s.separator == EmptyLine) {
            w.emptyLine();
        } else if (!s.stringSeparator.isEmpty()) {
            // After an excerpt the last paragraph is already blank, so the string fills it instead
            // of adding another: with "***" the cell reads excerpt, ***, excerpt.
            if (w.lastBlank()) w.intoLast(s.stringSeparator);
            else w.line(s.stringSeparator);
        }
    }
}

}  // namespace

Matrix BuildMatrix(const BuildInput& in, CodeRetrievalFrm::RetrievalSource& source) {
    const QuotationSettings& s = in.settings;
    const int M = std::max(5, s.maximum);
    Matrix m;
    m.rowHeaders = in.codes;
    m.cells.resize(m.rows());
    // The header and a cell in each row are added together, so every row stays as long as
    // columnHeaders. Rows are fixed before the first column is added.
    auto addColumn = [&](const QString& header) {
        m.columnHeaders.append(header);
        for (QVector<Cell>& row : m.cells) row.append(Cell());
    };
    if (in.crosstab)
        for (const QString& h : in.columnHeaders) addColumn(h);
    // Rows are found without regard to letter case, and -1 marks a code that was not asked for.
    auto rowOf = [&](const QString& code) {
        for (int r = 0; r < m.rows(); ++r)
            if (m.rowHeaders[r].compare(code, Qt::CaseInsensitive) == 0) return r;
        return -1;
    };
    const bool withMemos = s.content != CodedText;
    // column is where the current case writes; used counts the columns that received something,
    // which is not the same as the number of columns.
    int column = -1, used = 0;
    bool columnUsed = false;
    QElapsedTimer sinceReport;
    sinceReport.start();
    bool first = true;
    source.walk([&](quint32, int index, int count) {
        const QString desc = source.caseDesc();
        // Reports at the first case and then at most every 250 milliseconds, to keep the display
        // from slowing the walk. A false answer stops the walk, and what was collected so far is
        // still returned.
        if (in.progress && (first || sinceReport.elapsed() > 250)) {
            first = false;
            sinceReport.restart();
            const int percent = count > 0 ? int(index * 100.0 / count + 0.5) : 0;
            if (!in.progress(QStringLiteral("Reading Data - ") + desc.trimmed(), percent)) return false;
        }
        if (!in.crosstab) {
            // With cases A, B and C where B gives nothing, the column titled B is retitled C, so
            // empty cases never pile up as columns.
            if (s.removeEmpty && column >= 0 && !columnUsed) {
                m.columnHeaders[column] = desc;  // the case before gave nothing: its column is reused
            } else {
                if (m.columns() >= kMaxColumns) return false;
                addColumn(desc);
                column = m.columns() - 1;
            }
            columnUsed = false;
        } else {
            // In a crosstab several cases can share a column. Without a columnKey function the
            // index is -1 and every case is passed over.
            column = in.columnKey ? int(in.columnKeys.indexOf(in.columnKey())) : -1;
            if (column < 0) return true;  // a case outside every column contributes nothing
        }
        CaseClose close;
        close.desc = desc;
        // Outside a crosstab the column header already names the case, so the description is not
        // repeated in the cell.
        close.showDesc = in.crosstab && s.caseDescriptor;
        close.vars = in.addedVars;
        // Read here, while the source stands on this case, and stored in the order of addedVars,
        // because AddCellData pairs names and values by position.
        for (const QString& v : in.addedVars) close.values << source.valueOrLabel(v);
        for (const QString& var : in.docVars) {
            const QByteArray stored = source.storedDocument(var);
            // A search in the raw bytes that spares laying out documents without any bookmark.
            if (!stored.contains("bkmkstart")) continue;
            richtext::DocLayout layout;
            if (!CodeSequence::StoredLayout(stored, layout)) continue;
            QVector<Coding> list;
            for (int i = 0; i < layout.bookmarks.size(); ++i) {
                const richtext::BookmarkSpan& b = layout.bookmarks[i];
                // Passes over bookmarks that have no end, names without a colon, and codings the
                // coder may not see.
                if (b.endMarker < 0 || !b.name.contains(u':') || !source.mayView(b.name)) continue;
                Coding c;
                c.span = i;
                QString memo, key, code;
                MainUnit::GetCodeInfo(b.name, code, c.date, c.coder, memo, key, in.formatSettings);
                // Rows are matched on this name, after the virtual groups were applied, and not on
                // the code GetCodeInfo returned.
                c.code = KMisc::VirtualName(MainUnit::CodeOfName(b.name), in.virtualGroups);
                if (withMemos || s.content == CommentsOnly) {
                    c.memos = commentfrm::FixComment(memo, MainUnit::CurrentCommentType);
                    // Emptying the other types, rather than skipping them when writing, makes the
                    // anyText tests judge the chosen type alone. A negative memoType keeps them
                    // all.
                    if (in.memoType >= 0)
                        for (int t = 0; t < c.memos.size(); ++t)
                            if (t != in.memoType) c.memos[t].clear();
                }
                // Left out before the list is complete, so that a coding without comment cannot
                // count as a later one when the last of a code is looked for below.
                if (s.content == CommentsOnly && !anyText(c.memos)) continue;
                list.append(c);
            }
            for (int i = 0; i < list.size(); ++i) {
                const Coding& c = list[i];
                const int row = rowOf(c.code);
                if (row < 0) continue;
                QString excerpt;
                if (s.content != CommentsOnly) {
                    const richtext::BookmarkSpan& b = layout.bookmarks[c.span];
                    int words = 0;
                    excerpt = KMisc::CleanText(layout.plainText(b.textStart(), b.endMarker), words, u' ', true);
                    if (s.quote) excerpt = u'"' + excerpt + u'"';
                }
                // Stays true when no later entry of this list has the same code. The list is built
                // anew for each document variable, so the closing lines come once per document and
                // code.
                bool last = true;
                for (int j = i + 1; j < list.size() && last; ++j)
                    if (list[j].code.compare(c.code, Qt::CaseInsensitive) == 0) last = false;
                if (s.content == CodedTextIfMemos && !anyText(c.memos)) continue;
                Cell& cell = m.cells[row][column];
                // Counting goes on past the maximum; the closing loop needs the full number to
                // tell how many excerpts are not shown.
                ++cell.count;
                columnUsed = true;
                if (cell.count == 1) cell.doc = std::make_shared<QTextDocument>();
                // The excerpt that reaches the maximum is closed like a last one, as no other
                // follows it. With a maximum of 5 and 8 codings, five are written and the fifth
                // gets the closing lines.
                if (cell.count <= M) AddCellData(*cell.doc, in, excerpt, c, last || cell.count == M, close);
            }
        }
        // The order of the tests matters: used goes up only for a case that filled its column, and
        // only when empty columns are dropped.
        if (!in.crosstab && s.removeEmpty && columnUsed && ++used >= kMaxColumns) {
            m.stopped = true;
            KMisc::hvShowMessage(StoppedMessage());
            return false;
        }
        return true;
    });
    // The reuse above needs a following case, so an empty column left by the final one is removed
    // here, header and cells together.
    if (!in.crosstab && s.removeEmpty && column >= 0 && !columnUsed) {
        m.columnHeaders.removeAt(column);
        for (QVector<Cell>& row : m.cells) row.removeAt(column);
    }
    // Cells with more excerpts than shown say how many more there were.
    for (QVector<Cell>& row : m.cells)
        for (Cell& cell : row)
            if (cell.count > M && cell.doc) {
                CellWriter w(*cell.doc, s.fontName, s.fontSize);
                // The rest of the example above: 8 codings with 5 shown give "3 additional
                // segments".
                w.line(QStringLiteral("**** ") + QString::number(cell.count - M) + QStringLiteral(" additional segments ****"));
            }
    if (s.removeEmpty) {
        // Grid rows and columns count their header too: at least one of each is kept.
        for (int r = m.rows() - 1; r >= 0 && m.rows() > 1; --r) {
            bool empty = true;
            for (const Cell& c : m.cells[r]) empty = empty && c.empty();
            if (!empty) continue;
            m.rowHeaders.removeAt(r);
            m.cells.removeAt(r);
        }
        // The same for columns. Each row must lose the same index as columnHeaders, or cells would
        // stand under the wrong title.
        for (int c = m.columns() - 1; c >= 0 && m.columns() > 1; --c) {
            bool empty = true;
            for (const QVector<Cell>& row : m.cells) empty = empty && row[c].empty();
            if (!empty) continue;
            m.columnHeaders.removeAt(c);
            for (QVector<Cell>& row : m.cells) row.removeAt(c);
        }
    }
    return m;
}

// value is written only on Ok, so the caller keeps its old number otherwise. A maximum of 0 or
// less means no upper limit. With 5 to 50, " 7 " gives 7, "60" is out of range, and "abc", an
// empty text or a number too large for an int is invalid.
InputCheck CheckIntegerInput(const QString& text, int minimum, int maximum, int& value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) return InputCheck::Invalid;
    if (v < minimum || (maximum > 0 && v > maximum)) return InputCheck::OutOfRange;
    value = v;
    return InputCheck::Ok;
}

QString RangeMessage(int minimum, int maximum) {
    return QStringLiteral("Value must be between %1 and %2").arg(minimum).arg(maximum);
}

}  // namespace FrameworkFrm
