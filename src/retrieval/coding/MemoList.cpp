/*
 * Turns coding names, which carry the coder, date and memo inside the name itself, into rows of a
 * memo list, keeps the rows in step after one memo is edited, and gathers them under headings.
 * CollectMemos walks the cases and asks MemoTexts for the typed texts of each name, adding one row
 * per text. AfterMemoEdit finds the rows of the edited coding again through the name at the end of
 * recinfo. GroupMemoRows returns indices into the rows, so its groups hold only as long as the
 * rows are not inserted, removed or reordered.
 */
#include "retrieval/coding/MemoList.h"

#include <algorithm>
#include <exception>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/ImageAreas.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace CommentListFrm {

namespace {

// The six texts of a memo split at U+001F; a single text stands under type.
QStringList sixTexts(const QString& memo, int type) {
    // The result has six entries whatever the memo holds, so callers can index it by type
    // unchecked. Parts beyond the sixth are dropped and absent ones stay empty: "a", separator,
    // separator, "b" gives "a" at 0 and "b" at 2.
    QStringList out(6);
    if (memo.contains(MainUnit::kMemoTypeSeparator)) {
        const QStringList parts = memo.split(MainUnit::kMemoTypeSeparator);
        for (int k = 0; k < 6 && k < parts.size(); ++k) out[k] = parts[k];
    } else if (type >= 0 && type < 6) {
        out[type] = memo;
    }
    return out;
}

// A part that holds nothing but the end mark counts as empty, so it gives no row of its own.
bool blankPart(const QString& part) {
    return part.isEmpty() || part == QString(MainUnit::kMemoEndMark);
}

QString shown(QString text) {
    if (text.endsWith(MainUnit::kMemoEndMark)) text.chop(1);
    return text;
}

// Reads MainUnit::CodeBytes, which is shared state and not an argument. Each call in this code
// comes right after GetCodeInfo has run on the name in question; keep that order. An empty value
// or a character outside 0 to 5 gives type 0.
int firstDigitType() {
    const QChar d = MainUnit::CodeBytes.isEmpty() ? QChar(u'0') : MainUnit::CodeBytes[0];
    return d >= u'0' && d <= u'5' ? d.digitValue() : 0;
}

// A quick look at the raw name that spares a full parse: something other than a carriage return
// must follow the first memo separator.
bool hasMemo(const QString& name) {
    const qsizetype bar = name.indexOf(MainUnit::kMemoSeparator);
    return bar >= 0 && bar + 1 < name.size() && name[bar + 1] != u'\r';
}

}  // namespace

QVector<std::pair<int, QString>> MemoTexts(const QString& name) {
    QString code, date, coder, memo, key;
    MainUnit::GetCodeInfo(name, code, date, coder, memo, key);
    QVector<std::pair<int, QString>> out;
    if (memo.isEmpty()) return out;
    // Without a type separator the whole memo is one text, and its type comes from the digit
    // instead of from its position.
    if (!memo.contains(MainUnit::kMemoTypeSeparator)) {
        out.append({firstDigitType(), shown(memo)});
        return out;
    }
    const QStringList parts = memo.split(MainUnit::kMemoTypeSeparator);
    for (int k = 0; k < 6 && k < parts.size(); ++k)
        if (!blankPart(parts[k])) out.append({k, shown(parts[k])});
    return out;
}

// Zero takes the singular too: "Memo list (0 memo)".
QString MemoListCaption(int count) {
    return QStringLiteral("Memo list (%1 %2)").arg(count).arg(count < 2 ? QStringLiteral("memo") : QStringLiteral("memos"));
}

