#include "platform/richtext/RtfParser.h"

#include <algorithm>
#include <cstring>

#include "platform/richtext/RtfCodePages.h"
#include "platform/runtime/RtfCharsets.h"
#include "platform/runtime/RtfTokenizer.h"

namespace richtext::rtf {

namespace {

// Destinations whose content is never document text: read past them whole.
bool isSkippedDestination(QByteArrayView w) {
    // Views, so that the names' lengths are known once and not measured per control word.
    static const QByteArrayView names[] = {
        "stylesheet",    "info",       "header",      "headerl",      "headerr",
        "headerf",       "footer",     "footerl",     "footerr",      "footerf",
        "footnote",      "annotation", "pntext",      "listtext",     "nonshppict",
        "object",        "shp",        "xe",          "tc",           "revtbl",
        "rsidtbl",       "generator",  "pgdsctbl",    "themedata",    "colorschememapping",
        "latentstyles",  "datastore",  "xmlnstbl",    "mmathPr",      "atnid",
        "atnauthor",     "atrfstart",  "atrfend",     "annotation",   "template",
        "userprops",     "docvar",     "pnseclvl",    "fldtype",      "formfield",
        "datafield",     "objdata",    "bkmkcolf",    "bkmkcoll",     "protusertbl",
        "wgrffmtfilter", "ftnsep",     "ftnsepc",     "ftncn",        "aftnsep",
        "aftnsepc",      "aftncn",     "listpicture", "passwordhash",
    };
    for (const QByteArrayView n : names)
        if (w == n) return true;
    return false;
}

}  // namespace

const Font* Parser::font(int number) const {
    const auto it = fontIndex_.constFind(number);
    return it == fontIndex_.cend() ? nullptr : &fonts_[*it];
}

void Parser::addFont() {
    // The first entry of a number is the one that counts, as for a table read front to back.
    if (!fontIndex_.contains(fontEntry_.number)) fontIndex_.insert(fontEntry_.number, fonts_.size());
    fonts_.append(fontEntry_);
}

int Parser::currentCodePage() const {
    if (!stack_.empty()) {
        const Group& g = stack_.back();
        if (g.dest == Dest::FontTable && fontEntry_.codePage) return fontEntry_.codePage;
        if (g.codePage) return g.codePage;
    }
    return docCodePage_;
}

bool Parser::run() {
    qsizetype i = 0;
    if (in_.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < in_.size() && (in_[i] == ' ' || in_[i] == '\t' || in_[i] == '\r' || in_[i] == '\n')) ++i;
    if (in_.mid(i, 5) != "{\\rtf") return false;
    kv::rt::rtf::Tokenizer tok(in_, i);
    tok_ = &tok;
    const qsizetype n = in_.size();
    while (!done_) {
        const kv::rt::rtf::Token t = tok.next();
        switch (t.kind) {
            case kv::rt::rtf::Token::End:
                done_ = true;
                break;
            case kv::rt::rtf::Token::GroupBegin:
                flushBytes();
                beginGroup();
                break;
            case kv::rt::rtf::Token::GroupEnd:
                flushBytes();
                endGroup();
                break;
            case kv::rt::rtf::Token::Word:
                controlWord(t.word, t.hasParam, t.param);
                break;
            case kv::rt::rtf::Token::Hex:
                if (t.byte >= 0) textByte(char(t.byte));
                break;
            case kv::rt::rtf::Token::Symbol:
                controlSymbol(t.ch);
                break;
            case kv::rt::rtf::Token::Text:
                if (t.ch == '\r' || t.ch == '\n' || t.ch == '\0') break;
                if (!wantText_ && ucSkip_ == 0 && overflow_ == 0 && !stack_.empty() &&
                    stack_.back().dest == Dest::Text) {
                    // Text nobody reads: jump to the next character that can change state.
                    qsizetype p = tok.pos();
                    while (p < n) {
                        const char c = in_[p];
                        if (c == '\\' || c == '{' || c == '}') break;
                        ++p;
                    }
                    tok.setPos(p);
                    break;
                }
                if (ucSkip_ == 0 && overflow_ == 0 && !stack_.empty() && stack_.back().dest == Dest::Text) {
                    // A run of plain characters goes in at once rather than one token at a time.
                    bytes_.append(t.ch);
                    const qsizetype start = tok.pos();
                    qsizetype p = start;
                    while (p < n) {
                        const char c = in_[p];
                        if (c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n' || c == '\0') break;
                        ++p;
                    }
                    bytes_.append(in_.constData() + start, p - start);
                    tok.setPos(p);
                    break;
                }
                textByte(t.ch);
                break;
        }
    }
    tok_ = nullptr;
    flushBytes();
    return true;
}

void Parser::beginGroup() {
    if (overflow_ > 0 || int(stack_.size()) >= kMaxGroupDepth) {
        ++overflow_;
        return;
    }
    ucSkip_ = 0;
    Group g = stack_.empty() ? Group() : stack_.back();
    g.field = g.fieldResult = g.owner = g.star = false;
    g.outerCollect.clear();
    stack_.push_back(g);
    onGroupBegin();
}

void Parser::endGroup() {
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    if (stack_.empty()) {
        done_ = true;
        return;
    }
    ucSkip_ = 0;
    const Group g = stack_.back();
    if (g.owner) {
        switch (g.dest) {
            case Dest::BookmarkStart:
            case Dest::BookmarkEnd:
                onBookmark(g.dest == Dest::BookmarkStart, collect_);
                break;
            case Dest::FieldInst:
                onFieldInstruction(collect_);
                break;
            case Dest::Picture:
                onPicture(pict_);
                break;
            default:
                break;
        }
        collect_ = g.outerCollect;
    }
    if (g.dest == Dest::FontTable && fontPending_) {
        addFont();
        fontPending_ = false;
    }
    if (g.fieldResult) onFieldResultEnd();
    if (g.field) onFieldEnd();
    onGroupEnd();
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
}

void Parser::setDest(Dest d) {
    Group& g = top();
    if (g.dest == Dest::Skip) return;
    g.dest = d;
    if (!g.owner) g.outerCollect = collect_;
    g.owner = true;
    collect_.clear();
    if (d == Dest::Picture) {
        pict_ = PictureData();
        pictHexHigh_ = true;
        pictNibble_ = 0;
    }
}

void Parser::controlWord(QByteArrayView word, bool hasParam, int param) {
    if (isWord(word, "bin")) {
        // Raw bytes follow; they must never be read as RTF, whatever the destination.
        const qsizetype pos = tok_->pos();
        const qsizetype take = std::min<qsizetype>(hasParam ? std::max(0, param) : 0, in_.size() - pos);
        if (overflow_ == 0 && !stack_.empty() && top().dest == Dest::Picture)
            pict_.bytes.append(in_.constData() + pos, take);
        tok_->setPos(pos + take);
        return;
    }
    if (overflow_ > 0 || stack_.empty()) return;
    flushBytes();
    ucSkip_ = 0;
    Group& g = top();
    if (g.dest == Dest::Skip) return;
    const bool star = g.star;
    g.star = false;

    // Destinations.
    if (isWord(word, "fonttbl")) return setDest(Dest::FontTable);
    if (isWord(word, "colortbl")) {
        colors_.clear();
        colorR_ = colorG_ = colorB_ = -1;
        return setDest(Dest::ColorTable);
    }
    if (isWord(word, "pict")) return setDest(Dest::Picture);
    if (isWord(word, "fldinst")) return setDest(Dest::FieldInst);
    if (isWord(word, "bkmkstart")) return setDest(Dest::BookmarkStart);
    if (isWord(word, "bkmkend")) return setDest(Dest::BookmarkEnd);
    if (isWord(word, "listtable")) return setDest(Dest::ListTable);
    if (isWord(word, "listoverridetable")) return setDest(Dest::ListOverrides);
    if (isWord(word, "pn")) return setDest(Dest::Numbering);
    if (isWord(word, "shppict")) return;  // its picture is the one to show
    if (isSkippedDestination(word)) return setDest(Dest::Skip);
    if (isWord(word, "field")) {
        if (g.dest == Dest::Text) {
            g.field = true;
            onFieldBegin();
        }
        return;
    }
    if (isWord(word, "fldrslt")) {
        if (g.dest == Dest::Text) {
            g.fieldResult = true;
            onFieldResultBegin();
        }
        return;
    }

    // Code pages and characters.
    if (isWord(word, "ansicpg")) {
        docCodePage_ = std::max(0, param);
        return;
    }
    if (isWord(word, "ansi")) return;
    if (isWord(word, "mac")) return void(docCodePage_ = 10000);
    if (isWord(word, "pc")) return void(docCodePage_ = 437);
    if (isWord(word, "pca")) return void(docCodePage_ = 850);
    if (isWord(word, "uc")) return void(g.uc = std::clamp(param, 0, 16));
    if (isWord(word, "u")) {
        emitChar(QChar(char16_t(param < 0 ? param + 65536 : param)));
        ucSkip_ = g.uc;
        return;
    }

    switch (g.dest) {
        case Dest::FontTable:
            if (isWord(word, "f")) {
                if (fontPending_) addFont();
                fontEntry_ = Font{param, 0, QString()};
                fontPending_ = true;
            } else if (isWord(word, "fcharset")) {
                fontEntry_.codePage = codePageOfCharset(param);
            } else if (isWord(word, "cpg")) {
                fontEntry_.codePage = param;
            } else if (star) {
                setDest(Dest::Skip);  // alternative names, panose numbers: not the font's name
            }
            return;
        case Dest::ColorTable:
            if (isWord(word, "red"))
                colorR_ = std::clamp(param, 0, 255);
            else if (isWord(word, "green"))
                colorG_ = std::clamp(param, 0, 255);
            else if (isWord(word, "blue"))
                colorB_ = std::clamp(param, 0, 255);
            else if (star)
                setDest(Dest::Skip);
            return;
        case Dest::Picture:
            if (isWord(word, "pngblip"))
                pict_.format = PictureFormat::Png;
            else if (isWord(word, "jpegblip"))
                pict_.format = PictureFormat::Jpeg;
            else if (isWord(word, "dibitmap"))
                pict_.format = PictureFormat::Dib;
            else if (isWord(word, "wmetafile") || isWord(word, "emfblip") || isWord(word, "macpict") || isWord(word, "pmmetafile") ||
                     isWord(word, "wbitmap"))
                pict_.format = PictureFormat::Unsupported;
            else if (isWord(word, "picw"))
                pict_.picw = param;
            else if (isWord(word, "pich"))
                pict_.pich = param;
            else if (isWord(word, "picwgoal"))
                pict_.goalw = param;
            else if (isWord(word, "pichgoal"))
                pict_.goalh = param;
            else if (isWord(word, "picscalex"))
                pict_.scalex = param;
            else if (isWord(word, "picscaley"))
                pict_.scaley = param;
            else if (star)
                setDest(Dest::Skip);
            return;
        default:
            break;
    }

    if (isWord(word, "f")) {
        const Font* f = font(param);
        g.codePage = f ? f->codePage : 0;
    }
    const QChar named(kv::rt::rtf::namedCharacter(word));
    if (!named.isNull()) return emitChar(named);
    if (isWord(word, "line") && g.dest == Dest::Text) return emitChar(QChar::LineSeparator);
    if (star) return setDest(Dest::Skip);  // an optional destination we do not read
    if (g.dest == Dest::Text || g.dest == Dest::ListTable || g.dest == Dest::ListOverrides ||
        g.dest == Dest::Numbering)
        onWord(g.dest, word, hasParam, param);
}

void Parser::controlSymbol(char c) {
    if (overflow_ > 0 || stack_.empty() || top().dest == Dest::Skip) return;
    switch (c) {
        case '*':
            top().star = true;
            return;
        case '\\':
        case '{':
        case '}':
            textByte(c);
            return;
        case '~':
            emitChar(QChar(0x00A0));
            return;
        case '_':
            emitChar(QChar(0x2011));
            return;
        case '\t':
            emitChar(QChar(u'\t'));
            return;
        case '\r':
        case '\n':
            flushBytes();
            ucSkip_ = 0;
            if (top().dest == Dest::Text) onWord(Dest::Text, "par", false, 0);
            return;
        default:
            return;  // \- optional hyphen, \: index, \| formula: nothing to show
    }
}

void Parser::textByte(char c) {
    if (overflow_ > 0 || stack_.empty()) return;
    Group& g = top();
    if (g.dest == Dest::Skip) return;
    if (ucSkip_ > 0) {
        --ucSkip_;
        return;
    }
    switch (g.dest) {
        case Dest::Text:
            if (wantText_) bytes_.append(c);
            return;
        case Dest::BookmarkStart:
        case Dest::BookmarkEnd:
        case Dest::FieldInst:
        case Dest::FontTable:
            bytes_.append(c);
            return;
        case Dest::ColorTable:
            if (c == ';') {
                colors_.append(
                    colorR_ < 0 && colorG_ < 0 && colorB_ < 0
                        ? QColor()
                        : QColor(std::max(0, colorR_), std::max(0, colorG_), std::max(0, colorB_)));
                colorR_ = colorG_ = colorB_ = -1;
            }
            return;
        case Dest::Picture: {
            const int v = kv::rt::rtf::hexDigitValue(c);
            if (v < 0) return;
            if (pictHexHigh_)
                pictNibble_ = v;
            else
                pict_.bytes.append(char(pictNibble_ * 16 + v));
            pictHexHigh_ = !pictHexHigh_;
            return;
        }
        default:
            return;
    }
}

void Parser::emitChar(QChar c) {
    if (overflow_ > 0 || stack_.empty()) return;
    if (ucSkip_ > 0) {
        --ucSkip_;
        return;
    }
    flushBytes();
    const Dest d = top().dest;
    switch (d) {
        case Dest::Text:
            if (wantText_) onText(QString(c));
            return;
        case Dest::BookmarkStart:
        case Dest::BookmarkEnd:
        case Dest::FieldInst:
            collect_ += c;
            return;
        case Dest::FontTable:
            fontEntry_.name += c;
            return;
        default:
            return;
    }
}

void Parser::flushBytes() {
    if (bytes_.isEmpty()) return;
    const QString s = decodeCodePage(bytes_, currentCodePage());
    bytes_.resize(0);  // keeps its room: a document has a run of text between any two words
    if (stack_.empty()) return;
    switch (top().dest) {
        case Dest::Text:
            onText(s);
            return;
        case Dest::BookmarkStart:
        case Dest::BookmarkEnd:
        case Dest::FieldInst:
            collect_ += s;
            return;
        case Dest::FontTable:
            for (QChar ch : s) {
                if (ch == u';') {
                    if (fontPending_) addFont();
                    fontPending_ = false;
                    fontEntry_.name.clear();
                } else {
                    fontEntry_.name += ch;
                }
            }
            return;
        default:
            return;
    }
}

}  // namespace richtext::rtf
