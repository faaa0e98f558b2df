/*
 * Builds the hint text of a coding and turns such hints into rich text for Qt. GetCodingDesc and
 * GetCodeHint share describe and differ only in its two flags, for bold labels and for the link
 * part. The hints break lines with CR LF and carry a small tag markup, which HintToRichText keeps
 * while it escapes the text between the tags.
 */
#include "document/MarginHints.h"

#include <QRegularExpression>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/Hyperlinks.h"

namespace MainUnit {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString describe(const CodingHintInput& in, bool bold, bool withLink, const kv::rt::TFormatSettings& fs) {
    QString code, date, coder, memo, key;
    GetCodeInfo(in.name, code, date, coder, memo, key, fs);
    auto label = [bold](const char* text) {
        const QString l = QString::fromLatin1(text);
        return bold ? KMisc::InBold(l) : l;
    };
    QString out = label("Category: ") + in.categoryPath + kCrLf + label("Code: ") + code + kCrLf + label("Date: ") +
                  date + kCrLf + label("Coder: ") + coder;
    // A blank line sets off the link and the memo; an empty one adds nothing, so no gap is left.
    if (withLink && !in.hyperlink.isEmpty())
        out += kCrLf + kCrLf + KMisc::InBold(QStringLiteral("Link: ")) + HyperlinkFrm::GetLinkDesc(in.hyperlink, fs);
    if (!memo.isEmpty()) out += kCrLf + kCrLf + KMisc::FixComments(memo, true, in.memoLabels, in.currentMemoType);
    return out;
}

}  // namespace

QString GetCodingDesc(const CodingHintInput& in, const kv::rt::TFormatSettings& fs) {
    return describe(in, true, true, fs);
}

QString GetCodeHint(const CodingHintInput& in, const kv::rt::TFormatSettings& fs) {
    return describe(in, false, false, fs);
}

QString HintToRichText(const QString& hint) {
    // Only the markup the hints are built with survives; everything else is shown as text.
    static const QRegularExpression tag(QStringLiteral("<(/?B|FONT color=\"(?:[A-Za-z]+|#[0-9A-Fa-f]{6})\"|/FONT)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    // Escaping comes before the break tags are put in, or they would be escaped too. CR LF is
    // replaced before the lone LF, so that no CR stays behind.
    auto plain = [&out](const QString& text) {
        QString t = text.toHtmlEscaped();
        t.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        t.replace(u'\n', QStringLiteral("<br>"));
        out += t;
    };
    // Here at is the end of the last tag copied: each round escapes the text before the next tag,
    // then copies the tag. The text after the last tag, or a whole hint without tags, is left to
    // the call below.
    for (auto it = tag.globalMatch(hint); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        plain(hint.mid(at, m.capturedStart() - at));
        QString t = m.captured(0);
        // The hint colours are the names of the original palette ("clBlue").
        t.replace(QStringLiteral("\"clBlue\""), QStringLiteral("\"blue\""), Qt::CaseInsensitive);
        out += t;
        at = m.capturedEnd();
    }
    plain(hint.mid(at));
    return QStringLiteral("<qt>") + out + QStringLiteral("</qt>");
}

}  // namespace MainUnit
