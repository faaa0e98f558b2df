#pragma once

// Rich text (RTF) to plain text in one forward pass, without building a document: the fallback
// behind KMisc::RTFtoText for counting, searching, exporting and classifying document text.

#include "platform/runtime/RtfTokenizer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace hvRTFControlWords {

// Windows code page of an RTF character set; 0 stands for the system's ANSI code page.
// Empty for a character set that the table does not list.
std::optional<int> CharsetToCodepage(int charset);
// The character a named-character control word stands for ("bullet", "emdash", ...), or 0.
char16_t AliasCharacter(const QByteArray& word);

}  // namespace hvRTFControlWords

// Value of two hexadecimal digits; 0 for text that is not hexadecimal.
int ConvertHexToDec(const QByteArray& twoDigits);

class ThvRTFToText {
public:
    struct Options {
        bool IncludeFieldResults = true;
        bool IncludeFooters = false;
        bool IncludeHeaders = false;
        bool KeepResult = false;
    };

    ThvRTFToText() = default;
    explicit ThvRTFToText(const Options& options) : options_(options) {}

    // Converts the text up to its first zero byte. Raises kv::rt::EConvertError for \u or \bin
    // without a number.
    void ExtractText(const QByteArray& rtf, bool keep, QString& result);
    void ProcessRTFText(QString& result);
    void Reset();
    void ClearDLLReturnObject();
    // The result kept by the last conversion that asked for it, or null.
    const QString* KeptResult() const { return kept_ ? &*kept_ : nullptr; }

private:
    struct Group {
        bool ignore = false;
        bool skip = false;
        bool hidden = false;
        qint64 bytesToSkip = 0;
    };

    using Token = kv::rt::rtf::Token;

    void writeChar(QChar c);
    void writeByte(quint8 byte);
    void textByte(const Group& g, char b);
    void backslash(Group& g, const Token& t);
    void controlWord(Group& g, const Token& t);
    const std::array<char16_t, 256>& tableFor(int codePage);

    Options options_;
    QByteArray input_;
    kv::rt::rtf::Tokenizer* tok_ = nullptr;  // the tokenizer of the running conversion
    QString out_;
    int codePage_ = 0;
    QString pendingSeparator_;
    bool footerSkip_ = false;
    int footerDepth_ = 0;
    bool headerSkip_ = false;
    int headerDepth_ = 0;
    int tableCodePage_ = -1;
    std::array<char16_t, 256> table_{};
    std::optional<QString> kept_;
};

// Converts one rich text with a fresh converter of default options.
void hvRTFToText(const QByteArray& rtf, QString& result);
