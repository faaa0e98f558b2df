/*
 * Walks the raw bytes of an XML file with a small state machine and refuses it when one start tag
 * holds too many attributes. AttributesBounded feeds the device to AttributeScanner in chunks; the
 * state lives in the scanner, so a tag, a comment or a quoted value may run across a chunk
 * boundary. Apart from the current chunk, just the few bytes that tell a comment from a character
 * data section are kept, so memory use does not grow with the file.
 */
#include "exchange/XmlAttributeBound.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

namespace XmlBound {

namespace {

// The scanner's place in the markup; the ends of comments and character data are matched over
// the chunks the file is read in.
class AttributeScanner {
public:
    explicit AttributeScanner(int maxAttributes) : max_(maxAttributes) {}

    // False once a start tag has too many attributes.
    bool feed(const char* p, qsizetype n) {
        for (const char* end = p + n; p != end; ++p) {
            const char c = *p;
            if (c == '\n') ++line_;
            switch (state_) {
                case State::Text:
                    if (c == '<') state_ = State::TagOpen;
                    break;
                case State::TagOpen:
                    if (c == '!') {
                        state_ = State::Bang;
                        bang_.clear();
                    } else if (c == '?') {
                        state_ = State::Instruction;
                    } else {
                        state_ = c == '/' ? State::EndTag : State::StartTag;
                        // Counting starts anew with each tag, so the limit holds per element and
                        // not for the file.
                        count_ = 0;
                    }
                    break;
                case State::Bang:
                    // "<!--" opens a comment, "<![CDATA[" a character data section; anything
                    // else (the document type) ends at the next '>'.
                    bang_ += c;
                    if (bang_ == "--") {
                        state_ = State::Comment;
                        tail_ = 0;
                    } else if (bang_ == "[CDATA[") {
                        state_ = State::CharData;
                        tail_ = 0;
                    } else if (!QByteArrayView("--").startsWith(bang_) && !QByteArrayView("[CDATA[").startsWith(bang_)) {
                        state_ = c == '>' ? State::Text : State::Declaration;
                    }
                    break;
                case State::Comment:
                case State::CharData:
                    if (c == '>' && tail_ == 2) state_ = State::Text;
                    // Counts the closing marks in a row before the next byte, capped at 2, so a
                    // comment ending in three dashes is closed as well. Another character sets it
                    // back to 0.
                    tail_ = c == (state_ == State::Comment ? '-' : ']') ? std::min(tail_ + 1, 2) : 0;
                    break;
                case State::Instruction:
                    if (c == '>' && previous_ == '?') state_ = State::Text;
                    break;
                case State::Declaration:
                case State::EndTag:
                    if (c == '>') state_ = State::Text;
                    break;
                case State::StartTag:
                    if (c == '"' || c == '\'') {
                        quote_ = c;
                        state_ = State::Value;
                    } else if (c == '=') {
                        // An equals sign outside quotes stands for one attribute. Those inside a
                        // value, like angle brackets there, are passed over in the Value state.
                        if (++count_ > max_) return false;
                    } else if (c == '>') {
                        state_ = State::Text;
                    }
                    break;
                case State::Value:
                    if (c == quote_) state_ = State::StartTag;
                    break;
            }
            previous_ = c;
        }
        return true;
    }
    int line() const { return line_; }

private:
    enum class State { Text, TagOpen, Bang, Comment, CharData, Instruction, Declaration, EndTag, StartTag, Value };
    State state_ = State::Text;
    QByteArray bang_;
    int tail_ = 0;
    char quote_ = 0;
    char previous_ = 0;
    int count_ = 0;
    int line_ = 1;
    const int max_;
};

}  // namespace

bool AttributesBounded(QIODevice& device, QString& error, int maxAttributes) {
    const qint64 start = device.pos();
    AttributeScanner scanner(maxAttributes);
    QByteArray chunk;
    bool ok = true;
    while (ok) {
        chunk = device.read(1 << 20);
        // Reached at the end of the data and also when a read fails; ok stays true in both cases.
        if (chunk.isEmpty()) break;
        ok = scanner.feed(chunk.constData(), chunk.size());
    }
    // Put back before the result is looked at, so the device stands at the same place whether the
    // file passed or not.
    device.seek(start);
    if (!ok)
        error = QStringLiteral("An element on line %1 has more than %2 attributes; the file is refused.")
                    .arg(scanner.line())
                    .arg(maxAttributes);
    return ok;
}

}  // namespace XmlBound
