/*
 * Drives a TextView over a RichText document and checks editing keys, hit testing, scrolling,
 * painting, formatting and printing. Test documents are written in a compact notation in which <A
 * and >A open and close coding A, and each marker takes up one text position although it is not
 * visible. The usual path is to build the RichText, attach the view by pointer, give it a client
 * size, act through the view, and then read the result back from the model as notation or RTF, or
 * from rendered pixels. The selection lives in the RichText, so tests place the caret there and
 * the view acts on it. Hook colours are picked up during painting, which is why colour checks
 * render first.
 */
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <vector>

#include "ViewFixture.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/TextView.h"
#include "support/TempDir.h"

namespace text_view_test {

using namespace richtext;
using viewtest::notationOf;

namespace {

// One key press as handed to TextView::KeyPress. Rows in the table can give the key alone, which
// leaves no modifiers and no text.
struct Key {
    int key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString text = {};
};

// Takes lower case letters only, because the key code is an offset from 'a': ch('x') gives
// Qt::Key_A + 23, which is Qt::Key_X, with the text "x".
Key ch(char c) {
    return {Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c))};
}

// One row of the editing table: a starting selection in kCodedDoc, the keys to press, and the
// document they must leave behind.
struct KeyCase {
    const char* name;
    int selStart;
    // Zero means a plain caret at selStart. Markers inside the range count too, so 3 with length 7
    // covers c, d, <B, e, f, >A and g.
    int selLength;
    std::vector<Key> keys;
    const char* expected;  // the document afterwards, in notation
};

class TextViewKeys : public ::testing::TestWithParam<KeyCase> {};

// Positions in kCodedDoc: a0 b1 <A2 c3 d4 <B5 e6 f7 >A8 g9 h10 >B11 i12 j13 /14 k15 l16 <C17
// m18 n19 <D20 o21 p22 >D23 q24 r25 >C26 s27 t28.
const KeyCase kKeyCases[] = {
    {"TypeBeforeStartMarker", 2, 0, {ch('x')}, "abx<Acd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"TypeAfterStartMarker", 3, 0, {ch('x')}, "ab<Axcd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"BackspaceBeforeMarker", 5, 0, {{Qt::Key_Backspace}}, "ab<Ac<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"BackspaceStepsOverMarker", 6, 0, {{Qt::Key_Backspace}}, "ab<Ac<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"DeleteStepsOverMarker", 8, 0, {{Qt::Key_Delete}}, "ab<Acd<Bef>Ah>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"BackspaceTwiceOverEnds", 12, 0, {{Qt::Key_Backspace}, {Qt::Key_Backspace}},
     "ab<Acd<Bef>A>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"ShiftRightSelectionTypedOver", 4, 0,
     {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}, ch('z')},
     "ab<Acz<B>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"ShiftEndThenDelete", 9, 0, {{Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_Delete}},
     "ab<Acd<Bef>A>B\nkl<Cmn<Dop>Dqr>Cst"},
    {"SelectAllDeleteKeepsEveryMarker", 0, 0, {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete}},
     "<A<B>A>B<C<D>D>C"},
    {"EnterInsideCoding", 20, 0, {{Qt::Key_Return}}, "ab<Acd<Bef>Agh>Bij\nkl<Cmn\n<Dop>Dqr>Cst"},
    {"TypingThenUndo", 3, 0, {ch('x'), ch('y'), {Qt::Key_Z, Qt::ControlModifier}},
     "ab<Acd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"UndoThenRedo", 3, 0, {ch('x'), {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier}},
     "ab<Axcd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    {"CutKeepsMarkersPasteAtEnd", 3, 7,
     {{Qt::Key_X, Qt::ControlModifier}, {Qt::Key_End, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier}},
     "ab<A<B>Ah>Bij\nkl<Cmn<Dop>Dqr>Cstcdefg"},
    {"CopiedCodingsPastedWithoutTheirMarkers", 17, 10,
     {{Qt::Key_C, Qt::ControlModifier}, {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier}},
     "mnopqrab<Acd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst"},
    // Markers are invisible, so "abcdefghij" is one word for the word keys.
    {"CtrlShiftLeftSelectsWordBack", 14, 0, {{Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier}, ch('w')},
     "w<A<B>A>B\nkl<Cmn<Dop>Dqr>Cst"},
    {"DownMovesToNextParagraph", 0, 0, {{Qt::Key_Down}, ch('w')}, "ab<Acd<Bef>Agh>Bij\nwkl<Cmn<Dop>Dqr>Cst"},
};

// The keys go in through the view while the result is read from the model, so a row fails if the
// two disagree. The bookmark list is checked as well as the notation, so no row can pass by losing
// a coding.
TEST_P(TextViewKeys, EditsAsTheModelAndKeepsEveryCoding) {
    const KeyCase& c = GetParam();
    RichText rt;
    doctest::build(rt, viewtest::kCodedDoc);
    viewtest::useFont(rt);
    TextView view(&rt);
    // The width matters to rows that use End or Down: ShiftEndThenDelete expects End to reach the
    // end of the first paragraph, so that paragraph has to fit on one line.
    view.SetClientSize({600, 300});
    rt.SetSelection(c.selStart, c.selLength);
    // Keys share one view and one undo history, so earlier presses affect later ones. In
    // TypingThenUndo, x and y are typed and a single Ctrl+Z takes both away again.
    for (const Key& k : c.keys) view.KeyPress(k.key, k.mods, k.text);
    EXPECT_EQ(notationOf(rt), QString::fromUtf8(c.expected));
    EXPECT_EQ(rt.BookmarkList(), QStringList({"A", "B", "C", "D"}));
}

