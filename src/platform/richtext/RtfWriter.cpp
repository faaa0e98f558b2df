/*
 * Turns a range of a QTextDocument into RTF bytes held in one growing buffer. A first pass decides
 * which markers may be written and gathers fonts and colours, because the RTF header lists them
 * before the text and the body refers to them by index. The body then goes out either by walking
 * the frame tree, which keeps tables, or as a flat run of blocks when just part of the document is
 * wanted. Both ways meet in the block writer, which clips fragments to the range and sends them on
 * as markers, pictures or formatted text. Text and names pass through the escaping function, so
 * the output stays 7-bit ASCII.
 */
#include "platform/richtext/RtfWriter.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>

#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"

namespace richtext {

namespace {

// There are 1440 twips to the inch, so 15 per pixel means 96 pixels to the inch: 20 px gives 300
// twips. Halves round away from zero.
int pixelsToTwips(double px) {
    return int(std::lround(px * 15.0));
}

// Decimal digits with a minus sign where needed and no group separators, which is the form a
// control word's argument takes.
QByteArray num(long long v) {
    return QByteArray::number(v);
}

// Good for a single run: the buffer, tables and shape count build up in the members and are not
// reset. The document is read through a borrowed pointer, so it must outlive the writer.
class Writer {
public:
    Writer(const QTextDocument* doc, int from, int to) : doc_(doc), from_(from), to_(to) {}

    QByteArray run() {
        // Both collecting passes must come before any output: writeBlock looks up written_, and
        // the header below needs the finished font and colour lists.
        collectMarkers();
        collectTables();
        out_.reserve(std::max(1024, (to_ - from_) * 2));
        out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (int i = 0; i < fonts_.size(); ++i)
            out_ += "{\\f" + num(i) + "\\fnil\\fcharset0 " + rtfEscape(fonts_[i]) + ";}";
        // The lone ';' is entry 0, the automatic colour, so the gathered colours count from 1.
        out_ += "}\n{\\colortbl;";
        for (const QColor& c : colors_)
            out_ += "\\red" + num(c.red()) + "\\green" + num(c.green()) + "\\blue" + num(c.blue()) + ';';
        out_ += "}\n";
        // The last position holds just the final paragraph's end, so a range stopping before it
        // still counts as whole: "abc" has a character count of 4, and 0 to 3 qualifies.
        const bool whole = from_ <= 0 && to_ >= doc_->characterCount() - 1;
        if (whole)
            writeFrame(doc_->rootFrame());
        else
            writeBlocks();
        out_ += "}\n";
        return out_;
    }

private:
    // Records the positions of markers that have a partner; writeBlock drops the others. This
    // matters most for links, whose start marker opens groups that only the end marker closes, so
    // a lone one would unbalance the braces of the file.
    void collectMarkers() {
        const QVector<MarkerAt> markers = scanMarkers(doc_, from_, to_);
        for (const MarkerPair& p : pairBookmarks(markers)) {
            written_.insert(markers[p.start].pos);
            written_.insert(markers[p.end].pos);
        }
        for (const MarkerPair& p : pairHyperlinks(markers)) {
            // A link is a field inside one paragraph; one spanning paragraphs keeps only its text.
            if (doc_->findBlock(markers[p.start].pos) != doc_->findBlock(markers[p.end].pos)) continue;
            written_.insert(markers[p.start].pos);
            written_.insert(markers[p.end].pos);
        }
    }

    // Fonts and colours go into the tables at the top, so they are gathered first.
    void collectTables() {
        // Index 0 must be the document's default family, since the header names font 0 as the
        // default and runs without a family of their own fall back to it.
        fonts_.append(doc_->defaultFont().family());
        for (QTextBlock b = doc_->findBlock(from_); b.isValid() && b.position() < to_; b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                // Only the first family of a run is listed, and writeCharFormat looks up that same
                // one, so the two must keep choosing alike.
                const QStringList families = f.fontFamilies().toStringList();
                if (!families.isEmpty() && !families.first().isEmpty() && !fonts_.contains(families.first()))
                    fonts_.append(families.first());
                if (f.hasProperty(QTextFormat::ForegroundBrush)) colorIndex(f.foreground().color());
                if (f.hasProperty(QTextFormat::BackgroundBrush)) colorIndex(f.background().color());
            }
            const QTextBlockFormat bf = b.blockFormat();
            if (bf.intProperty(kBorderWidthProperty) > 0) colorIndex(bf.colorProperty(kBorderColorProperty));
        }
    }

