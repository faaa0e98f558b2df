/*
 * Splits one code of a coding preview into subtypes proposed by the model. Refine first has the
 * passages about the code extracted, then asks for a list of subtypes, classifies the passages
 * against that list and hands the replies to ApplyRefinement, which changes the tree and the rows.
 * For the code Other the extraction is skipped, and the new codes become its siblings instead of
 * its children. The requests reuse the engine's text fields and AIResponse, so each reply has to
 * be taken over before the next request is prepared.
 */
#include "ai/AIRefine.h"

#include "ai/AIEngine.h"
#include "ai/AIScripts.h"
#include "ai/CodingPreview.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"

#include <QFile>
#include <QRegularExpression>

namespace AIRefine {

namespace {

// The line break goes before a line, so the text ends without one. An empty line added to an empty
// memo leaves no trace.
void RefineAddLine(QString& memo, const QString& line)
{
    if (!memo.isEmpty()) memo += u'\n';
    memo += line;
}

// Begins with a blank because it is appended directly to the code's name. A null item or a blank
// hint gives an empty string, and the sentence then reads on without a definition.
QString RefineDefinition(const codebook::CodeItem* item)
{
    const QString hint = item ? item->Column(0).trimmed() : QString();
    return hint.isEmpty() ? QString() : QStringLiteral(" which is defined as ") + hint;
}

// One entry may hold several lines. The CR LF pair is tried first, as a split at the single
// characters would put an empty line between the two.
QStringList RefineReplyLines(const QStringList& response)
{
    QStringList out;
    for (const QString& chunk : response)
        for (const QString& line : chunk.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) out << line;
    return out;
}

}  // namespace

// The upper bound offered to the model grows with the number of coded answers: 10 give 3, 11 give
// 4, 40 give 6, and 60 or more give 7. It stays above the lower bound of 2 named in the request.
int MaxSubtypes(int m)
{
    if (m <= 10) return 3;
    if (m <= 19) return 4;
    if (m <= 39) return 5;
    if (m <= 59) return 6;
    return 7;
}

// Gives three entries per answer: the number in angle brackets, the text and an empty line. Refine
// relies on this form when it filters out the number lines, and FixList produces the same one.
QStringList RefinementData(const AIOpenEnded::TCodingPreview& preview, const QString& code, int* rows)
{
    QStringList data;
    int m = 0;
    for (const auto& row : preview.Rows()) {
        if (!row.codes.join(u'\n').contains(code)) continue;
        data << u'<' + QString::number(row.number) + u'>' << row.text << QString();
        ++m;
    }
    // Counts answers and not list entries: 4 matching rows give 4 here and a list of 12.
    if (rows) *rows = m;
    return data;
}

// The doubled backslash sends a backslash and a t as two visible characters. A model may echo them
// literally, which is why WithTabs turns them back into real tabs.
QStringList SegmentRequestLines(const QString& code, const QString& definition)
{
    return {QStringLiteral("Each response is identified by a <n> where n represent the response number"),
            QStringLiteral("Please extract from each response the segments of text that illustrates the concept of ") + code +
                definition,
            QStringLiteral("Removing anything that is not directly related to ") + code,
            QStringLiteral("Report the result for each response on a single line starting with the response number, "
                           "following by the separator \\t and by the extracted text.")};
}

// The last line announces a format, so SubtypeRequestTail has to be the next text added to the
// request. otherCodes matters only when other is set, where the model is told which categories to
// leave aside.
QStringList SubtypeRequestLines(const QString& code, const QString& definition, int k, bool other,
                                const QStringList& otherCodes)
{
    QStringList lines{QStringLiteral("The following segments include reference to a category ") + code + definition};
    if (!other) {
        lines << QStringLiteral("Please identify a list between 2 and ") + QString::number(k) +
                     QStringLiteral(" distinct and non-overlapping types of ") + code +
                     QStringLiteral(". Each type should represent a single concept only. For each subcategory, include a "
                                    "short definition.")
              << QString()
              << QStringLiteral("Report each type of ") + QStringLiteral("Code: ") +
                     QStringLiteral(" and its definition on a single line using the following format:");
    } else {
        lines << QStringLiteral("Please identify a list between 2 and ") + QString::number(k) +
                     QStringLiteral(" distinct and non-overlapping categories.")
              << QStringLiteral("Each category should represent a single concept only. For each category, include a short "
                                "definition.")
              << QStringLiteral("Please ignore items matching following categories:");
        for (const QString& c : otherCodes) lines << QStringLiteral("  ") + c;
        lines << QString() << QStringLiteral("Report each category and its definition on a single line using the following format:");
    }
    return lines;
}

QStringList SubtypeRequestTail()
{
    return {QStringLiteral("The type name followed by \\t followed by the definition"),
            QStringLiteral("If there are all the same and there is not real subtypes, simply return \"NO SUBTYPE\"")};
}

QStringList WithTabs(const QStringList& reply)
{
    QStringList out;
    for (QString line : reply) out << line.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return out;
}

// The number 12, a TAB and the words too slow become three entries: 12 in angle brackets, too
// slow, and an empty one. Lines without a TAB, such as an introduction by the model, are dropped.
// Only the first TAB separates; later ones stay in the text.
QStringList FixList(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0) continue;
        out << u'<' + line.left(tab).trimmed() + u'>' << line.mid(tab + 1) << QString();
    }
    return out;
}