// The row name becomes the test name, so it has to be unique within the table and made of letters,
// digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, TextViewKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers two ways to block an edit: the view's read-only flag, and a change request callback on
// the model that answers false.
TEST(TextViewEditing, ReadOnlyAndRefusedChangeRequestLeaveTheDocument) {
    RichText rt;
    doctest::build(rt, viewtest::kCodedDoc);
    TextView view(&rt);
    // Position 3 lies just behind the start marker of A, so text that does get in lands inside the
    // coding, as "<Axycd".
    rt.SetSelStart(3);
    view.SetReadOnly(true);
    view.KeyPress(Qt::Key_X, Qt::NoModifier, "x");
    view.KeyPress(Qt::Key_Backspace, Qt::NoModifier, {});
    EXPECT_EQ(notationOf(rt), viewtest::kCodedDoc);
    view.SetReadOnly(false);
    int asked = 0;
    bool grant = false;
    // Captured by reference, so the test can change the answer between key presses without
    // installing the callback again. It is set only after the read-only part, which keeps those
    // keys out of the count.
    rt.OnChangeRequest = [&] {
        ++asked;
        return grant;
    };
    view.KeyPress(Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(notationOf(rt), viewtest::kCodedDoc);
    grant = true;
    view.KeyPress(Qt::Key_X, Qt::NoModifier, "x");
    view.KeyPress(Qt::Key_Y, Qt::NoModifier, "y");
    EXPECT_EQ(asked, 2);  // asked again after the refusal, then once for the edit that went through
    EXPECT_EQ(notationOf(rt), "ab<Axycd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst");
}

// Runs the same replacement along two routes, key by key through the view and in one InsertText
// call on the model, and expects identical RTF. Comparing RTF covers formatting as well as text
// and markers.
TEST(TextViewEditing, TypedTextEqualsTheModelsOwnInsertion) {
    RichText byView, byModel;
    doctest::build(byView, viewtest::kCodedDoc);
    doctest::build(byModel, viewtest::kCodedDoc);
    TextView view(&byView);
    // Selects "ef", which sits between the start marker of B and the end marker of A, so the
    // replacement happens where the two codings overlap.
    byView.SetSelection(6, 2);
    byModel.SetSelection(6, 2);
    // The key code is 0, so the view has only the text argument to go by. The first character
    // replaces the selection and the other seven follow it.
    for (QChar c : QStringLiteral("new text")) view.KeyPress(0, Qt::NoModifier, QString(c));
    byModel.InsertText(QStringLiteral("new text"));
    EXPECT_EQ(byView.SaveToRtf(), byModel.SaveToRtf());
    // Typing is one undo step in both.
    view.Undo();
    // One undo on each side has to reverse all eight characters and also bring back the replaced
    // "ef".
    byModel.Undo();
    EXPECT_EQ(byView.SaveToRtf(), byModel.SaveToRtf());
    EXPECT_EQ(notationOf(byView), viewtest::kCodedDoc);
}

// Notifications are held back until the outermost EndUpdate. With two BeginUpdate calls open, the
// first EndUpdate must stay silent and the second must deliver one signal of each kind.
TEST(TextViewEditing, BeginEndUpdateNestsAndDefersNotifications) {
    RichText rt;
    doctest::build(rt, viewtest::kCodedDoc);
    TextView view(&rt);
    int selection = 0, updated = 0;
    QObject::connect(&view, &TextView::SelectionChanged, [&] { ++selection; });
    QObject::connect(&view, &TextView::Updated, [&] { ++updated; });
    view.BeginUpdate();
    view.BeginUpdate();
    view.KeyPress(Qt::Key_Right, Qt::NoModifier, {});
    view.EndUpdate();
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(updated, 0);
    view.EndUpdate();
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(updated, 1);
    // Outside an update block the signal arrives at once, which shows that the nesting count went
    // back to zero.
    view.KeyPress(Qt::Key_Right, Qt::NoModifier, {});
    EXPECT_EQ(selection, 2);
}

// --- Hit testing --------------------------------------------------------------------------------------

struct ViewMode {
    const char* name;
    int zoom;
    LayoutMode layout;
    bool gutter;
};

// Runs each hit test at several zooms, in both layouts, with and without the gutter. Expected
// points are computed from CaretRect, so the tests compare the view's position-to-point and
// point-to-position mappings with each other instead of using fixed pixels.
class TextViewHits : public ::testing::TestWithParam<ViewMode> {
protected:
    void SetUp() override {
        // Three paragraphs, the last long enough to wrap; codings and a link in between.
        doctest::build(rt_, QStringLiteral("Fi<Arst par>Aagraph [link one] end\n"
                                           "<BSecond <Cline>B with nested>C text\n"
                                           "A longer third paragraph that wraps over several lines "
                                           "of the view, [second link] and <Dmore>D words to fill it."));
        viewtest::useFont(rt_);
        view_ = std::make_unique<TextView>(&rt_);
        view_->SetClientSize({420, 900});
        view_->SetZoom(GetParam().zoom);
        view_->SetLayout(GetParam().layout);
        view_->SetLineNumbers(GetParam().gutter);
    }
    RichText rt_;
    // Declared after rt_ so that it is destroyed first, since the view is constructed with a
    // pointer to rt_. It is created in SetUp, once the document has its text and font.
    std::unique_ptr<TextView> view_;
};

// A round trip: the caret positions on both sides of a character give its centre, and hit testing
// that centre has to return the character's own position and paragraph.
TEST_P(TextViewHits, CentreOfEveryCharacterGivesItsPosition) {
    int checked = 0;
    // Stops one short of CharCount, because the loop also asks for the caret at p + 1 and that has
    // to remain a position in the document.
    const QString flat = rt_.TextRange(0, rt_.CharCount() - 1);
    for (int p = 0; p < flat.size(); ++p) {
        if (flat[p] == u'\r' || flat[p] == QChar(2) || flat[p] == QChar(3)) continue;
        const QRect a = view_->CaretRect(p), b = view_->CaretRect(p + 1);
        // For the last character on a line the caret at p + 1 already stands on the next line, so
        // the two x values give no width. Anything narrower than two pixels is skipped too, since
        // its centre would be too close to a neighbour to tell them apart.
        if (a.top() != b.top() || b.x() - a.x() < 2) continue;  // the line wraps after p
        const QPointF centre((a.x() + b.x()) / 2.0, a.top() + a.height() / 2.0);
        EXPECT_EQ(view_->PositionAt(centre), p) << "character " << p << " '" << flat[p].toLatin1() << "'";
        EXPECT_EQ(view_->ParagraphAt(centre), rt_.ParagraphOf(p));
        ++checked;
    }
    // Guards against the skips above hollowing out the test: more than eight tenths of the
    // characters must really have been checked. For 200 characters that means at least 161.
    EXPECT_GT(checked, flat.size() * 8 / 10);
}

// Markers have no visible glyph, yet a caller can ask for the line they stand on. LineRectOf must
// give the same top and height there as the caret does, for start and end markers alike.
TEST_P(TextViewHits, MarkerLinesAgreeWithTheCaret) {
    for (const BookmarkSpan& b : rt_.Bookmarks()) {
        for (int pos : {b.startMarker, b.endMarker}) {
            const LineRect line = view_->LineRectOf(pos);
            const QRect caret = view_->CaretRect(pos);
            ASSERT_TRUE(line.valid) << b.name.toStdString();
            EXPECT_EQ(line.top, caret.top()) << b.name.toStdString();
            EXPECT_EQ(line.height, caret.height()) << b.name.toStdString();
        }
    }
}

TEST_P(TextViewHits, HyperlinkAtFindsEachLink) {
    for (const HyperlinkSpan& h : rt_.Hyperlinks()) {
        // One position and one pixel into the link, at half the line height, so the point is not
        // on the boundary with the text before it.
        const QRect a = view_->CaretRect(h.pos + 1);
        QString target, text;
        ASSERT_TRUE(view_->HyperlinkAt(QPointF(a.x() + 1, a.center().y()), target, text));
        EXPECT_EQ(target, "T");
        EXPECT_EQ(text, h.text);
    }
    QString target, text;
    // Position 1 is the "i" of "First", ordinary text ahead of the first marker, where no link may
    // be reported.
    const QRect plain = view_->CaretRect(1);
    EXPECT_FALSE(view_->HyperlinkAt(QPointF(plain.x() + 1, plain.center().y()), target, text));
}

TEST_P(TextViewHits, LinesFollowEachOtherWithoutOverlap) {
    // Starts far above any real line, so the first comparison passes whatever the top margin is.
    int lastBottom = -1000000;
    for (QTextBlock b = rt_.document()->begin(); b.isValid(); b = b.next()) {
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            // A layout line's textStart counts from its block, so the block position is added to
            // get a document position. This visits each wrapped line, not just the first one of a
            // paragraph.
            const LineRect r = view_->LineRectOf(b.position() + b.layout()->lineAt(i).textStart());
            ASSERT_TRUE(r.valid);
            // One pixel of overlap is accepted because tops and heights are whole pixels and may
            // round differently, most of all at zooms such as 75 and 150.
            EXPECT_GE(r.top, lastBottom - 1);
            lastBottom = r.top + r.height;
        }
    }
    // Text starts right of the gutter.
    EXPECT_GE(view_->CaretRect(0).x(), view_->GutterWidth());
}