MemoListResult CollectMemos(CodeRetrievalFrm::RetrievalSource& source, const QStringList& docVars,
                            const QStringList& labels, const std::function<bool(int)>& progress,
                            const kv::rt::TFormatSettings& fs) {
    MemoListResult result;
    source.walk([&](quint32 record, int index, int count) {
        // Returning false ends the whole walk, while the true on the next test only passes over
        // this case. Case 3 of 8 reports 37 percent, as the division drops the remainder.
        if (progress && count > 0 && !progress(index * 100 / count)) return false;
        if (!source.inGridView()) return true;
        // The try lies inside the callback, so an exception ends the work on this case only and
        // the walk goes on. Rows appended before it stay in the result.
        try {
            QString caseDesc;
            // The description is fetched at the first memo found in the case and then reused for
            // its other codings and variables, so cases without memos never ask for it.
            bool haveDesc = false;
            for (const QString& var : docVars) {
                QStringList names, areas;
                richtext::RichText editor;
                const bool image = source.isImageVar(var);
                if (image) {
                    areas = MMEdit::AreaLines(source.areaText(var));
                    names = areas;
                    MMEdit::GBookmarkGetList(names);
                } else {
                    const QByteArray stored = source.storedDocument(var);
                    // Cheap tests come first: the raw bytes are searched for a bookmark, then the
                    // names for a memo, and only then is the document loaded into the editor.
                    if (!stored.contains("bkmkstart")) continue;
                    names = richtext::FastBookmarkList(stored);
                    if (std::none_of(names.begin(), names.end(), hasMemo)) continue;
                    if (!editor.LoadFromBytes(stored)) continue;
                }
                for (const QString& name : names) {
                    if (!source.mayView(name)) continue;
                    const QVector<std::pair<int, QString>> texts = MemoTexts(name);
                    if (texts.isEmpty()) continue;
                    if (!haveDesc) {
                        caseDesc = source.caseDesc();
                        haveDesc = true;
                    }
                    QString code, date, coder, memo, key;
                    // Parsed again with fs, because MemoTexts returns only the texts and the row
                    // also needs code, coder and date.
                    MainUnit::GetCodeInfo(name, code, date, coder, memo, key, fs);
                    QString text;
                    QImage picture;
                    if (image) {
                        picture = source.areaPicture(var, name, 200);
                    } else if (editor.BookmarkSelect(name, true)) {
                        // When the bookmark cannot be selected, this is passed over and the row is
                        // still added with an empty text.
                        int words = 0;
                        text = KMisc::CleanText(editor.SelText(), words, u' ', true).trimmed();
                    }
                    for (const auto& [type, t] : texts) {
                        MemoRow row;
                        row.type = type;
                        row.label = labels.value(type);
                        row.memo = t;
                        row.caseDesc = caseDesc;
                        row.code = code;
                        row.coder = coder;
                        row.date = date;
                        row.text = text;
                        row.picture = picture;
                        row.variable = var;
                        // The coding name must stay the last field: AfterMemoEdit replaces
                        // everything from the name onwards.
                        row.recinfo = QString::number(record) + u'\t' + var + u'\t' + name;
                        result.rows.append(row);
                        // Keeps types ascending and without duplicates. With 0 and 3 present, type
                        // 2 finds the place of 3 and goes in before it; a second 2 finds itself
                        // and is not added.
                        const auto at = std::lower_bound(result.types.begin(), result.types.end(), type);
                        if (at == result.types.end() || *at != type) result.types.insert(at, type);
                    }
                }
            }
        } catch (const std::exception&) {
            // A case that cannot be read is left out; the others are listed.
        }
        return true;
    });
    return result;
}