    // Returns the 1-based place of a colour in the table, adding it if new. Alpha is ignored, so a
    // half-transparent red shares the entry of a solid red. Once the header is out, a newly added
    // colour would get an index the written table lacks, so a new use of colour in the body also
    // needs gathering in collectTables.
    int colorIndex(const QColor& c) {
        const QRgb rgb = c.rgb() & 0xffffff;
        for (int i = 0; i < colors_.size(); ++i)
            if ((colors_[i].rgb() & 0xffffff) == rgb) return i + 1;
        colors_.append(QColor(rgb));
        return int(colors_.size());
    }

    // Writes \par between paragraphs rather than after each one: "a" and "b" give a, \par, b. An
    // empty last paragraph that follows a mark gets a second one, so "a" and "" give a, \par,
    // \par.
    void writeFrame(QTextFrame* frame) {
        bool needPar = false;
        bool lastEmptyAfterPar = false;
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child)) {
                    // The open paragraph has to end before the row starts, or its text would run
                    // into the table.
                    if (needPar) out_ += "\\par\n";
                    writeTable(table);
                    // The table's last \row already ends its paragraph, so the next block needs no
                    // mark before it. An empty block right after a table therefore adds none at
                    // the end either.
                    needPar = false;
                    lastEmptyAfterPar = false;
                } else {
                    writeFrame(child);
                }
                continue;
            }
            const QTextBlock b = it.currentBlock();
            const bool afterPar = needPar;
            if (needPar) out_ += "\\par\n";
            const bool wrote = writeBlock(b, false);
            needPar = true;
            lastEmptyAfterPar = afterPar && !wrote;
        }
        endWithEmptyParagraph(lastEmptyAfterPar);
    }

    // Readers take a closing paragraph mark as the end of the last paragraph, not as the start of
    // an empty one; a document that does end in an empty paragraph needs one mark more.
    void endWithEmptyParagraph(bool needed) {
        if (needed) out_ += "\\par\n";
    }

    void writeTable(QTextTable* table) {
        const int rows = table->rows(), cols = table->columns();
        // The 9000 twips are shared evenly, and \cellx takes each cell's right edge, not its
        // width: three columns give 3000, 6000 and 9000. The max keeps a table without columns
        // from dividing by zero.
        const int width = 9000 / std::max(1, cols);
        for (int r = 0; r < rows; ++r) {
            out_ += "\\trowd\\trgaph108";
            for (int c = 0; c < cols; ++c) out_ += "\\cellx" + num(width * (c + 1));
            out_ += '\n';
            for (int c = 0; c < cols; ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // cellAt returns the same merged cell for each grid position it covers. Its
                // content is written at its top-left position alone; the other positions become
                // empty cells, so a row has as many \cell marks as \cellx edges.
                if (cell.row() == r && cell.column() == c) {
                    bool first = true;
                    bool lastEmptyAfterPar = false;
                    auto write = [&](const QTextBlock& b) {
                        if (!first) out_ += "\\par\n";
                        const bool wrote = writeBlock(b, true);
                        lastEmptyAfterPar = !first && !wrote;
                        first = false;
                    };
                    for (auto it = cell.begin(); !it.atEnd(); ++it) {
                        if (const QTextFrame* inner = it.currentFrame()) {
                            // RTF as written here holds one level of tables: a table inside a
                            // cell gives the cell its paragraphs, in reading order.
                            for (QTextBlock b = doc_->findBlock(inner->firstPosition());
                                 b.isValid() && b.position() < inner->lastPosition(); b = b.next())
                                write(b);
                            continue;
                        }
                        if (it.currentBlock().isValid()) write(it.currentBlock());
                    }
                    // Nothing was written for this cell, so it still needs paragraph settings that
                    // place it in the table.
                    if (first) out_ += "\\pard\\plain\\intbl ";
                    // As at the document's end, a paragraph mark just before the cell mark closes
                    // the cell's last paragraph; an empty last paragraph needs a mark of its own.
                    endWithEmptyParagraph(lastEmptyAfterPar);
                } else {
                    out_ += "\\pard\\plain\\intbl ";
                }
                out_ += "\\cell\n";
            }
            out_ += "\\row\n";
        }
        // \pard clears \intbl, so that what follows is no longer taken as part of the table.
        out_ += "\\pard\\plain\n";
    }

    // Used for a partial range. Blocks are taken in document order without regard to frames, so
    // table cells come out as ordinary paragraphs. A block starting exactly at to_ is left out,
    // while the first and last blocks are clipped in writeBlock.
    void writeBlocks() {
        bool first = true;
        bool lastEmpty = false;
        for (QTextBlock b = doc_->findBlock(from_); b.isValid() && b.position() < to_; b = b.next()) {
            if (!first) out_ += "\\par\n";
            const bool wrote = writeBlock(b, false);
            lastEmpty = !first && !wrote;
            first = false;
        }
        endWithEmptyParagraph(lastEmpty);
    }

    // \pard resets the paragraph settings left by the previous paragraph, so only what differs
    // from the defaults has to follow; left alignment, for instance, writes nothing.
    void writeParagraphFormat(const QTextBlock& block, bool inTable) {
        const QTextBlockFormat bf = block.blockFormat();
        out_ += "\\pard";
        if (const QTextList* list = block.textList()) {
            const QTextListFormat::Style s = list->format().style();
            // The three bullet styles all become one round bullet, and other list styles become
            // decimal numbers followed by a full stop.
            if (s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle ||
                s == QTextListFormat::ListSquare)
                out_ += "{\\*\\pn\\pnlvlblt\\pnstart1\\pnindent0{\\pntxtb\\u8226?}}";
            else
                out_ += "{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnindent0{\\pntxta.}}";
        }
        // Ends with a control word, so the blank after it is no text.
        out_ += "\\plain";
        if (inTable) out_ += "\\intbl";
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignRight)
            out_ += "\\qr";
        else if (a & Qt::AlignHCenter)
            out_ += "\\qc";
        else if (a & Qt::AlignJustify)
            out_ += "\\qj";
        // Skips values that are unset or round to zero, as \pard has already set them to zero. A
        // left margin of 20 px becomes \li300.
        auto twips = [&](const char* word, int property) {
            if (!bf.hasProperty(property)) return;
            const int t = pixelsToTwips(bf.doubleProperty(property));
            if (t != 0) out_ += QByteArray("\\") + word + num(t);
        };
        twips("li", QTextFormat::BlockLeftMargin);
        twips("ri", QTextFormat::BlockRightMargin);
        twips("fi", QTextFormat::TextIndent);
        twips("sb", QTextFormat::BlockTopMargin);
        twips("sa", QTextFormat::BlockBottomMargin);
        if (bf.hasProperty(QTextFormat::LineHeightType)) {
            const double h = bf.lineHeight();
            switch (bf.lineHeightType()) {
            case QTextBlockFormat::ProportionalHeight:
                // With \slmult1, 240 stands for single spacing, so 150 percent gives \sl360. 100
                // percent is the default and is left out.
                if (std::lround(h) != 100 && h > 0) out_ += "\\sl" + num(std::lround(h * 240 / 100)) + "\\slmult1";
                break;
            case QTextBlockFormat::MinimumHeight:
                if (h > 0) out_ += "\\sl" + num(pixelsToTwips(h)) + "\\slmult0";
                break;
            case QTextBlockFormat::FixedHeight:
                // The minus sign makes the height exact, where a positive value means "at least":
                // 20 px gives \sl-300.
                if (h > 0) out_ += "\\sl-" + num(pixelsToTwips(h)) + "\\slmult0";
                break;
            default: break;
            }
        }
        if (bf.layoutDirection() == Qt::RightToLeft) out_ += "\\rtlpar";
        // The width is written as stored, without the pixel conversion used for margins, and is
        // capped at 75.
        if (const int w = bf.intProperty(kBorderWidthProperty); w > 0)
            out_ += "\\box\\brdrs\\brdrw" + num(std::min(w, 75)) + "\\brdrcf" +
                    num(colorIndex(bf.colorProperty(kBorderColorProperty)));
        // The word for the tab's kind must come before its \tx: a right tab at 100 px gives
        // \tqr\tx1500. A left tab has no such word.
        for (const QTextOption::Tab& t : bf.tabPositions()) {
            if (t.type == QTextOption::RightTab)
                out_ += "\\tqr";
            else if (t.type == QTextOption::CenterTab)
                out_ += "\\tqc";
            else if (t.type == QTextOption::DelimiterTab)
                out_ += "\\tqdec";
            out_ += "\\tx" + num(pixelsToTwips(t.position));
        }
        out_ += ' ';
    }

    // Writes only the words that switch something on. None has to be switched off again, because
    // writeBlock gives each run a group of its own and the formatting ends with it.
    void writeCharFormat(const QTextCharFormat& f) {
        const QStringList families = f.fontFamilies().toStringList();
        // indexOf gives -1 for a family that is not in the table; the max turns that into font 0.
        if (!families.isEmpty() && !families.first().isEmpty())
            out_ += "\\f" + num(std::max<qsizetype>(0, fonts_.indexOf(families.first())));
        // \fs counts half points, so 10.5 pt becomes \fs21.
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            out_ += "\\fs" + num(std::lround(f.fontPointSize() * 2));
        if (f.fontWeight() >= QFont::DemiBold) out_ += "\\b";
        if (f.fontItalic()) out_ += "\\i";
        if (f.fontUnderline()) out_ += "\\ul";
        if (f.fontStrikeOut()) out_ += "\\strike";
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            out_ += "\\super";
        else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            out_ += "\\sub";
        if (f.hasProperty(QTextFormat::ForegroundBrush))
            out_ += "\\cf" + num(colorIndex(f.foreground().color()));
        if (f.hasProperty(QTextFormat::BackgroundBrush)) {
            // The same index goes out under two control words, so a reader that knows only one of
            // them still gets the background.
            const QByteArray n = num(colorIndex(f.background().color()));
            out_ += "\\chcbpat" + n + "\\cb" + n;
        }
    }

    // Returns whether anything of the paragraph's content was written.
    bool writeBlock(const QTextBlock& block, bool inTable) {
        writeParagraphFormat(block, inTable);
        // Measured after the paragraph settings, so the result tells of content alone. A paragraph
        // holding nothing but unpaired markers or objects that cannot be written counts as empty.
        const qsizetype start = out_.size();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            // Clips the fragment to the range: one at 10 with length 8, in a range of 12 to 15,
            // gives fs 12 and fe 15, so mid(2, 3) is taken.
            const int fs = std::max(frag.position(), from_);
            const int fe = std::min(frag.position() + frag.length(), to_);
            if (fs >= fe) continue;
            const QTextCharFormat f = frag.charFormat();
            const QString text = frag.text().mid(fs - frag.position(), fe - fs);
            const MarkerKind kind = markerKindOf(f);
            if (kind != MarkerKind::None) {
                // Neighbouring characters with equal formats share a fragment, so one fragment can
                // hold several markers. Each is checked by its own document position, fs + i.
                for (int i = 0; i < text.size(); ++i)
                    if (written_.contains(fs + i)) writeMarker(kind, f.stringProperty(kMarkerNameProperty));
                continue;
            }
            if (f.objectType() == kPictureObjectType) {
                for (int i = 0; i < text.size(); ++i) writePicture(f);
                continue;
            }
            QString visible = text;
            visible.remove(QChar::ObjectReplacementCharacter);  // objects we cannot write
            if (visible.isEmpty()) continue;
            out_ += '{';
            const qsizetype before = out_.size();
            writeCharFormat(f);
            // Without the blank, "\b" before "old" would read as the word \bold. With no format
            // words a blank would be text, hence the size check.
            if (out_.size() > before) out_ += ' ';  // ends the last control word
            out_ += rtfEscape(visible, true);
            out_ += '}';
        }
        return out_.size() > start;
    }

    void writeMarker(MarkerKind kind, const QString& name) {
        switch (kind) {
            case MarkerKind::BookmarkStart:
                out_ += "{\\*\\bkmkstart " + rtfEscape(name) + '}';
                break;
            case MarkerKind::BookmarkEnd:
                out_ += "{\\*\\bkmkend " + rtfEscape(name) + '}';
                break;
            case MarkerKind::HyperlinkStart: {
                // The target is escaped twice: here for the quoted string of the field
                // instruction, then by rtfEscape for RTF. A single backslash thus ends up as four
                // in the output.
                QString quoted = name;
                quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
                out_ += "{\\field{\\*\\fldinst{HYPERLINK \"" + rtfEscape(quoted) + "\"}}{\\fldrslt{";
                break;
            }
            case MarkerKind::HyperlinkEnd:
                // Closes the three groups the start marker left open: the field, its result and
                // the result's inner group.
                out_ += "}}}";
                break;
            case MarkerKind::None:
                break;
        }
    }

    // A picture without data writes nothing. Positions other than Paragraph and Page stay in the
    // line of text.
    void writePicture(const QTextCharFormat& f) {
        const QByteArray data = f.property(kPictureDataProperty).toByteArray();
        if (data.isEmpty()) return;
        const int position = f.intProperty(kPicturePositionProperty);
        if (position == int(PicturePosition::Paragraph) || position == int(PicturePosition::Page))
            return writeShape(f, position == int(PicturePosition::Page));
        out_ += "{\\*\\shppict";
        writePict(f, data);
        out_ += '}';
    }

    // A picture beside the text is a picture shape anchored where the picture stands, measured
    // from its paragraph (column) or from the page, with the text wrapping around it.
    void writeShape(const QTextCharFormat& f, bool page) {
        const QByteArray data = f.property(kPictureDataProperty).toByteArray();
        const int w = f.intProperty(kPictureWidthProperty), h = f.intProperty(kPictureHeightProperty);
        const int left = f.intProperty(kPictureLeftProperty), top = f.intProperty(kPictureTopProperty);
        const int wrap = f.intProperty(kPictureWrapProperty);
        // Offsets and sizes are already in twips, and the right and bottom edges are sums: left
        // 300 and width 1500 give \shpright1800.
        out_ += "{\\shp{\\*\\shpinst\\shpleft" + num(left) + "\\shptop" + num(top) + "\\shpright" +
                num(left + w) + "\\shpbottom" + num(top + h) + "\\shpfhdr0";
        out_ += page ? "\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore"
                     : "\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore";
        // No side for a picture with no text beside it: a side word after \shpwr1 would make
        // some readers wrap the text around it after all.
        if (wrap == int(PictureWrap::None))
            out_ += "\\shpwr1";
        else
            out_ += wrap == int(PictureWrap::Automatic) ? "\\shpwr2\\shpwrk3" : "\\shpwr2\\shpwrk0";
        // The counter gives each shape its own stacking order and id: the first gets 0 and 1025,
        // the second 1 and 1026.
        out_ += "\\shpfblwtxt0\\shpz" + num(shapes_) + "\\shplid" + num(1025 + shapes_);
        ++shapes_;
        // The \shpbxignore and \shpbyignore words point readers to these properties for the
        // anchor, so they must agree with the choice of page or column above.
        const QByteArray rel = page ? "1" : "2";
        out_ += "\n{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn posrelh}{\\sv " + rel + "}}{\\sp{\\sn posrelv}{\\sv " +
                rel + "}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn pib}{\\sv ";
        writePict(f, data);
        // Closes, from the inside out, the value and property holding the picture, then \shpinst
        // and \shp.
        out_ += "}}}}";
    }

    void writePict(const QTextCharFormat& f, const QByteArray& data) {
        const int w = f.intProperty(kPictureWidthProperty), h = f.intProperty(kPictureHeightProperty);
        out_ += "{\\pict";
        switch (static_cast<PictureKind>(f.intProperty(kPictureKindProperty))) {
            case PictureKind::Png:
                out_ += "\\pngblip";
                break;
            case PictureKind::Jpeg:
                out_ += "\\jpegblip";
                break;
            case PictureKind::Dib:
                out_ += "\\dibitmap0";
                break;
        }
        // The goal sizes are the stored twips, and \picw and \pich are the same in whole pixels:
        // 1500 twips give 100, and any remainder is dropped.
        out_ +=
            "\\picw" + num(w / 15) + "\\pich" + num(h / 15) + "\\picwgoal" + num(w) + "\\pichgoal" + num(h);
        static const char hex[] = "0123456789abcdef";
        for (qsizetype i = 0; i < data.size(); ++i) {
            // Breaks the line every 64 bytes, or 128 digits. The break at i == 0 is also needed to
            // end \pichgoal, whose number would otherwise swallow leading digits of the data.
            if (i % 64 == 0) out_ += '\n';
            // Unsigned, because a byte from 0x80 up could be negative as a plain char and index
            // outside the hex table.
            const auto b = static_cast<unsigned char>(data[i]);
            out_ += hex[b >> 4];
            out_ += hex[b & 15];
        }
        out_ += '}';
    }

    const QTextDocument* doc_;
    // Half-open range of document positions: from_ is included, to_ is not.
    int from_, to_;
    QByteArray out_;
    // A family's index here is its \f number; a colour's index in colors_ is one less than its
    // number in the output.
    QStringList fonts_;
    QVector<QColor> colors_;
    QSet<int> written_;  // positions of the markers that are written
    int shapes_ = 0;      // picture shapes written so far, for their ids
};

}  // namespace

QByteArray rtfEscape(const QString& text, bool runningText) {
    QByteArray out;
    out.reserve(text.size() + 8);
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else if (runningText && c == QChar::LineSeparator) {
            out += "\\line ";
        } else if (runningText && c == u'\t') {
            out += "\\tab ";
        } else {
            out += "\\u" + num(c > 32767 ? int(c) - 65536 : int(c)) + '?';
        }
    }
    return out;
}

// Limits the range to the document, so an overlarge end means "to the end", and a reversed range
// becomes an empty one. The document must not be null.
QByteArray writeRtf(const QTextDocument* doc, int from, int to) {
    from = std::max(0, from);
    to = std::min(to, doc->characterCount());
    if (to < from) to = from;
    return Writer(doc, from, to).run();
}

}  // namespace richtext