const ViewMode kModes[] = {
    {"Draft100", 100, LayoutMode::Draft, false},
    {"Draft150Gutter", 150, LayoutMode::Draft, true},
    {"Page75", 75, LayoutMode::Page, false},
    {"Page200Gutter", 200, LayoutMode::Page, true},
};
INSTANTIATE_TEST_SUITE_P(Modes, TextViewHits, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Offsets outside the content are clamped at both ends: -50 becomes 0, and 1000000 becomes the
// content height less the 300 pixels of the client area.
TEST(TextViewScrolling, TopOffsetScrollByAndScrollToPosition) {
    RichText rt;
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("Paragraph %1 of the long document\n").arg(i);
    doctest::build(rt, text);
    TextView view(&rt);
    view.SetClientSize({400, 300});
    EXPECT_EQ(view.ClientHeight(), 300);
    // Completes the layout before ContentHeight is relied on, because the limit tested below is
    // derived from that height.
    view.FinishLayout();
    EXPECT_GT(view.ContentHeight(), 2000);
    view.SetTopOffset(-50);
    EXPECT_EQ(view.TopOffset(), 0);
    view.ScrollBy(250);
    EXPECT_EQ(view.TopOffset(), 250);
    view.SetTopOffset(1000000);
    EXPECT_EQ(view.TopOffset(), view.ContentHeight() - 300);
    const int pos = rt.PositionOfParagraph(120);
    view.ScrollToPosition(pos);
    // Line rectangles are relative to the client area, so after scrolling the line is visible when
    // it lies between 0 and 300.
    const LineRect r = view.LineRectOf(pos);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.top + r.height, 300);
    // Paging down keeps the caret on screen.
    view.SetTopOffset(0);
    // Page Down moves from the caret, so the caret is put back to the start together with the
    // offset. Otherwise it would page from wherever the caret stood.
    rt.SetSelStart(0);
    view.KeyPress(Qt::Key_PageDown, Qt::NoModifier, {});
    EXPECT_GT(view.TopOffset(), 0);
    const QRect caret = view.CaretRect(rt.SelStart());
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), 300);
    EXPECT_EQ(view.ParagraphStart(120), pos);
}

