// The coding index kept between retrievals must never change what a retrieval finds: after every
// kind of change to the documents, a pass through the index gives the very rows of a pass that
// reads every document afresh.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "MemoryRetrievalSource.h"
#include "retrieval/coding/CodingIndex.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace coding_index_test {

using namespace CodeRetrievalFrm;
using namespace retrievaltest;

namespace {

// A document kept as its notation and the coding names of its letters, so that changes can be
// made to it as a user makes them, and written out as the program stores it.
struct Doc {
    QString notation;
    QHash<QChar, QString> names;
};

// Documents stamped by a change counter, as the case table stamps its memo values: each write
// gives a new stamp, even when it writes bytes the document had before.
class StampedSource : public MemoryRetrievalSource {
public:
    bool stamps = true;
    CodingIndex index;
    QVector<quint64> stampOf;  // per case
    quint64 lastStamp = 0;
    int reads = 0;

    bool documentStamp(const QString&, DocumentStamp& stamp) override {
        if (!stamps) return false;
        stamp.first = stampOf[current];
        return true;
    }
    CodingIndex* codingIndex() override { return stamps ? &index : nullptr; }
    QByteArray storedDocument(const QString& variable) override {
        ++reads;
        return MemoryRetrievalSource::storedDocument(variable);
    }
};

class Study {
public:
    QVector<QString> descs;
    QVector<Doc> docs;

