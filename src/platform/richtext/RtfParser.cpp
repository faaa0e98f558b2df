/*
 * Reads RTF front to back and turns it into calls to the on... methods for text, formatting words,
 * pictures, bookmarks, fields and notes. run() pulls tokens and passes each to the group, word,
 * symbol or byte handler. A stack of groups holds the inherited state, and the destination of the
 * top group decides what each character means. Raw bytes gather in bytes_ and must be flushed
 * before the group, the font or the destination changes, because flushBytes decodes them with the
 * state of that moment. A group that starts a destination owns it, and endGroup hands over the
 * collected result when that group closes.
 */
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
        "annotation", "pntext",      "listtext",     "nonshppict",
        "object",        "xe",         "tc",           "revtbl",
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

// The pointer leads into fonts_, so it must not be kept across a call of addFont. Null means that
// the number was never defined.
const Font* Parser::font(int number) const {
    const auto it = fontIndex_.constFind(number);
    return it == fontIndex_.cend() ? nullptr : &fonts_[*it];
}

// Leaves fontPending_ alone: the caller clears it, or starts the next entry at once.
void Parser::addFont() {
    // The first entry of a number is the one that counts, as for a table read front to back.
    if (!fontIndex_.contains(fontEntry_.number)) fontIndex_.insert(fontEntry_.number, fonts_.size());
    // A repeated number is still stored, though only its first entry is indexed. Two entries for
    // font 0 give two elements, and font(0) returns the first.
    fonts_.append(fontEntry_);
}

// Inside the font table the entry being read comes first, so that a font's name is decoded in that
// font's own character set. Elsewhere the group's font decides, then the document. A 0 at either
// of the first two steps means no page of its own and falls through.
int Parser::currentCodePage() const {
    if (!stack_.empty()) {
        const Group& g = stack_.back();
        if (g.dest == Dest::FontTable && fontEntry_.codePage) return fontEntry_.codePage;
        if (g.codePage) return g.codePage;
    }
    return docCodePage_;
}