// --- Painting -----------------------------------------------------------------------------------------

int countColour(const QImage& img, const QRect& area, QRgb colour) {
    int n = 0;
    // Clipping to the image keeps pixel() in range, and an area wholly outside the image counts as
    // 0. Only exact matches count, with alpha masked out, so blended glyph edges are left out.
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++n;
    return n;
}

// The rectangle of the characters [from, to) on their (single) line.
QRect runRect(const TextView& view, int from, int to) {
    // Carets at x 40 and 60 give the columns 40 to 59, since a QRect built from two points
    // includes both corners. Height comes from the first caret alone, so both positions must be on
    // one line.
    const QRect a = view.CaretRect(from), b = view.CaretRect(to);
    return QRect(QPoint(a.x(), a.top()), QPoint(b.x() - 1, a.bottom()));
}

// Follows the colour hook through its life: silent in mode 0, called once for each coded run at
// the first paint, not called again for an unchanged document, and without visible effect once the
// mode is 0 again.
TEST(TextViewPainting, HookColoursExactlyTheBookmarkedRuns) {
    RichText rt;
    // plain0-5, <A6, coded, <B, both, >A, onlyB, >B, plain
    doctest::build(rt, QStringLiteral("plain <Acoded <Bboth>A onlyB>B plain tail"));
    viewtest::useFont(rt, 16);
    // Taken after the text and font are set, so a later difference could only come from colouring.
    const int undoSteps = rt.document()->availableUndoSteps();
    TextView view(&rt);
    view.SetClientSize({700, 120});
    struct Call {
        int par, pos;
    };
    std::vector<Call> calls;
    view.SetAttributeColorHook([&](int par, int pos, RunStyle& s) {
        calls.push_back({par, pos});
        // The hook gets a position relative to its paragraph, so the paragraph start is added
        // before reading the model. The three runs read "code", "both" and " onl", and only the
        // second starts with b and turns blue.
        const QString range = rt.TextRange(view.ParagraphStart(par) + pos, 4);
        s.background = range.startsWith(u'b') ? QColor(0, 0, 255) : QColor(255, 0, 0);
        return true;
    });
    // Off while the mode is 0.
    QImage img = view.RenderToImage();
    EXPECT_EQ(countColour(img, img.rect(), qRgb(255, 0, 0)), 0);
    EXPECT_TRUE(calls.empty());

    view.SetHighlightMode(1);
    img = view.RenderToImage();  // paragraphs take their colours when painted
    ASSERT_EQ(calls.size(), 3u);  // "coded ", "both", " onlyB": split at every marker
    EXPECT_EQ(calls[0].pos, 7);
    EXPECT_EQ(calls[1].pos, 14);
    EXPECT_EQ(calls[2].pos, 19);  // after the end marker of A
    // Painting again asks nothing new.
    img = view.RenderToImage();
    EXPECT_EQ(calls.size(), 3u);
    const QRect coded = runRect(view, 7, 13), both = runRect(view, 14, 18), onlyB = runRect(view, 19, 25);
    const QRect before = runRect(view, 0, 5), after = runRect(view, 27, 37);
    // A third is enough because the glyphs and their blended edges cover part of the background,
    // and countColour takes only exact matches.
    EXPECT_GT(countColour(img, coded, qRgb(255, 0, 0)), coded.width() * coded.height() / 3);
    EXPECT_GT(countColour(img, both, qRgb(0, 0, 255)), both.width() * both.height() / 3);
    EXPECT_GT(countColour(img, onlyB, qRgb(255, 0, 0)), onlyB.width() * onlyB.height() / 3);
    EXPECT_EQ(countColour(img, before, qRgb(255, 0, 0)) + countColour(img, before, qRgb(0, 0, 255)), 0);
    EXPECT_EQ(countColour(img, after, qRgb(255, 0, 0)) + countColour(img, after, qRgb(0, 0, 255)), 0);
    // Colours are the view's: the saved text and the undo history do not change.
    EXPECT_FALSE(rt.Modified());
    EXPECT_EQ(rt.document()->availableUndoSteps(), undoSteps);
    EXPECT_EQ(rt.SaveToRtf().contains("\\cb"), false);

    view.SetHighlightMode(0);
    img = view.RenderToImage();
    EXPECT_EQ(countColour(img, img.rect(), qRgb(255, 0, 0)), 0);
}

