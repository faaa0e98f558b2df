#include "document/SegmentResize.h"

#include "platform/richtext/RichText.h"

namespace ResizeFrm {

namespace {

bool isMarker(QChar c) {
    return c == QChar(2) || c == QChar(3);
}

void oneStep(richtext::RichText& editor, ResizeEdge edge) {
    for (int moves = 0; moves < 10; ++moves) {
        int start = editor.SelStart(), length = editor.SelLength();
        switch (edge) {
        case ResizeEdge::ExtendLeft:
            if (start < 1) return;
            --start;
            ++length;
            break;
        case ResizeEdge::ShrinkLeft:
            if (length <= 1) return;
            ++start;
            --length;
            break;
        case ResizeEdge::ShrinkRight:
            if (length <= 1) return;
            --length;
            break;
        case ResizeEdge::ExtendRight:
            // The final paragraph end is no character to take.
            if (start + length >= editor.CharCount() - 1) return;
            ++length;
            break;
        }
        editor.SetSelection(start, length);
        const bool leftEdge = edge == ResizeEdge::ExtendLeft || edge == ResizeEdge::ShrinkLeft;
        const QChar edgeChar = leftEdge ? editor.CharAt(start) : editor.CharAt(start + length - 1);
        if (!isMarker(edgeChar)) return;
    }
}

}  // namespace

void ResizeStep(richtext::RichText& editor, ResizeEdge edge, bool ten) {
    const int steps = ten ? 10 : 1;
    for (int i = 0; i < steps; ++i) oneStep(editor, edge);
}

void AdjustForRemovedMarkers(int oldStart, int oldLength, int& start, int& length) {
    if (start < oldStart)
        --length;
    else
        --start;
    if (start + length > oldStart + oldLength) --length;
}

}  // namespace ResizeFrm