// False means only that the opening is not RTF. After that, text that is cut off or badly nested
// still returns true with whatever was read.
bool Parser::run() {
    qsizetype i = 0;
    if (in_.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < in_.size() && (in_[i] == ' ' || in_[i] == '\t' || in_[i] == '\r' || in_[i] == '\n')) ++i;
    // The tokenizer starts at this brace, not after it, so the first token opens the outermost
    // group.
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
                // Must come before the stack changes: the bytes belong to the outer group's
                // destination and code page.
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
                // Hex bytes join the same run as plain characters. In a double-byte code page one
                // character may be written as a hex byte followed by a plain one, and both must be
                // decoded together.
                if (t.byte >= 0) textByte(char(t.byte));
                break;
            case kv::rt::rtf::Token::Symbol:
                controlSymbol(t.ch);
                break;
            case kv::rt::rtf::Token::Text:
                // Raw line breaks in the source are only layout of the RTF itself; paragraphs come
                // from control words.
                if (t.ch == '\r' || t.ch == '\n' || t.ch == '\0') break;
                if (!wantText_ && ucSkip_ == 0 && overflowSkip_ == 0 && !stack_.empty() &&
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
                // The token holds just the first character; the rest of the run is copied straight
                // from the input. For "abc\par" the token is "a", the scan stops at the backslash
                // and "bc" is appended.
                if (ucSkip_ == 0 && overflowSkip_ == 0 && !stack_.empty() && stack_.back().dest == Dest::Text) {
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
    // tok_ points to a local of this method, so it is dropped before that goes out of scope. The
    // flush then delivers text that no closing brace followed.
    tok_ = nullptr;
    flushBytes();
    // A shape cut off by the end of the text still gives its picture, even one cut off itself.
    if (shapeDepth_ > 0) {
        // A target other than 0 here means that the picture's group never closed, since endGroup
        // resets it. The partial picture is taken only if no usable one came earlier.
        if (pictTarget_ == 1 && !shapePict_.usable()) shapePict_ = pict_;
        if (pictTarget_ == 2 && !shapeStandIn_.usable()) shapeStandIn_ = pict_;
        endShape();
    }
    return true;
}

void Parser::beginGroup() {
    // Groups beyond the limit are counted, not pushed, so that closing braces still match. With
    // two such groups open overflow_ is 2; two closing braces bring it to 0 and the third pops a
    // real group.
    if (overflow_ > 0 || int(stack_.size()) >= kMaxGroupDepth) {
        ++overflow_;
        if (overflowSkip_ == 0) ucSkip_ = 0;
        return;
    }
    ucSkip_ = 0;
    // The new group starts as a copy of its parent, which is how font, code page and destination
    // are inherited and how they revert when the group is popped.
    Group g = stack_.empty() ? Group() : stack_.back();
    // These flags belong to the group that set them. If owner were inherited, the first nested
    // group to close inside a destination would deliver its result too early.
    g.field = g.fieldResult = g.owner = g.star = g.note = false;  // shapeGroup and inNote are inherited
    g.outerCollect.clear();
    stack_.push_back(g);
    // Called after the push, as onGroupEnd is called before the pop, so both find the group itself
    // on top of the stack.
    onGroupBegin();
}

void Parser::endGroup() {
    if (overflow_ > 0) {
        // overflowSkip_ holds the overflow level at which skipping began. If that was 3, closing a
        // group at level 4 changes nothing and closing the one at level 3 ends the skipping.
        if (overflowSkip_ == overflow_) overflowSkip_ = 0;
        if (overflowSkip_ == 0) ucSkip_ = 0;
        --overflow_;
        return;
    }
    if (stack_.empty()) {
        done_ = true;
        return;
    }
    ucSkip_ = 0;
    const Group g = stack_.back();
    // Only the group in which setDest ran delivers. By now run() has flushed, so collect_ is
    // complete.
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
                if (pictTarget_ == 1) {
                    if (!shapePict_.usable()) shapePict_ = pict_;
                } else if (pictTarget_ == 2) {
                    if (!shapeStandIn_.usable()) shapeStandIn_ = pict_;
                } else {
                    onPicture(pict_);
                }
                pictTarget_ = 0;
                break;
            case Dest::ShapeName:
                // Name and value are sibling groups, so the name has to outlive its own group
                // until the value after it has been read.
                shapePropName_ = collect_.trimmed();
                break;
            case Dest::ShapeValue: {
                bool ok = false;
                // A value that is no whole number leaves the placement as it was.
                const int v = collect_.trimmed().toInt(&ok);
                if (ok && shapePropName_ == QLatin1String("posrelh")) shapeData_.posrelh = v;
                if (ok && shapePropName_ == QLatin1String("posrelv")) shapeData_.posrelv = v;
                break;
            }
            default:
                break;
        }
        // Gives the enclosing destination back what it had collected. A field instruction that had
        // read "HYPERLINK " before a nested optional group goes on from there, without that
        // group's content.
        collect_ = g.outerCollect;
    }
    // shapeDepth_ is the stack size with the shape's group on top, so equality before the pop
    // means that this very group is closing, not one inside it.
    if (shapeDepth_ > 0 && stack_.size() == shapeDepth_) endShape();
    // Catches a font entry whose name has no closing semicolon. One that had it is no longer
    // pending and is not added twice.
    if (g.dest == Dest::FontTable && fontPending_) {
        addFont();
        fontPending_ = false;
    }
    // The result lies inside its field, so its end is reported first, even if one group carries
    // both flags.
    if (g.fieldResult) onFieldResultEnd();
    if (g.field) onFieldEnd();
    if (g.note) onNoteEnd();
    onGroupEnd();
    stack_.pop_back();
    // The outermost group ends the document; bytes after it are not read.
    if (stack_.empty()) done_ = true;
}

void Parser::endShape() {
    shapeDepth_ = 0;
    // The shape's own picture floats; failing that, the stand-in's picture keeps its place in
    // the line, so that a shape this reader cannot place never loses its picture.
    PictureData p;
    if (shapePict_.usable()) {
        p = std::move(shapePict_);
        p.shape = shapeData_;
        p.shape.present = true;
    } else if (shapeStandIn_.usable()) {
        p = std::move(shapeStandIn_);
    }
    shapePict_ = shapeStandIn_ = PictureData();
    shapeData_ = ShapeData();
    shapePropName_.clear();
    if (p.usable()) onPicture(p);
}

