// The content-analysis dialog's coded-segments half: what it offers with and without the
// coding-features right, when "Ok" is allowed, its code buttons, and its log text read back.

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "forms/services/WindowServices.h"
#include "forms/textmining/CADialog.h"

namespace ca_dialog_test {

namespace {

// Stands in for the windows that pick codes. It ticks the codes named in picked and notes in calls
// which way was asked for, so a test can check both the request and its effect.
class FakePicker : public services::CodePicker {
public:
    bool PickCodes(QWidget*, QListWidget* codes) override {
        calls << QStringLiteral("tree");
        tick(codes);
        return true;
    }
    // The first document's name goes into the note, which shows that the dialog passed on its
    // document list. That list must have at least one item.
    bool PickCodesByFrequency(QListWidget* documents, QListWidget* codes) override {
        calls << QStringLiteral("frequency of ") + documents->item(0)->text();
        tick(codes);
        return true;
    }
    // Ticks are added and none is taken away, so the result of an earlier pick stays.
    void tick(QListWidget* codes) {
        for (int i = 0; i < codes->count(); ++i)
            if (picked.contains(codes->item(i)->text())) codes->item(i)->setCheckState(Qt::Checked);
    }
    QStringList picked;
    QStringList calls;
};

const QStringList kText = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
const QStringList kOther = {QStringLiteral("AGE"), QStringLiteral("CITY")};
const QStringList kCodes = {QStringLiteral("Fear"), QStringLiteral("Joy")};

class CADialogTest : public ::testing::Test {
protected:
    // The last choices are static and outlive a dialog. Without clearing them, a choice accepted
    // in one test would come pre-ticked in the next.
    void SetUp() override {
        TCADialog::LastText.clear();
        TCADialog::LastOther.clear();
        TCADialog::LastCodes.clear();
    }
    // The dialog gets a pointer to the fixture's own picker, so what it asks for can be read from
    // picker.calls afterwards.
    TCADialog::CodeChoice codes(bool right) { return {kCodes, right, &picker}; }
    FakePicker picker;
};

// Finds a control by its object name and type. The result is null when there is no such control,
// and the callers use it unchecked, so the names must match the dialog's.
template <typename T>
T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

TEST_F(CADialogTest, CodeChoiceIsOfferedOnlyWithTheCodingFeaturesRight) {
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right);
        TCADialog dialog(nullptr, kText, kOther, QStringLiteral("TEXT"), codes(right));
        // isVisible is true just for a control whose window is shown, so the checks below would
        // fail for both rights without this.
        dialog.show();
        EXPECT_EQ(child<QListWidget>(dialog, "SelectCode")->isVisible(), right);
        EXPECT_EQ(child<QRadioButton>(dialog, "WithCode")->isVisible(), right);
        EXPECT_TRUE(dialog.okButton()->isEnabled());  // TEXT is ticked, all text, related to nothing
    }
}

