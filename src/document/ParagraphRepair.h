#pragma once

// Joining lines that were broken inside sentences, as text pasted from PDF files often is.

namespace richtext {
class RichText;
}

namespace MainUnit {

// Replaces each single line break that does not follow the end of a sentence ("." "!" "?") with
// a blank, or removes it when a blank already stands beside it; empty lines stay. Mode 0 works
// on the selection, modes 1 and 2 on the whole document. Returns the number of breaks fixed;
// the selection ends collapsed at its start.
int FixParagraphs(richtext::RichText& editor, int mode);

}  // namespace MainUnit
