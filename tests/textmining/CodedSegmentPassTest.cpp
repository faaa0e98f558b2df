// The coded-segment pass of the content analysis over a small project held in memory: which
// codings become records under each choice of codes, the remaining text, the user's rights and
// the copied variables.

#include "textmining/CodedSegmentPass.h"

#include "platform/richtext/RichText.h"

#include <gtest/gtest.h>

using namespace textmining;

namespace {

struct Coding {
    QString text;  // the coded text, found in the document
    QString name;  // the coding's name
};

// A document with its codings, as the case table stores it.
QByteArray codedDocument(const QString& text, const QList<Coding>& codings) {
    richtext::RichText doc;
    doc.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
    // From the last to the first, so that the markers leave the earlier positions as they were.
    QList<Coding> sorted = codings;
    std::sort(sorted.begin(), sorted.end(),
              [&](const Coding& a, const Coding& b) { return text.indexOf(a.text) > text.indexOf(b.text); });
    for (const Coding& c : sorted) {
        doc.SetSelection(int(text.indexOf(c.text)), int(c.text.size()));
        EXPECT_TRUE(doc.BookmarkInput(c.name)) << c.name.toStdString();
    }
    return doc.SaveToRtf();
}

struct Case {
    QString description;
    QMap<QString, QByteArray> documents;
    QMap<QString, QString> values;
};

class FakeCases : public SegmentCaseSource {
public:
    explicit FakeCases(QList<Case> cases) : cases_(std::move(cases)) {}
    void walk(const std::function<bool(int, int)>& visit) override {
        for (current_ = 0; current_ < cases_.size(); ++current_)
            if (!visit(current_, int(cases_.size()))) break;
    }
    QString caseDescription() override { return cases_[current_].description; }
    QByteArray storedDocument(const QString& variable) override { return cases_[current_].documents.value(variable); }
    void accessFilter(QStringList& names) override {
        // The current user sees only her own codings.
        if (!hideOthers) return;
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const QString& n) { return !n.contains(QLatin1String("&ann%")); }),
                    names.end());
    }
    QString value(const QString& variable) override { return cases_[current_].values.value(variable); }
    bool hideOthers = false;

private:
    QList<Case> cases_;
    int current_ = 0;
};

QString coding(const QString& code, const QString& coder = QStringLiteral("ann"), const QString& key = {}) {
    return code + QStringLiteral(":45000&") + coder + u'%' + (key.isEmpty() ? code : key) + QStringLiteral("\u00a6");
}

QList<Case> study() {
    return {{QStringLiteral("Case #2"),
             {{QStringLiteral("TEXT"), codedDocument(QStringLiteral("The storm came. We were calm after it."),
                                                     {{QStringLiteral("The storm came."), coding("Fear")},
                                                      {QStringLiteral("calm"), coding("Joy", "bob", "J1")}})},
              {QStringLiteral("NOTES"), codedDocument(QStringLiteral("No codes here."), {})}},
             {{QStringLiteral("AGE"), QStringLiteral("42")}}},
            {QStringLiteral("Case #10"),
             {{QStringLiteral("TEXT"), codedDocument(QStringLiteral("Joy at last. Nothing else"),
                                                     {{QStringLiteral("Joy at last."), coding("Joy", "ann", "J2")}})}},
             {{QStringLiteral("AGE"), QStringLiteral("7")}}}};
}

SegmentPassChoice baseChoice() {
    SegmentPassChoice c;
    c.codes = {QStringLiteral("Fear"), QStringLiteral("Joy"), QStringLiteral("Anger")};
    c.codeCategories = {QStringLiteral("Emotions"), QStringLiteral("Emotions"), QStringLiteral("Anger")};
    c.categoryNames = {QStringLiteral("Emotions")};
    c.textVariables = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
    c.searched = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
    return c;
}

// One record as "code|category|case|textvar|text".
QStringList records(const SegmentHandOver& h) {
    QStringList out;
    for (const SegmentRecord& r : h.records)
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(r.code)
                   .arg(r.category, r.caseDescription)
                   .arg(r.textVariable)
                   .arg(r.text);
    return out;
}

}  // namespace

TEST(CodedSegmentPass, TheChoiceOfCodesDecidesWhichCodingsBecomeRecords) {
    struct Row {
        const char* name;
        bool allText;
        bool isNot;
        QStringList ticked;
        QStringList expected;
        QString remainingFilter;
    };
    const QString fear = QStringLiteral("1|Emotions|Case #2|1|The storm came.");
    const QString joy2 = QStringLiteral("2|Emotions|Case #2|1|calm");
    const QString joy10 = QStringLiteral("2|Emotions|Case #10|1|Joy at last.");
    const Row rows[] = {
        {"all text keeps every listed code", true, false, {}, {fear, joy2, joy10}, ";Fear;Joy;Anger;"},
        {"is: the ticked codes", false, false, {"Joy"}, {joy2, joy10}, ";Joy;"},
        {"is not: the unticked codes", false, true, {"Joy"}, {fear}, ";Fear;Anger;"},
        {"ticked codes in other letter case", false, false, {"fear"}, {fear}, ";Fear;"},
        {"is with nothing ticked", false, false, {}, {}, ";"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SegmentPassChoice c = baseChoice();
        c.allText = row.allText;
        c.isNot = row.isNot;
        c.ticked = row.ticked;
        FakeCases cases(study());
        EXPECT_EQ(records(CollectSegments(c, cases)), row.expected);
        EXPECT_EQ(RemainingCodeFilter(c), row.remainingFilter);
    }
}

TEST(CodedSegmentPass, RemainingTextRightsUnlistedCodesAndCopiedVariables) {
    SegmentPassChoice c = baseChoice();
    c.allText = false;
    c.ticked = {QStringLiteral("Fear")};
    c.remainingText = true;
    c.copied = {{QStringLiteral("AGE"), CopiedKind::Integer, {}}};
    FakeCases cases(study());
    const SegmentHandOver h = CollectSegments(c, cases);
    // The text outside the Fear codings, one record per document that has any: also the
    // uncoded document, and the whole text where Fear was never applied.
    EXPECT_EQ(records(h), (QStringList{QStringLiteral("1|Emotions|Case #2|1|The storm came."),
                                       QStringLiteral("0||Case #2|1|We were calm after it."),
                                       QStringLiteral("0||Case #2|2|No codes here."),
                                       QStringLiteral("0||Case #10|1|Joy at last. Nothing else")}));
    for (const SegmentRecord& r : h.records) EXPECT_EQ(r.copied.size(), 1);
    EXPECT_EQ(h.records[0].copied, QStringList{QStringLiteral("42")});
    EXPECT_EQ(h.records[3].copied, QStringList{QStringLiteral("7")});
    EXPECT_TRUE(h.remainingText);
    EXPECT_EQ(h.codes, c.codes);

    // Another coder's coding is neither handed over nor taken out of the remaining text when
    // the user may not see it; a coding of a code not in the list is never handed over.
    SegmentPassChoice all = baseChoice();
    all.codes = {QStringLiteral("Joy")};
    all.codeCategories = {QStringLiteral("Emotions")};
    FakeCases restricted(study());
    restricted.hideOthers = true;
    EXPECT_EQ(records(CollectSegments(all, restricted)),
              QStringList{QStringLiteral("1|Emotions|Case #10|1|Joy at last.")});
}