TEST(TextViewPainting, BoldRunsStayOnTheirLinesAndTypingRecolours) {
    RichText rt;
    doctest::build(rt, QStringLiteral("one <Atwo>A three"));
    viewtest::useFont(rt, 16);
    TextView view(&rt);
    view.SetClientSize({700, 120});
    view.SetAttributeColorHook([](int, int, RunStyle& s) {
        s.text = QColor(0, 160, 0);
        s.bold = true;
        return true;
    });
    // Measured before highlighting is switched on. Positions 6 to 9 span "wo" and the end marker,
    // and the marker adds no visible text, so growth here comes from the bold letters.
    const int plainWidth = view.CaretRect(9).x() - view.CaretRect(6).x();
    view.SetHighlightMode(2);
    // Rendered only for its effect: the hook's bold is applied while painting, and the caret
    // positions below must already reflect it.
    view.RenderToImage();
    EXPECT_GT(view.CaretRect(9).x() - view.CaretRect(6).x(), plainWidth);  // bold is wider
    rt.SetSelStart(7);
    view.KeyPress(0, Qt::NoModifier, "w");
    const QImage img = view.RenderToImage();
    // The typed w turns the word into "twwo" and moves the end marker to 9, so 6 to 10 covers the
    // old w, the new one and the o.
    EXPECT_GT(countColour(img, runRect(view, 6, 10), qRgb(0, 160, 0)), 10);
    EXPECT_EQ(countColour(img, runRect(view, 0, 3), qRgb(0, 160, 0)), 0);
}

TEST(TextViewPainting, CodingsAddedOrRemovedRecolourAtTheNextPaint) {
    RichText rt;
    doctest::build(rt, QStringLiteral("one two\nthree four"));
    viewtest::useFont(rt, 16);
    TextView view(&rt);
    view.SetClientSize({400, 120});
    view.SetAttributeColorHook([](int, int, RunStyle& s) {
        s.background = QColor(255, 0, 0);
        return true;
    });
    view.SetHighlightMode(1);
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_EQ(countColour(view.RenderToImage(), QRect(0, 0, 400, 120), red), 0);
    // Nine positions: three letters, one paragraph end and five letters. The coding therefore
    // crosses a paragraph boundary, and both paragraphs have to be recoloured.
    rt.SetSelection(4, 9);  // "two", the paragraph end, "three"
    ASSERT_TRUE(rt.BookmarkInput("N"));
    rt.SetSelStart(0);  // the selection's own colour would cover the coding's
    QImage img = view.RenderToImage();
    // Looked up after the coding is added, because its start marker has pushed the second
    // paragraph from position 8 to 9. For the same reason "two" is now at 5 to 8.
    const int second = rt.PositionOfParagraph(1);
    EXPECT_GT(countColour(img, runRect(view, 5, 8), red), 20);
    EXPECT_GT(countColour(img, runRect(view, second, second + 5), red), 20);
    EXPECT_EQ(countColour(img, runRect(view, 0, 3), red), 0);
    ASSERT_TRUE(rt.BookmarkDelete("N"));
    EXPECT_EQ(countColour(view.RenderToImage(), QRect(0, 0, 400, 120), red), 0);
}

// Colours belong to text ranges that shift with each edit. Typing ahead of a coding, joining two
// paragraphs and splitting them again must leave the colour on the coded letters and nowhere else.
TEST(TextViewPainting, ColoursFollowTheTextWhileTyping) {
    RichText rt;
    doctest::build(rt, QStringLiteral("aa <Abb>A cc\ndd <Bee>B ff"));
    viewtest::useFont(rt, 16);
    TextView view(&rt);
    view.SetClientSize({400, 120});
    view.SetAttributeColorHook([](int, int, RunStyle& s) {
        s.background = QColor(255, 0, 0);
        return true;
    });
    view.SetHighlightMode(1);
    view.RenderToImage();
    rt.SetSelStart(0);
    for (const char* k : {"x", "y", "z"}) view.KeyPress(0, Qt::NoModifier, k);
    rt.SetSelStart(rt.PositionOfParagraph(1));
    view.KeyPress(0, Qt::NoModifier, "q");
    view.KeyPress(Qt::Key_Backspace, Qt::NoModifier, {});
    view.KeyPress(Qt::Key_Backspace, Qt::NoModifier, {});  // joins the paragraphs
    view.KeyPress(Qt::Key_Return, Qt::NoModifier, {});
    ASSERT_EQ(notationOf(rt), "xyzaa <Abb>A cc\ndd <Bee>B ff");
    const QImage img = view.RenderToImage();
    const QRgb red = qRgb(255, 0, 0);
    for (const BookmarkSpan& b : rt.Bookmarks()) {
        const QRect inside = runRect(view, b.startMarker + 1, b.endMarker);
        EXPECT_GT(countColour(img, inside, red), inside.width() * inside.height() / 3) << b.name.toStdString();
        // Skips the marker and the space behind it and takes the two letters after that, "cc" or
        // "ff", which would turn red if a range had slipped to the right.
        const QRect after = runRect(view, b.endMarker + 2, b.endMarker + 4);
        EXPECT_EQ(countColour(img, after, red), 0) << b.name.toStdString();
    }
}

