// Moving the edges of a coding's selection over text and markers, and the selection once the
// coding's own markers are gone.

#include <gtest/gtest.h>

#include "DocNotation.h"
#include "document/SegmentResize.h"
#include "platform/richtext/RichText.h"

namespace segment_resize_test {

using ResizeFrm::ResizeEdge;

// The selection as the user sees it.
QString selected(const richtext::RichText& rt) {
    return rt.SelText();
}

TEST(SegmentResizeTest, StepsSkipMarkersAndStopAtTheLimits) {
    struct Case {
        const char* doc;
        int start, length;  // selection before
        ResizeEdge edge;
        bool ten;
        const char* expected;
    } cases[] = {
        // "ab<Acd>Aef": the coding's text "cd" is positions 3 and 4.
        {"ab<Acd>Aefghijklmnopqrstu", 3, 2, ResizeEdge::ExtendRight, false, "cde"},
        {"ab<Acd>Aefghijklmnopqrstu", 3, 2, ResizeEdge::ExtendLeft, false, "bcd"},
        {"ab<Acd>Aefghijklmnopqrstu", 3, 2, ResizeEdge::ShrinkLeft, false, "d"},
        {"ab<Acd>Aefghijklmnopqrstu", 3, 2, ResizeEdge::ShrinkRight, false, "c"},
        {"ab<Acd>Aefghijklmnopqrstu", 3, 2, ResizeEdge::ExtendRight, true, "cdefghijklmn"},
        // A one-character selection does not shrink; the first position cannot go further left.
        {"abc<Ad>Aef", 4, 1, ResizeEdge::ShrinkLeft, false, "d"},
        {"abc<Ad>Aef", 4, 1, ResizeEdge::ShrinkRight, false, "d"},
        {"<Aab>Acd", 1, 2, ResizeEdge::ExtendLeft, false, "ab"},
        // Another coding's markers on the way are stepped over too.
        {"ab<Acd>A<Bef>Bgh", 3, 2, ResizeEdge::ExtendRight, false, "cde"},
    };
    for (const Case& c : cases) {
        richtext::RichText rt;
        doctest::build(rt, QString::fromUtf8(c.doc));
        rt.SetSelection(c.start, c.length);
        ResizeFrm::ResizeStep(rt, c.edge, c.ten);
        EXPECT_EQ(selected(rt), QString::fromUtf8(c.expected)) << c.doc << " edge " << int(c.edge);
    }
}

TEST(SegmentResizeTest, SelectionAfterTheMarkersAreRemoved) {
    struct Case {
        ResizeEdge left, right;
        const char* expected;
    } cases[] = {
        {ResizeEdge::ExtendLeft, ResizeEdge::ExtendRight, "bcde"},
        {ResizeEdge::ShrinkLeft, ResizeEdge::ExtendRight, "de"},
        {ResizeEdge::ExtendLeft, ResizeEdge::ShrinkRight, "bc"},
    };
    for (const Case& c : cases) {
        richtext::RichText rt;
        doctest::build(rt, QStringLiteral("ab<Acd>Aef"));
        rt.SetSelection(3, 2);
        ResizeFrm::ResizeStep(rt, c.left, false);
        ResizeFrm::ResizeStep(rt, c.right, false);
        int start = rt.SelStart(), length = rt.SelLength();
        rt.SetSelection(0, 0);
        ASSERT_TRUE(rt.BookmarkDelete(QStringLiteral("A")));
        ResizeFrm::AdjustForRemovedMarkers(3, 2, start, length);
        rt.SetSelection(start, length);
        EXPECT_EQ(rt.SelText(), QString::fromUtf8(c.expected));
    }
}

}  // namespace segment_resize_test