// Control words inside a shape group. Only a picture shape's picture and placement are read;
// every other group inside is passed over whole, so that text boxes and drawings stay unread.
// Returns false for the words that read characters (\u, \uc), which the caller handles.
bool Parser::shapeWord(QByteArrayView word, bool hasParam, int param, bool star) {
    if (isWord(word, "u") || isWord(word, "uc")) return false;
    const Dest d = top().dest;
    switch (d) {
        case Dest::Shape:
            if (isWord(word, "shpinst")) return enter(Dest::ShapeInst);
            if (isWord(word, "shprslt")) return enter(Dest::ShapeResult);
            break;
        case Dest::ShapeInst:
            if (isWord(word, "sp")) return enter(Dest::ShapeProp);
            // The comma expression stores the number and then returns true, which marks the word
            // as read.
            if (isWord(word, "shpleft")) return shapeData_.left = param, true;
            if (isWord(word, "shptop")) return shapeData_.top = param, true;
            if (isWord(word, "shpbxmargin")) return shapeData_.bx = 0, true;
            if (isWord(word, "shpbxpage")) return shapeData_.bx = 1, true;
            if (isWord(word, "shpbxcolumn")) return shapeData_.bx = 2, true;
            if (isWord(word, "shpbymargin")) return shapeData_.by = 0, true;
            if (isWord(word, "shpbypage")) return shapeData_.by = 1, true;
            if (isWord(word, "shpbypara")) return shapeData_.by = 2, true;
            // -1 keeps a word written without a number apart from an explicit 0.
            if (isWord(word, "shpwr")) return shapeData_.wrap = hasParam ? param : -1, true;
            if (isWord(word, "shpwrk")) return shapeData_.wrapSide = hasParam ? param : -1, true;
            break;
        case Dest::ShapeProp:
            if (isWord(word, "sn")) return enter(Dest::ShapeName);
            if (isWord(word, "sv")) return enter(Dest::ShapeValue);
            break;
        case Dest::ShapeValue:
            if (isWord(word, "pict")) {
                // Other properties may hold pictures too; only the one named pib is the shape's
                // picture. This relies on the name group coming before the value group.
                if (shapePropName_ != QLatin1String("pib")) return enter(Dest::Skip);
                setDest(Dest::Picture);
                pictTarget_ = 1;
                return true;
            }
            break;
        case Dest::ShapeResult:
            if (isWord(word, "shppict")) return true;  // its picture is the one to keep
            if (isWord(word, "pict")) {
                setDest(Dest::Picture);
                pictTarget_ = 2;
                return true;
            }
            break;
        default:
            break;
    }
    // Any other group that starts here (text boxes, drawing objects, metafile twins) is passed
    // over; plain words are not ours to read.
    if (star || isWord(word, "shptxt") || isWord(word, "nonshppict") || isWord(word, "shp") ||
        isWord(word, "shpgrp") || isSkippedDestination(word))
        setDest(Dest::Skip);
    // Words not known here count as read as well, so formatting inside a shape neither reaches
    // onWord nor changes the group's code page.
    return true;
}

void Parser::setDest(Dest d) {
    Group& g = top();
    // Skipping is final for a group and for those nested in it: no later word can bring it back to
    // a readable destination.
    if (g.dest == Dest::Skip) return;
    g.dest = d;
    // A second destination word in the same group must not save again, or the outer text would be
    // replaced by what this group has collected.
    if (!g.owner) g.outerCollect = collect_;
    g.owner = true;
    collect_.clear();
    // A fresh picture begins with the high half of a byte, even if the one before ended on an odd
    // hex digit.
    if (d == Dest::Picture) {
        pict_ = PictureData();
        pictHexHigh_ = true;
        pictNibble_ = 0;
    }
}

bool Parser::destinationWord(Group& g, QByteArrayView word, bool star) {
    if (isWord(word, "fonttbl")) return enter(Dest::FontTable);
    if (isWord(word, "colortbl")) {
        // A later colour table replaces the earlier one. -1 marks a component not given yet, which
        // textByte needs to tell an empty entry from black.
        colors_.clear();
        colorR_ = colorG_ = colorB_ = -1;
        return enter(Dest::ColorTable);
    }
    if (isWord(word, "pict")) return enter(Dest::Picture);
    if (isWord(word, "fldinst")) return enter(Dest::FieldInst);
    if (isWord(word, "bkmkstart")) return enter(Dest::BookmarkStart);
    if (isWord(word, "bkmkend")) return enter(Dest::BookmarkEnd);
    if (isWord(word, "listtable")) return enter(Dest::ListTable);
    if (isWord(word, "listoverridetable")) return enter(Dest::ListOverrides);
    if (isWord(word, "pn")) return enter(Dest::Numbering);
    if (isWord(word, "shppict")) return true;  // its picture is the one to show
    if (isWord(word, "shpgrp")) {
        if (star) return enter(Dest::Skip);
        g.shapeGroup = true;  // its shapes are not read; its stand-in is, as it always was
        return true;
    }
    if (isWord(word, "shp")) {
        // One set of shape fields serves the whole parser, so a shape inside another is passed
        // over, not nested.
        if (g.dest != Dest::Text || g.shapeGroup || shapeDepth_ > 0) return enter(Dest::Skip);
        setDest(Dest::Shape);
        // Taken after the push of the shape's group, for the comparison in endGroup.
        shapeDepth_ = stack_.size();
        shapePict_ = shapeStandIn_ = PictureData();
        shapeData_ = ShapeData();
        shapePropName_.clear();
        return true;
    }
    if (isWord(word, "footnote")) {
        if (g.dest != Dest::Text || g.inNote || g.shapeGroup) return enter(Dest::Skip);
        // note stays with this group, so onNoteEnd comes when it closes. inNote is inherited, so
        // groups inside also know that they are in a note.
        g.note = g.inNote = true;
        onNoteBegin();
        return true;
    }
    if (isSkippedDestination(word)) return enter(Dest::Skip);
    if (isWord(word, "field")) {
        // Elsewhere the word is swallowed without a flag, so no field is reported from inside
        // another destination.
        if (g.dest == Dest::Text) {
            g.field = true;
            onFieldBegin();
        }
        return true;
    }
    if (isWord(word, "fldrslt")) {
        if (g.dest == Dest::Text) {
            g.fieldResult = true;
            onFieldResultBegin();
        }
        return true;
    }
    return false;
}

