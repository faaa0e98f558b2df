#include "core/hvRTFUtils2.h"

#include "core/KMiscEncoding.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/RtfCharsets.h"
#include "platform/runtime/RtfTokenizer.h"

#include <map>
#include <mutex>
#include <vector>

namespace hvRTFControlWords {

std::optional<int> CharsetToCodepage(int charset) {
    return kv::rt::rtf::charsetCodePage(charset);
}

char16_t AliasCharacter(const QByteArray& word) {
    return kv::rt::rtf::namedCharacter(word);
}

}  // namespace hvRTFControlWords

namespace {

constexpr char16_t kUndecodable = 0xFFFF;
// Tables for this many code pages are kept at most.
constexpr size_t kMaxCodePageTables = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int ConvertHexToDec(const QByteArray& twoDigits) {
    if (twoDigits.isEmpty()) return 0;
    int value = 0;
    for (char c : twoDigits) {
        const int v = kv::rt::rtf::hexDigitValue(c);
        if (v < 0) return 0;
        value = value * 16 + v;
    }
    return value;
}

void ThvRTFToText::ClearDLLReturnObject() {
    kept_.reset();
}

void ThvRTFToText::Reset() {
    input_.clear();
    ClearDLLReturnObject();
}

void ThvRTFToText::ExtractText(const QByteArray& rtf, bool keep, QString& result) {
    result.clear();
    Reset();
    const qsizetype zero = rtf.indexOf('\0');
    input_ = zero < 0 ? rtf : rtf.left(zero);
    if (input_.isEmpty()) return;
    ProcessRTFText(result);
    if (keep && options_.KeepResult) kept_ = result;
}

const std::array<char16_t, 256>& ThvRTFToText::tableFor(int codePage) {
    if (codePage == tableCodePage_) return table_;
    // The tables are made once per code page for the whole program; the program's ANSI page
    // is looked up by name once per conversion, as a setting may change it between two.
    static std::mutex mutex;
    static std::map<QString, std::array<char16_t, 256>> tables;
    const QString key =
        codePage == 0 ? QStringLiteral("ansi:") + kv::rt::AnsiCodePage()->Name() : QString::number(codePage);
    std::lock_guard lock(mutex);
    auto it = tables.find(key);
    if (it == tables.end()) {
        // A document names as many code pages as it likes (\ansicpgN, \cpgN): the tables start
        // over when full, since real documents use a handful, and the one in use is a copy.
        if (tables.size() >= kMaxCodePageTables) tables.clear();
        // Each byte on its own, so that the two bytes of a double-byte character set are not
        // joined; a byte that decodes to nothing or to the replacement character is dropped.
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b) {
            const QString s = hvAnsiStringUtils::hvAnsiToWideString(QByteArray(1, char(b)), codePage);
            table[b] = (s.size() == 1 && s.at(0) != QChar(0xFFFD)) ? s.at(0).unicode() : kUndecodable;
        }
        it = tables.emplace(key, table).first;
    }
    table_ = it->second;
    tableCodePage_ = codePage;
    return table_;
}

void ThvRTFToText::writeChar(QChar c) {
    if (!pendingSeparator_.isEmpty()) {
        out_ += pendingSeparator_.at(0);
        pendingSeparator_.clear();
    }
    out_ += c;
}

void ThvRTFToText::writeByte(quint8 byte) {
    const char16_t c = tableFor(codePage_)[byte];
    if (c != kUndecodable) writeChar(QChar(c));
}

void ThvRTFToText::ProcessRTFText(QString& result) {
    out_.clear();
    out_.reserve(input_.size());
    codePage_ = 0;
    tableCodePage_ = -1;
    pendingSeparator_.clear();
    footerSkip_ = headerSkip_ = false;
    footerDepth_ = headerDepth_ = 0;

    const qsizetype start = input_.indexOf('{');
    if (start < 0) {
        result.clear();
        return;
    }
    kv::rt::rtf::Tokenizer tok(input_, start + 1);
    tok_ = &tok;
    // Groups are kept on a heap stack rather than the call stack, so that deeply nested input
    // cannot exhaust it.
    std::vector<Group> groups(1);
    while (!groups.empty()) {
        const Token t = tok.next();
        if (t.kind == Token::End) break;
        Group& g = groups.back();
        const bool structure = t.kind == Token::GroupBegin || t.kind == Token::GroupEnd;
        // Headers and footers that are left out are read for their braces only.
        if (!g.ignore && !g.skip && (footerSkip_ || headerSkip_) && !structure) continue;
        switch (t.kind) {
            case Token::GroupBegin: {
                if (footerSkip_) ++footerDepth_;
                if (headerSkip_) ++headerDepth_;
                g.hidden = false;
                Group inner;
                inner.ignore = g.ignore;
                inner.skip = g.skip;
                groups.push_back(inner);
                break;
            }
            case Token::GroupEnd:
                if (footerSkip_) {
                    if (footerDepth_ > 0) --footerDepth_;
                    footerSkip_ = footerDepth_ > 0;
                }
                if (headerSkip_) {
                    if (headerDepth_ > 0) --headerDepth_;
                    headerSkip_ = headerDepth_ > 0;
                }
                groups.pop_back();
                if (!groups.empty()) groups.back().hidden = false;
                break;
            case Token::Text:
                textByte(g, t.ch);
                break;
            default:
                g.hidden = false;
                backslash(g, t);
                break;
        }
    }
    tok_ = nullptr;
    out_.squeeze();
    result = out_;
    out_.clear();
}