    void write(StampedSource& s) const {
        s.cases.resize(docs.size());
        s.stampOf.resize(docs.size());
        for (int i = 0; i < docs.size(); ++i) {
            const QByteArray rtf = rtfOf(docs[i].notation, docs[i].names);
            MemoryCase& c = s.cases[i];
            c.desc = descs[i];
            if (c.documents.value(QStringLiteral("TEXT")) != rtf || s.stampOf[i] == 0) {
                c.documents[QStringLiteral("TEXT")] = rtf;
                s.stampOf[i] = ++s.lastStamp;
            }
        }
    }
};

QVector<CodingQuery> queries() {
    QVector<CodingQuery> out;
    auto q = [&](QStringList codes) {
        CodingQuery c;
        c.memoList = c.docVars = {QStringLiteral("TEXT")};
        c.codes = codes;
        return c;
    };
    out << q({"Fear"}) << q({"joy", "Anger"});
    CodingQuery overlap = q({"Fear"});
    overlap.isIf = true;
    overlap.criteria = Overlapping;
    overlap.codes2 = {"Joy"};
    out << overlap;
    CodingQuery followed = q({"Anger"});
    followed.isIf = true;
    followed.criteria = FollowedBy;
    followed.codes2 = {"Fear", "Calm"};
    followed.distance = 1;
    out << followed;
    CodingQuery notNear = q({"Joy", "Calm"});
    notNear.isIf = true;
    notNear.isBool = 1;
    notNear.criteria = Near;
    notNear.codes2 = {"Fear"};
    notNear.isAnd = true;
    notNear.isAndOr = 1;
    notNear.criteria2 = Enclosing;
    notNear.codes22 = {"Anger"};
    out << notNear;
    out << q({"Ox"});  // too short for the pre-filter
    return out;
}

// Every query through the index (kept from the passes before) against the same query reading
// every document afresh: the same rows in the same order.
void expectSameAsFullScan(StampedSource& s, const char* after) {
    for (const CodingQuery& q : queries()) {
        s.stamps = false;
        const RetrievalResult scan = RetrieveCodings(q, s, RetrievalOptions());
        s.stamps = true;
        const RetrievalResult indexed = RetrieveCodings(q, s, RetrievalOptions());
        EXPECT_EQ(indexed.header, scan.header) << after;
        ASSERT_EQ(indexed.rows.size(), scan.rows.size()) << after << ", codes " << q.codes.join(u';').toStdString();
        for (int i = 0; i < scan.rows.size(); ++i) {
            EXPECT_EQ(indexed.rows[i].cells, scan.rows[i].cells) << after << ", row " << i;
            EXPECT_EQ(indexed.rows[i].record, scan.rows[i].record) << after;
        }
    }
}

QString removeCoding(QString notation, QChar letter) {
    notation.remove(QString(u'<') + letter);
    notation.remove(QString(u'>') + letter);
    return notation;
}

TEST(CodingIndex, AgreesWithAFullScanAfterEveryKindOfChange) {
    Study study;
    study.descs = {"Alice", "Bruno", "Carla", "Dino"};
    study.docs = {
        {"I was <aangry>a and <bafraid of the <cstorm>c>b.\nThen <dcalm>d came back.",
         {{u'a', coding("Anger", 1)}, {u'b', coding("Fear", 2)}, {u'c', coding("Joy", 3)}, {u'd', coding("Calm", 4)}}},
        {"<aNothing>a happened.\n\n<bWe laughed>b at <cthe ox>c.",
         {{u'a', coding("Fear", 5)}, {u'b', coding("Joy", 6)}, {u'c', coding("Ox", 7)}}},
        {"No codings at all.", {}},
        {"<aMad>a, then <bscared>b.\n<cHappy>c.",
         {{u'a', coding("anger", 8)}, {u'b', coding("FEAR", 9, "Ben")}, {u'c', coding("Joy", 10)}}},
    };
    StampedSource s;
    study.write(s);
    expectSameAsFullScan(s, "the first passes");

    const QVector<Study> before = {study};
    struct Change {
        const char* what;
        std::function<void(Study&)> apply;
    };
    const Change changes[] = {
        {"code", [](Study& st) {
             st.docs[2].notation = "No <acodings>a at all.";
             st.docs[2].names = {{u'a', coding("Fear", 20)}};
         }},
        {"remove a coding", [](Study& st) { st.docs[0].notation = removeCoding(st.docs[0].notation, u'c'); }},
        {"recode", [](Study& st) { st.docs[1].names[u'b'] = coding("Anger", 6); }},
        {"merge codes", [](Study& st) {
             for (Doc& d : st.docs)
                 for (QString& name : d.names)
                     if (name.startsWith(QStringLiteral("Joy:"))) name.replace(0, 3, QStringLiteral("Calm"));
         }},
        {"edit that moves positions", [](Study& st) {
             st.docs[3].notation.prepend(QStringLiteral("A long first paragraph.\nAnd a second one.\n"));
         }},
        {"edit inside a coding", [](Study& st) { st.docs[0].notation.replace("storm", "great storm"); }},
        {"delete a document", [](Study& st) {
             st.docs.removeAt(1);
             st.descs.removeAt(1);
         }},
        {"import", [](Study& st) {
             st.descs << "Emma";
             st.docs.append({"<aFrightened>a and <bglad>b.", {{u'a', coding("Fear", 30)}, {u'b', coding("Joy", 31)}}});
         }},
        {"undo the import", [](Study& st) {
             st.descs.removeLast();
             st.docs.removeLast();
         }},
        {"empty a document", [](Study& st) { st.docs[0] = {}; }},
    };
    for (const Change& c : changes) {
        c.apply(study);
        study.write(s);
        expectSameAsFullScan(s, c.what);
    }

    // Undo: the documents come back byte for byte, written again.
    study = before[0];
    study.write(s);
    expectSameAsFullScan(s, "undo");
}

TEST(CodingIndex, AgreesWithAFullScanOverRandomDocumentsAndEdits) {
    std::mt19937 rng(7);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const QStringList codes = {"Fear", "Joy", "Anger", "Calm", "Ox"};
    const QStringList words = {"calm", "storm", "fear", "joy", "boat", "night"};
    int key = 0;
    // Codings may nest and overlap; a paragraph break may fall inside one.
    auto randomDoc = [&] {
        Doc d;
        const int n = 3 + pick(12);
        QVector<QString> before(n + 1), after(n + 1);
        const int codings = pick(6);
        for (int k = 0; k < codings; ++k) {
            const QChar letter(u'a' + k);
            const int from = pick(n), to = from + 1 + pick(n - from);
            before[from] += QString(u'<') + letter;
            after[to] += QString(u'>') + letter;
            d.names[letter] = coding(codes[pick(int(codes.size()))], ++key, pick(2) ? "Ann" : "Ben");
        }
        for (int w = 0; w < n; ++w) {
            d.notation += after[w];
            if (w > 0) d.notation += pick(4) == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
            d.notation += before[w] + words[pick(int(words.size()))];
        }
        d.notation += after[n];
        return d;
    };
    Study study;
    for (int i = 0; i < 12; ++i) {
        study.descs << QStringLiteral("Case %1").arg(i);
        study.docs << randomDoc();
    }
    StampedSource s;
    study.write(s);
    for (int step = 0; step < 25; ++step) {
        const int at = pick(int(study.docs.size()));
        switch (pick(4)) {
            case 0:
                study.docs[at] = randomDoc();
                break;
            case 1:  // words before everything
                study.docs[at].notation.prepend(words[pick(int(words.size()))] + QStringLiteral(" and\n"));
                break;
            case 2:
                if (!study.docs[at].names.isEmpty()) {
                    const QChar letter = study.docs[at].names.keys().value(0);
                    study.docs[at].names[letter] = coding(codes[pick(int(codes.size()))], ++key);
                }
                break;
            default:
                study.descs.insert(at, QStringLiteral("New %1").arg(step));
                study.docs.insert(at, randomDoc());
                break;
        }
        study.write(s);
        expectSameAsFullScan(s, qPrintable(QStringLiteral("random step %1").arg(step)));
    }
}

// The pass reads a document's coding list from the index and its text only for hits: a second
// identical retrieval reads nothing, another code reads only documents it has hits in.
TEST(CodingIndex, ReadsOnlyChangedDocumentsAndThoseWithNewHits) {
    Study study;
    for (int i = 0; i < 6; ++i) {
        study.descs << QStringLiteral("Case %1").arg(i);
        study.docs.append({"<aOne>a <btwo>b three.",
                           {{u'a', coding(i == 2 ? "Anger" : "Fear", 2 * i)}, {u'b', coding("Joy", 2 * i + 1)}}});
    }
    StampedSource s;
    study.write(s);
    CodingQuery q;
    q.memoList = q.docVars = {QStringLiteral("TEXT")};
    q.codes = {"Fear"};
    RetrievalResult r = RetrieveCodings(q, s, RetrievalOptions());
    ASSERT_EQ(r.rows.size(), 5);
    EXPECT_EQ(s.reads, 6) << "the first pass reads every document once";

    s.reads = 0;
    r = RetrieveCodings(q, s, RetrievalOptions());
    EXPECT_EQ(r.rows.size(), 5);
    EXPECT_EQ(s.reads, 0);
    EXPECT_EQ(r.documentsRead, 0);

    s.reads = 0;
    q.codes = {"Anger"};
    r = RetrieveCodings(q, s, RetrievalOptions());
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.rows[0].cells[kTextCol], "One");
    EXPECT_EQ(s.reads, 1) << "only the document with the hit, for its text";

    // One document changes: only it is read again.
    study.docs[4].names[u'a'] = coding("Anger", 99);
    study.write(s);
    s.reads = 0;
    r = RetrieveCodings(q, s, RetrievalOptions());
    EXPECT_EQ(r.rows.size(), 2);
    EXPECT_EQ(s.reads, 1);
}

}  // namespace

}  // namespace coding_index_test