bool Parser::characterWord(Group& g, QByteArrayView word, int param) {
    if (isWord(word, "ansicpg")) {
        docCodePage_ = std::max(0, param);
        return true;
    }
    if (isWord(word, "ansi")) return true;
    if (isWord(word, "mac")) {
        docCodePage_ = 10000;
        return true;
    }
    if (isWord(word, "pc")) {
        docCodePage_ = 437;
        return true;
    }
    if (isWord(word, "pca")) {
        docCodePage_ = 850;
        return true;
    }
    if (isWord(word, "uc")) {
        g.uc = std::clamp(param, 0, 16);
        return true;
    }
    if (isWord(word, "u")) {
        // RTF writes these as signed 16-bit numbers, so values from 32768 on arrive negative:
        // -3913 + 65536 = 61623.
        emitChar(QChar(char16_t(param < 0 ? param + 65536 : param)));
        ucSkip_ = g.uc;
        return true;
    }
    return false;
}

bool Parser::tableWord(const Group& g, QByteArrayView word, int param, bool star) {
    switch (g.dest) {
        case Dest::FontTable:
            if (isWord(word, "f")) {
                // A new number closes an entry that is still open, before fontEntry_ is
                // overwritten.
                if (fontPending_) addFont();
                fontEntry_ = Font{param, 0, QString()};
                fontPending_ = true;
            } else if (isWord(word, "fcharset")) {
                // A set without a code page of its own gives 0, and text in that font then uses
                // the document's. If \cpg is given too, the later word wins.
                fontEntry_.codePage = codePageOfCharset(param);
            } else if (isWord(word, "cpg")) {
                fontEntry_.codePage = param;
            } else if (star) {
                setDest(Dest::Skip);  // alternative names, panose numbers: not the font's name
            }
            // Everything is taken here, so \f in the font table defines a font and never gets as
            // far as selecting one.
            return true;
        case Dest::ColorTable:
            if (isWord(word, "red"))
                colorR_ = std::clamp(param, 0, 255);
            else if (isWord(word, "green"))
                colorG_ = std::clamp(param, 0, 255);
            else if (isWord(word, "blue"))
                colorB_ = std::clamp(param, 0, 255);
            else if (star)
                setDest(Dest::Skip);
            return true;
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
            return true;
        default:
            return false;
    }
}