// Colours must also appear in text that the first layout pass has not reached, so the check is
// made at the top and again halfway down.
TEST(TextViewPainting, ColoursOnALoadedDocumentStillBeingLaidOut) {
    // Large enough that loading lays out only the first part.
    RichText source;
    QString text;
    // Each paragraph gets its own coding name by taking a new character from 0x100 upwards. The
    // second placeholder occurs twice, so a single arg call names both the start and the end
    // marker.
    for (int i = 0; i < 1500; ++i)
        text += QStringLiteral("Paragraph %1 with <%2some coded words>%2 and more plain words after them\n")
                    .arg(i)
                    .arg(QChar(0x100 + i));
    doctest::build(source, text);
    RichText rt;
    viewtest::useFont(rt, 12);
    // Goes through RTF so that the document arrives by loading, which is the case under test,
    // instead of being built in place.
    ASSERT_TRUE(rt.LoadFromBytes(source.SaveToRtf()));
    TextView view(&rt);
    view.SetClientSize({600, 300});
    view.AfterLoad();
    view.SetAttributeColorHook([](int, int, RunStyle& s) {
        s.background = QColor(255, 0, 0);
        return true;
    });
    view.SetHighlightMode(1);
    EXPECT_GT(countColour(view.RenderToImage(), QRect(0, 0, 600, 300), qRgb(255, 0, 0)), 500);
    view.SetTopOffset(view.ContentHeight() / 2);
    EXPECT_GT(countColour(view.RenderToImage(), QRect(0, 0, 600, 300), qRgb(255, 0, 0)), 500);
}

// Bounding box of the pixels darker than the given grey level, or an empty rectangle when there
// are none. The area is not clipped here, unlike in countColour, so it has to lie inside the
// image.
QRect inkBox(const QImage& img, const QRect& area, int darkerThan = 100) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < darkerThan) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(TextViewPainting, RightToLeftParagraphsAndGutterRender) {
    RichText rt;
    doctest::build(rt, QStringLiteral("left to right\n\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"));
    viewtest::useFont(rt);
    TextView view(&rt);
    view.SetClientSize({500, 100});
    rt.SetSelStart(rt.PositionOfParagraph(1));
    // Starts from the current format and changes one field, so the paragraph's other settings go
    // back in as they were.
    ParagraphFormat f = view.CurrentParagraphFormat();
    f.rightToLeft = true;
    ASSERT_TRUE(view.SetParagraphFormat(f));
    EXPECT_TRUE(view.CurrentParagraphFormat().rightToLeft);
    const int second = rt.PositionOfParagraph(1);
    // The second paragraph opens with a four-letter word, so the caret behind those letters must
    // stand to the left of the caret in front of them.
    EXPECT_GT(view.CaretRect(second).x(), view.CaretRect(second + 4).x());  // runs right to left
    QImage img = view.RenderToImage();
    const LineRect l1 = view.LineRectOf(0), l2 = view.LineRectOf(second);
    const QRect ink1 = inkBox(img, QRect(0, l1.top, 500, l1.height));
    const QRect ink2 = inkBox(img, QRect(0, l2.top, 500, l2.height));
    EXPECT_LT(ink1.left(), 50);
    EXPECT_GT(ink2.left(), 250);  // set against the right edge
    EXPECT_LE(l1.top + l1.height, l2.top);

    view.SetLineNumbers(true);
    img = view.RenderToImage();
    const int g = view.GutterWidth();
    ASSERT_GT(g, 10);
    // Numbers in the gutter, text right of it.
    EXPECT_FALSE(inkBox(img, QRect(0, l1.top, g - 2, l1.height), 200).isEmpty());
    // The line rectangles were measured before the gutter was switched on, so this relies on the
    // gutter shifting text sideways only. The lighter threshold of 200 lets pale digits count as
    // ink.
    EXPECT_FALSE(inkBox(img, QRect(0, l2.top, g - 2, l2.height), 200).isEmpty());
    EXPECT_GE(inkBox(img, QRect(g, l1.top, 500 - g, l1.height)).left(), g);
}

