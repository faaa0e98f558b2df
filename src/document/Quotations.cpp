/*
 * Prepares what is stored with a quote (title, origin and RTF), reads a typed zoom value, and
 * works out which menu items are available. The menu functions only turn the given flags into
 * states, and MemoMenuStates builds on EditMenuStates.
 */
#include "document/Quotations.h"

#include "platform/richtext/RichText.h"

namespace MainUnit {

QString TextQuoteTitle(const QString& clipboardText, const QString& selectedText) {
    const QString source = clipboardText.isEmpty() ? selectedText : clipboardText;
    return source.left(50).trimmed() + QStringLiteral("...");
}

// Text of up to 50 characters stays as it is, without dots; TextQuoteTitle adds them at any
// length.
QString GridQuoteTitle(const QString& text) {
    if (text.size() <= 50) return text;
    return text.left(50).trimmed() + QStringLiteral("...");
}

QString QuoteInfo(const QString& caseDesc, const QString& variable) {
    return QStringLiteral("CASE=") + caseDesc.trimmed() + QStringLiteral("\r\nVARIABLE=") + variable;
}

// Bookmarks are deleted in a hidden copy of the selection, so the shown document keeps its own.
QByteArray QuoteRtf(const richtext::RichText& view) {
    richtext::RichText hidden;
    hidden.LoadFromBytes(view.SelTextAsRtf(), richtext::LoadFormat::Rtf);
    for (const QString& name : hidden.BookmarkList()) hidden.BookmarkDelete(name);
    return hidden.SaveToRtf();
}

// " 150 " gives 150, while "150%", an empty text and 0 give no value. A negative number is
// returned as it is.
std::optional<int> ParseZoom(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v == 0) return std::nullopt;
    return v;
}

DocumentMenuStates EditMenuStates(const DocumentMenuInput& in) {
    DocumentMenuStates s;
    s.cut = s.redact = in.selection && in.editable;
    s.copy = s.saveQuote = in.selection;
    s.paste = in.clipboardAny && in.editable;
    s.replace = s.import = s.spelling = s.hyperlink = in.editable;
    s.format = in.editable && in.savesRtf;
    s.setAsDestination = in.linkPending;
    // Creating a link depends on the modify right, not on whether the text is editable.
    s.createLink = in.selection && in.modifyRight && !in.objectMarks;
    s.removeLink = s.editLink = in.hyperlinkAtCaret;
    return s;
}

DocumentPopupStates MemoMenuStates(const DocumentPopupInput& in) {
    DocumentPopupStates s;
    s.menu = EditMenuStates(in.menu);
    // Visible and enabled are separate: without a selection the item can be shown but disabled. An
    // empty code hides it, so its caption with empty quotes is not seen.
    s.codeAsVisible = !in.code.isEmpty() && in.menu.savesRtf && in.assignRight;
    s.codeAsEnabled = in.menu.selection && in.assignRight;
    s.codeAsCaption = QStringLiteral("Code as \"") + in.code + u'"';
    s.formatItems = in.menu.editable && in.menu.savesRtf;
    s.findSimilar = in.menu.selection && in.anyCodableDoc;
    s.formatMenu = s.hyperlinkMenu = in.menu.editable;
    return s;
}

}  // namespace MainUnit
