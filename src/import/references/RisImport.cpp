/*
 * Turns a tagged reference file into a case table in two passes over the same line reader. The
 * first pass, Scan, collects the values of a record by field only to learn their widths and
 * whether they are whole numbers; the second, Import, defines the table from those measurements
 * and appends a case at an end line. Both passes share fields_, whose texts fill up between end
 * lines and are emptied there, so Import needs a Scan of the same file before it. Text bound for
 * document fields passes through TPlainRtf, which reproduces the editor's output without the
 * editor where it can.
 */
#include "import/references/RisImport.h"

#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/runtime/NumberFormat.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <map>
#include <set>

namespace ImportRISFrm {

namespace {

struct FieldDef {
    const char* label;
    const char* name;
    const char* tags;  // two letters each, blank-separated
};

// A row's position is its field number less one, and the label's first letter gives the same
// number (row 0, "A", 1), so rows cannot be moved or inserted without relabelling. Numbers are
// also written out elsewhere: 4 to 8 start as integers, 6 and 7 are the pages, 8 the year, 9 the
// abstract.
const FieldDef kFields[kRisFieldCount] = {
    {"A-Authors", "AUTHOR", "AU A1 A2 A3"},
    {"B-Title", "TITLE", "TI T1 CT"},
    {"C-Journal", "JOURNAL", "T2 J2 SO"},
    {"D-Volume", "VOLUME", "VL"},
    {"E-Issue", "ISSUE", "IS"},
    {"F-Start page", "STARTPAGE", "SP BP"},
    {"G-End page", "ENDPAGE", "EP"},
    {"H-Publication Year", "PUBYEAR", "PY Y1"},
    {"I-Abstract", "ABSTRACT", "N2 AB"},
    {"J-Keywords", "KEYWORDS", "KW"},
    {"K-Publisher", "PUBLISHER", "PB"},
    {"L-City of publication", "CITY", "CY"},
    {"M-Primary date", "PRIMDATE", ""},
    {"N-Address", "ADDRESS", "AD"},
    {"O-Type", "TYPE", "TY"},
    {"P-Web URL", "WEB_URL", "UR"},
    {"Q-Link to document", "LINK", "L1 L2"},
    {"R-Notes", "NOTES", "N1"},
    {"S-Misc", "MISC", "M1 M2 M3"},
    {"T-ISSN/ISBN", "ISSN", "SN"},
    {"U-Reference ID", "REF_ID", "ID"},
    {"V-Language", "LANGUAGE", "LA"},
};

const std::map<QString, int>& tagTable() {
    static const std::map<QString, int> table = [] {
        std::map<QString, int> t;
        for (int i = 0; i < kRisFieldCount; ++i)
            for (const QString& tag : QString::fromLatin1(kFields[i].tags).split(u' ', Qt::SkipEmptyParts))
                t[tag] = i + 1;
        return t;
    }();
    return table;
}

// Fields whose continuation lines belong to their value in the import pass.
bool keepsContinuation(int number) {
    // Number 0, the result for an unknown tag, must stay out of this set: Import indexes fields_
    // with the number after this test alone.
    static const std::set<int> numbers = {1, 2, 3, 9, 10, 11, 12, 14, 16, 17, 18, 19};
    return numbers.count(number) > 0;
}

bool convertsToInteger(const QString& text) {
    int value = 0;
    return kv::rt::TryStrToInt(text, value);
}

// Stands for a line break while a record is collected; StoreRisText swaps it for a real break or
// "; " once the field's type is known.
const QString kBreak = QStringLiteral("^r");

}  // namespace

QString FieldLabel(int number) {
    return number >= 1 && number <= kRisFieldCount ? QString::fromLatin1(kFields[number - 1].label) : QString();
}

QString FieldNoToName(int number) {
    return number >= 1 && number <= kRisFieldCount ? QString::fromLatin1(kFields[number - 1].name) : QString();
}

// Every line of a file asks, so tags of two ASCII characters are looked up in a table of their own.
int TagNumber(const QString& line) {
    static const auto table = [] {
        std::array<std::array<quint8, 128>, 128> t{};
        // Tags are stepped over by three characters, by two at the last one, which lands on the
        // closing zero: "SP BP" goes 0, 3, 5. An empty list ends at once. Cells left at 0 mean no
        // field, hence i + 1.
        for (int i = 0; i < kRisFieldCount; ++i)
            for (const char* tag = kFields[i].tags; tag[0] && tag[1]; tag += tag[2] ? 3 : 2)
                t[size_t(tag[0])][size_t(tag[1])] = quint8(i + 1);
        return t;
    }();
    if (line.size() >= 2 && line[0].unicode() < 128 && line[1].unicode() < 128) {
        auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        return table[upper(line[0].unicode())][upper(line[1].unicode())];
    }
    return LabelToFieldNo(TagToDesc(line));
}

QString TagToDesc(const QString& line) {
    const auto it = tagTable().find(line.left(2).toUpper());
    return it == tagTable().end() ? QString() : FieldLabel(it->second);
}

int LabelToFieldNo(const QString& label) {
    // The letters must be capitals in table order: "O-Type" gives 79 - 64 = 15.
    return label.isEmpty() ? 0 : label.at(0).unicode() - 64;
}

RisLine ClassifyLine(const QString& line) {
    // Views: every line of a file is classified, and copies of its head cost more than the test.
    const QStringView head = QStringView(line).left(5);
    if (head == u"ER  -" || QStringView(line).trimmed() == u"ER") return RisLine::End;
    // "AU  - Smith" passes by the blanks and hyphen, "AU Smith" by its first blank standing at
    // index 2. A head of five blanks is a continuation whatever follows.
    if (!head.trimmed().isEmpty() && (head.contains(u"  -") || head.indexOf(u' ') == 2))
        return RisLine::Tag;
    return RisLine::Continuation;
}

QString Remain(const QString& line) {
    // "SP  - 12" leaves " - 12" after the cut, then "12". The loop does not stop at the separator,
    // so hyphens that open the value itself go too.
    QString s = line.mid(3);
    qsizetype i = 0;
    while (i < s.size() && (s.at(i) == u' ' || s.at(i) == u'-')) ++i;
    return s.mid(i).trimmed();
}

int GetNumber(const QString& text, int n, int defaultValue, int maximum) {
    const int value = KMisc::GetTokenI(text, n, defaultValue);
    return value > maximum ? maximum : value;
}

bool ForEachRisLine(const QString& fileName, const std::function<void(const QString&)>& line, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Unable to read the file ") + fileName + u'\n' + file.errorString();
        return false;
    }
    // Read in large blocks and split here: a read per line cost more than the lines' own work.
    constexpr qint64 kBlock = qint64(1) << 20;
    bool first = true;
    QByteArray carry;  // the start of a line that the block ended inside
    // Finishes one line: a byte-order mark is dropped from the first line alone, and a CR before
    // the LF is cut here, after joining, so a block may end between the two. fromRawData does not
    // copy, so the bytes must stay alive until the conversion returns.
    auto give = [&](QByteArrayView bytes) {
        if (first && bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
        first = false;
        if (bytes.endsWith('\r')) bytes.chop(1);
        line(KMisc::UTF8ToWideString(QByteArray::fromRawData(bytes.data(), bytes.size())));
    };
    while (true) {
        const QByteArray block = file.read(kBlock);
        // An empty block means either the end of the file or a failed read; only the error state
        // tells them apart. Lines already given by then are not taken back.
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                if (error) *error = QStringLiteral("Unable to read the file ") + fileName + u'\n' + file.errorString();
                return false;
            }
            break;
        }
        qsizetype from = 0;
        while (from < block.size()) {
            const char* start = block.constData() + from;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', size_t(block.size() - from)));
            if (!nl) {
                // With "AU  - Sm" at the end of one block and "ith" opening the next, the first
                // part waits here and the branch below completes it. A line longer than a block
                // grows over several rounds.
                carry.append(start, block.size() - from);
                break;
            }
            const qsizetype length = nl - start;
            if (carry.isEmpty()) {
                give(QByteArrayView(start, length));
            } else {
                carry.append(start, length);
                give(carry);
                carry.clear();
            }
            from += length + 1;
        }
    }
    // A last line without a closing newline is still in carry; a file that ends in a newline gives
    // no extra empty line.
    if (!carry.isEmpty()) give(carry);
    return true;
}

