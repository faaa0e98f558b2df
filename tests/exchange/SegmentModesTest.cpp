// The seven splittings of the coded-segment export side by side: the fields of the new table in
// order, with their types, and the variables that get value labels.

#include "exchange/SegmentExport.h"

#include <gtest/gtest.h>

namespace segment_modes_test {

namespace {

using namespace SegmentExport;

// Flattens a layout into one string such as "R3C_N0:C CASENO:I", so a wrong name, type or position
// shows up in a single comparison.
QString fieldsOf(const Layout& l) {
    QStringList out;
    for (const FieldDef& f : l.fields) out << f.name + u':' + f.type;
    return out.join(u' ');
}

// Picks the lines that contain a TAB and keeps the text before the first one, the variable's name;
// lines without a TAB are passed over. Line order is kept, so the expected strings fix the order
// of the labels too.
QString labelledOf(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines)
        if (line.contains(u'\t')) out << line.section(u'\t', 0, 0);
    return out.join(u' ');
}

TEST(SegmentModes, EachModeHasItsFieldsAndItsValueLabels) {
    Options o;
    o.memoList = {"TEXT", "NOTES"};
    o.docVars = {"TEXT", "NOTES"};
    o.codeList = {{"Joy", "Emotions", ""}, {"Fear", "Emotions", ""}, {"Storm", "Weather", ""}};
    // The two code lists differ on purpose: JOY and STORM come from codes in mode 11, FEAR from
    // codes2 in modes 21 and 31.
    o.codes = {"Joy", "Storm"};
    o.codes2 = {"Fear"};
    o.added = {{"AGE", AddedVar::Integer, 4, {}, {"1 = 'young'"}}};
    Lists lists;
    lists.descriptors = {"Alice"};
    lists.categories = {"Emotions"};
    lists.coders = {"Ann"};
    // The fields that start the table in all seven modes; the trailing space joins them to the
    // mode's own fields.
    const QString head = QStringLiteral("R3C_N0:C CASENO:I CASEDESC:I AGE:I ");
    const struct {
        int caseSplit, varSplit, mode;
        const char* fields;
        const char* labelled;
    } modes[] = {
        {0, 0, 10, "SEGMENT:T", "CASEDESC AGE"},
        {0, 1, 11, "JOY:T STORM:T", "CASEDESC AGE"},
        {0, 2, 12, "TEXT:T NOTES:T", "CASEDESC AGE"},
        {1, 0, 20, "CATEGORY:I CODE:I CODER:I CODEDATE:D CONTENTVAR:I SEGMENT:T MEMO:T",
         "CATEGORY CASEDESC CODER CODE CONTENTVAR AGE"},
        {1, 1, 21, "CATEGORY:I CODE:I CONTENTVAR:I FEAR:T MEMO:T", "CATEGORY CASEDESC CODE CONTENTVAR AGE"},
        {2, 0, 30, "CATEGORY:I CODE:I SEGMENTS:T", "CATEGORY CASEDESC CODE AGE"},
        {2, 1, 31, "CATEGORY:I CODE:I FEAR:T", "CATEGORY CASEDESC CODE AGE"},
    };
    // The mode number is (caseSplit + 1) * 10 + varSplit: 2 and 1 give 31.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        EXPECT_EQ(ModeOf(m.caseSplit, m.varSplit), m.mode);
        o.mode = m.mode;
        const Layout l = TableLayout(o);
        ASSERT_TRUE(l.error.isEmpty()) << l.error.toStdString();
        EXPECT_EQ(fieldsOf(l), head + QString::fromLatin1(m.fields));
        EXPECT_EQ(labelledOf(ValueLabelLines(o, l, lists)), QString::fromLatin1(m.labelled));
    }
}

}  // namespace

}  // namespace segment_modes_test