// Checks zoom first and then page layout. The zoom goes back to 100 in between, because the margin
// and page figures below are in unzoomed pixels.
TEST(TextViewPainting, ZoomAndPageLayoutScaleWithoutOverlap) {
    RichText rt;
    QString text;
    for (int i = 0; i < 120; ++i) text += QStringLiteral("Line %1 of a document laid out on pages\n").arg(i);
    doctest::build(rt, text);
    viewtest::useFont(rt, 12);
    TextView view(&rt);
    view.SetClientSize({900, 700});
    const int h100 = view.CaretRect(0).height();
    view.SetZoom(200);
    EXPECT_NEAR(view.CaretRect(0).height(), 2 * h100, 2);
    view.SetZoom(100);
    view.SetLayout(LayoutMode::Page);
    EXPECT_GT(rt.document()->pageCount(), 1);
    const QImage img = view.RenderToImage();
    // Grey desk left of the page, white paper, text inside the page margins.
    EXPECT_EQ(img.pixel(2, 300) & 0xffffff, qRgb(0xc8, 0xc8, 0xc8) & 0xffffff);
    const QRect caret = view.CaretRect(0);
    EXPECT_EQ(img.pixel(caret.x() - 30, caret.y()) & 0xffffff, 0xffffffu);
    EXPECT_GE(caret.y(), 96 - 2);  // one-inch top margin
    // A line never straddles a page: each page's lines sit inside its text area.
    const double pageH = 16838 / 15.0;
    for (QTextBlock b = rt.document()->begin(); b.isValid(); b = b.next()) {
        const LineRect r = view.LineRectOf(b.position());
        // Adding the top offset turns a client position into a content position. Pages start 12
        // pixels down and repeat every page height plus 12, so the remainder is the distance from
        // the top of the line's own page. A top of 108 gives 96, and so does one a full page step
        // further on, give or take rounding.
        const double inPage = std::fmod(r.top + view.TopOffset() - 12.0, pageH + 12);
        EXPECT_GE(inPage, 96 - 5) << b.blockNumber();
        // With a page of about 1122.5 pixels, a line must end by about 1031.5, which is the bottom
        // margin with five pixels of slack. Each paragraph is checked by its first line.
        EXPECT_LE(inPage + r.height, pageH - 96 + 5) << b.blockNumber();
    }
}

// --- Formatting -----------------------------------------------------------------------------------------

TEST(TextViewFormatting, OperationsChangeTheSelectedParagraphsAndUndo) {
    RichText rt;
    doctest::build(rt, viewtest::kCodedDoc);
    TextView view(&rt);
    // Covers positions 3 to 19 while the second paragraph starts at 15, so each operation has to
    // reach both paragraphs although neither is fully selected.
    rt.SetSelection(3, 17);  // into the second paragraph
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    ASSERT_TRUE(view.SetSelectionFont(bold));
    EXPECT_EQ(view.SelectionFont().fontWeight(), QFont::Bold);
    ParagraphFormat pf;
    pf.alignment = Qt::AlignHCenter;
    pf.leftIndent = 720;
    pf.spaceAfter = 120;
    ASSERT_TRUE(view.SetParagraphFormat(pf));
    ASSERT_TRUE(view.SetTabs({QTextOption::Tab(48, QTextOption::RightTab)}));
    ASSERT_TRUE(view.SetBorder({30, QColor(Qt::red)}));
    ASSERT_TRUE(view.SetBullets(BulletStyle::Number));
    // The Current functions report on the paragraph at the caret, so the caret is placed in each
    // paragraph in turn.
    for (int par : {0, 1}) {
        rt.SetSelStart(rt.PositionOfParagraph(par));
        EXPECT_EQ(view.CurrentParagraphFormat(), pf);
        EXPECT_EQ(view.CurrentTabs().size(), 1);
        EXPECT_EQ(view.CurrentBorder().widthTwips, 30);
        EXPECT_EQ(view.CurrentBullets(), BulletStyle::Number);
    }
    EXPECT_EQ(notationOf(rt), viewtest::kCodedDoc);
    // The written RTF keeps what it can express.
    const QByteArray rtf = rt.SaveToRtf();
    EXPECT_TRUE(rtf.contains("\\qc"));
    EXPECT_TRUE(rtf.contains("\\li720"));
    // The tab was set at 48 and is written as 720, a factor of 15, which is the number of twips in
    // a pixel at 96 pixels to the inch.
    EXPECT_TRUE(rtf.contains("\\tqr\\tx720"));
    EXPECT_TRUE(rtf.contains("\\b"));
    rt.SetSelStart(0);
    ASSERT_TRUE(view.SetBullets(BulletStyle::None));
    EXPECT_EQ(view.CurrentBullets(), BulletStyle::None);
    // Six undos match six operations: font, paragraph format, tabs, border, numbering, and the
    // removal of the numbering. Each one must be a single undo step even though most of them
    // touched two paragraphs.
    for (int i = 0; i < 6; ++i) view.Undo();
    rt.SetSelStart(0);
    EXPECT_EQ(view.CurrentParagraphFormat(), ParagraphFormat());
    EXPECT_EQ(view.CurrentBorder().widthTwips, 0);
    // Refused while read-only.
    view.SetReadOnly(true);
    EXPECT_FALSE(view.SetParagraphFormat(pf));
    EXPECT_FALSE(view.SetBullets(BulletStyle::Bullet));
}