TPlainRtf::TPlainRtf() : editor_(std::make_unique<richtext::RichText>()) {
    // The frame from one paragraph "Q": head {Q} tail; between paragraphs from "Q\nQ"; the mark
    // an empty last paragraph adds from "Q\n". Every form the assembly relies on is checked
    // against the editor; where one differs, every text goes through the editor.
    const QByteArray one = EditorRtf(QStringLiteral("Q"));
    const qsizetype at = one.lastIndexOf("{Q}");
    if (at < 0) return;
    head_ = one.left(at);
    tail_ = one.mid(at + 3);
    const QByteArray two = EditorRtf(QStringLiteral("Q\nQ"));
    if (!two.startsWith(head_ + "{Q}") || !two.endsWith("{Q}" + tail_)) return;
    between_ = two.mid(head_.size() + 3, two.size() - head_.size() - 3 - 3 - tail_.size());
    const QByteArray last = EditorRtf(QStringLiteral("Q\n"));
    if (!last.startsWith(head_ + "{Q}" + between_) || !last.endsWith(tail_)) return;
    emptyLast_ = last.mid(head_.size() + 3 + between_.size(), last.size() - head_.size() - 3 - between_.size() - tail_.size());
    // Set before the probes, each of which can take it back. They cover empty text, a lone break,
    // escapes, a tab, non-ASCII characters, an empty middle paragraph, a bare CR and a closing
    // break, so the shortcut is used only if all three match byte for byte.
    learnt_ = true;
    for (const QString& probe : {QString(), QStringLiteral("\n"), QStringLiteral("a{b}\\c\td\u00e9\u4e2d\r\n\r\nx\ry\n")})
        if (assemble(probe) != EditorRtf(probe)) learnt_ = false;
}

