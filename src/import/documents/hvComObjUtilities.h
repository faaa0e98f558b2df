#pragma once

// Word documents and their kin turned into RTF files. Office Open XML (.docx) and OpenDocument
// text (.odt) are read by our own readers, PDF by poppler, and the rest (.doc, web pages and
// archives, RTF and text) by LibreOffice run headless. A batch of conversions keeps one
// converter (with its private profile) from hvCreateWordObject to hvDestroyWordObject; a
// conversion outside a batch starts and ends its own.

#include <QString>

namespace hvComObjUtilities {

// Makes sure a converter runs for the program; true when one runs afterwards. Without
// LibreOffice: "Unable to load MS Word." (shown only when ShowErrors).
bool hvCreateWordObject(bool ShowErrors);
// Saves Source as the RTF file Target (Source with the extension ".rtf" when Target is empty).
// Every failure shows its message when ShowErrors and gives false.
bool hvWordDOCToRTF(const QString& Source, const QString& Target, bool Overwrite, bool ShowErrors);
// Ends the program's converter, if any.
void hvDestroyWordObject();
// Whether a batch converter runs now.
bool WordObjectRunning();

}  // namespace hvComObjUtilities