// Only the second paragraph is formatted, so after reloading, the first one also shows that
// direction and border did not spread to their neighbour.
TEST(TextViewFormatting, RightToLeftAndBordersSurviveSavingAndLoading) {
    RichText rt;
    doctest::build(rt, viewtest::kCodedDoc);
    TextView view(&rt);
    rt.SetSelStart(rt.PositionOfParagraph(1));
    ParagraphFormat pf;
    pf.rightToLeft = true;
    ASSERT_TRUE(view.SetParagraphFormat(pf));
    ASSERT_TRUE(view.SetBorder({40, QColor(0, 0, 255)}));
    RichText loaded;
    ASSERT_TRUE(loaded.LoadFromBytes(rt.SaveToRtf()));
    TextView again(&loaded);
    loaded.SetSelStart(loaded.PositionOfParagraph(1));
    EXPECT_TRUE(again.CurrentParagraphFormat().rightToLeft);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(again.CurrentBorder(), (ParagraphBorder{40, QColor(0, 0, 255)}));
    loaded.SetSelStart(0);
    EXPECT_FALSE(again.CurrentParagraphFormat().rightToLeft);
    EXPECT_EQ(again.CurrentBorder().widthTwips, 0);
    EXPECT_EQ(notationOf(loaded), viewtest::kCodedDoc);
}

TEST(TextViewFormatting, PicturePlacementAndDeletingAllPictures) {
    RichText rt;
    doctest::build(rt, QStringLiteral("text with <Aa coded>A picture"));
    TextView view(&rt);
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::green);
    QByteArray png;
    {
        // The inner block ends the buffer's life before the bytes in png are used for the
        // pictures.
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        pic.save(&buf, "PNG");
    }
    rt.SetSelStart(5);
    ASSERT_TRUE(rt.InsertPicture({PictureKind::Png, png, 120, 120}));
    // The first picture has shifted the text by one, so 12 is now directly behind the start marker
    // of A. The second picture therefore lies inside the coding, which has to survive its
    // deletion.
    rt.SetSelStart(12);
    rt.InsertPicture({PictureKind::Png, png, 120, 120});
    EXPECT_EQ(view.SelectedObject(), -1);
    // The selection has to be exactly the picture for SelectedObject to report its position. The
    // bare caret just before gave -1.
    rt.SetSelection(5, 1);
    EXPECT_EQ(view.SelectedObject(), 5);
    ASSERT_TRUE(view.SetPicturePlacement(PicturePosition::Paragraph, PictureWrap::Both));
    PicturePosition pos;
    PictureWrap wrap;
    ASSERT_TRUE(view.PicturePlacement(pos, wrap));
    EXPECT_EQ(pos, PicturePosition::Paragraph);
    EXPECT_EQ(wrap, PictureWrap::Both);
    rt.SetSelection(0, 3);
    // Placement applies to a selected picture, so with plain text selected the call must refuse.
    EXPECT_FALSE(view.SetPicturePlacement(PicturePosition::Page, PictureWrap::None));
    ASSERT_TRUE(view.DeleteAllPictures());
    EXPECT_EQ(rt.PictureCount(), 0);
    EXPECT_EQ(rt.BookmarkList(), QStringList({"A"}));
    // Nothing is left to delete, and the return value has to say so.
    EXPECT_FALSE(view.DeleteAllPictures());
}

// --- Printing -------------------------------------------------------------------------------------------

class TextViewPrint : public kvtest::TempDirTest {};

// Thirty pages, each opened by a page break, each with a coding.
void buildPages(RichText& rt, int pages) {
    QString text;
    for (int i = 1; i <= pages; ++i) {
        text += QStringLiteral("Page %1 begins here ").arg(i);
        // Names run on from 'a' by character code, so the thirtieth is '~', the last printable
        // ASCII character. More than thirty pages would need another naming scheme.
        text += QStringLiteral("and <%1coded words>%1 follow.\n").arg(QChar(u'a' + i - 1));
    }
    // Without this the final newline would leave an empty last paragraph, which would get a page
    // break and become an additional page.
    text.chop(1);
    doctest::build(rt, text);
    // Starts at the second paragraph, since the first already opens page one. The format is
    // merged, so just the break policy is changed.
    for (QTextBlock b = rt.document()->begin().next(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        QTextBlockFormat f;
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        c.mergeBlockFormat(f);
    }
}

TEST_F(TextViewPrint, ThirtyPagesToPdfWithTheHookColours) {
    RichText rt;
    buildPages(rt, 30);
    TextView view(&rt);
    int hookCalls = 0;
    view.SetAttributeColorHook([&](int, int, RunStyle& s) {
        ++hookCalls;
        s.background = Qt::yellow;
        return true;
    });
    view.SetHighlightMode(1);
    // Cleared right before printing, so the count checked later belongs to Print alone: one coded
    // run on each of the thirty pages.
    hookCalls = 0;
    const QString file = path("doc.pdf");
    {
        // The writer is scoped so that it is destroyed, and the file completed, before pdftotext
        // opens it.
        QPdfWriter pdf(file);
        EXPECT_EQ(view.Print(&pdf), 30);
    }
    EXPECT_EQ(hookCalls, 30);  // the printed copy asked for its own colours
    EXPECT_EQ(notationOf(rt).count(u'<'), 30);
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // Page count, hook calls and codings have been checked by this point, so a machine without the
    // tool misses only the look at the extracted text.
    if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(pdftotext, {"-layout", file, "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // pdftotext ends each page with a form feed, so splitting there gives one string per page, and
    // the empty piece behind the last one is dropped.
    const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 begins here").arg(i + 1))) << i;
}

}  // namespace

}  // namespace text_view_test