// Defined here because the header only forward-declares RichText, and unique_ptr needs the
// complete type to delete it.
TPlainRtf::~TPlainRtf() = default;

QByteArray TPlainRtf::EditorRtf(const QString& text) {
    editor_->LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
    return editor_->SaveToRtf();
}

// Characters the editor does not keep as they stand in a paragraph: breaks of its own, objects,
// a leading byte-order mark, controls, and halves of characters beyond the basic plane.
bool TPlainRtf::direct(const QString& text) const {
    if (!learnt_) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') return false;
        if (u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 || u == 0xfeff || u == 0xfffc ||
            u == 0xfffd || c.isSurrogate() || u >= 0xfdd0)
            return false;
    }
    return true;
}

QByteArray TPlainRtf::assemble(const QString& text) const {
    QByteArray out = head_;
    out.reserve(head_.size() + tail_.size() + text.size() * 2 + 16);
    qsizetype from = 0;
    qsizetype paragraphs = 0;
    bool lastEmpty = false;
    while (true) {
        qsizetype end = from;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        if (paragraphs > 0) out += between_;
        if (end > from) out += '{' + richtext::rtfEscape(text.mid(from, end - from), true) + '}';
        lastEmpty = end == from;
        ++paragraphs;
        // Leaving before the step gives a closing break one more round: "a\n" yields "a" and an
        // empty paragraph, and emptyLast_ is added. Wholly empty text has a single paragraph and
        // takes no such mark.
        if (end >= text.size()) break;
        from = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
    if (lastEmpty && paragraphs > 1) out += emptyLast_;
    out += tail_;
    return out;
}

QByteArray TPlainRtf::Rtf(const QString& text) {
    return direct(text) ? assemble(text) : EditorRtf(text);
}

TRisReader::TRisReader() { reset(); }

void TRisReader::reset() {
    for (int i = 1; i <= kRisFieldCount; ++i) {
        RisField& f = fields_[size_t(i)];
        f = RisField();
        f.name = FieldNoToName(i);
        // Volume, issue, pages and year start as integers and lose that in Scan at the first value
        // that does not convert; within a scan nothing turns it back on.
        f.isInteger = i >= 4 && i <= 8;
    }
    found_.clear();
    lineCount_ = 0;
}

bool TRisReader::Scan(const QString& fileName, QString* error) {
    reset();
    std::set<int> found;
    int current = 0;
    const bool read = ForEachRisLine(
        fileName,
        [&](const QString& line) {
            ++lineCount_;
            switch (ClassifyLine(line)) {
                case RisLine::End:
                    for (int i = 1; i <= kRisFieldCount; ++i) {
                        RisField& f = fields_[size_t(i)];
                        const QString t = f.text.trimmed();
                        // Two blanks precede each collected piece, so a single "Smith" has trimmed
                        // length 5 and is stored as 7; a later trimmed length of 7 or less changes
                        // nothing. The blanks stand for the room that "; " or a break mark takes
                        // in Import.
                        if (t.size() > f.width) f.width = int(f.text.size());
                        if (f.isInteger && !t.isEmpty() && !convertsToInteger(f.text)) f.isInteger = false;
                        f.text.clear();
                    }
                    break;
                case RisLine::Tag: {
                    current = TagNumber(line);
                    if (current >= 1 && current <= kRisFieldCount) found.insert(current);
                    if (current >= 1 && current <= kRisFieldCount)
                        fields_[size_t(current)].text += QStringLiteral("  ") + line.mid(5).trimmed();
                    break;
                }
                case RisLine::Continuation:
                    // Lines under a field still counted as integer are ignored, as a stray one
                    // could otherwise turn it into text; Import drops them for numbers 4 to 8 as
                    // well.
                    if (current >= 1 && current <= kRisFieldCount && !fields_[size_t(current)].isInteger)
                        fields_[size_t(current)].text += QStringLiteral("  ") + line;
                    break;
            }
        },
        error);
    // What follows the last end line is neither measured here nor written by Import.
    for (RisField& f : fields_) f.text.clear();
    for (const int number : found) found_ << FieldLabel(number);
    return read;
}

namespace {

// The variables of the new table: the record key, then a field for each selected RIS field
// (marked selected here), with the pages merged into one when asked.
void DefineRisFields(std::array<RisField, kRisFieldCount + 1>& fields, const RisOptions& options) {
    const bool merge = options.mergePages;
    const bool yearAsDate = options.yearAsDate;
    // Two lists are rebuilt together: the variables in KMisc and the field definitions in fastdb.
    // The lambda below adds to both, so they stay in the same order.
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    auto define = [](const QString& name, const QString& type, int length) {
        TFieldType kind = KMisc::DefaultStringType();
        if (type == u"I") kind = ftInteger;
        else if (type == u"D") kind = ftDate;
        else if (type == u"T") kind = ftBlob;
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, kind, length, 0);
        if (type == u"T") v->Decimal = 1;  // a document variable
        fastdb::CreateField(name, type, length, 0);
    };
    define(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12);
    bool pagesDefined = false;
    for (int number : options.fields) {
        if (number < 1 || number > kRisFieldCount) continue;
        RisField& f = fields[size_t(number)];
        f.selected = true;
        if (number == 9) {
            define(f.name, QStringLiteral("T"), 8);
        } else if (number == 8) {
            // The year ignores what Scan found out about its kind: StoreRisYear picks the numbers
            // out, so "2019/05/21" still fits an integer field.
            define(f.name, yearAsDate ? QStringLiteral("D") : QStringLiteral("I"), yearAsDate ? 8 : 4);
        } else if ((number == 6 || number == 7) && merge) {
            // Start and end page share one variable, defined at whichever comes first in the
            // chosen order. The extra 1 is the hyphen: widths 5 and 6 need 12.
            if (!pagesDefined) {
                const int width = fields[6].width + fields[7].width + 1;
                if (width <= StringWidthLimit(KMisc::StringFieldType))
                    define(QStringLiteral("PAGES"), KMisc::StringFieldType, width);
                else
                    define(QStringLiteral("PAGES"), QStringLiteral("T"), 8);
            }
            pagesDefined = true;
        } else if (f.isInteger) {
            define(f.name, QStringLiteral("I"), 4);
        } else if (f.width <= 150 && f.width <= StringWidthLimit(KMisc::StringFieldType)) {
            // With NVARCHAR the limit of 127 decides, otherwise 150 does: a width of 140 becomes a
            // document in the first case and a string in the second.
            define(f.name, KMisc::StringFieldType, f.width);
        } else {
            define(f.name, QStringLiteral("T"), 8);
        }
    }
}

// Sets a field, a value it cannot take leaving that field of the case empty.
void Assign(const std::function<void()>& set) {
    try {
        set();
    } catch (const std::exception&) {
        // The case is still imported, with this field empty.
    }
}

// A document field gets the text as rich text with real line breaks, any other field the text
// with its breaks as "; ".
void StoreRisText(TField* field, const QString& value, TPlainRtf& rich) {
    if (!field) return;
    QString text = value;
    if (field->DataType() == ftBlob) {
        text.replace(kBreak, QStringLiteral("\r\n"));
        Assign([&] { field->SetAsVariant(rich.Rtf(text)); });
    } else {
        text.replace(kBreak, QStringLiteral("; "));
        Assign([&] { field->SetAsString(text); });
    }
}

// The year field from a "year/month/day" text: the date, or the year alone.
void StoreRisYear(TAdsTable& table, const RisField& f, bool yearAsDate) {
    QString t = f.text;
    t.replace(u'/', u'\t');
    if (t.isEmpty()) return;
    // "2019" alone becomes 1 January 2019, by the defaults of 1. With a year of 0, meaning missing
    // or not a number, nothing is set.
    const int year = GetNumber(t, 1, 0, 2200);
    const int month = GetNumber(t, 2, 1, 12);
    const int day = GetNumber(t, 3, 1, 31);
    if (yearAsDate && year > 0) {
        const QDate date(year, month, day);
        // 30 February passes the limits above but is no date, so the field is left unset.
        if (date.isValid()) Assign([&] { table.FieldByName(f.name)->SetAsDateTime(QDateTime(date, QTime(0, 0))); });
    } else if (year > 0) {
        Assign([&] { table.FieldByName(f.name)->SetAsInteger(year); });
    }
}

// Appends the record read so far as a case, its pages merged into one when asked; the texts are
// emptied for the next record.
void AppendRisRecord(TAdsTable& table, std::array<RisField, kRisFieldCount + 1>& fields,
                     const std::vector<TField*>& integers, TPlainRtf& rich, const RisOptions& options) {
    const bool merge = options.mergePages;
    table.Append();
    // Blanks the integer fields first, since StoreRisYear leaves the year untouched when a record
    // has none.
    for (TField* f : integers) f->Clear();
    table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
    for (int number = 1; number <= kRisFieldCount; ++number) {
        const RisField& f = fields[size_t(number)];
        if (!f.selected) continue;
        if ((number == 6 || number == 7) && !merge) {
            StoreRisText(table.FindField(f.name), f.text, rich);
        } else if (number == 6) {
            StoreRisText(table.FindField(QStringLiteral("PAGES")), f.text + u'-' + fields[7].text, rich);
        } else if (number == 7) {
            continue;
        } else if (number == 8) {
            StoreRisYear(table, f, options.yearAsDate);
        } else {
            StoreRisText(table.FindField(f.name), f.text, rich);
        }
    }
    for (RisField& f : fields) f.text.clear();
    table.Post();
}

}  // namespace

