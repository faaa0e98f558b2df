/*
 * Cuts the text of a 10-K or 10-Q filing into its item sections and finds the form, fiscal year,
 * quarter and registrant's name. ProcessFile loads a file as lines, sending HTML through TRenderer
 * and splitting other text as it stands, and passes them to ProcessLines. There TFilingSections
 * collects the item and part headings, picks the sections by the rules of the form, and marks
 * repeated page headers and footers in its own copy of the lines. Only then are the section texts
 * and the remaining text built, as both read the marked lines. A section's key also fixes where
 * its text stands in the result: at the key's position in SectionKeys.
 */
#include "import/documents/SECFilings.h"

#include "platform/runtime/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace SECFilings {

namespace {

// Put in front of a line that SectionTexts must leave out. The test there omits the final blank,
// because an empty line so marked is just "XXXXX" once trimmed.
const QString kFurniture = QStringLiteral("XXXXX ");

// The last index a scan of the first lines may use. An empty list gives -1, so the callers' loops
// do not run at all.
int lastIndex(const QStringList& lines, int upTo) {
    return std::min<int>(upTo, int(lines.size()) - 1);
}

// Upper case of the letters a to z only, as the form is told apart.
QString asciiUpper(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return out;
}

// An integer as the whole trimmed text says it; -1 when it is not one.
int integerOr(const QString& text) {
    bool ok = false;
    // The whole text must be a number in int range: "2010" gives 2010, but "2010 AND" or a number
    // too large gives -1. This is why callers cut out four characters first.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : -1;
}

QString withoutLeadingBlanks(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    return s.mid(i);
}

// Takes the year from a sentence on an upper-case line. In "FOR THE FISCAL YEAR ENDED DECEMBER 31,
// 2010" the text after the label has a comma, so reading starts two characters past it and gives
// 2010. Without a comma the year must directly follow the label. On failure year is left at -1 if
// it was touched, so only the return value counts.
bool findAfter(const QString& line, const QString& label, int& year) {
    const qsizetype at = line.indexOf(label);
    if (at <= 0) return false;  // a line that begins with the label is a heading, not a sentence
    QString s = line.mid(at + label.size() + 1);
    const qsizetype comma = s.indexOf(u',');
    if (comma >= 0) s = s.mid(comma + 2);
    year = integerOr(s.trimmed().left(4));
    return year >= 0;
}

// Unlike findAfter this accepts a label at the start of the line. It tries the first four
// characters after the label, so "20101231" gives 2010; "MARCH 31, 2010" fails there and is read
// after its comma, where nothing but the number may follow.
bool find4Digits(const QString& line, const QString& label, int& year) {
    const qsizetype at = line.indexOf(label);
    if (at < 0) return false;
    QString s = withoutLeadingBlanks(line.mid(at + label.size() + 1));
    year = integerOr(s.left(4));
    if (year >= 0) return true;
    const qsizetype comma = s.indexOf(u',');
    if (comma < 0) return false;
    year = integerOr(s.mid(comma + 1));
    return year >= 0;
}

bool isKey(const QString& text) {
    return KeyPosition(text) >= 0;
}

// Marks every later duplicate of a heading text in [from, to) with "XXXX ".
void markDuplicates(std::vector<THeading>& headings, int from, int to) {
    // Only repeats within the given range count, so the same heading may stand once in each of two
    // ranges. A marked text no longer equals its heading, and Find10QSections removes it later.
    QSet<QString> seen;
    for (int i = std::max(0, from); i < std::min<int>(to, int(headings.size())); ++i) {
        if (seen.contains(headings[i].text))
            headings[i].text.prepend(QStringLiteral("XXXX "));
        else
            seen.insert(headings[i].text);
    }
}

}  // namespace

const QStringList& SectionKeys() {
    static const QStringList keys = {
        QStringLiteral("ITEM 1"),    QStringLiteral("ITEM 1A"),    QStringLiteral("ITEM 1B"),  QStringLiteral("ITEM 2"),
        QStringLiteral("ITEM 3"),    QStringLiteral("ITEM 4"),     QStringLiteral("ITEM 5"),   QStringLiteral("ITEM 6"),
        QStringLiteral("ITEM 7"),    QStringLiteral("ITEM 7A"),    QStringLiteral("ITEM 8"),   QStringLiteral("ITEM 9"),
        QStringLiteral("ITEM 9A"),   QStringLiteral("ITEM 9B"),    QStringLiteral("ITEM 10"),  QStringLiteral("ITEM 11"),
        QStringLiteral("ITEM 12"),   QStringLiteral("ITEM 13"),    QStringLiteral("ITEM 14"),  QStringLiteral("ITEM 15"),
        QStringLiteral("ITEM 16"),   QStringLiteral("I_ITEM 1"),   QStringLiteral("I_ITEM 2"), QStringLiteral("I_ITEM 3"),
        QStringLiteral("I_ITEM 4"),  QStringLiteral("II_ITEM 1"),  QStringLiteral("II_ITEM 1A"),
        QStringLiteral("II_ITEM 2"), QStringLiteral("II_ITEM 3"),  QStringLiteral("II_ITEM 4"), QStringLiteral("II_ITEM 5"),
        QStringLiteral("II_ITEM 6")};
    return keys;
}

