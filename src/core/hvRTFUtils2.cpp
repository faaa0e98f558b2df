#include "core/hvRTFUtils2.h"

#include "core/KMiscEncoding.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/NumberFormat.h"

#include <map>
#include <mutex>
#include <vector>

namespace hvRTFControlWords {

std::optional<int> CharsetToCodepage(int charset) {
    static const std::pair<int, int> table[] = {
        {0, 1252},   {1, 0},      {2, 42},     {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008},
        {81, 10002}, {82, 0},     {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021},
        {88, 10029}, {89, 10007}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},
        {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {179, 0},    {180, 0},
        {181, 0},    {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
    };
    for (const auto& [set, page] : table)
        if (set == charset) return page;
    return std::nullopt;
}

char16_t AliasCharacter(const QByteArray& word) {
    static const std::pair<const char*, char16_t> table[] = {
        {"bullet", 0x2022}, {"emdash", 0x2014},    {"endash", 0x2013}, {"ldblquote", 0x201C},
        {"lquote", 0x2018}, {"rdblquote", 0x201D}, {"rquote", 0x2019},
    };
    for (const auto& [name, c] : table)
        if (word == name) return c;
    return 0;
}

}  // namespace hvRTFControlWords

namespace {

constexpr char16_t kUndecodable = 0xFFFF;
// Tables for this many code pages are kept at most.
constexpr size_t kMaxCodePageTables = 64;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int ConvertHexToDec(const QByteArray& twoDigits) {
    if (twoDigits.isEmpty()) return 0;
    int value = 0;
    for (char c : twoDigits) {
        const int v = hexValue(c);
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
    pos_ = 0;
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

    pos_ = input_.indexOf('{');
    if (pos_ < 0) {
        result.clear();
        return;
    }
    ++pos_;
    // Groups are kept on a heap stack rather than the call stack, so that deeply nested input
    // cannot exhaust it.
    std::vector<Group> groups(1);
    const qsizetype n = input_.size();
    while (pos_ < n && !groups.empty()) {
        Group& g = groups.back();
        const char b = input_.at(pos_++);
        if (g.bytesToSkip > 0) {
            --g.bytesToSkip;
            continue;
        }
        const bool braceOrSlash = b == '\\' || b == '{' || b == '}';
        if (g.ignore || g.skip) {
            if (!braceOrSlash) continue;
        } else if (footerSkip_ || headerSkip_) {
            if (b != '{' && b != '}') continue;
        }
        if (quint8(b) < 32) continue;
        if (b == '{') {
            if (footerSkip_) ++footerDepth_;
            if (headerSkip_) ++headerDepth_;
            g.hidden = false;
            Group inner;
            inner.ignore = g.ignore;
            inner.skip = g.skip;
            groups.push_back(inner);
            continue;
        }
        if (b == '}') {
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
            continue;
        }
        if (b == '\\') {
            g.hidden = false;
            backslash(g);
            continue;
        }
        if (!g.ignore && !g.skip && !g.hidden) writeByte(quint8(b));
    }
    out_.squeeze();
    result = out_;
    out_.clear();
}

void ThvRTFToText::backslash(Group& g) {
    const qsizetype n = input_.size();
    if (pos_ >= n) return;  // a backslash at the very end
    const char c = input_.at(pos_);
    const bool writes = !g.ignore && !g.skip;
    switch (c) {
        case '\\':
        case '{':
        case '}':
            ++pos_;
            if (writes) writeChar(QChar(char16_t(c)));
            return;
        case '~':
            ++pos_;
            if (writes) writeChar(QChar(0xA0));
            return;
        case '\'': {
            ++pos_;
            const QByteArray hex = input_.mid(pos_, 2);
            pos_ += hex.size();
            if (writes) writeByte(quint8(ConvertHexToDec(hex)));
            return;
        }
        case '*':
            ++pos_;
            g.ignore = true;
            return;
        case '-':
        case ':':
        case '|':
        case '_':
            ++pos_;
            return;
        default:
            break;
    }
    if (quint8(c) < 32) {
        ++pos_;
        return;
    }
    controlWord(g);
}

void ThvRTFToText::controlWord(Group& g) {
    const qsizetype n = input_.size();
    const qsizetype nameStart = pos_;
    while (pos_ < n && isLetter(input_.at(pos_))) ++pos_;
    if (pos_ == nameStart) {
        // No word: a digit or a blank goes with the backslash, any other byte is plain text.
        const char c = input_.at(pos_);
        if (isDigit(c) || c == ' ') ++pos_;
        return;
    }
    const QByteArray name = input_.mid(nameStart, pos_ - nameStart);
    QString param;
    bool hasParam = false;
    if (pos_ < n && (input_.at(pos_) == '-' || isDigit(input_.at(pos_)))) {
        hasParam = true;
        const qsizetype ps = pos_++;
        while (pos_ < n && isDigit(input_.at(pos_))) ++pos_;
        param = QString::fromLatin1(input_.mid(ps, pos_ - ps));
    }
    if (pos_ < n && input_.at(pos_) == ' ') ++pos_;

    int number = 0;
    const bool numeric = hasParam && kv::rt::TryStrToInt(param, number);

    if (name == "bin") {
        // A count that is no number is the conversion error the callers know.
        const qint64 count = kv::rt::StrToInt64(param);
        g.bytesToSkip = count > 0 ? count : 0;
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
        if (pos_ < n) {
            const char f = input_.at(pos_);
            if (f == '\\') {
                if (pos_ + 1 < n && input_.at(pos_ + 1) == '\'') pos_ = std::min(n, pos_ + 4);
            } else if (f != '{' && f != '}') {
                ++pos_;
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
    } else if (const char16_t alias = hvRTFControlWords::AliasCharacter(name)) {
        writeChar(QChar(alias));
    }
}

void hvRTFToText(const QByteArray& rtf, QString& result) {
    ThvRTFToText converter;
    converter.ExtractText(rtf, true, result);
}
