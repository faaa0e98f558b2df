#pragma once

// The text of a presentation into a rich-text editor, slide by slide: each shape's text in
// black, then, when asked, the notes page's text in its own colours without the slide-number
// placeholder, and a form feed after every slide. Presentations (.pptx) are read by our own
// reader; the old binary format (.ppt) is first turned into one by LibreOffice.

#include <QString>

namespace richtext {
class RichText;
}

namespace hvImportPowerPoint {

// Whether presentations can be read: our reader is always there.
bool IsPPInstalled();
// Replaces the editor's content by the presentation's text; true when the editor holds text
// afterwards. The flag has no effect. A damaged file raises (kv::rt::Exception).
bool PPTtoRTF(const QString& FileName, richtext::RichText& Editor, bool flag, bool IncludeNotes);
// True when the text converts to an integer other than -999.
bool IsInteger(const QString& Text);

}  // namespace hvImportPowerPoint
