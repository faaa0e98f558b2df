/*
 * Splits, builds and rewrites coding names as plain strings; AddBookmark alone touches an editor.
 * GetCodeInfo cuts a name apart from left to right and leaves the memo digits it met in two
 * globals, so they must be read before another name is decoded. FormCodingName starts a name with
 * the digits 000 and no memo. NameWithMemo later swaps in the results of MemoDigits and
 * EncodeMemo, which have to come from the same texts or the digits will not match the memo.
 */
#include "document/CodingNames.h"

#include <exception>

#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"

namespace MainUnit {

QString CodeBytes = QStringLiteral("000");
int CurrentCommentType = 0;

void ResetCodingNames() {
    CodeBytes = QStringLiteral("000");
    CurrentCommentType = 0;
}

namespace {

// The date part as the user reads it: a day number as a date, a day count with a fraction as a
// date and time. Empty when the value has no date (out of the calendar, not a number).
QString shownDate(const QString& part, const kv::rt::TFormatSettings& fs) {
    try {
        if (part.contains(u'.')) {
            const double value = KMisc::RobustStrToFloat(part, fs);
            // A part that does not read as a number comes back as SysMiss and must not reach the
            // date formatting.
            if (value == KMisc::SysMiss) return {};
            return kv::rt::DateTimeToStr(value, fs);
        }
        bool isInteger = false;
        const int day = part.toInt(&isInteger);
        if (isInteger) return kv::rt::DateToStr(day, fs);
        return part;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Each part is cut off rest before the next separator is sought, so a "%" or "&" inside the memo
// does no harm once the earlier parts are gone. "Joy:45000&c1%ABCDEFGHIJ-210¦sad" gives code Joy,
// coder c1, key ABCDEFGHIJ, memo sad, CodeBytes 210 and type 2.
void GetCodeInfo(const QString& name, QString& code, QString& date, QString& coder, QString& memo,
                 QString& key, const kv::rt::TFormatSettings& fs) {
    code.clear();
    date.clear();
    coder.clear();
    memo.clear();
    key.clear();
    QString rest = name;

    qsizetype p = rest.indexOf(u':');
    if (p >= 0) {
        code = rest.left(p);
        rest.remove(0, p + 1);
    }

    p = rest.indexOf(u'&');
    if (p >= 0) {
        date = shownDate(rest.left(p), fs);
        rest.remove(0, p + 1);
    }

    p = rest.indexOf(u'%');
    if (p >= 0) {
        coder = rest.left(p);
        rest.remove(0, p + 1);
    }

    p = rest.indexOf(kMemoSeparator);
    if (p >= 0) {
        key = rest.left(p);
        memo = KMisc::WithReturn(rest.mid(p + 1), kLineBreakMark);
    } else {
        key = rest;
    }

    CodeBytes = QStringLiteral("000");
    p = key.indexOf(u'-');
    if (p >= 0) {
        // Short digits are filled up, so "-2" gives "200"; the at(0) below relies on there being
        // three characters.
        CodeBytes = key.mid(p + 1, 3).leftJustified(3, u'0');
        key.truncate(p);
    }
    const QChar first = CodeBytes.at(0);
    // A first character that is no digit leaves the type of an earlier name standing.
    if (first >= u'0' && first <= u'9') CurrentCommentType = first.unicode() - u'0';
}

QString GetRKey(const QString& name) {
    const qsizetype end = name.indexOf(kMemoSeparator);
    if (end < 0) return {};
    const qsizetype start = name.indexOf(u'%') + 1;  // from the name's start when there is no "%"
    // The first "%" can lie in the memo, as in "x¦50%"; there is no key part then.
    if (start > end) return {};
    return name.mid(start, end - start);
}

QString CodeOfName(const QString& name) {
    const qsizetype p = name.indexOf(u':');
    return p < 0 ? name : name.left(p);
}

QString FormCodingName(const QString& code, const QString& day, const QString& coder, const QString& key) {
    const QString shortCode = code.mid(code.lastIndexOf(u'\\') + 1);
    return shortCode + u':' + day + u'&' + coder + u'%' + key + QStringLiteral("-000") + kMemoSeparator;
}

QString NewCodingName(const QString& code, const QString& coder) {
    return FormCodingName(code, KMisc::NowStr(), coder, KMisc::RandomKey());
}

QString CoderNameForbidden() { return QStringLiteral(":&%;{|") + kMemoSeparator; }

bool CoderNameAllowed(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    const QString forbidden = CoderNameForbidden();
    for (const QChar c : name)
        if (forbidden.contains(c) || c.category() == QChar::Other_Control) return false;
    return true;
}

// Texts of types 0 and 2 give "02", padded to "020"; types 0 to 3 give "0123", cut to "012".
QString MemoDigits(const QStringList& memoTexts) {
    QString digits;
    for (int type = 0; type < kMemoTypeCount && type < memoTexts.size(); ++type)
        if (!KMisc::TrimControls(memoTexts.at(type)).isEmpty()) digits += QChar(u'0' + type);
    return digits.leftJustified(3, u'0', true);
}

QString EncodeMemo(const QStringList& memoTexts) {
    QString memo;
    bool anyText = false;
    for (int type = 0; type < kMemoTypeCount; ++type) {
        const QString text = type < memoTexts.size() ? KMisc::TrimControls(memoTexts.at(type)) : QString();
        if (type > 0) memo += kMemoTypeSeparator;
        memo += text;
        anyText = anyText || !text.isEmpty();
    }
    // Without this test six blank texts would still leave five separators and an end mark.
    if (!anyText) return {};
    if (!memo.endsWith(kMemoEndMark)) memo += kMemoEndMark;
    return KMisc::NoReturnNoTab(memo, kLineBreakMark);
}

QString NameWithMemo(const QString& name, const QString& memoDigits, const QString& encodedMemo) {
    const qsizetype cut = name.indexOf(kMemoSeparator);
    QString head = cut >= 0 ? name.left(cut) : name;
    // The digits follow the ten-character key, so only a "-" near the end can start them.
    const qsizetype dash = head.lastIndexOf(u'-');
    // In "…ABCDEFGHIJ-210" the dash is four from the end and the digits are replaced; a dash more
    // than six from the end belongs to another part.
    if (dash >= 0 && dash >= head.size() - 6)
        head = head.left(dash + 1) + memoDigits;
    else
        head += u'-' + memoDigits;
    return head + kMemoSeparator + encodedMemo;
}

QString RecodedName(const QString& newCode, const QString& oldName) {
    const qsizetype colon = oldName.indexOf(u':');
    QString name = newCode + (colon >= 0 ? oldName.mid(colon) : oldName);
    name.remove(u'{');
    return name;
}

// The stored name differs from the given one when that holds a "{", so look the coding up by the
// changed name.
bool AddBookmark(richtext::RichText& editor, const QString& name) {
    QString fixed = name;
    fixed.replace(u'{', u' ');
    return editor.BookmarkInput(fixed);
}

}  // namespace MainUnit