void ThvRTFToText::textByte(const Group& g, char b) {
    if (quint8(b) < 32 || g.ignore || g.skip || g.hidden) return;
    writeByte(quint8(b));
}

void ThvRTFToText::backslash(Group& g, const Token& t) {
    const bool writes = !g.ignore && !g.skip;
    if (t.kind == Token::Word) return controlWord(g, t);
    if (t.kind == Token::Hex) {
        if (t.byte >= 0) {
            if (writes) writeByte(quint8(t.byte));
            return;
        }
        // Not two hex digits: the (at most) two characters after the quote are taken anyway.
        const QByteArray hex = input_.mid(tok_->pos(), 2);
        tok_->setPos(tok_->pos() + hex.size());
        if (writes) writeByte(quint8(ConvertHexToDec(hex)));
        return;
    }
    switch (t.ch) {
        case '\\':
        case '{':
        case '}':
            if (writes) writeChar(QChar(char16_t(t.ch)));
            return;
        case '~':
            if (writes) writeChar(QChar(0xA0));
            return;
        case '*':
            g.ignore = true;
            return;
        case '-':
        case ':':
        case '|':
        case '_':
            return;
        default:
            break;
    }
    // A digit or a blank goes with the backslash, a control character is dropped, and any other
    // byte is plain text.
    if (quint8(t.ch) < 32 || isDigit(t.ch) || t.ch == ' ') return;
    textByte(g, t.ch);
}

void ThvRTFToText::controlWord(Group& g, const Token& t) {
    const QByteArrayView name = t.word;
    const QString param = QString::fromLatin1(t.paramText);
    int number = 0;
    const bool numeric = t.hasParam && kv::rt::TryStrToInt(param, number);

    if (name == "bin") {
        // A count that is no number is the conversion error the callers know.
        const qint64 count = kv::rt::StrToInt64(param);
        if (count > 0) tok_->setPos(count > input_.size() ? input_.size() : tok_->pos() + count);
        return;
    }
    if (name == "ansicpg" || name == "cpg") {
        codePage_ = numeric ? number : 0;
        return;
    }
    if (name == "fcharset") {
        if (!g.skip)
            codePage_ = (numeric ? hvRTFControlWords::CharsetToCodepage(number) : std::nullopt).value_or(0);
        return;
    }
    if (name == "fldrslt") {
        if (options_.IncludeFieldResults) g.ignore = g.skip = false;
        return;
    }
    if (name == "shptxt") {
        g.ignore = g.skip = false;
        return;
    }
    if (name == "v") {
        if (numeric && number != 0) g.hidden = true;
        return;
    }
    // The tables at the head of a document and picture data are no text of it: their font and
    // style names would otherwise be counted, searched and exported as words of every document.
    // Their groups are ignored as a \* group is, so that a font's character set still sets the
    // code page.
    if (name == "fonttbl" || name == "colortbl" || name == "stylesheet" || name == "info" || name == "pict") {
        g.ignore = true;
        return;
    }
    if (g.ignore || g.skip) return;

    if (name == "par") {
        out_ += u'\r';
        pendingSeparator_.clear();
    } else if (name == "line" || name == "row" || name == "nestrow") {
        pendingSeparator_ = QStringLiteral("\r");
    } else if (name == "tab" || name == "cell" || name == "nestcell") {
        pendingSeparator_ += u'\t';
    } else if (name == "u") {
        const int code = kv::rt::StrToInt(param);
        writeChar(QChar(char16_t(code < 0 ? code + 65536 : code)));
        // One fallback character follows; a brace is structure, never a fallback.
        const qsizetype n = input_.size();
        const qsizetype pos = tok_->pos();
        if (pos < n) {
            const char f = input_.at(pos);
            if (f == '\\') {
                if (pos + 1 < n && input_.at(pos + 1) == '\'') tok_->setPos(pos + 4);
            } else if (f != '{' && f != '}') {
                tok_->setPos(pos + 1);
            }
        }
    } else if (name == "footer" || name == "footerf" || name == "footerl" || name == "footerr") {
        if (!options_.IncludeFooters) {
            ++footerDepth_;
            footerSkip_ = true;
        }
    } else if (name == "header" || name == "headerf" || name == "headerl" || name == "headerr") {
        if (!options_.IncludeHeaders) {
            ++headerDepth_;
            headerSkip_ = true;
        }
    } else if (const char16_t alias = kv::rt::rtf::namedCharacter(name)) {
        writeChar(QChar(alias));
    }
}

void hvRTFToText(const QByteArray& rtf, QString& result) {
    ThvRTFToText converter;
    converter.ExtractText(rtf, true, result);
}
