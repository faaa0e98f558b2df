/*
 * Builds a project table from parsed 10-K and 10-Q filings, following the boxes ticked in a
 * TChoice. CheckChildren spreads the ticks downward, after which SelectedKeys, Counts and
 * GetDocList derive the sections, the captions and the columns from them. TSECTable::Create lays
 * out the columns and keeps the choice, Store then writes filings against that same choice, and
 * Close ends the work. AddLabels belongs after Create, as it addresses variables by their
 * position. One section numbering, 0 to 31 with group codes 32 to 39 behind it, ties the part
 * tables, the stored ITEM values and the label lists together.
 */
#include "import/documents/SECFilingProject.h"

#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"

#include <QFileInfo>

#include <stdexcept>

namespace SECFilingProject {

using SECFilings::TFiling;

namespace {

// Joins one prefix with several suffixes, so "isItem" with "1A" gives the box name "isItem1A".
QStringList itemBoxes(const char* prefix, std::initializer_list<const char*> suffixes) {
    QStringList boxes;
    for (const char* s : suffixes) boxes << QLatin1String(prefix) + QLatin1String(s);
    return boxes;
}

// Turns a section key into a column name: "II_ITEM 1A" becomes "II_ITEM_1A". GetDocList names the
// columns with it and storeSectionsAsVar looks them up with it, so both must keep using the same
// rule.
QString variableOfKey(QString key) {
    return key.replace(u' ', u'_');
}

}  // namespace

// Each row gives the part's box, its ITEM code, its first and last section index, its column for
// grouped text and its item boxes. The item boxes stand in section order: Part II covers 6 to 13
// and lists eight boxes. The codes 32 to 35 are the places of "Part I" to "Part IV" in the label
// lists, counted from 0.
const std::vector<TPart>& TenKParts() {
    static const std::vector<TPart> parts = {
        {QStringLiteral("isPart1"), 32, 0, 5, QStringLiteral("PART_I"), itemBoxes("isItem", {"1", "1A", "1B", "2", "3", "4"})},
        {QStringLiteral("isPart2"), 33, 6, 13, QStringLiteral("PART_II"),
         itemBoxes("isItem", {"5", "6", "7", "7A", "8", "9", "9A", "9B"})},
        {QStringLiteral("isPart3"), 34, 14, 18, QStringLiteral("PART_III"), itemBoxes("isItem", {"10", "11", "12", "13", "14"})},
        {QStringLiteral("isPart4"), 35, 19, 20, QStringLiteral("PART_IV"), itemBoxes("isItem", {"15", "16"})}};
    return parts;
}

// Continues the numbering of the 10-K rows: sections 21 to 24 and 25 to 31, with codes 36 and 37.
// Both forms can therefore share one texts list and one ITEM variable.
const std::vector<TPart>& TenQParts() {
    static const std::vector<TPart> parts = {
        {QStringLiteral("QPart1"), 36, 21, 24, QStringLiteral("PART_Q1"), itemBoxes("Q1Item", {"1", "2", "3", "4"})},
        {QStringLiteral("QPart2"), 37, 25, 31, QStringLiteral("PART_Q2"),
         itemBoxes("Q2Item", {"1", "1A", "2", "3", "4", "5", "6"})}};
    return parts;
}

// The third value is true for the boxes of the 10-Q form, and the last is 1 for single items and 0
// for the rest. SelectedKeys walks this list, so its order is the order of the keys returned. The
// names must match those in the part tables, because ticks are looked up by name. A doubled
// ampersand in a caption shows as one.
const std::vector<TBox>& CheckBoxes() {
    static const std::vector<TBox> boxes = {
        {QStringLiteral("isAllSections"), QStringLiteral("All sections (grouped together)"), false, 0},
        {QStringLiteral("isPart1"), QStringLiteral("Part I (selected sections grouped together)"), false, 0},
        {QStringLiteral("isItem1"), QStringLiteral("Item 1. Business"), false, 1},
        {QStringLiteral("isItem1A"), QStringLiteral("Item 1A. Risk Factors"), false, 1},
        {QStringLiteral("isItem1B"), QStringLiteral("Item 1B. Unresolve Staff Comments"), false, 1},
        {QStringLiteral("isItem2"), QStringLiteral("Item 2. Properties"), false, 1},
        {QStringLiteral("isItem3"), QStringLiteral("Item 3. Legal Proceedings"), false, 1},
        {QStringLiteral("isItem4"), QStringLiteral("Item 4. Submission of Matters to a Vote"), false, 1},
        {QStringLiteral("isPart2"), QStringLiteral("Part II (selected sections grouped together)"), false, 0},
        {QStringLiteral("isItem5"), QStringLiteral("Item 5.  Market for Registrant's Common Equity"), false, 1},
        {QStringLiteral("isItem6"), QStringLiteral("Item 6. Selected Financial Data"), false, 1},
        {QStringLiteral("isItem7"), QStringLiteral("Item 7. Management's Discussion"), false, 1},
        {QStringLiteral("isItem7A"), QStringLiteral("Item 7A. Quantitative and Qualitative Disclosures"), false, 1},
        {QStringLiteral("isItem8"), QStringLiteral("Item 8. Financial Statements and Supplementary Data"), false, 1},
        {QStringLiteral("isItem9"), QStringLiteral("Item 9. Changes in  &&  Disagreement with Accountants"), false, 1},
        {QStringLiteral("isItem9A"), QStringLiteral("Item 9A. Controls and Procedures"), false, 1},
        {QStringLiteral("isItem9B"), QStringLiteral("Item 9B. Other Information"), false, 1},
        {QStringLiteral("isPart3"), QStringLiteral("Part III (selected sections grouped together)"), false, 0},
        {QStringLiteral("isItem10"), QStringLiteral("Item 10. Directors, Executive Officers and Corporate Governance"), false, 1},
        {QStringLiteral("isItem11"), QStringLiteral("Item 11. Executive Compensation"), false, 1},
        {QStringLiteral("isItem12"), QStringLiteral("Item 12. Security Ownership of Certain Beneficials Owners"), false, 1},
        {QStringLiteral("isItem13"), QStringLiteral("Item 13. Certain Relationship and Related Transactions"), false, 1},
        {QStringLiteral("isItem14"), QStringLiteral("Item 14. Principal Accountant Fees and Services"), false, 1},
        {QStringLiteral("isPart4"), QStringLiteral("Part IV (selected sections grouped together)"), false, 0},
        {QStringLiteral("isItem15"), QStringLiteral("Item 15. Exhibits and Financial Statement Schedules"), false, 1},
        {QStringLiteral("isItem16"), QStringLiteral("Item 16. Resum\u00e9"), false, 1},
        {QStringLiteral("isRemaining"), QStringLiteral("Store remaining text in a document"), false, 0},
        {QStringLiteral("QAllSections"), QStringLiteral("All sections"), true, 0},
        {QStringLiteral("QPart1"), QStringLiteral("Part I. FINANCIAL INFORMATION (selected sections grouped together)"), true, 0},
        {QStringLiteral("Q1Item1"), QStringLiteral("Item 1. Financial statments"), true, 1},
        {QStringLiteral("Q1Item2"), QStringLiteral("Item 2. Financial conditions and results of operation"), true, 1},
        {QStringLiteral("Q1Item3"), QStringLiteral("Item 3. Quantitative and Qualitative Disclosure about Market Risk"), true, 1},
        {QStringLiteral("Q1Item4"), QStringLiteral("Item 4. Controls and procedures"), true, 1},
        {QStringLiteral("QPart2"), QStringLiteral("Part II. OTHER INFORMATION (selected sections grouped together)"), true, 0},
        {QStringLiteral("Q2Item1"), QStringLiteral("Item 1. Legal Proceedings"), true, 1},
        {QStringLiteral("Q2Item1A"), QStringLiteral("Item 1A. Risk Factors"), true, 1},
        {QStringLiteral("Q2Item2"), QStringLiteral("Item 2. Unregistered sales of equity and use of proceeds"), true, 1},
        {QStringLiteral("Q2Item3"), QStringLiteral("Item 3. Default Upon Senion Securities"), true, 1},
        {QStringLiteral("Q2Item4"), QStringLiteral("Item 4. Mine safety discolsures"), true, 1},
        {QStringLiteral("Q2Item5"), QStringLiteral("Item 5. Other Information"), true, 1},
        {QStringLiteral("Q2Item6"), QStringLiteral("Item 6. Exhibits"), true, 1},
        {QStringLiteral("CheckBox1"), QStringLiteral("Store remaining text in a document"), true, 0}};
    return boxes;
}

QString KeyOfBox(const QString& name) {
    // The three item prefixes are six characters long, so the rest is the item number: "isItem10"
    // gives "ITEM 10" and "Q2Item1A" gives "II_ITEM 1A". A box such as "QPart1" has nothing left
    // and returns empty, while "isPart1" leaves "1" but matches no prefix and returns empty too.
    const QString suffix = name.mid(6, 3);
    if (suffix.isEmpty()) return {};
    if (name.startsWith(QStringLiteral("isItem"))) return QStringLiteral("ITEM ") + suffix;
    if (name.startsWith(QStringLiteral("Q1Item"))) return QStringLiteral("I_ITEM ") + suffix;
    if (name.startsWith(QStringLiteral("Q2Item"))) return QStringLiteral("II_ITEM ") + suffix;
    return {};
}

// Ticks are added and not removed, so clearing a parent does not clear its children here. The
// "all" boxes must come first: they tick the parts, and the last loop then ticks the items of
// those parts.
void CheckChildren(TChoice& choice) {
    if (choice.has(QStringLiteral("isAllSections")))
        for (const TPart& p : TenKParts()) choice.ticked.insert(p.box);
    if (choice.has(QStringLiteral("QAllSections")))
        for (const TPart& p : TenQParts()) choice.ticked.insert(p.box);
    for (const auto* parts : {&TenKParts(), &TenQParts()})
        for (const TPart& p : *parts)
            if (choice.has(p.box))
                for (const QString& item : p.items) choice.ticked.insert(item);
}

namespace {

int countOf(const TChoice& choice, const QString& all, const std::vector<TPart>& parts) {
    if (choice.has(all)) return 1;
    int n = 0;
    for (const TPart& p : parts) {
        if (choice.has(p.box)) {
            ++n;
            continue;
        }
        for (const QString& item : p.items)
            if (choice.has(item)) ++n;
    }
    return n;
}

}  // namespace

void Counts(const TChoice& choice, int& k, int& q) {
    k = countOf(choice, QStringLiteral("isAllSections"), TenKParts());
    q = countOf(choice, QStringLiteral("QAllSections"), TenQParts());
    // The remaining text adds one document to a form that already has something selected; a form
    // with a count of 0 stays at 0. With three 10-K documents and no 10-Q ones, k becomes 4 and q
    // stays 0.
    if (choice.has(QStringLiteral("isRemaining"))) {
        if (k > 0) ++k;
        if (q > 0) ++q;
    }
}

// "Up to" appears from two cases on, because a single section without text adds no case when the
// filing is stored.
QString CountCaption(int count, const QString& form, bool separateCases) {
    if (separateCases)
        return (count >= 2 ? QStringLiteral("Up to %1 cases per %2 form") : QStringLiteral("%1 case per %2 form"))
            .arg(count)
            .arg(form);
    return QStringLiteral("%1 document variable(s) per %2 form").arg(count).arg(form);
}

// Lists the document columns for the layout with one case per filing, 10-K columns before 10-Q
// ones. The widest ticked level wins: an "all" box gives a single column, a ticked part gives its
// own column in place of its items, and otherwise each ticked item gets one. REMAINING appears
// once and serves both forms.
QStringList GetDocList(const TChoice& choice) {
    QStringList list;
    auto add = [&](const QString& all, const QString& allVariable, const std::vector<TPart>& parts) {
        if (choice.has(all)) {
            list << allVariable;
            return;
        }
        for (const TPart& p : parts) {
            if (choice.has(p.box)) {
                list << p.variable;
                continue;
            }
            for (const QString& item : p.items)
                if (choice.has(item)) list << variableOfKey(KeyOfBox(item));
        }
    };
    add(QStringLiteral("isAllSections"), QStringLiteral("DOC_10K"), TenKParts());
    add(QStringLiteral("QAllSections"), QStringLiteral("DOC_10Q"), TenQParts());
    if (choice.has(QStringLiteral("isRemaining"))) list << QStringLiteral("REMAINING");
    return list;
}

// Only item boxes yield keys; a ticked part or "all" box adds nothing by itself. CheckChildren
// therefore has to run first, or a choice of whole parts would return empty lists.
void SelectedKeys(const TChoice& choice, QStringList& tenK, QStringList& tenQ) {
    tenK.clear();
    tenQ.clear();
    for (const TBox& box : CheckBoxes()) {
        if (!choice.has(box.name)) continue;
        if (box.name.contains(QStringLiteral("isItem")))
            tenK << KeyOfBox(box.name);
        else if (box.name.contains(QStringLiteral("Q1Item")) || box.name.contains(QStringLiteral("Q2Item")))
            tenQ << KeyOfBox(box.name);
    }
}

// The labels stand at the index of their section, which is the value stored in ITEM. The two 10-Q
// parts both have an Item 1, so the part number goes in front: the "1A" of section 26 becomes
// "Item 2.1A", while the "1A" of section 1 stays "Item 1A".
QStringList ShortItemLabels() {
    QStringList labels;
    const QStringList& keys = SECFilings::SectionKeys();
    for (int i = 0; i < SECFilings::kSectionCount; ++i) {
        const QString after = keys[i].section(u' ', 1, 1);
        if (i <= 20)
            labels << QStringLiteral("Item ") + after;
        else if (i <= 24)
            labels << QStringLiteral("Item 1.") + after;
        else
            labels << QStringLiteral("Item 2.") + after;
    }
    // These eight follow the sections in the order of the group codes: 32 to 35 for the 10-K
    // parts, 36 and 37 for the 10-Q parts, 38 for the remaining text and 39 for all sections.
    labels << QStringLiteral("Part I") << QStringLiteral("Part II") << QStringLiteral("Part III") << QStringLiteral("Part IV")
           << QStringLiteral("Part I 10-Q") << QStringLiteral("Part II 10-Q") << QStringLiteral("Remaining")
           << QStringLiteral("All sections");
    return labels;
}

// Has to keep the same 40 positions as ShortItemLabels, since either list may label the same ITEM
// codes. Inserting or reordering an entry would shift the meaning of the codes behind it.
QStringList LongItemLabels() {
    return {QStringLiteral("1. Business"),
            QStringLiteral("1A. Risk Factor"),
            QStringLiteral("1B. Unresolve Staff Comments"),
            QStringLiteral("2. Properties"),
            QStringLiteral("3. Legal Proceedings"),
            QStringLiteral("4. Submission to a Vote"),
            QStringLiteral("5. Registrant's Common Equity"),
            QStringLiteral("6. Financial Data"),
            QStringLiteral("7. Management's Discussion"),
            QStringLiteral("7A. Quant and Qual Disclosures"),
            QStringLiteral("8. Financial Statements"),
            QStringLiteral("9. Disagreement w Accountants"),
            QStringLiteral("9A. Controls & Procedures"),
            QStringLiteral("9B. Other Information"),
            QStringLiteral("10. Directors, Executive Officers"),
            QStringLiteral("11. Executive Compensation"),
            QStringLiteral("12. Security Ownership"),
            QStringLiteral("13. Relationship & Transactions"),
            QStringLiteral("14. Accountant Fees & Services"),
            QStringLiteral("15. Exhibits"),
            QStringLiteral("16. Resum\u00e9"),
            QStringLiteral("1.1. Financial Statements"),
            QStringLiteral("1.2. Financial Conditions"),
            QStringLiteral("1.3. Market Risk"),
            QStringLiteral("1.4. Controls & Procedures"),
            QStringLiteral("2.1. Legal Proceedings"),
            QStringLiteral("2.1A. Risk Factors"),
            QStringLiteral("2.2. Unregistered Sales of Equity"),
            QStringLiteral("2.3. Default upon Senior Security"),
            QStringLiteral("2.4. Mine Safety Disclosures"),
            QStringLiteral("2.5. Other Information"),
            QStringLiteral("2.6. Exhibits"),
            QStringLiteral("Part I"),
            QStringLiteral("Part II"),
            QStringLiteral("Part III"),
            QStringLiteral("Part IV"),
            QStringLiteral("Part I FINANCIAL INFORMATION"),
            QStringLiteral("Part II OTHER INFORMATION"),
            QStringLiteral("Remaining"),
            QStringLiteral("All sections")};
}

// Joins the sections first to last, leaving out those without text. The heading takes three lines:
// 54 dashes, the key and a single space. The section's lines and an empty line follow, so a
// section of two lines adds six. The loop also stops at the end of texts, so a shorter list does
// no harm.
QString GroupedText(const TFiling& filing, int first, int last) {
    QStringList lines;
    for (int i = first; i <= last && i < filing.texts.size(); ++i) {
        const QString& text = filing.texts[i];
        if (text.isEmpty()) continue;
        lines << QString(54, u'-') << SECFilings::SectionKeys()[i] << QStringLiteral(" ");
        QStringList own = text.split(QStringLiteral("\r\n"));
        // A text ending in a line break splits into one extra empty entry: "a", "b" and an empty
        // string. Dropping it leaves exactly one empty line between sections.
        if (!own.isEmpty() && own.back().isEmpty()) own.removeLast();
        lines << own << QString();
    }
    return SECFilings::LinesText(lines);
}

// Defines the columns and opens the table; call it before Store. The choice is kept because the
// columns and the later writes must follow the same ticks. A refused creation and an exception
// both return false, and error may be null.
bool TSECTable::Create(const QString& tableFile, const QStringList& files, const TChoice& choice, QString* error) {
    choice_ = choice;
    cases_ = 0;
    // FILE is made wide enough for the longest base name, with at least 2 characters, plus 5: a
    // longest name of 20 gives a width of 25.
    int w = 2;
    for (const QString& f : files) w = std::max<int>(w, QFileInfo(f).completeBaseName().size());
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // Registers the project variable and the table field together, so the two lists keep the same
    // order.
    auto variable = [](const QString& name, TFieldType type, const QString& word, int length, bool document = false) {
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, type, length, 0);
        if (document && v) v->Decimal = 1;  // a document variable
        fastdb::CreateField(name, word, length, 0);
    };
    // The order is relied on elsewhere: counted from 0, QUARTER is 4 and FORM is 5, and AddLabels
    // uses these numbers. A column inserted before them would put the labels on the wrong
    // variables.
    variable(QStringLiteral("R3C_N0"), ftString, QStringLiteral("C"), 12);
    variable(QStringLiteral("FILE"), KMisc::DefaultStringType(), KMisc::StringFieldType, w + 5);
    variable(QStringLiteral("COMPANY"), KMisc::DefaultStringType(), KMisc::StringFieldType, 100);
    variable(QStringLiteral("FISCAL_YRS"), ftInteger, QStringLiteral("INTEGER"), 4);
    variable(QStringLiteral("QUARTER"), ftInteger, QStringLiteral("INTEGER"), 4);
    variable(QStringLiteral("FORM"), ftInteger, QStringLiteral("INTEGER"), 4);
    if (!choice.separateCases) {
        for (const QString& name : GetDocList(choice)) variable(name, ftBlob, QStringLiteral("T"), 10, true);
    } else {
        // ITEM becomes variable 6, the number AddLabels uses for the section labels. A single TEXT
        // column is enough here, because ITEM tells which section a case holds.
        variable(QStringLiteral("ITEM"), ftInteger, QStringLiteral("INTEGER"), 4);
        variable(QStringLiteral("TEXT"), ftBlob, QStringLiteral("T"), 10, true);
        variable(QStringLiteral("NB_LINES"), ftInteger, QStringLiteral("INTEGER"), 4);
    }
    try {
        if (!fastdb::CreateAndOpenNewTable(table_, tableFile)) {
            if (error) *error = QStringLiteral("Unable to create the project.");
            return false;
        }
    } catch (const std::exception& e) {
        if (error) *error = QStringLiteral("Unable to create the project.") + u'\n' + QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// A column that the chosen layout lacks is skipped silently. storeSectionsAsVar depends on this
// when a section has text but no column of its own.
void TSECTable::setText(const QString& variable, const QString& text) {
    if (TField* f = table_.FindField(variable)) f->SetAsString(text);
}

void TSECTable::setInt(const QString& variable, int value) {
    if (TField* f = table_.FindField(variable)) f->SetAsInteger(value);
}

// Appends a case and leaves it open, so the caller fills in the text and must then call post. FORM
// is 0 for 10-K and 1 for anything else, in the order of the labels in AddLabels. QUARTER is not
// set for a 10-K.
void TSECTable::storeMetadata(const TFiling& filing) {
    table_.Append();
    setText(QStringLiteral("R3C_N0"), KMisc::RandomKey());
    setText(QStringLiteral("FILE"), file_);
    setInt(QStringLiteral("FISCAL_YRS"), filing.fiscalYear);
    setText(QStringLiteral("COMPANY"), filing.company);
    if (filing.form == QStringLiteral("10-K")) {
        setInt(QStringLiteral("FORM"), 0);
    } else {
        setInt(QStringLiteral("FORM"), 1);
        setInt(QStringLiteral("QUARTER"), filing.fiscalQuarter);
    }
}

void TSECTable::post() {
    table_.Post();
    ++cases_;
}

// Writes one part in the layout of separate cases. A ticked part becomes one case with its group
// code, even if its sections are empty; otherwise each section with text becomes a case whose ITEM
// is the section index. The ticks of single items are not consulted here, so the contents of texts
// decide. texts must reach up to part.last.
void TSECTable::storeSections(const TFiling& filing, const TPart& part) {
    if (choice_.has(part.box)) {
        const QString grouped = GroupedText(filing, part.first, part.last);
        storeMetadata(filing);
        setText(QStringLiteral("TEXT"), grouped);
        setInt(QStringLiteral("ITEM"), part.tag);
        setInt(QStringLiteral("NB_LINES"), SECFilings::LineCount(grouped) - 1);
        post();
        return;
    }
    for (int i = part.first; i <= part.last; ++i) {
        const QString& text = filing.texts[i];
        if (text.isEmpty()) continue;
        storeMetadata(filing);
        setText(QStringLiteral("TEXT"), text);
        setInt(QStringLiteral("ITEM"), i);
        setInt(QStringLiteral("NB_LINES"), SECFilings::LineCount(text) - 1);
        post();
    }
}

// Fills columns of the case that Store has already opened and neither appends nor posts. The text
// of a section whose item was not ticked finds no column and is dropped by setText.
void TSECTable::storeSectionsAsVar(const TFiling& filing, const TPart& part) {
    if (choice_.has(part.box)) {
        setText(part.variable, GroupedText(filing, part.first, part.last));
        return;
    }
    for (int i = part.first; i <= part.last; ++i)
        if (!filing.texts[i].isEmpty()) setText(variableOfKey(SECFilings::SectionKeys()[i]), filing.texts[i]);
}

// Opens and posts a case of its own, so the case before it must already be posted. Code 38 is the
// place of "Remaining" in the label lists.
void TSECTable::storeRemainingCase(const TFiling& filing) {
    storeMetadata(filing);
    setText(QStringLiteral("TEXT"), SECFilings::LinesText(filing.remaining));
    setInt(QStringLiteral("ITEM"), 38);
    setInt(QStringLiteral("NB_LINES"), int(filing.remaining.size()) - 1);
    post();
}

// Writes one filing in one of three ways: all sections grouped, one case with a column per
// document, or one case per document. A filing that was not located adds nothing. The form picks
// which "all" box and which part table apply, while isRemaining is read for both forms.
void TSECTable::Store(const TFiling& filing, const QString& fileName) {
    if (!filing.located) return;
    file_ = QFileInfo(fileName).completeBaseName();
    const bool tenK = filing.form == QStringLiteral("10-K");
    const bool remaining = choice_.has(QStringLiteral("isRemaining"));
    const std::vector<TPart>& parts = tenK ? TenKParts() : TenQParts();
    if ((tenK && choice_.has(QStringLiteral("isAllSections"))) || (!tenK && choice_.has(QStringLiteral("QAllSections")))) {
        const QString grouped = GroupedText(filing, 0, SECFilings::kSectionCount - 1);
        storeMetadata(filing);
        if (choice_.separateCases) {
            setText(QStringLiteral("TEXT"), grouped);
            setInt(QStringLiteral("ITEM"), 39);
            // With separate cases the remaining text needs its own case, so the grouped one is
            // posted first and the shared post below is bypassed.
            if (remaining) {
                post();
                storeRemainingCase(filing);
                return;
            }
        } else {
            setText(tenK ? QStringLiteral("DOC_10K") : QStringLiteral("DOC_10Q"), grouped);
            if (remaining) setText(QStringLiteral("REMAINING"), SECFilings::LinesText(filing.remaining));
        }
        post();
        return;
    }
    if (!choice_.separateCases) {
        // One case is opened for the whole filing and posted after its parts are written, so a
        // filing whose sections are all empty still gets a case with its metadata.
        storeMetadata(filing);
        for (const TPart& p : parts) storeSectionsAsVar(filing, p);
        if (remaining) setText(QStringLiteral("REMAINING"), SECFilings::LinesText(filing.remaining));
        post();
        return;
    }
    for (const TPart& p : parts) storeSections(filing, p);
    if (remaining) storeRemainingCase(filing);
}

void TSECTable::Close() {
    table_.Close();
}

// Numbers 4, 5 and 6 are QUARTER, FORM and ITEM in the order set by Create. The labels are added
// in the order of the stored values, so "10-K" comes first for 0 and "10-Q" second for 1. ITEM is
// labelled only with separate cases; in the other layout variable 6 would be the first document
// column.
bool AddLabels(bool separateCases, bool longLabels) {
    try {
        for (const char* l : {"Year", "Q1", "Q2", "Q3"}) KMisc::AddNewLabel(4, QLatin1String(l));
        for (const char* l : {"10-K", "10-Q"}) KMisc::AddNewLabel(5, QLatin1String(l));
        if (separateCases)
            for (const QString& l : longLabels ? LongItemLabels() : ShortItemLabels()) KMisc::AddNewLabel(6, l);
        KMisc::SaveValueLabels();
        KMisc::SaveStructure();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace SECFilingProject
