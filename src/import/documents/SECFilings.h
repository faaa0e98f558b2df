#pragma once

// Annual (10-K) and quarterly (10-Q) reports of listed companies, cut into their items.
//
// A filing is read as lines (an HTML filing as the text a browser would show), its form, fiscal
// year, quarter and company are read from the cover page and the submission header, the item and
// part headings are found (the first of two headings of a 10-K item is its table of contents),
// running headers, footers and page numbers are marked, and each selected item is rebuilt into
// paragraphs. Everything here is heuristics over the layout of such filings; none of it guesses
// beyond what the lines say, so a filing without recognisable headings simply yields nothing.

#include <QString>
#include <QStringList>

#include <vector>

namespace SECFilings {

// The 32 section keys: 0-20 the items of a 10-K, 21-24 Part I of a 10-Q, 25-31 its Part II.
constexpr int kSectionCount = 32;
const QStringList& SectionKeys();
// A key's position, letter case ignored; -1 for no key.
int KeyPosition(const QString& key);

// Form and metadata, from the lines of a filing.
QString DetectForm(const QStringList& lines);  // "10-K" or "10-Q"
// The fiscal year (-1 when none is found); quarter is set to -1 first, as the year is.
void FindFiscalYear(const QStringList& lines, int& year, int& quarter);
int FindFiscalQuarter(const QStringList& lines);  // 1-4
// The company name (cleared first); false when no strategy found one.
bool FindCompanyName(const QStringList& lines, QString& name);
// Non-overlapping occurrences of phrase in text.
int Occurrences(const QString& phrase, const QString& text);
// The letters of text (any Unicode letter category).
int NbAlpha(const QString& text);

// A line's first two words reduced to letters and digits ("Item 1A. Risk" gives "Item 1A").
QString TwoAlphaNumericOnly(const QString& line);
// A line's skeleton: digit runs become "@", so page numbers and numbered headers look alike.
QString WithoutNumbers(const QString& line);

struct THeading {
    QString text;  // upper case
    int line = 0;
};
struct TSection {
    QString key;
    int line = 0;  // the heading's line
};

// One filing while it is cut (the state lives only as long as the filing is processed).
class TFilingSections {
public:
    explicit TFilingSections(QStringList lines);

    const QStringList& Lines() const { return lines_; }
    const std::vector<THeading>& Headings() const { return headings_; }
    const std::vector<TSection>& Sections() const { return sections_; }

    void FindHeadings();
    // The heading-list position of a 10-K item's heading (the second of its headings, or the
    // only one); -1 when it has none.
    int Find10KSection(int keyPosition) const;
    void Find10KSections();
    void Find10QSections();
    // The last heading-list position with exactly this text; the list's length when none.
    int PosLast(const QString& text) const;
    // Marks running headers, footers and page numbers (and the blank lines around them) with
    // "XXXXX " between the first and the last located section and below.
    void MarkFurniture();
    // The texts of the selected sections (keys compared without regard to case), by position.
    QStringList SectionTexts(const QStringList& selected) const;
    // The lines left once the selected sections are removed.
    QStringList GetRemaining(const QStringList& selected) const;

private:
    QStringList lines_;
    std::vector<THeading> headings_;
    std::vector<TSection> sections_;
};

// Reading a filing: UTF-8, else the system's 8-bit encoding; an HTML filing (".htm" in its name)
// as its rendered text. Empty, with error set, when it cannot be read or is not one a user could
// mean (too large to be a filing).
constexpr qint64 kMaxFilingBytes = 256LL * 1024 * 1024;
QStringList LoadFromHTML(const QString& fileName, QString* error);
// ansi, when given, tells that a plain-text filing was not UTF-8 and was read as 8-bit text.
QStringList LoadFiling(const QString& fileName, QString* error, bool* ansi = nullptr);
// The visible text of an HTML page, as lines (block boundaries end a line), trimmed as a whole.
QStringList RenderedLines(const QString& html);

// A processed filing: what the import stores.
struct TFiling {
    QString form;  // "10-K" or "10-Q"; empty when the filing had no lines
    int fiscalYear = -1;
    int fiscalQuarter = -1;
    QString company;
    bool located = false;  // some section was found; otherwise nothing is stored
    QStringList texts;     // kSectionCount texts, empty unless selected and located
    QStringList remaining;
    QString error;         // the file could not be read
    bool notUtf8 = false;  // a plain-text filing read as 8-bit text
};
TFiling ProcessLines(const QStringList& lines, const QStringList& selected10K, const QStringList& selected10Q);
TFiling ProcessFile(const QString& fileName, const QStringList& selected10K, const QStringList& selected10Q);

// Lines as one text, each ended by CR LF (an empty list gives an empty text).
QString LinesText(const QStringList& lines);
// The number of lines of such a text.
int LineCount(const QString& text);

}  // namespace SECFilings