void Parser::controlWord(QByteArrayView word, bool hasParam, int param) {
    // Comes before the skip checks because the raw bytes may contain braces and backslashes, which
    // would upset the group count even in a group being passed over.
    if (isWord(word, "bin")) {
        // Raw bytes follow; they must never be read as RTF, whatever the destination.
        const qsizetype pos = tok_->pos();
        // Limited to what is left: a count of 100 with 20 bytes remaining takes 20. A missing or
        // negative count takes none.
        const qsizetype take = std::min<qsizetype>(hasParam ? std::max(0, param) : 0, in_.size() - pos);
        if (overflowSkip_ == 0 && !stack_.empty() && top().dest == Dest::Picture)
            pict_.bytes.append(in_.constData() + pos, take);
        tok_->setPos(pos + take);
        return;
    }
    if (overflowSkip_ > 0 || stack_.empty()) return;
    // The text so far must be decoded before this word can change its font or destination.
    flushBytes();
    ucSkip_ = 0;
    Group& g = top();
    if (g.dest == Dest::Skip) return;
    // The star counts for the next control word only, so it is read and cleared together.
    const bool star = g.star;
    g.star = false;
    if (overflow_ > 0 && !overflowWord(word, star)) return;

    // Notes keep their text, but no bookmark (codings live in the body) and no link of their own.
    if (g.inNote) {
        // In a note the field words are swallowed but their groups stay readable, so a link leaves
        // just its shown text.
        if (isWord(word, "bkmkstart") || isWord(word, "bkmkend") || isWord(word, "fldinst")) return setDest(Dest::Skip);
        if (isWord(word, "field") || isWord(word, "fldrslt")) return;
    }

    // The range test needs the shape destinations to stay next to each other in the enum, from
    // Shape to ShapeResult.
    if (g.dest >= Dest::Shape && g.dest <= Dest::ShapeResult && shapeWord(word, hasParam, param, star)) return;

    // The first method that takes the word ends its handling. Known destinations must be tried
    // before the star rule further down, which passes over whatever is left.
    if (destinationWord(g, word, star) || characterWord(g, word, param) || tableWord(g, word, param, star)) return;

    // An unknown font number falls back to the document's code page. The word is not used up here:
    // it also goes on to onWord.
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

// A control word in a group beyond the depth limit, which shares the deepest group's state: one
// that would start a destination there starts passing over the group instead, since nothing could
// end the destination with the group. False when the word is done with.
bool Parser::overflowWord(QByteArrayView word, bool star) {
    const Dest d = top().dest;
    if (isWord(word, "field") || isWord(word, "fldrslt") || isWord(word, "shppict")) return false;  // read as plain text
    const bool opens = star || (d >= Dest::Shape && d <= Dest::ShapeResult) || isSkippedDestination(word) ||
                       isWord(word, "fonttbl") || isWord(word, "colortbl") || isWord(word, "pict") ||
                       isWord(word, "fldinst") || isWord(word, "bkmkstart") || isWord(word, "bkmkend") ||
                       isWord(word, "listtable") || isWord(word, "listoverridetable") || isWord(word, "pn") ||
                       isWord(word, "shpgrp") || isWord(word, "shp") || isWord(word, "footnote");
    if (!opens) return true;
    // Remembers the level of the group that opened the destination, so that endGroup can resume
    // reading when exactly that group closes.
    overflowSkip_ = overflow_;
    return false;
}

void Parser::controlSymbol(char c) {
    if (overflowSkip_ > 0 || stack_.empty() || top().dest == Dest::Skip) return;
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
        // A backslash before a raw line break means the same as \par. The flush puts the
        // paragraph's text ahead of its end.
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
    if (overflowSkip_ > 0 || stack_.empty()) return;
    Group& g = top();
    if (g.dest == Dest::Skip) return;
    // Fallback characters are counted before the destination is looked at, so this works in names
    // and field instructions as well as in text.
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
        case Dest::ShapeName:
        case Dest::ShapeValue:
            bytes_.append(c);
            return;
        case Dest::ColorTable:
            // Each semicolon ends one entry, even an empty one, which keeps the indexes right.
            // ";\red255\green0\blue0;" gives an invalid colour at 0 and red at 1.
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
            // Blanks and line breaks between hex digits are ignored without disturbing the
            // pairing.
            if (v < 0) return;
            // Two digits make a byte: "4F" gives 4 * 16 + 15 = 79.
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
    if (overflowSkip_ > 0 || stack_.empty()) return;
    if (ucSkip_ > 0) {
        --ucSkip_;
        return;
    }
    // Bytes that came earlier must go out first, or this character would overtake them.
    flushBytes();
    const Dest d = top().dest;
    switch (d) {
        case Dest::Text:
            if (wantText_) onText(QString(c));
            return;
        case Dest::BookmarkStart:
        case Dest::BookmarkEnd:
        case Dest::FieldInst:
        case Dest::ShapeName:
        case Dest::ShapeValue:
            collect_ += c;
            return;
        case Dest::FontTable:
            fontEntry_.name += c;
            return;
        default:
            return;
    }
}

// Decodes a whole run at once, so a double-byte character is never split between two calls.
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
        case Dest::ShapeName:
        case Dest::ShapeValue:
            collect_ += s;
            return;
        case Dest::FontTable:
            for (QChar ch : s) {
                // The semicolon completes the entry. Text after it belongs to no entry until the
                // next \f starts a fresh one.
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