// Case does not matter, and -1 means the text is no key; isKey and SectionTexts rely on that to
// pass over other headings.
int KeyPosition(const QString& key) {
    const QStringList& keys = SectionKeys();
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Counts the lines naming each form among the first 101, a line counting once however often it
// names it. 10-K needs a clear majority: 3 against 2 gives 10-K, while 2 against 2, or no mention
// at all, gives 10-Q.
QString DetectForm(const QStringList& lines) {
    int k = 0, q = 0;
    for (int i = 0; i <= lastIndex(lines, 100); ++i) {
        const QString up = asciiUpper(lines[i]);
        if (up.contains(QStringLiteral("10-K"))) ++k;
        if (up.contains(QStringLiteral("10-Q"))) ++q;
    }
    return k > q ? QStringLiteral("10-K") : QStringLiteral("10-Q");
}

// Sentences naming the year end are tried over all the leading lines before the period labels, so
// a cover page sentence far down wins over a header line above it. Only the year is found here;
// quarter is set to -1, which stays for a 10-K.
void FindFiscalYear(const QStringList& lines, int& year, int& quarter) {
    year = quarter = -1;
    static const QString afterLabels[] = {QStringLiteral("FISCAL YEAR ENDED"), QStringLiteral("THE YEAR ENDED"),
                                          QStringLiteral("CALENDAR YEAR ENDED")};
    static const QString digitLabels[] = {QStringLiteral("CONFORMED PERIOD OF REPORT:"),
                                          QStringLiteral("PERIOD OF REPORT:"), QStringLiteral("QUARTERLY PERIOD ENDED")};
    const int last = lastIndex(lines, 100);
    for (int i = 0; i <= last; ++i) {
        const QString line = lines[i].toUpper().trimmed();
        for (const QString& label : afterLabels)
            if (findAfter(line, label, year)) return;
    }
    // A failed findAfter may have left a value behind, so the second pass starts afresh.
    year = -1;
    for (int i = 0; i <= last; ++i) {
        const QString line = lines[i].toUpper().trimmed();
        for (const QString& label : digitLabels)
            if (find4Digits(line, label, year)) return;
    }
    year = -1;
}

int Occurrences(const QString& phrase, const QString& text) {
    if (phrase.isEmpty()) return 0;
    int n = 0;
    // Continues after the end of each match, so matches never overlap. An empty phrase was turned
    // away above because its search would not advance.
    for (qsizetype at = text.indexOf(phrase); at >= 0; at = text.indexOf(phrase, at + phrase.size())) ++n;
    return n;
}

int FindFiscalQuarter(const QStringList& lines) {
    // The entire filing is searched, not just its first lines. The line ends stay in the joined
    // text, so a phrase broken over two lines is not counted.
    const QString text = lines.join(QStringLiteral("\r\n")).toUpper();
    static const QString phrases[] = {QStringLiteral("FIRST QUARTER"), QStringLiteral("SECOND QUARTER"),
                                      QStringLiteral("THIRD QUARTER"), QStringLiteral("FOURTH QUARTER")};
    int quarter = 1;
    int best = Occurrences(phrases[0], text);
    for (int i = 1; i < 4; ++i) {
        const int n = Occurrences(phrases[i], text);
        // With "not less than", a tie goes to the later quarter: counts of 2, 5, 5 and 1 give
        // quarter 3.
        if (n >= best) {
            best = n;
            quarter = i + 1;
        }
    }
    return quarter;
}

// Lets FindCompanyName pass over lines of digits and punctuation, such as a file number, when it
// looks for a name.
int NbAlpha(const QString& text) {
    int n = 0;
    for (QChar c : text)
        if (c.isLetter()) ++n;
    return n;
}

// Tries four sources in turn: the header's label, the cover page caption, the "ANNUAL REPORT ON
// FORM 10-K FOR" line, and the lines above the second "FORM 10-K" line. All start at the third
// line. A source giving two characters or fewer hands over to the next, except the caption, whose
// test is on letters. When all fail, name is empty.
bool FindCompanyName(const QStringList& lines, QString& name) {
    name.clear();
    const int last50 = lastIndex(lines, 50);
    const int last100 = lastIndex(lines, 100);
    // The submission header's company line; a header whose next line (the central index key) was
    // joined to it keeps only the name.
    for (int i = 2; i <= last50; ++i) {
        const QString up = lines[i].toUpper();
        const QString label = QStringLiteral("CONFORMED NAME:");
        const qsizetype at = up.indexOf(label);
        if (at < 0) continue;
        // The name is cut from the upper-case copy in which the label was found, so the position
        // fits, and the result is in capitals. One character after the label is skipped as the
        // separator.
        name = withoutLeadingBlanks(up.mid(at + label.size() + 1));
        const qsizetype central = name.indexOf(QStringLiteral(" CENTRAL "));
        // "ACME CORP CENTRAL INDEX KEY" is cut to "ACME CORP". The word must start past position
        // 4, so a name that itself begins with CENTRAL is not emptied.
        if (central > 4) name = name.left(central);
        if (name.size() > 2) return true;
        break;
    }
    // The cover page: the registrant's name stands above its caption.
    bool found = false;
    for (int i = 2; i <= last50; ++i) {
        const QString up = lines[i].toUpper();
        if (!up.contains(QStringLiteral("(EXACT NAME OF REGISTRANT AS SPECIFIED IN ITS CHARTER)")) &&
            !up.contains(QStringLiteral("(EXACT NAME OF REGISTRANT AS SPECIFIED IN CHARTER)")))
            continue;
        // Looks up to six lines above the caption, nearest first, for one with at least four
        // letters. Only this inner loop ends on success, so if the caption appears again, the name
        // above the later one replaces the first.
        for (int j = i - 1; j >= std::max(0, i - 6); --j) {
            if (NbAlpha(lines[j]) > 3) {
                name = lines[j].trimmed();
                found = true;
                break;
            }
        }
    }
    if (found) return true;
    for (int i = 2; i <= last100; ++i) {
        const QString up = lines[i].toUpper();
        const QString label = QStringLiteral("ANNUAL REPORT ON FORM 10-K FOR");
        const qsizetype at = up.indexOf(label);
        if (at < 0) continue;
        name = withoutLeadingBlanks(up.mid(at + label.size() + 1));
        if (name.size() > 2) return true;
        break;
    }
    int forms = 0;
    for (int i = 2; i <= last100; ++i) {
        if (lines[i].toUpper().trimmed() != QStringLiteral("FORM 10-K")) continue;
        // The first such line is passed over. Above the second, the nearest of the two preceding
        // lines with more than three characters is taken, else the third, whose length is checked
        // afterwards.
        if (++forms < 2) continue;
        auto above = [&](int k) { return i - k >= 0 ? lines[i - k].trimmed() : QString(); };
        if (above(1).size() > 3)
            name = above(1);
        else if (above(2).size() > 3)
            name = above(2);
        else
            name = above(3);
        if (name.size() > 2) return true;
        break;
    }
    // A source may have left a name too short to accept, which must not reach the caller.
    name.clear();
    return false;
}

// Reduces a line to its first two words of ASCII letters and digits, the form in which headings
// are compared. "Item 7A. Quantitative" gives "Item 7A": the first blank separates the words and
// the full stop ends the scan. Until two characters are collected, other characters are dropped
// without a separator, so indentation or a leading bullet does no harm.
QString TwoAlphaNumericOnly(const QString& line) {
    QString t;
    bool blank = false;
    for (QChar c : line) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            t += c;
        } else if (t.size() >= 2 && t.back() != u' ') {
            if (blank) break;
            t += u' ';
            blank = true;
        }
    }
    return t;
}

