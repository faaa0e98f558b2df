#pragma once

// The RTF tokenizer and destination logic shared by the document reader and the fast bookmark
// scanner. Both must agree on which bookmarks a text holds, so everything that decides whether a
// marker counts (skipped destinations, character decoding, nesting limits) lives here once.

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QString>
#include <QVector>

#include <vector>

#include <cstring>

namespace kv::rt::rtf {
class Tokenizer;
}

namespace richtext::rtf {

// A control word against a literal: the literal's length is known at compile time, so a long
// chain of tests measures nothing at run time.
template <qsizetype N>
inline bool isWord(QByteArrayView word, const char (&literal)[N]) {
    return word.size() == N - 1 && std::memcmp(word.data(), literal, N - 1) == 0;
}

enum class Dest {
    Text,  // document text, shown
    Skip,  // ignored with everything inside
    FontTable,
    ColorTable,
    ListTable,
    ListOverrides,
    Numbering,  // old-style paragraph numbering {\*\pn ...}: words only
    Picture,
    FieldInst,
    BookmarkStart,
    BookmarkEnd,
    // A shape group {\shp ...} and its parts: only the picture of a picture shape and its
    // placement are read; text boxes and drawings inside stay unread, as they always were.
    Shape,
    ShapeInst,
    ShapeProp,
    ShapeName,
    ShapeValue,
    ShapeResult,  // the shape's stand-in for readers without shapes: read for a picture only
};

enum class PictureFormat { None, Png, Jpeg, Dib, Unsupported };

// Where a picture shape lies, as its group says it; -1 where the group says nothing.
struct ShapeData {
    bool present = false;  // the picture is a shape's own picture (it floats)
    int left = 0, top = 0;  // offset from the anchor, twips
    int bx = -1, by = -1;   // \shpbx.. and \shpby..: 0 margin, 1 page, 2 column or paragraph
    int posrelh = -1, posrelv = -1;  // the posrelh/posrelv properties (used with \shpbxignore)
    int wrap = -1, wrapSide = -1;    // \shpwr, \shpwrk
};

struct PictureData {
    PictureFormat format = PictureFormat::None;
    QByteArray bytes;
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    ShapeData shape;
    // A format the document can show, with data.
    bool usable() const {
        return !bytes.isEmpty() &&
               (format == PictureFormat::Png || format == PictureFormat::Jpeg || format == PictureFormat::Dib);
    }
};

struct Font {
    int number = 0;
    int codePage = 0;  // 0: the document's code page
    QString name;
};

// Groups deeper than this share the state of the deepest group (their text is read as if their
// braces were not there), so hostile input cannot exhaust the stack or memory. A destination that
// starts in such a group is passed over whole.
inline constexpr int kMaxGroupDepth = 512;

class Parser {
public:
    explicit Parser(const QByteArray& input) : in_(input) {}
    virtual ~Parser() = default;

    // Reads the whole input. False when it is no RTF (no "{\rtf" at its start).
    bool run();

    const QVector<Font>& fonts() const { return fonts_; }
    const QVector<QColor>& colors() const { return colors_; }  // invalid colour = automatic
    const Font* font(int number) const;

protected:
    // Text of the Text destination, decoded. Only called when wantText_ is set.
    virtual void onText(const QString&) {}
    // Control words of the Text, ListTable, ListOverrides and Numbering destinations that the
    // parser does not consume itself.
    virtual void onWord(Dest, QByteArrayView, bool /*hasParam*/, int /*param*/) {}
    virtual void onGroupBegin() {}
    virtual void onGroupEnd() {}
    virtual void onBookmark(bool /*start*/, const QString& /*name*/) {}
    virtual void onFieldBegin() {}
    virtual void onFieldInstruction(const QString&) {}
    virtual void onFieldResultBegin() {}
    virtual void onFieldResultEnd() {}
    virtual void onFieldEnd() {}
    virtual void onPicture(const PictureData&) {}
    // A footnote or endnote group of the text: its content comes between these two calls.
    virtual void onNoteBegin() {}
    virtual void onNoteEnd() {}

    bool wantText_ = true;

private:
    struct Group {
        Dest dest = Dest::Text;
        int uc = 1;
        int codePage = 0;    // from the current font; 0: the document's
        bool field = false;  // this group is a \field
        bool fieldResult = false;
        bool owner = false;    // this group opened its destination (collects its text)
        bool star = false;     // \* seen: unknown words skip the group
        bool shapeGroup = false;  // inside a group of shapes, whose parts are not read
        bool note = false;        // this group is a footnote or endnote
        bool inNote = false;      // inside a footnote or endnote
        QString outerCollect;  // text the enclosing destination had collected so far
    };

    void beginGroup();
    void endGroup();
    void controlWord(QByteArrayView word, bool hasParam, int param);
    // The parts of controlWord, each true when it took the word: destinations that begin, code
    // pages and characters, and the words of the font table, colour table and pictures.
    bool destinationWord(Group& g, QByteArrayView word, bool star);
    bool characterWord(Group& g, QByteArrayView word, int param);
    bool tableWord(const Group& g, QByteArrayView word, int param, bool star);
    void controlSymbol(char c);
    void textByte(char c);
    void emitChar(QChar c);
    void flushBytes();
    void setDest(Dest d);
    // setDest, for a word that is done with once its destination begins.
    bool enter(Dest d) {
        setDest(d);
        return true;
    }
    bool shapeWord(QByteArrayView word, bool hasParam, int param, bool star);
    void endShape();
    void addFont();
    Group& top() { return stack_.back(); }
    int currentCodePage() const;

    const QByteArray& in_;
    kv::rt::rtf::Tokenizer* tok_ = nullptr;  // the tokenizer of the running read
    std::vector<Group> stack_;
    int overflow_ = 0;      // groups nested beyond the limit, read as part of the deepest group
    int overflowSkip_ = 0;  // the overflow level of a destination being passed over; 0 when none
    bool overflowWord(QByteArrayView word, bool star);
    bool done_ = false;
    int docCodePage_ = 0;  // 0: the program's ANSI code page
    int ucSkip_ = 0;
    QByteArray bytes_;  // text bytes not yet decoded

    QVector<Font> fonts_;
    QHash<int, qsizetype> fontIndex_;  // font number -> its entry in fonts_; documents switch fonts often
    QVector<QColor> colors_;
    int colorR_ = -1, colorG_ = -1, colorB_ = -1;
    bool fontPending_ = false;
    Font fontEntry_;

    QString collect_;  // text of the bookmark, field instruction or font name being read
    PictureData pict_;
    int pictTarget_ = 0;  // where the picture being read goes: 0 the text, 1 the shape, 2 its stand-in
    size_t shapeDepth_ = 0;  // stack depth of the open shape group; 0 when none is open
    PictureData shapePict_, shapeStandIn_;
    ShapeData shapeData_;
    QString shapePropName_;
    bool pictHexHigh_ = true;
    int pictNibble_ = 0;
};

}  // namespace richtext::rtf
