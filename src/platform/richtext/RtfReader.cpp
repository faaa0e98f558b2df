#include "platform/richtext/RtfReader.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>

#include <QColor>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfParser.h"

namespace richtext {

namespace {

using rtf::Dest;

// RTF measures in twips; the layout works in pixels at 96 per inch.
double twipsToPixels(int twips) {
    return twips / 15.0;
}

// The sixteen fixed highlight colours of \highlightN.
QColor highlightColor(int n) {
    static const QRgb table[] = {0,        0x000000, 0x0000ff, 0x00ffff, 0x00ff00, 0xff00ff,
                                 0xff0000, 0xffff00, 0xffffff, 0x000080, 0x008080, 0x008000,
                                 0x800080, 0x800000, 0x808000, 0x808080, 0xc0c0c0};
    if (n <= 0 || n > 16) return QColor();
    return QColor(table[n]);
}

// Target of a HYPERLINK field instruction: its address, with "#" and the anchor of \l.
QString hyperlinkTarget(const QString& instruction) {
    const QString inst = instruction.trimmed();
    if (!inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return {};
    QString url, anchor;
    bool nextIsAnchor = false, nextIsArg = false;
    int i = 9;
    const int n = int(inst.size());
    while (i < n) {
        while (i < n && inst[i].isSpace()) ++i;
        if (i >= n) break;
        QString token;
        bool quoted = false;
        if (inst[i] == u'"') {
            quoted = true;
            ++i;
            while (i < n && inst[i] != u'"') {
                // Field codes double the backslash and escape quotes inside quoted arguments.
                if (inst[i] == u'\\' && i + 1 < n && (inst[i + 1] == u'\\' || inst[i + 1] == u'"')) ++i;
                token += inst[i++];
            }
            ++i;
        } else {
            while (i < n && !inst[i].isSpace()) token += inst[i++];
        }
        if (!quoted && token.startsWith(u'\\') && token.size() == 2) {
            const QChar sw = token[1].toLower();
            nextIsAnchor = sw == u'l';
            nextIsArg = sw == u'o' || sw == u't';  // tooltip and frame take an argument we drop
            continue;
        }
        if (nextIsAnchor)
            anchor = token;
        else if (!nextIsArg && url.isEmpty())
            url = token;
        nextIsAnchor = nextIsArg = false;
    }
    if (!anchor.isEmpty()) return url + u'#' + anchor;
    return url;
}

class DocumentBuilder : public rtf::Parser {
public:
    DocumentBuilder(const QByteArray& in, QTextDocument* doc) : Parser(in), doc_(doc), cursor_(doc) {
        states_.push_back(State());
    }

    void finish() {
        if (inNote_) onNoteEnd();  // a note cut off by the end of the text
        finishLastParagraph();
        for (Field& f : fields_)
            if (f.started) insertMarker(MarkerKind::HyperlinkEnd, QString());
        dropUnpairedMarkers();
        endLinksInTheirParagraph();
        appendNotes();
    }

protected:
    void onGroupBegin() override { states_.push_back(states_.back()); }
    void onGroupEnd() override {
        // Old-style numbering describes the paragraph its group stands in.
        if (numberingDepth_ && states_.size() == numberingDepth_ && states_.size() > 1) {
            if (pendingListKind_) states_[states_.size() - 2].para.listKind = pendingListKind_;
            pendingListKind_ = 0;
            numberingDepth_ = 0;
        }
        // The last paragraph takes the formatting in force when the document's group closes.
        if (states_.size() == 2) finishLastParagraph();
        if (states_.size() > 1) states_.pop_back();
    }

    void onText(const QString& s) override {
        if (state().hidden) return;
        ensureTarget();
        cursor_.insertText(s, state().chr);
    }

    void onBookmark(bool start, const QString& name) override {
        if (name.isEmpty()) return;
        insertMarker(start ? MarkerKind::BookmarkStart : MarkerKind::BookmarkEnd, name);
    }

    void onFieldBegin() override { fields_.push_back(Field()); }
    void onFieldInstruction(const QString& inst) override {
        if (!fields_.empty()) fields_.back().target = hyperlinkTarget(inst);
    }
    void onFieldResultBegin() override {
        if (fields_.empty()) return;
        Field& f = fields_.back();
        if (f.target.isEmpty() || f.started || f.done) return;
        // Links do not nest: an inner link inside an open one is shown as plain text.
        for (const Field& other : fields_)
            if (other.started) return;
        insertMarker(MarkerKind::HyperlinkStart, f.target);
        f.started = true;
    }
    void onFieldResultEnd() override {
        if (fields_.empty()) return;
        Field& f = fields_.back();
        if (!f.started) return;
        insertMarker(MarkerKind::HyperlinkEnd, QString());
        f.started = false;
        f.done = true;
    }
    void onFieldEnd() override {
        if (fields_.empty()) return;
        if (fields_.back().started) insertMarker(MarkerKind::HyperlinkEnd, QString());
        fields_.pop_back();
    }

    // A note's text is kept after the body, each note a paragraph of its own, as a conversion to
    // text keeps it; the body keeps the note's number where the note was referred to.
    void onNoteBegin() override {
        if (inNote_) return;
        if (!notes_) notes_ = std::make_unique<QTextDocument>();
        body_ = Flow{cursor_, pendingPar_, list_, table_, row_, col_, rowCells_, rowOpen_, cellOpen_};
        cursor_ = QTextCursor(notes_.get());
        cursor_.movePosition(QTextCursor::End);
        pendingPar_ = notesHaveText_;
        list_ = nullptr;
        table_ = nullptr;
        row_ = col_ = rowCells_ = 0;
        rowOpen_ = cellOpen_ = false;
        state().para = Para();  // a note in a table cell is no part of the table
        inNote_ = true;
    }
    void onNoteEnd() override {
        if (!inNote_) return;
        if (!pendingPar_) {
            state().para.inTable = false;
            ensureTarget();
            applyParagraph();
        }
        notesHaveText_ = true;
        inNote_ = false;
        cursor_ = body_.cursor;
        pendingPar_ = body_.pendingPar;
        list_ = body_.list;
        table_ = body_.table;
        row_ = body_.row;
        col_ = body_.col;
        rowCells_ = body_.rowCells;
        rowOpen_ = body_.rowOpen;
        cellOpen_ = body_.cellOpen;
    }

    void onPicture(const rtf::PictureData& p) override {
        PictureKind kind;
        switch (p.format) {
            case rtf::PictureFormat::Png:
                kind = PictureKind::Png;
                break;
            case rtf::PictureFormat::Jpeg:
                kind = PictureKind::Jpeg;
                break;
            case rtf::PictureFormat::Dib:
                kind = PictureKind::Dib;
                break;
            default:
                return;  // metafiles and device bitmaps are not shown
        }
        if (p.bytes.isEmpty() || state().hidden) return;
        auto size = [](int goal, int pixels, int scale) {
            const long long twips = goal > 0 ? goal : 15LL * std::max(0, pixels);
            return int(std::clamp(twips * std::clamp(scale, 1, 10000) / 100, 0LL, 1000000LL));
        };
        QTextCharFormat f;
        f.setObjectType(kPictureObjectType);
        f.setProperty(kPictureKindProperty, int(kind));
        f.setProperty(kPictureDataProperty, p.bytes);
        f.setProperty(kPictureWidthProperty, size(p.goalw, p.picw, p.scalex));
        f.setProperty(kPictureHeightProperty, size(p.goalh, p.pich, p.scaley));
        ensureTarget();
        if (p.shape.present) {
            placeShape(p.shape, f);
            insertPictureObject(cursor_, f);
            return;
        }
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }

    void onWord(Dest dest, QByteArrayView w, bool hasParam, int param) override {
        if (dest == Dest::ListTable) return listTableWord(w, param);
        if (dest == Dest::ListOverrides) return listOverrideWord(w, param);
        if (dest == Dest::Numbering) {
            if (!numberingDepth_) numberingDepth_ = states_.size();
            if (rtf::isWord(w, "pnlvlblt"))
                pendingListKind_ = 1;
            else if (rtf::isWord(w, "pnlvlbody"))
                pendingListKind_ = 2;
            return;
        }
        State& st = state();
        if (!characterWord(st, w, hasParam, param)) paragraphWord(st, w, param);
    }

private:
    struct Para {
        QTextBlockFormat block;
        QList<QTextOption::Tab> tabs;
        QTextOption::TabType tabType = QTextOption::LeftTab;
        int listKind = 0;  // 0 none, 1 bullets, 2 numbers
        bool inTable = false;
        int lineSpacing = 0;  // the last \sl, twips
    };
    struct State {
        QTextCharFormat chr;
        bool hidden = false;
        Para para;
    };
    struct Field {
        QString target;
        bool started = false;
        bool done = false;
    };

    State& state() { return states_.back(); }

    // Character formatting, and the words that end or reset a paragraph; true when the word was one.
    bool characterWord(State& st, QByteArrayView w, bool hasParam, int param) {
        QTextCharFormat& c = st.chr;
        const bool on = !hasParam || param != 0;
        if (rtf::isWord(w, "par")) {
            endParagraph();
            return true;
        }
        if (rtf::isWord(w, "chftn")) {
            // The automatic number of a note: a new one where the body refers to a note, the
            // same one in the note's own text.
            if (!inNote_) ++noteNumber_;
            onText(QString::number(std::max(1, noteNumber_)));
            return true;
        }
        if (rtf::isWord(w, "pard")) {
            st.para = Para();
            pendingListKind_ = 0;
            return true;
        }
        if (rtf::isWord(w, "plain")) {
            c = QTextCharFormat();
            st.hidden = false;
            return true;
        }
        if (rtf::isWord(w, "b")) {
            c.setFontWeight(on ? QFont::Bold : QFont::Normal);
            return true;
        }
        if (rtf::isWord(w, "i")) {
            c.setFontItalic(on);
            return true;
        }
        if (rtf::isWord(w, "ul") || rtf::isWord(w, "uld") || rtf::isWord(w, "uldb") || rtf::isWord(w, "ulw") || rtf::isWord(w, "ulwave") || rtf::isWord(w, "uldash") ||
            rtf::isWord(w, "ulth") || rtf::isWord(w, "uldashd") || rtf::isWord(w, "uldashdd") || rtf::isWord(w, "ulhwave") || rtf::isWord(w, "ulldash")) {
            c.setFontUnderline(on);
            return true;
        }
        if (rtf::isWord(w, "ulnone")) {
            c.setFontUnderline(false);
            return true;
        }
        if (rtf::isWord(w, "strike") || rtf::isWord(w, "striked")) {
            c.setFontStrikeOut(on);
            return true;
        }
        if (rtf::isWord(w, "fs")) {
            if (param > 0 && param <= 3276) c.setFontPointSize(param / 2.0);
            return true;
        }
        if (rtf::isWord(w, "f")) {
            if (const rtf::Font* f = font(param)) {
                const QString name = f->name.trimmed();
                if (!name.isEmpty()) c.setFontFamilies({name});
            }
            return true;
        }
        if (rtf::isWord(w, "cf")) {
            const QColor col = color(param);
            if (col.isValid())
                c.setForeground(col);
            else
                c.clearForeground();
            return true;
        }
        if (rtf::isWord(w, "cb") || rtf::isWord(w, "chcbpat")) {
            const QColor col = color(param);
            if (col.isValid())
                c.setBackground(col);
            else
                c.clearBackground();
            return true;
        }
        if (rtf::isWord(w, "highlight")) {
            const QColor col = highlightColor(param);
            if (col.isValid())
                c.setBackground(col);
            else
                c.clearBackground();
            return true;
        }
        if (rtf::isWord(w, "super")) {
            c.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            return true;
        }
        if (rtf::isWord(w, "sub")) {
            c.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            return true;
        }
        if (rtf::isWord(w, "nosupersub")) {
            c.setVerticalAlignment(QTextCharFormat::AlignNormal);
            return true;
        }
        if (rtf::isWord(w, "v")) {
            st.hidden = on;
            return true;
        }
        return false;
    }

    // Paragraph formatting, tabs, lists and table cells; true when the word was one.
    bool paragraphWord(State& st, QByteArrayView w, int param) {
        Para& p = st.para;
        if (rtf::isWord(w, "ql")) {
            p.block.setAlignment(Qt::AlignLeft);
            return true;
        }
        if (rtf::isWord(w, "qr")) {
            p.block.setAlignment(Qt::AlignRight);
            return true;
        }
        if (rtf::isWord(w, "qc")) {
            p.block.setAlignment(Qt::AlignHCenter);
            return true;
        }
        if (rtf::isWord(w, "qj")) {
            p.block.setAlignment(Qt::AlignJustify);
            return true;
        }
        if (rtf::isWord(w, "rtlpar")) {
            p.block.setLayoutDirection(Qt::RightToLeft);
            return true;
        }
        if (rtf::isWord(w, "ltrpar")) {
            p.block.setLayoutDirection(Qt::LeftToRight);
            return true;
        }
        // A box around the paragraph; its width and colour follow. Borders of single sides are
        // not shown and not kept.
        if (rtf::isWord(w, "box")) {
            p.block.setProperty(kBorderWidthProperty, 15);
            p.block.setProperty(kBorderColorProperty, QColor(Qt::black));
            return true;
        }
        if (rtf::isWord(w, "brdrw") && p.block.hasProperty(kBorderWidthProperty)) {
            p.block.setProperty(kBorderWidthProperty, std::clamp(param, 1, 75));
            return true;
        }
        if (rtf::isWord(w, "brdrcf") && p.block.hasProperty(kBorderWidthProperty)) {
            const QColor col = color(param);
            p.block.setProperty(kBorderColorProperty, col.isValid() ? col : QColor(Qt::black));
            return true;
        }
        const int twips = std::clamp(param, -31680, 31680);
        if (rtf::isWord(w, "li")) {
            p.block.setLeftMargin(twipsToPixels(twips));
            return true;
        }
        if (rtf::isWord(w, "ri")) {
            p.block.setRightMargin(twipsToPixels(twips));
            return true;
        }
        if (rtf::isWord(w, "fi")) {
            p.block.setTextIndent(twipsToPixels(twips));
            return true;
        }
        if (rtf::isWord(w, "sb")) {
            p.block.setTopMargin(twipsToPixels(twips));
            return true;
        }
        if (rtf::isWord(w, "sa")) {
            p.block.setBottomMargin(twipsToPixels(twips));
            return true;
        }
        // Line spacing: \slN alone is at least N twips (exactly -N when negative); followed by
        // \slmult1 it is N/240 of single spacing. \sl0 or a missing \sl is single spacing.
        if (rtf::isWord(w, "sl")) {
            p.lineSpacing = twips;
            if (twips > 0)
                p.block.setLineHeight(twipsToPixels(twips), QTextBlockFormat::MinimumHeight);
            else if (twips < 0)
                p.block.setLineHeight(twipsToPixels(-twips), QTextBlockFormat::FixedHeight);
            else
                p.block.setLineHeight(0, QTextBlockFormat::SingleHeight);
            return true;
        }
        if (rtf::isWord(w, "slmult")) {
            if (param == 1 && p.lineSpacing > 0)
                p.block.setLineHeight(std::clamp(std::lround(p.lineSpacing * 100.0 / 240), 10L, 1000L),
                                      QTextBlockFormat::ProportionalHeight);
            return true;
        }
        return tabOrTableWord(p, w, param, twips);
    }

    // Tabs, lists and table cells; true when the word was one.
    bool tabOrTableWord(Para& p, QByteArrayView w, int param, int twips) {
        if (rtf::isWord(w, "tqr")) {
            p.tabType = QTextOption::RightTab;
            return true;
        }
        if (rtf::isWord(w, "tqc")) {
            p.tabType = QTextOption::CenterTab;
            return true;
        }
        if (rtf::isWord(w, "tqdec")) {
            p.tabType = QTextOption::DelimiterTab;
            return true;
        }
        if (rtf::isWord(w, "tx") || rtf::isWord(w, "tb")) {
            if (p.tabs.size() < 64) {
                QTextOption::Tab tab(twipsToPixels(std::max(0, twips)), p.tabType);
                if (p.tabType == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
                p.tabs.append(tab);
            }
            p.tabType = QTextOption::LeftTab;
            return true;
        }
        if (rtf::isWord(w, "ls")) {
            p.listKind = lsKinds_.value(param, 1);
            return true;
        }
        if (rtf::isWord(w, "intbl")) {
            p.inTable = true;
            return true;
        }
        if (rtf::isWord(w, "trowd")) {
            rowCells_ = 0;
            return true;
        }
        if (rtf::isWord(w, "cellx")) {
            ++rowCells_;
            return true;
        }
        if (rtf::isWord(w, "cell")) {
            endCell();
            return true;
        }
        if (rtf::isWord(w, "row")) {
            endRow();
            return true;
        }
        if (rtf::isWord(w, "nestcell")) {
            onText(QStringLiteral("\t"));
            return true;
        }
        return false;
    }

    // A shape's picture keeps where it lies: anchored to the page when its vertical position is
    // measured from the page or its margin, else to its paragraph; text on both sides unless the
    // shape keeps text above and below it only (\shpwr1) or lets it run under (\shpwr3), or
    // wraps it on one side (\shpwrk1 to 3).
    static void placeShape(const rtf::ShapeData& s, QTextCharFormat& f) {
        const int vertical = s.posrelv >= 0 ? s.posrelv : s.by;
        const PicturePosition position =
            vertical == 0 || vertical == 1 ? PicturePosition::Page : PicturePosition::Paragraph;
        PictureWrap wrap = PictureWrap::Both;
        if (s.wrap == 1 || s.wrap == 3)
            wrap = PictureWrap::None;
        else if (s.wrapSide >= 1 && s.wrapSide <= 3)
            wrap = PictureWrap::Automatic;
        f.setProperty(kPicturePositionProperty, int(position));
        f.setProperty(kPictureWrapProperty, int(wrap));
        f.setProperty(kPictureLeftProperty, std::clamp(s.left, -31680, 31680));
        f.setProperty(kPictureTopProperty, std::clamp(s.top, -31680, 31680));
    }

    QColor color(int index) const {
        if (index <= 0 || index >= colors().size()) return QColor();
        return colors()[index];
    }

    void listTableWord(QByteArrayView w, int param) {
        if (rtf::isWord(w, "list"))
            listNfc_ = -1;
        else if ((rtf::isWord(w, "levelnfc") || rtf::isWord(w, "levelnfcn")) && listNfc_ == -1)
            listNfc_ = param;
        else if (rtf::isWord(w, "listid"))
            listKinds_.insert(param, (listNfc_ == 23 || listNfc_ == 255 || listNfc_ < 0) ? 1 : 2);
    }
    void listOverrideWord(QByteArrayView w, int param) {
        if (rtf::isWord(w, "listid"))
            overrideListId_ = param;
        else if (rtf::isWord(w, "ls"))
            lsKinds_.insert(param, listKinds_.value(overrideListId_, 1));
    }

    void insertMarker(MarkerKind kind, const QString& name) {
        // A link's result that ends with a paragraph mark ends in that paragraph; the mark opens
        // no paragraph of its own for the link's end.
        if (!(kind == MarkerKind::HyperlinkEnd && pendingPar_ && !table_)) ensureTarget();
        QTextCharFormat f;
        f.setObjectType(kMarkerObjectType);
        f.setProperty(kMarkerKindProperty, int(kind));
        if (!name.isEmpty()) f.setProperty(kMarkerNameProperty, name);
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }

    // Moves the cursor to where the next content goes: a new paragraph after a paragraph mark,
    // a table cell, or the paragraph after a table.
    void ensureTarget(bool cell = false) {
        if (cell || state().para.inTable) {
            if (!table_) {
                // The paragraph mark before a table is the table's own start.
                pendingPar_ = false;
                QTextTableFormat tf;
                tf.setBorder(1);
                tf.setCellSpacing(0);
                tf.setCellPadding(2);
                table_ = cursor_.insertTable(1, std::clamp(rowCells_, 1, 63), tf);
                row_ = 0;
                col_ = 0;
                rowOpen_ = true;
                cellOpen_ = false;
            }
            if (!rowOpen_) {
                ++row_;
                if (row_ >= table_->rows()) table_->appendRows(1);
                rowOpen_ = true;
                col_ = 0;
                cellOpen_ = false;
            }
            if (!cellOpen_) {
                if (col_ >= 63) col_ = 62;  // rows wider than any writer makes: the rest joins the last cell
                while (col_ >= table_->columns()) table_->appendColumns(1);
                cursor_ = table_->cellAt(row_, col_).lastCursorPosition();
                cellOpen_ = true;
                pendingPar_ = false;
            }
            if (pendingPar_) {
                cursor_.insertBlock();
                pendingPar_ = false;
            }
            return;
        }
        if (table_) {
            cursor_ = table_->lastCursorPosition();
            cursor_.movePosition(QTextCursor::NextBlock);
            table_ = nullptr;
            pendingPar_ = false;
            cellOpen_ = rowOpen_ = false;
        }
        if (pendingPar_) {
            cursor_.insertBlock();
            pendingPar_ = false;
        }
    }

    void applyParagraph() {
        const Para& p = state().para;
        QTextBlockFormat bf = p.block;
        if (!p.tabs.isEmpty()) bf.setTabPositions(p.tabs);
        cursor_.setBlockFormat(bf);
        if (!p.listKind) return;
        const QTextListFormat::Style style =
            p.listKind == 1 ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal;
        const QTextBlock block = cursor_.block();
        const QTextBlock prev = block.previous();
        if (list_ && list_->format().style() == style && prev.isValid() && prev.textList() == list_) {
            list_->add(block);
        } else {
            QTextListFormat lf;
            lf.setStyle(style);
            list_ = cursor_.createList(lf);
        }
    }

    void finishLastParagraph() {
        if (lastDone_) return;
        lastDone_ = true;
        if (pendingPar_)
            pendingPar_ = false;  // a closing paragraph mark opens no new paragraph
        else
            applyParagraph();
    }

    void endParagraph() {
        ensureTarget();
        applyParagraph();
        pendingPar_ = true;
    }

    void endCell() {
        if (cellOpen_ && pendingPar_) {
            pendingPar_ = false;  // the cell's last paragraph mark ends the cell, no new paragraph
        } else {
            ensureTarget(true);
            applyParagraph();
        }
        cellOpen_ = false;
        ++col_;
    }

    void endRow() {
        if (!table_) return;
        pendingPar_ = false;
        cellOpen_ = false;
        rowOpen_ = false;
        col_ = 0;
    }

    void appendNotes() {
        if (!notes_ || notes_->isEmpty()) return;
        QTextCursor end(doc_);
        end.movePosition(QTextCursor::End);
        if (!doc_->isEmpty()) end.insertBlock(QTextBlockFormat(), QTextCharFormat());
        end.insertFragment(QTextDocumentFragment(notes_.get()));
    }

    void dropUnpairedMarkers() {
        const QVector<MarkerAt> markers = scanMarkers(doc_);
        QVector<bool> keep(markers.size(), false);
        for (const MarkerPair& p : pairBookmarks(markers)) keep[p.start] = keep[p.end] = true;
        for (const MarkerPair& p : pairHyperlinks(markers)) keep[p.start] = keep[p.end] = true;
        QTextCursor c(doc_);
        for (int i = int(markers.size()) - 1; i >= 0; --i) {
            if (keep[i]) continue;
            c.setPosition(markers[i].pos);
            c.setPosition(markers[i].pos + 1, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    }

    // A link lives inside one paragraph, the only kind RTF saving can write back: one whose field
    // result ran on past its paragraph (into a table, say) ends with that paragraph, so that
    // saving keeps it instead of dropping it.
    void endLinksInTheirParagraph() {
        const QVector<MarkerAt> markers = scanMarkers(doc_);
        const QVector<MarkerPair> pairs = pairHyperlinks(markers);
        QTextCursor c(doc_);
        for (auto p = pairs.crbegin(); p != pairs.crend(); ++p) {
            const QTextBlock block = doc_->findBlock(markers[p->start].pos);
            if (block == doc_->findBlock(markers[p->end].pos)) continue;
            c.setPosition(markers[p->end].pos);
            c.setPosition(markers[p->end].pos + 1, QTextCursor::KeepAnchor);
            const QTextCharFormat end = c.charFormat();
            c.removeSelectedText();
            c.setPosition(block.position() + block.length() - 1);
            c.insertText(QString(QChar::ObjectReplacementCharacter), end);
        }
    }

    QTextDocument* doc_;
    QTextCursor cursor_;
    std::vector<State> states_;
    std::vector<Field> fields_;
    bool pendingPar_ = false;
    bool lastDone_ = false;
    int pendingListKind_ = 0;
    size_t numberingDepth_ = 0;  // depth of the {\*\pn} group being read
    QTextList* list_ = nullptr;
    QTextTable* table_ = nullptr;
    int row_ = 0, col_ = 0, rowCells_ = 0;
    bool rowOpen_ = false, cellOpen_ = false;
    int listNfc_ = -1;
    int overrideListId_ = 0;
    QHash<int, int> listKinds_;  // list id -> kind
    QHash<int, int> lsKinds_;    // \ls number -> kind

    // Where the body's text goes while a note is being read.
    struct Flow {
        QTextCursor cursor;
        bool pendingPar = false;
        QTextList* list = nullptr;
        QTextTable* table = nullptr;
        int row = 0, col = 0, rowCells = 0;
        bool rowOpen = false, cellOpen = false;
    };
    std::unique_ptr<QTextDocument> notes_;  // the notes' text, appended to the body at the end
    Flow body_;
    bool inNote_ = false;
    bool notesHaveText_ = false;
    int noteNumber_ = 0;
};

}  // namespace

bool readRtf(const QByteArray& rtf, QTextDocument* doc) {
    DocumentBuilder builder(rtf, doc);
    QTextCursor edit(doc);
    edit.beginEditBlock();
    const bool ok = builder.run();
    if (ok) builder.finish();
    edit.endEditBlock();
    return ok;
}

}  // namespace richtext