// Makes lines that differ only in their numbers alike, so that running page numbers can be counted
// together. A line with digits is reduced to one @ for each run of them: "7" and "112" both give
// "@", and "Page 7 of 90" gives "@@". A line without digits keeps its words, with the Roman part
// number masked.
QString WithoutNumbers(const QString& line) {
    QString s = line.trimmed();
    if (s.toUpper().contains(QStringLiteral("PART I"))) {
        // The added blank lets a part number at the very end of the line match the patterns, which
        // all end in a blank so that "PART I " cannot match the start of "PART II ".
        s += u' ';
        for (const char* part : {"PART IV ", "PART III ", "PART II ", "PART I "})
            s.replace(QLatin1String(part), QStringLiteral("PART @ "));
    }
    QString skeleton;
    bool digit = false;
    bool anyDigit = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            if (!digit) skeleton += u'@';
            digit = true;
            continue;
        }
        digit = false;
        if ((c == u'A' || c == u'B') && i > 0 && s[i - 1] == u'@') skeleton += c;
    }
    return anyDigit ? skeleton.trimmed() : s;
}

TFilingSections::TFilingSections(QStringList lines) : lines_(std::move(lines)) {}

// Must run before either search for sections, since both read only headings_. Texts are stored in
// capitals with their line number, in document order, and entries of a table of contents are still
// among them.
void TFilingSections::FindHeadings() {
    headings_.clear();
    for (int i = 0; i < lines_.size(); ++i) {
        const QString t = TwoAlphaNumericOnly(lines_[i]);
        // "ITEM 1" and "PART I", the shortest headings wanted, are six characters long.
        if (t.size() < 6) continue;
        const QString up = t.toUpper();
        if ((t[0] == u'I' || t[0] == u'i') && up.startsWith(QStringLiteral("ITEM ")) && isKey(t))
            headings_.push_back({up, i});
        // The prefix also takes in PART II, PART III and PART IV.
        if ((t[0] == u'P' || t[0] == u'p') && up.startsWith(QStringLiteral("PART I"))) headings_.push_back({up, i});
    }
}