void AfterMemoEdit(QVector<MemoRow>& rows, int current, const QString& oldName, const QString& newName,
                   const QStringList& labels) {
    if (current < 0 || current >= rows.size()) return;
    QString code, date, coder, memo, key;
    MainUnit::GetCodeInfo(oldName, code, date, coder, memo, key);
    const QStringList before = sixTexts(memo, firstDigitType());
    MainUnit::GetCodeInfo(newName, code, date, coder, memo, key);
    const QStringList after = sixTexts(memo, firstDigitType());
    auto clean = [](const QString& t) { return blankPart(t) ? QString() : shown(t); };
    // A copy taken before the loop, so it still carries oldName in recinfo, and appending to rows
    // cannot invalidate it.
    const MemoRow model = rows[current];
    for (MemoRow& row : rows) {
        const qsizetype at = row.recinfo.indexOf(oldName);
        if (oldName.isEmpty() || at < 0) continue;
        row.recinfo = row.recinfo.left(at) + newName;
        const int t = row.type;
        // A text that became empty is not written here; its row keeps the old memo until the last
        // loop removes it.
        if (t >= 0 && t < 6 && clean(before[t]) != clean(after[t]) && !clean(after[t]).isEmpty()) row.memo = clean(after[t]);
    }
    // Types that gained a text: the new row takes case, code, coder, date and picture from the
    // model, and only type, label, memo and the name in recinfo differ.
    for (int t = 0; t < 6; ++t)
        if (clean(before[t]).isEmpty() && !clean(after[t]).isEmpty()) {
            MemoRow row = model;
            row.type = t;
            row.label = labels.value(t);
            row.memo = clean(after[t]);
            const qsizetype at = row.recinfo.indexOf(oldName);
            if (at >= 0) row.recinfo = row.recinfo.left(at) + newName;
            rows.append(row);
        }
    // Types that lost their text. This must follow the renaming above, since rows are looked up by
    // newName. The search runs from the end and stops after one removal.
    for (int t = 0; t < 6; ++t)
        if (!clean(before[t]).isEmpty() && clean(after[t]).isEmpty())
            for (int i = int(rows.size()) - 1; i >= 0; --i)
                if (rows[i].type == t && rows[i].recinfo.contains(newName)) {
                    rows.removeAt(i);
                    break;
                }
}

QVector<MemoGroup> GroupMemoRows(const QVector<MemoRow>& rows, MemoGrouping by,
                                 const std::function<QString(const QString& code)>& categoryOf) {
    QVector<MemoGroup> groups;
    if (by == MemoGrouping::None) return groups;
    struct Keyed {
        QString sortKey, title;
        QVector<int> rows;
    };
    QVector<Keyed> keyed;
    // The reference points into keyed and is valid only until the next append, so callers use it
    // at once. The title is that of the first row with the key.
    auto groupOf = [&](const QString& sortKey, const QString& title) -> Keyed& {
        for (Keyed& k : keyed)
            if (k.sortKey == sortKey) return k;
        keyed.append({sortKey, title, {}});
        return keyed.back();
    };
    const QString none = QStringLiteral("(none)");
    for (int i = 0; i < rows.size(); ++i) {
        const MemoRow& r = rows[i];
        QString value;
        switch (by) {
            case MemoGrouping::MemoType:
                // Types 0 to 5 are single digits, so sorting their text gives numeric order. The
                // continue goes to the next row and skips the value handling below.
                groupOf(QString::number(r.type), r.label).rows.append(i);
                continue;
            case MemoGrouping::Category:
                value = categoryOf ? categoryOf(r.code) : QString();
                break;
            case MemoGrouping::Code:
                value = r.code;
                break;
            case MemoGrouping::Coder:
                value = r.coder;
                break;
            case MemoGrouping::None:
                break;
        }
        value = value.trimmed();
        // "\u0001" sorts the values before the empty group, which goes last.
        const QString sortKey = value.isEmpty() ? QStringLiteral("\uffff") : u'\u0001' + value.toLower();
        // The key is in lower case but the title keeps its spelling: "Fear" followed by "fear "
        // makes one group, "Fear (2)".
        groupOf(sortKey, value.isEmpty() ? none : value).rows.append(i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.sortKey < b.sortKey; });
    for (const Keyed& k : keyed)
        groups.append({k.title + QStringLiteral(" (") + QString::number(k.rows.size()) + u')', k.rows});
    return groups;
}

}  // namespace CommentListFrm