bool TRisReader::Import(const QString& fileName, const QString& tableFile, const RisOptions& options,
                        const std::function<void(double)>& progress, QString* error) {
    // Widths, kinds and lineCount_ come from the last Scan and are kept; only the texts and the
    // selection start afresh, so a second Import with other options needs no new Scan.
    imported_ = 0;
    for (RisField& f : fields_) {
        f.text.clear();
        f.selected = false;
    }
    DefineRisFields(fields_, options);

    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            if (error) *error = QStringLiteral("Not successful");
            return false;
        }
    } catch (const std::exception& e) {
        // Undoes a half-made table: it is closed before its files are deleted, and both definition
        // lists are emptied.
        table.Close();
        fastdb::DeleteAllDataFiles(tableFile, false);
        fastdb::DataFieldDefs.clear();
        KMisc::ClearNVar();
        if (error) *error = QStringLiteral("Not successful") + u'\n' + QString::fromUtf8(e.what());
        return false;
    }

    std::vector<TField*> integers;
    for (int i = 0; i < table.FieldCount(); ++i)
        if (table.Fields()[i]->DataType() == ftInteger) integers.push_back(table.Fields()[i]);
    // Made once for the whole import, because its constructor loads the editor several times to
    // learn the frame.
    TPlainRtf rich;

    auto appendRecord = [&] {
        AppendRisRecord(table, fields_, integers, rich, options);
        ++imported_;
    };

    QElapsedTimer clock;
    clock.start();
    qint64 lineNumber = 0;
    int current = 0;
    QString failure;
    const bool read = ForEachRisLine(
        fileName,
        [&](const QString& line) {
            // The reader offers no way to stop, so after a failure the remaining lines are run
            // through without effect.
            if (!failure.isEmpty()) return;
            ++lineNumber;
            if (progress && clock.elapsed() > 300) {
                progress(lineCount_ > 0 ? double(lineNumber) / double(lineCount_) * 100.0 : 0.0);
                clock.restart();
            }
            switch (ClassifyLine(line)) {
                case RisLine::End:
                    try {
                        appendRecord();
                    } catch (const std::exception& e) {
                        failure = QString::fromUtf8(e.what());
                    }
                    break;
                case RisLine::Tag: {
                    const QString tag = line.left(5);
                    current = TagNumber(line);
                    // An unknown tag still replaces current, so its continuation lines are dropped
                    // instead of being added to the previous field.
                    if (current < 1 || current > kRisFieldCount) break;
                    QString& text = fields_[size_t(current)].text;
                    // Repeated tags are joined, keywords "a" and "b" becoming "a; b". The year is
                    // not, since StoreRisYear needs a single date.
                    if (text.isEmpty())
                        text = Remain(line);
                    else if (current == 8) {
                        // A PY year always wins over a Y1 year.
                        if (tag.contains(QStringLiteral("PY"))) text = Remain(line);
                    } else
                        text += QStringLiteral("; ") + Remain(line);
                    break;
                }
                case RisLine::Continuation:
                    if (keepsContinuation(current)) fields_[size_t(current)].text += kBreak + line;
                    break;
            }
        },
        error);
    table.Close();
    for (RisField& f : fields_) f.text.clear();
    // The cases posted before the failure stay in the table file; unlike the failed creation
    // above, nothing is deleted.
    if (!failure.isEmpty()) {
        if (error) *error = QStringLiteral("Not successful") + u'\n' + failure;
        return false;
    }
    return read;
}

}  // namespace ImportRISFrm