// Returns an index into headings_, not a line number: the second occurrence if there is one, else
// the only one, else -1. Further occurrences are not looked at.
int TFilingSections::Find10KSection(int keyPosition) const {
    const QString key = SectionKeys().value(keyPosition);
    int first = -1;
    for (int i = 0; i < int(headings_.size()); ++i) {
        if (headings_[i].text.compare(key, Qt::CaseInsensitive) != 0) continue;
        if (first >= 0) return i;  // the first was the table of contents
        first = i;
    }
    return first;
}

// The list follows the order of SectionKeys rather than that of the lines. SectionTexts ends each
// section just before the line of the next one in this list, so the order matters.
void TFilingSections::Find10KSections() {
    sections_.clear();
    for (int k = 0; k < kSectionCount; ++k) {
        const int at = Find10KSection(k);
        if (at >= 0) sections_.push_back({SectionKeys()[k], headings_[at].line});
    }
}

// A missing text gives the size of the list rather than -1, so it drops out of the minimum that
// Find10QSections takes.
int TFilingSections::PosLast(const QString& text) const {
    for (int i = int(headings_.size()) - 1; i >= 0; --i)
        if (headings_[i].text == text) return i;
    return int(headings_.size());
}

void TFilingSections::Find10QSections() {
    sections_.clear();
    auto& h = headings_;
    const QString item1 = QStringLiteral("ITEM 1");
    const QString part1 = QStringLiteral("PART I");
    const QString part2 = QStringLiteral("PART II");
    // The table of contents: everything before the first "ITEM 1" (after the first) that opens
    // a section of some length.
    int items = 0;
    for (int i = 0; i + 1 < int(h.size()); ++i) {
        if (h[i].text != item1) continue;
        if (++items < 2 || h[i + 1].line - h[i].line < 30) continue;
        const int keepFrom = (i >= 2 && h[i - 1].text == part1) ? i - 1 : i;
        h.erase(h.begin(), h.begin() + keepFrom);
        break;
    }
    int r = 0, s = 0;
    // Among the 10-Q keys these three items exist only in Part II, so the nearest PART II heading
    // above the earliest of them opens that part. With last positions 9 and 12 and one item
    // missing from a list of 14, q is 9 and the search starts at 8.
    int q = std::min({PosLast(QStringLiteral("ITEM 1A")), PosLast(QStringLiteral("ITEM 5")),
                      PosLast(QStringLiteral("ITEM 6"))});
    for (int i = std::min<int>(q - 1, int(h.size()) - 1); i >= 1; --i)
        if (h[i].text.startsWith(part2)) {
            r = i;
            break;
        }
    // The two parts are marked separately because they share item names: one pass over the whole
    // list would take ITEM 1 of Part II for a repeat of that of Part I.
    markDuplicates(h, r, int(h.size()));
    q = r;
    int firstPart1 = -1;
    for (int i = 0; i < int(h.size()); ++i)
        if (h[i].text == part1) {
            firstPart1 = i;
            break;
        }
    if (firstPart1 >= 2) {
        for (int i = std::min<int>(r - 1, int(h.size()) - 1); i >= 0; --i)
            if (h[i].text == item1) {
                q = i;
                break;
            }
        for (int i = std::min<int>(q - 1, int(h.size()) - 1); i >= 0; --i)
            if (h[i].text == part1) {
                s = i;
                break;
            }
    }
    markDuplicates(h, s, r);
    h.erase(std::remove_if(h.begin(), h.end(), [](const THeading& x) { return x.text.contains(QStringLiteral("XXXX")); }),
            h.end());
    if (!h.empty() && h.front().text != part1) {
        h.insert(h.begin(), THeading{part1, h.front().line - 1});
        s = 0;
    }
    if (r > q)
        for (int i = std::min<int>(q - 1, int(h.size()) - 1); i >= 1; --i)
            if (h[i].text.startsWith(part2)) {
                r = i;
                break;
            }
    for (int i = 0; i < int(h.size()); ++i)
        if (h[i].text.startsWith(QStringLiteral("ITEM")))
            sections_.push_back({(i < r ? QStringLiteral("I_") : QStringLiteral("II_")) + h[i].text, h[i].line});
}

