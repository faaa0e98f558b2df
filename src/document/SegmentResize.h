#pragma once

// Moving the edges of the document view's selection one character at a time, as the resize
// tool does with a coding's text before the coding is put back over the new extent. Bookmark
// and hyperlink markers are positions of their own; a step never stops on one, so that each
// step covers one more or one less text character.

namespace richtext {
class RichText;
}

namespace ResizeFrm {

// The four step buttons.
enum class ResizeEdge { ExtendLeft = 1, ShrinkLeft = 2, ShrinkRight = 3, ExtendRight = 4 };

// One click: with ten set the step runs ten times. A step moves the edge by one position and
// goes on while the selection then begins (left edge) or ends (right edge) on a marker, at most
// ten moves. The left edge does not go before the first position; shrinking stops at one
// character.
void ResizeStep(richtext::RichText& editor, ResizeEdge edge, bool ten);

// After the coding's markers are removed, the selection (start, length) taken with the markers
// in place covers the same characters at these positions; oldStart/oldLength was the coding's
// text before the resize.
void AdjustForRemovedMarkers(int oldStart, int oldLength, int& start, int& length);

}  // namespace ResizeFrm
