#pragma once

// Quotations of the document view for the report pages, the zoom typed by the user, and the
// rules that enable the items of the "Document" menu and of the document popup.

#include <QByteArray>
#include <QString>

#include <optional>

namespace richtext {
class RichText;
}

namespace MainUnit {

// Report page types of quotations.
inline constexpr int kTextQuotePage = 5;
inline constexpr int kCodingQuotePage = 6;

// A text quotation's title: the first 50 characters of the clipboard's text (else of the
// selected text), trimmed, followed by "...".
QString TextQuoteTitle(const QString& clipboardText, const QString& selectedText);
// A grid-view quotation's title: the text itself up to 50 characters, else its first 50,
// trimmed, followed by "...".
QString GridQuoteTitle(const QString& text);
// "CASE=" description CR LF "VARIABLE=" variable.
QString QuoteInfo(const QString& caseDesc, const QString& variable);
// The selection as rich text without any bookmark (codings do not travel into reports).
QByteArray QuoteRtf(const richtext::RichText& view);

// A zoom typed by the user: a non-zero integer; none otherwise.
std::optional<int> ParseZoom(const QString& text);

// What decides the states of the "Document" menu and the document popup.
struct DocumentMenuInput {
    bool selection = false;       // the view has a selection
    bool editable = false;        // the document may be edited
    bool clipboardAny = false;    // the clipboard holds anything
    bool savesRtf = true;         // the view saves "RTF"
    bool linkPending = false;     // a link source waits for its destination
    bool modifyRight = false;     // "Modify documents"
    bool objectMarks = false;     // the selected text holds U+0001, U+0002 or U+0003
    bool hyperlinkAtCaret = false;
};
struct DocumentMenuStates {
    bool cut = false, redact = false, copy = false, saveQuote = false, paste = false;
    bool replace = false, import = false, spelling = false, hyperlink = false, format = false;
    bool setAsDestination = false, createLink = false, removeLink = false, editLink = false;
};
DocumentMenuStates EditMenuStates(const DocumentMenuInput& in);

// The document popup's own states beyond the Document menu's (which it shares).
struct DocumentPopupInput {
    DocumentMenuInput menu;
    QString code;               // the code chosen in the coding bar's code box; empty: none
    bool assignRight = false;   // "Assign/remove codings"
    bool anyCodableDoc = false; // the project has a document variable
};
struct DocumentPopupStates {
    DocumentMenuStates menu;
    bool codeAsVisible = false, codeAsEnabled = false;
    QString codeAsCaption;      // Code as "Joy"
    bool formatItems = false;   // "Font..." to "Page..."
    bool findSimilar = false;
    bool formatMenu = false, hyperlinkMenu = false;
};
DocumentPopupStates MemoMenuStates(const DocumentPopupInput& in);

}  // namespace MainUnit