// Finds page headers and footers by how often they repeat. Counting runs from the first to the
// last section heading, but marking goes on to the end of the document. Lines are marked, not
// removed, so the line numbers in sections_ stay valid.
void TFilingSections::MarkFurniture() {
    if (sections_.empty()) return;
    const int from = sections_.front().line;
    const int to = std::min<int>(sections_.back().line, int(lines_.size()) - 1);
    QHash<QString, int> lineCounts;
    QHash<QString, int> skeletonCounts;
    int m = 0;
    for (int i = std::max(0, from); i <= to; ++i) {
        const QString t = lines_[i].trimmed();
        if (!t.isEmpty()) {
            const int n = ++lineCounts[t];
            if (n > 1) m = std::max(m, n);
        }
        ++skeletonCounts[WithoutNumbers(lines_[i])];
    }
    // The most frequent line must occur at least 11 times; below that, repetition is not taken as
    // a sign of page furniture and nothing is marked.
    if (m <= 10) return;
    QSet<QString> furniture;  // case folded
    for (auto it = lineCounts.cbegin(); it != lineCounts.cend(); ++it)
        if (it.value() >= m) furniture.insert(it.key().toCaseFolded());
    // Lines alike but for their numbers need only 0.8 of the top count, rounded: with m at 13 that
    // is 10.4, so 10. They are marked only when next to a furniture line.
    const int t = int(std::nearbyint(m * 0.8));
    QSet<QString> skeletons;
    for (auto it = skeletonCounts.cbegin(); it != skeletonCounts.cend(); ++it)
        if (it.value() >= t) skeletons.insert(it.key().toCaseFolded());
    // A bare page number beside a furniture line is then included however rarely that form was
    // counted.
    if (!furniture.isEmpty()) skeletons.insert(QStringLiteral("@"));
    auto loose = [&](int k) {
        return lines_[k].isEmpty() || skeletons.contains(WithoutNumbers(lines_[k]).toCaseFolded());
    };
    for (int i = std::max(0, from); i < lines_.size(); ++i) {
        if (!furniture.contains(lines_[i].toCaseFolded())) continue;
        lines_[i].prepend(kFurniture);
        if (skeletons.isEmpty()) continue;
        // Spreads the mark up and down over adjoining empty lines and page numbers. The empty ones
        // matter: left unmarked, they would end a paragraph in SectionTexts that runs over the
        // page break.
        for (int k = i - 1; k >= 0 && loose(k); --k) lines_[k].prepend(kFurniture);
        for (int k = i + 1; k < lines_.size() && loose(k); ++k) lines_[k].prepend(kFurniture);
    }
}

// The result has a place for every key, empty where the key is not selected or not found. Each
// text starts below its heading, and wrapped lines are joined into one line per paragraph. "the
// company", a marked line, then "reported a loss." give "the company reported a loss."
QStringList TFilingSections::SectionTexts(const QStringList& selected) const {
    QStringList texts(kSectionCount);
    for (size_t e = 0; e < sections_.size(); ++e) {
        const int position = KeyPosition(sections_[e].key);
        if (position < 0 || !selected.contains(sections_[e].key, Qt::CaseInsensitive)) continue;
        const int first = sections_[e].line + 1;
        const int last = e + 1 < sections_.size() ? sections_[e + 1].line - 1 : int(lines_.size()) - 1;
        QStringList list;
        QString open;
        bool isOpen = false;
        // Ends the paragraph and adds one empty line after it. Further empty lines find the list
        // already ending in one and add nothing.
        auto close = [&] {
            list << open;
            if (!list.back().isEmpty()) list << QString();
            open.clear();
            isOpen = false;
        };
        for (int i = std::max(0, first); i <= std::min<int>(last, int(lines_.size()) - 1); ++i) {
            const QString line = lines_[i].trimmed();
            if (line.startsWith(QStringLiteral("XXXXX"))) {
                // A page break inside a sentence leaves the sentence whole.
                if (isOpen && !open.isEmpty()) {
                    const QChar end = open.back();
                    // After these endings the paragraph counts as finished at the page break; any
                    // other ending leaves it open for the next page's text.
                    if (end == u'!' || end == u'.' || end == u'?' || end.isDigit()) close();
                }
            } else if (line.isEmpty()) {
                if (isOpen)
                    close();
                else if (!list.isEmpty() && !list.back().isEmpty())
                    list << QString();
            } else if (isOpen) {
                open += u' ' + line;
            } else {
                open = line;
                isOpen = true;
            }
        }
        if (isOpen) list << open;
        // Assigned rather than appended, so if a key was located twice the later section's text
        // stays.
        texts[position] = LinesText(list);
    }
    return texts;
}

// Works on a copy of the lines as marked, so furniture marks remain in the result. Sections are
// taken from last to first, because removing lines then leaves the line numbers of those still to
// come unchanged.
QStringList TFilingSections::GetRemaining(const QStringList& selected) const {
    QStringList lines = lines_;
    int e = int(lines.size()) - 1;
    for (int i = int(sections_.size()) - 1; i >= 0; --i) {
        if (!selected.contains(sections_[i].key, Qt::CaseInsensitive)) continue;
        const int line = sections_[i].line;
        if (line > e) continue;
        if (line >= 0) lines.erase(lines.begin() + line, lines.begin() + e + 1);
        e = line - 1;
    }
    return lines;
}

