#pragma once

// The one RTF tokenizer of the program: it splits RTF into groups, control words, control
// symbols, hex bytes and text bytes. What a token means (destinations, code pages, what is
// shown) is each reader's own; how the bytes split into tokens is decided only here.

#include <QByteArrayView>
#include <QtGlobal>

namespace kv::rt::rtf {

struct Token {
    enum Kind : quint8 {
        End,         // the input is used up (a lone backslash at the very end included)
        GroupBegin,  // {
        GroupEnd,    // }
        Word,        // \letters, with an optional signed number and its one delimiting blank
        Symbol,      // \ and one other character, in ch
        Hex,         // \'hh: the byte in byte; -1 when the two characters are no hex digits,
                     // which are then left as text
        Text,        // one byte of text, in ch
    };
    Kind kind = End;
    char ch = 0;
    int byte = -1;
    QByteArrayView word;       // at most kMaxWordLength letters; longer runs are no word we know
    QByteArrayView paramText;  // the number as written ("-12"); empty without one
    bool hasParam = false;
    int param = 0;  // the number, held within the range of int
};

inline constexpr qsizetype kMaxWordLength = 32;

class Tokenizer {
public:
    explicit Tokenizer(QByteArrayView input, qsizetype pos = 0) : in_(input), pos_(pos) {}

    Token next();

    // Where the next token starts. Readers move it to step over raw bytes (\bin data, the
    // fallback of \u) and over text nobody reads.
    qsizetype pos() const { return pos_; }
    void setPos(qsizetype pos) { pos_ = qBound<qsizetype>(0, pos, in_.size()); }
    QByteArrayView input() const { return in_; }

private:
    QByteArrayView in_;
    qsizetype pos_ = 0;
};

int hexDigitValue(char c);  // -1 for a character that is no hex digit

}  // namespace kv::rt::rtf