Subtypes ParseSubtypes(const QStringList& reply, const QStringList& treeNames, const QString& code)
{
    Subtypes s;
    // The phrase counts wherever it occurs in the reply and wins over subtype lines around it; its
    // letter case has to match.
    if (reply.join(u'\n').contains(QLatin1String("NO SUBTYPE"))) {
        s.none = true;
        return s;
    }
    for (QString line : reply) {
        // Markdown's bold marks would otherwise become part of the name.
        line.remove(QLatin1String("**"));
        line.replace(QLatin1String("\\t"), QLatin1String("\t"));
        if (!line.contains(u'\t')) continue;
        const QString name = line.section(u'\t', 0, 0).trimmed();
        // A name already in the tree gets the refined code as a prefix: when Cost is refined and
        // Service exists already, a proposed Service becomes Cost - Service. Since the name opens
        // the line, prefixing the whole line leaves the definition alone.
        const bool clash = std::any_of(treeNames.cbegin(), treeNames.cend(),
                                       [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
        s.lines << (clash ? code + QStringLiteral(" - ") + line : line);
    }
    return s;
}

// The TAB makes the comparison cover the whole name, so Price does not match a line that begins
// with Price level. Letter case counts.
bool CatExists(const QStringList& subtypes, const QString& name)
{
    return std::any_of(subtypes.cbegin(), subtypes.cend(), [&](const QString& l) { return l.startsWith(name + u'\t'); });
}

// Returns the number of reply lines applied, and 0 when the code is not in the tree or has no
// parent. Rows whose number appears in no reply line keep their coding.
int ApplyRefinement(AIOpenEnded::TCodingPreview& preview, const QString& code, const Subtypes& subtypes,
                    const QStringList& replyLines)
{
    codebook::CodeTreeModel& tree = preview.Tree();
    codebook::CodeItem* item = tree.FindItem(code);
    if (!item || !item->Parent()) return 0;
    const bool other = code.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0;
    codebook::CodeItem* parent = other ? item->Parent() : item;
    if (!other && !parent->IsCategory()) {
        // The refined code becomes the category of its subtypes.
        codebook::CodeItemData d;
        // Everything needed from item is read before RemoveItem, after which the pointer must not
        // be used. The category takes over the code's name and row, so it appears in the same
        // place.
        d.name = item->Name();
        d.category = true;
        d.color = item->Color();
        d.columns = item->Columns();
        codebook::CodeItem* holder = item->Parent();
        const int row = item->Row();
        tree.RemoveItem(item);
        parent = tree.AddItem(holder, d, row);
        if (!parent) return 0;
    }
    // Adds below parent, which by now is the new category, an existing one or, for Other, the
    // holder of the code. The definition goes into column 0, where RefineDefinition looks for it,
    // so a subtype can be refined in turn.
    auto addCode = [&](const QString& name, const QString& definition) {
        codebook::CodeItemData d;
        d.name = name;
        d.category = false;
        d.state = codebook::kCodeNormal;
        d.columns = QStringList{definition, {}, {}, {}, {}, {}};
        tree.AddItem(parent, d);
    };
    for (const QString& line : subtypes.lines)
        addCode(line.section(u'\t', 0, 0).trimmed(), line.section(u'\t', 1).trimmed());
    const QString otherName = code + QStringLiteral(" - Other");
    bool otherMade = false;
    int changed = 0;
    for (const QString& line : replyLines) {
        const int n = KMisc::GetFirstInteger(line, 4);
        if (n == KMisc::MissingInt) continue;
        int r = -1;
        for (int i = 0; i < preview.Rows().size(); ++i)
            if (preview.Rows()[i].number == n) {
                r = i;
                break;
            }
        // Leaves before anything is removed, so a number that matches no row has no effect.
        if (r < 0) continue;
        const qsizetype gt = line.indexOf(u'>');
        const QStringList parts = gt < 0 ? QStringList() : line.mid(gt + 1).split(u';');
        preview.RemoveCoding(r, code);
        bool anySubtype = false;
        auto addOther = [&] {
            // The catch-all code is created at its first use, unless the tree already has one of
            // that name.
            if (!otherMade && !tree.FindItem(otherName)) addCode(otherName, QStringLiteral("Not specified"));
            otherMade = true;
            preview.AddCoding(r, otherName);
        };
        for (const QString& p : parts) {
            const QString name = p.trimmed();
            if (name.isEmpty()) continue;
            if (CatExists(subtypes.lines, name)) {
                preview.AddCoding(r, name);
                anySubtype = true;
            } else {
                addOther();
            }
        }
        // Covers a line without the sign or with nothing after it, so that a row does not lose its
        // code without getting another.
        if (!anySubtype) addOther();
        ++changed;
    }
    preview.StatClick();
    return changed;
}

// The preview is altered only by ApplyRefinement at the very end, so a false result leaves it as
// it was. message is filled only when the model finds no subtypes; after other failures it is
// empty.
bool Refine(TAIEngine& engine, AIOpenEnded::TCodingPreview& preview, const QString& code, QString& message)
{
    message.clear();
    const codebook::CodeItem* item = preview.Tree().FindItem(code);
    if (!item) return false;
    const bool other = code.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0;
    const QString definition = RefineDefinition(item);
    int m = 0;
    QStringList data = RefinementData(preview, code, &m);
    if (m == 0) return false;
    const int k = MaxSubtypes(m);
    // Clears the caption on each return below, the early ones included.
    struct StepOff {
        TAIEngine& e;
        ~StepOff() { e.AIStepCaption.clear(); }
    } stepOff{engine};
    // Other names no concept whose passages could be extracted, so its answers go on to the next
    // request in full.
    if (!other) {
        engine.AIStepCaption = QStringLiteral(" Refine #1");
        engine.Prepare();
        RefineAddLine(engine.SystemTxt, AIScripts::CommonSystemLine());
        engine.DataTxt = data.join(u'\n');
        for (const QString& l : SegmentRequestLines(code, definition)) RefineAddLine(engine.UserTxt, l);
        engine.Execute(2, QStringLiteral("Refine codes"));
        engine.Wait();
        if (!engine.AIComplete || KMisc::StopRequested) return false;
        // From here on data holds the extracted passages, expected as number, TAB and text on one
        // line, in place of the full answers.
        data = WithTabs(RefineReplyLines(engine.AIResponse));
    }
    QStringList otherCodes;
    for (const QString& name : preview.Tree().CodeNames())
        if (name.compare(code, Qt::CaseInsensitive) != 0) otherCodes << name;
    engine.AIStepCaption = QStringLiteral(" Refine #2");
    engine.Prepare();
    RefineAddLine(engine.SystemTxt, AIScripts::CommonSystemLine());
    for (const QString& l : SubtypeRequestLines(code, definition, k, other, otherCodes)) RefineAddLine(engine.UserTxt, l);
    // For Other this leaves the answer texts without their numbers; extracted lines that begin
    // with a plain number go in whole.
    QStringList segments;
    for (const QString& l : data)
        if (!l.isEmpty() && !l.startsWith(u'<')) segments << l;
    engine.DataTxt = segments.join(u'\n');
    for (const QString& l : SubtypeRequestTail()) RefineAddLine(engine.UserTxt, l);
    engine.AddLanguage();
    engine.AIResponse.clear();
    engine.Execute(2, QStringLiteral("Refine codes"));
    engine.Wait();
    if (!engine.AIComplete || KMisc::StopRequested) return false;
    // Items() covers categories too, so a subtype that shares its name with a category is prefixed
    // as well.
    QStringList treeNames;
    for (const codebook::CodeItem* i : preview.Tree().Items()) treeNames << i->Name();
    const Subtypes subtypes = ParseSubtypes(RefineReplyLines(engine.AIResponse), treeNames, code);
    if (subtypes.none) {
        message = QStringLiteral("No clear subtypes!");
        return false;
    }
    if (subtypes.lines.isEmpty()) return false;
    // The data for Other still has the three-entry form of RefinementData; extracted lines have to
    // be brought back to it before they are saved for the classification.
    if (!other) data = FixList(data);
    const int files = AIScripts::AISaveDataToDisk(data, 5000, 60, false);
    if (!AIScripts::AIClassify(engine, QStringLiteral("The following segments include reference to a category ") + code + definition,
                               subtypes.lines, files, false))
        return false;
    QFile f(TAIEngine::ResponseFile());
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QStringList reply =
        QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
    ApplyRefinement(preview, code, subtypes, reply);
    return true;
}

}  // namespace AIRefine