// The last line gets its line end as well, and an empty list gives an empty text.
QString LinesText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

// Counts the lines of such a text: a final line end opens no further line, so "a\r\n" is 1 and
// "a\r\n\r\n" is 2. CR, LF and the pair each end one line.
int LineCount(const QString& text) {
    if (text.isEmpty()) return 0;
    int n = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype cr = -1;
        for (qsizetype i = from; i < text.size(); ++i)
            if (text[i] == u'\r' || text[i] == u'\n') {
                cr = i;
                break;
            }
        ++n;
        if (cr < 0) break;
        from = cr + ((text[cr] == u'\r' && cr + 1 < text.size() && text[cr + 1] == u'\n') ? 2 : 1);
    }
    return n;
}

namespace {

// What a browser shows of an HTML page, approximated in one pass: no tree is built, so neither
// size nor nesting can make it slow. Blocks end lines (a paragraph leaves an empty line), table
// cells are separated by tabs, script, style and head content is not shown, and white space runs
// become one blank outside preformatted text.
class TRenderer {
public:
    // tag and entity return the position to continue from, past the start in every case, so the
    // loop ends. They run inside hidden content too, since the closing tag must be seen there.
    QString Render(const QString& html) {
        const qsizetype n = html.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = html[i];
            if (c == u'<') {
                i = tag(html, i);
            } else if (c == u'&') {
                i = entity(html, i);
            } else {
                if (hidden_ == 0) text(c);
                ++i;
            }
        }
        return out_;
    }

private:
    static bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

    void text(QChar c) {
        if (pre_ > 0) {
            // Within preformatted text only the line feed ends a line; a carriage return is
            // dropped instead of being written.
            if (c == u'\r') return;
            if (c == u'\n') {
                newline(1);
                return;
            }
            flushBreaks();
            out_ += c;
            return;
        }
        if (isSpace(c)) {
            space_ = true;
            return;
        }
        flushBreaks();
        // The blank of a white space run waits until more text follows, so this path writes none
        // at the start of a line, after a cell's tab or at the end of the text.
        if (space_ && !out_.isEmpty() && !out_.endsWith(u'\n') && !out_.endsWith(u'\t')) out_ += u' ';
        space_ = false;
        out_ += c;
    }

    // A block boundary asks for some line breaks; several boundaries in a row ask for the most
    // any of them asked, and none is written before the first text or after the last.
    void newline(int count) {
        breaks_ = std::max(breaks_, count);
        space_ = false;
    }
    void flushBreaks() {
        // Blanks and tabs before the break are cut, which also removes the tab left by the last
        // cell of a table row.
        if (breaks_ > 0 && !out_.isEmpty()) {
            while (out_.endsWith(u' ') || out_.endsWith(u'\t')) out_.chop(1);
            for (int k = 0; k < breaks_; ++k) out_ += u'\n';
        }
        breaks_ = 0;
    }

    qsizetype tag(const QString& html, qsizetype i) {
        const qsizetype n = html.size();
        // A comment may contain ">" and so cannot be skipped like a tag. One that is never closed
        // takes the rest of the page with it.
        if (html.mid(i, 4) == QStringLiteral("<!--")) {
            const qsizetype end = html.indexOf(QStringLiteral("-->"), i + 4);
            return end < 0 ? n : end + 3;
        }
        qsizetype j = i + 1;
        bool closing = false;
        if (j < n && html[j] == u'/') {
            closing = true;
            ++j;
        }
        qsizetype nameStart = j;
        while (j < n && (html[j].isLetterOrNumber() || html[j] == u'-' || html[j] == u':')) ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        // Declarations such as "<!DOCTYPE" have no name but are still skipped to their ">". In "a
        // < b" the sign is written and reading goes on right behind it.
        if (name.isEmpty() && !(j < n && (html[j] == u'!' || html[j] == u'?'))) {
            if (hidden_ == 0) text(u'<');  // a lone "<" is text
            return i + 1;
        }
        // The end of the tag, quoted attribute values skipped.
        QChar quote;
        while (j < n) {
            const QChar c = html[j];
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
            ++j;
        }
        const qsizetype end = j < n ? j + 1 : n;
        static const QSet<QString> hidden = {QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
                                             QStringLiteral("title"), QStringLiteral("noscript"),
                                             QStringLiteral("template")};
        static const QSet<QString> blocks = {
            QStringLiteral("div"),        QStringLiteral("h1"),      QStringLiteral("h2"),         QStringLiteral("h3"),
            QStringLiteral("h4"),         QStringLiteral("h5"),      QStringLiteral("h6"),         QStringLiteral("li"),
            QStringLiteral("ul"),         QStringLiteral("ol"),      QStringLiteral("table"),      QStringLiteral("tr"),
            QStringLiteral("section"),    QStringLiteral("article"), QStringLiteral("header"),     QStringLiteral("footer"),
            QStringLiteral("blockquote"), QStringLiteral("hr"),      QStringLiteral("center"),     QStringLiteral("dl"),
            QStringLiteral("dt"),         QStringLiteral("dd"),      QStringLiteral("form"),       QStringLiteral("address"),
            QStringLiteral("body"),       QStringLiteral("html"),    QStringLiteral("nav"),        QStringLiteral("main"),
            QStringLiteral("aside"),      QStringLiteral("figure"),  QStringLiteral("figcaption"), QStringLiteral("caption"),
            QStringLiteral("thead"),      QStringLiteral("tbody"),   QStringLiteral("tfoot"),      QStringLiteral("page"),
            QStringLiteral("document"),   QStringLiteral("type"),    QStringLiteral("text")};
        // hidden_ counts nested hidden elements, and the clamp lets a stray closing tag pass. A
        // self-closing one must not count, as no closing tag would follow to show the text again.
        if (hidden.contains(name)) {
            const bool selfClosing = end >= 2 && html[end - 2] == u'/';
            if (closing)
                hidden_ = std::max(0, hidden_ - 1);
            else if (!selfClosing)
                ++hidden_;
            return end;
        }
        if (hidden_ > 0) return end;
        if (name == QStringLiteral("br")) {
            // Written at once instead of being requested, so these breaks add up where block
            // boundaries do not: "a<br><br>b" leaves an empty line between the two.
            flushBreaks();
            out_ += u'\n';
            space_ = false;
        } else if (name == QStringLiteral("p")) {
            newline(2);
        } else if (name == QStringLiteral("pre")) {
            newline(1);
            pre_ = closing ? std::max(0, pre_ - 1) : pre_ + 1;
        } else if (name == QStringLiteral("td") || name == QStringLiteral("th")) {
            // A cell whose content ended in a block already has a line break waiting, and then
            // gets no tab.
            if (closing && breaks_ == 0 && !out_.isEmpty()) {
                while (out_.endsWith(u' ')) out_.chop(1);
                out_ += u'\t';
                space_ = false;
            }
        } else if (blocks.contains(name)) {
            newline(1);
        }
        return end;
    }