// The table sets choices through the dialog's own functions; the part after it clicks the real
// controls, where an incomplete choice can be reached on the way.
TEST_F(CADialogTest, OkNeedsTextCodesAndARelation) {
    struct Row {
        const char* name;
        QStringList text;
        QStringList codes;  // empty: all text
        bool withCodes;
        bool ok;
    };
    const Row rows[] = {
        {"all text related to nothing", {"TEXT"}, {}, false, true},
        {"no document variable", {}, {}, false, false},
        {"coded segments of a code", {"TEXT"}, {"Joy"}, false, true},
        {"related to the codes", {"TEXT"}, {"Joy"}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TCADialog dialog(nullptr, kText, kOther, QString(), codes(true));
        dialog.choose(row.text, {}, false);
        // Runs after choose, so that the button state compared below reflects the text variables
        // and the codes together.
        dialog.chooseCodes(row.codes, false, row.withCodes, false, {});
        EXPECT_EQ(dialog.okButton()->isEnabled(), row.ok);
    }
    // "Coded segments:" with no code ticked cannot go on.
    TCADialog dialog(nullptr, kText, kOther, QStringLiteral("TEXT"), codes(true));
    dialog.show();
    // Switches from all text to coded segments while no code is ticked, which is the state that
    // has to block "Ok".
    QTest::mouseClick(child<QRadioButton>(dialog, "SelectCoded"), Qt::LeftButton);
    ASSERT_TRUE(child<QRadioButton>(dialog, "SelectCoded")->isChecked());
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(child<QComboBox>(dialog, "IsIncluded")->isEnabled());
    // The two code buttons tick through the picker; the frequency asks about the documents.
    picker.picked = {QStringLiteral("Fear")};
    QTest::mouseClick(child<QToolButton>(dialog, "SpeedButton4"), Qt::LeftButton);
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    picker.picked = {QStringLiteral("Joy")};
    // TEXT is the ticked document variable, and the picker's note shows it as the first item
    // handed over.
    QTest::mouseClick(child<QToolButton>(dialog, "SpeedButton1"), Qt::LeftButton);
    EXPECT_EQ(picker.calls, (QStringList{QStringLiteral("tree"), QStringLiteral("frequency of TEXT")}));
    // Fear came from the first button and Joy from the second. Both are present because the second
    // pick left the first tick alone.
    EXPECT_EQ(dialog.choice().codes, kCodes);
}

// A choice travels two ways here: through the static last choice that a new dialog starts from,
// and through the log text that loadLogOptions parses.
TEST_F(CADialogTest, TheLoggedChoiceComesBackAndOnlyTheAdditionalVariablesGo) {
    TCADialog dialog(nullptr, kText, kOther, QString(), codes(true));
    dialog.choose({QStringLiteral("TEXT"), QStringLiteral("NOTES")}, {}, false);
    dialog.chooseCodes({QStringLiteral("Joy")}, true, true, true, {QStringLiteral("AGE")});
    // AGE is set as an additional variable but does not occur in the log text below, which is why
    // it cannot come back from there.
    EXPECT_EQ(dialog.additionalChoice(), QStringList{QStringLiteral("AGE")});
    const QString logged = dialog.logText();
    EXPECT_EQ(logged, QStringLiteral("<B>Variables:</B> [TEXT NOTES]\r\n<B>Coded segments:</B> is not [Joy]\r\n"
                                     "<B>In relation with:</B> Assigned codes or category\r\n"
                                     "<B>Include category for remaining text: </B>YES"));
    // Accepting the dialog is what stores the last choice; the codes are kept in the same
    // bracketed form as in the log.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(TCADialog::LastCodes, QStringLiteral("[Joy]"));

    TCADialog again(nullptr, kText, kOther, QString(), codes(true));
    EXPECT_EQ(again.choice().codes, QStringList{QStringLiteral("Joy")});  // the last choice, pre-ticked
    // Wipes the pre-ticked Joy, so that what is found after loading must come from the log text
    // and not from the last choice.
    again.chooseCodes({}, false, false, false, {});
    again.loadLogOptions(logged);
    const textmining::AnalysisChoice c = again.choice();
    EXPECT_EQ(c.textVariables, (QStringList{QStringLiteral("TEXT"), QStringLiteral("NOTES")}));
    EXPECT_TRUE(c.codedSegments);
    EXPECT_TRUE(c.isNot);
    EXPECT_EQ(c.codes, QStringList{QStringLiteral("Joy")});
    EXPECT_TRUE(c.withCodes);
    EXPECT_TRUE(c.remainingText);
    EXPECT_TRUE(again.additionalChoice().isEmpty());

    // Without the right, a logged relation to the codes falls back to nothing.
    TCADialog restricted(nullptr, kText, kOther, QString(), codes(false));
    // The log names coded segments as well as the relation to codes. Both need the right, so both
    // are dropped and the dialog returns to all text.
    restricted.loadLogOptions(logged);
    EXPECT_FALSE(restricted.choice().withCodes);
    EXPECT_FALSE(restricted.choice().codedSegments);
}

}  // namespace ca_dialog_test
