#include "document/CommentMemo.h"

#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/runtime/IniFiles.h"

namespace commentfrm {

QStringList CommentStrings = QStringList(MainUnit::kMemoTypeCount);
QString First3Colors = QStringLiteral("000");
int LastChosenType = 0;

void ResetCommentFrm() {
    CommentStrings = QStringList(MainUnit::kMemoTypeCount);
    First3Colors = QStringLiteral("000");
    LastChosenType = 0;
}

QStringList FixComment(const QString& memoIn, int currentType) {
    QString memo = memoIn;
    memo.replace(QChar(0x00A0), u' ');
    QStringList texts(MainUnit::kMemoTypeCount);
    if (memo.contains(MainUnit::kMemoTypeSeparator)) {
        for (int j = 0; j < MainUnit::kMemoTypeCount; ++j)
            texts[j] = KMisc::GetTokenEx(memo, j + 1, MainUnit::kMemoTypeSeparator).trimmed();
    } else if (currentType >= 0 && currentType < MainUnit::kMemoTypeCount) {
        texts[currentType] = memo;
    }
    return texts;
}

QString MemoTypeDigits(const QStringList& texts) {
    QString digits;
    for (int i = 0; i < MainUnit::kMemoTypeCount && i < texts.size(); ++i)
        if (!texts.at(i).isEmpty()) digits += QChar(u'0' + i);
    return (digits + QStringLiteral("000")).left(3);
}

void TCommentMemo::SetCommentStrings(const QString& memo, int type) {
    Tag = -1;
    CommentStrings = FixComment(memo, type);
    Tag = type;
}

QString TCommentMemo::GetCommentString() {
    QString result = CommentStrings.value(0).trimmed();
    for (int i = 1; i < MainUnit::kMemoTypeCount; ++i) result += MainUnit::kMemoTypeSeparator + CommentStrings.value(i).trimmed();
    if (KMisc::TrimControls(result).isEmpty()) result.clear();
    Tag = -1;
    for (int i = 0; i < MainUnit::kMemoTypeCount; ++i)
        if (!CommentStrings.value(i).trimmed().isEmpty()) {
            Tag = i;
            break;
        }
    return result;
}

QString TCommentMemo::ChooseType(int type, const QString& boxText) {
    if (Tag >= 0 && Tag < MainUnit::kMemoTypeCount) CommentStrings[Tag] = boxText;
    Tag = type;
    LastChosenType = type;
    return CommentStrings.value(type);
}

void TCommentMemo::Close(const QString& boxText) {
    if (Tag >= 0 && Tag < MainUnit::kMemoTypeCount) CommentStrings[Tag] = boxText;
    First3Colors = MemoTypeDigits(CommentStrings);
}

}  // namespace commentfrm

namespace MemoTypeFrm {

QStringList DefaultMemoLabels() {
    return {QStringLiteral("Reflections"),  QStringLiteral("To keep"),     QStringLiteral("To further discuss"),
            QStringLiteral("Need review"), QStringLiteral("Warning"),     QStringLiteral("Miscellaneous")};
}

QStringList MemoTypeStrings = DefaultMemoLabels();

void ResetMemoTypeFrm() {
    MemoTypeStrings = DefaultMemoLabels();
}

namespace {

void readLabels(const QString& file, QStringList& labels) {
    if (file.isEmpty()) return;
    try {
        kv::rt::TIniFile ini(file);
        for (int i = 0; i < MainUnit::kMemoTypeCount; ++i)
            labels[i] = KMisc::IniReadUTF8(ini, QStringLiteral("MEMOS"), QStringLiteral("L%1").arg(i + 1), labels[i]);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the labels as they were.
    }
}

void writeLabels(const QString& file, const QStringList& labels) {
    if (file.isEmpty()) return;
    kv::rt::TIniFile ini(file);
    for (int i = 0; i < MainUnit::kMemoTypeCount; ++i)
        KMisc::IniWriteUTF8(ini, QStringLiteral("MEMOS"), QStringLiteral("L%1").arg(i + 1), labels.value(i));
    ini.UpdateFile();
}

}  // namespace

void LoadMemoTypes(const QString& programIni, const QString& projectIni) {
    QStringList labels = MemoTypeStrings;
    readLabels(programIni, labels);
    readLabels(projectIni, labels);
    MemoTypeStrings = labels;
}

void KeepMemoLabels(const QStringList& labels, const QString& programIni, const QString& projectIni) {
    QStringList six = labels;
    while (six.size() < MainUnit::kMemoTypeCount) six << QString();
    writeLabels(programIni, six);
    writeLabels(projectIni, six);
    MemoTypeStrings = six.mid(0, MainUnit::kMemoTypeCount);
}

QString GetMemoLabel(QChar digit) {
    return digit >= u'0' && digit <= u'5' ? GetMemoLabelI(digit.digitValue()) : QString();
}

QString GetMemoLabelI(int index) {
    return index >= 0 && index < MainUnit::kMemoTypeCount ? MemoTypeStrings.value(index) : QString();
}

}  // namespace MemoTypeFrm