    qsizetype entity(const QString& html, qsizetype i) {
        const qsizetype n = html.size();
        qsizetype j = i + 1;
        while (j < n && j - i <= 10 && (html[j].isLetterOrNumber() || html[j] == u'#')) ++j;
        // A name has at most 10 characters and must end in a semicolon. Otherwise the "&" stands
        // for itself and what follows is read as ordinary text, so "AT&T" stays whole.
        if (j >= n || html[j] != u';' || j == i + 1) {
            if (hidden_ == 0) text(u'&');
            return i + 1;
        }
        const QString name = html.mid(i + 1, j - i - 1);
        char32_t code = 0;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Values that are no character, such as zero, a surrogate or anything beyond 10FFFF,
            // become the replacement character.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        } else {
            static const QHash<QString, char32_t> named = {
                {QStringLiteral("amp"), U'&'},      {QStringLiteral("lt"), U'<'},         {QStringLiteral("gt"), U'>'},
                {QStringLiteral("quot"), U'"'},     {QStringLiteral("apos"), U'\''},      {QStringLiteral("nbsp"), U' '},
                {QStringLiteral("ensp"), U' '},     {QStringLiteral("emsp"), U' '},       {QStringLiteral("thinsp"), U' '},
                {QStringLiteral("mdash"), U'\u2014'}, {QStringLiteral("ndash"), U'\u2013'}, {QStringLiteral("rsquo"), U'\u2019'},
                {QStringLiteral("lsquo"), U'\u2018'}, {QStringLiteral("rdquo"), U'\u201D'}, {QStringLiteral("ldquo"), U'\u201C'},
                {QStringLiteral("bull"), U'\u2022'},  {QStringLiteral("middot"), U'\u00B7'}, {QStringLiteral("copy"), U'\u00A9'},
                {QStringLiteral("reg"), U'\u00AE'},   {QStringLiteral("trade"), U'\u2122'}, {QStringLiteral("hellip"), U'\u2026'},
                {QStringLiteral("sect"), U'\u00A7'},  {QStringLiteral("para"), U'\u00B6'},  {QStringLiteral("eacute"), U'\u00E9'},
                {QStringLiteral("cent"), U'\u00A2'},  {QStringLiteral("pound"), U'\u00A3'}, {QStringLiteral("euro"), U'\u20AC'},
                {QStringLiteral("deg"), U'\u00B0'}};
            const auto it = named.constFind(name.toLower());
            if (it == named.cend()) {
                if (hidden_ == 0) text(u'&');
                return i + 1;
            }
            code = it.value();
        }
        if (hidden_ == 0) {
            if (code == U' ') {
                // Non-breaking spaces are kept as blanks so that "Item&nbsp;7." reads as a heading.
                flushBreaks();
                // Each such blank is written, so two in a row give two, but none opens a line.
                // Clearing space_ keeps a waiting ordinary blank from being added as well.
                if (!out_.isEmpty() && !out_.endsWith(u'\n')) out_ += u' ';
                space_ = false;
            } else {
                // A code above FFFF arrives as two units, each passed on in turn.
                for (QChar c : QString::fromUcs4(&code, 1)) text(c);
            }
        }
        return j + 1;
    }

    QString out_;
    int breaks_ = 0;
    int hidden_ = 0;
    int pre_ = 0;
    bool space_ = false;
};

// The file's text: UTF-8 (or UTF-16 with its byte-order mark), else the 8-bit encoding, which
// ansi then tells.
QString readText(const QString& fileName, QString* error, bool* ansi = nullptr) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot read \"%1\". %2").arg(fileName, file.errorString());
        return {};
    }
    // Checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > kMaxFilingBytes) {
        if (error)
            *error = QStringLiteral("\"%1\" is too large to be a filing (%2 MB; at most %3 MB are read).")
                         .arg(fileName)
                         .arg(file.size() / (1024 * 1024))
                         .arg(kMaxFilingBytes / (1024 * 1024));
        return {};
    }
    const QByteArray bytes = file.readAll();
    // readAll cannot report a failure itself; a file read only in part would otherwise pass for a
    // whole one.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = QStringLiteral("Cannot read \"%1\". %2").arg(fileName, file.errorString());
        return {};
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        // The two bytes of the mark are left out of the text. ansi is not touched on this path, so
        // the caller must have set it beforehand.
        return decoder(bytes.mid(2));
    }
    if (ansi) *ansi = !kv::rt::IsValidUtf8(bytes);
    return kv::rt::Utf8OrAnsiToString(bytes);
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype from = 0;
    const qsizetype n = text.size();
    while (from <= n) {
        qsizetype i = from;
        while (i < n && text[i] != u'\r' && text[i] != u'\n' && text[i] != QChar(0x2028) && text[i] != QChar(0x2029)) ++i;
        if (i >= n) {
            // Text after the last line end is a line; when nothing is left there, no empty line is
            // added. "a\n\nb" gives three lines, "a\n" one.
            if (from < n) lines << text.mid(from);
            break;
        }
        lines << text.mid(from, i - from);
        from = i + ((text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1);
    }
    return lines;
}

}  // namespace

QStringList RenderedLines(const QString& html) {
    TRenderer renderer;
    return splitLines(renderer.Render(html).trimmed());
}

QStringList LoadFromHTML(const QString& fileName, QString* error) {
    const QString html = readText(fileName, error);
    // Covers both a failed read, with error set, and an empty file, where error stays as it was.
    if (html.isEmpty()) return {};
    return RenderedLines(html);
}

QStringList LoadFiling(const QString& fileName, QString* error, bool* ansi) {
    if (ansi) *ansi = false;
    // The name need only contain ".htm", so "report.html" and "report.htm.txt" are both rendered.
    // ansi stays false for these files, whatever their encoding.
    if (QFileInfo(fileName).fileName().toLower().contains(QStringLiteral(".htm"))) return LoadFromHTML(fileName, error);
    return splitLines(readText(fileName, error, ansi));
}

// An empty input returns early, with texts already sized so that it can be indexed by key
// position. Form, year, quarter and company are filled in even when no section is located.
TFiling ProcessLines(const QStringList& lines, const QStringList& selected10K, const QStringList& selected10Q) {
    TFiling filing;
    filing.texts = QStringList(kSectionCount);
    if (lines.isEmpty()) return filing;
    filing.form = DetectForm(lines);
    // The cutter holds its own copy, so marking furniture does not alter the lines from which the
    // year, quarter and company are read.
    TFilingSections cut(lines);
    cut.FindHeadings();
    if (filing.form == QStringLiteral("10-K"))
        cut.Find10KSections();
    else
        cut.Find10QSections();
    FindFiscalYear(lines, filing.fiscalYear, filing.fiscalQuarter);
    if (filing.form != QStringLiteral("10-K")) filing.fiscalQuarter = FindFiscalQuarter(lines);
    FindCompanyName(lines, filing.company);
    if (cut.Sections().empty()) return filing;
    filing.located = true;
    cut.MarkFurniture();
    // Both lists can be joined because 10-Q keys carry a part prefix and never equal a 10-K key.
    const QStringList selected = selected10K + selected10Q;
    filing.texts = cut.SectionTexts(selected);
    filing.remaining = cut.GetRemaining(selected);
    return filing;
}

TFiling ProcessFile(const QString& fileName, const QStringList& selected10K, const QStringList& selected10Q) {
    QString error;
    bool ansi = false;
    const QStringList lines = LoadFiling(fileName, &error, &ansi);
    TFiling filing = ProcessLines(lines, selected10K, selected10Q);
    // Set afterwards, because ProcessLines returns a new record. After a failed read that record
    // holds no sections and error tells why.
    filing.error = error;
    filing.notUtf8 = ansi;
    return filing;
}

}  // namespace SECFilings
