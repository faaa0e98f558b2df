/*
 * Entry points for importing data into case tables and reading picture metadata, on top of the
 * import routines. An import loads the library, runs under a gauge that also carries the Stop
 * request, and turns the result into messages and a bool. Picture metadata is read in one call and
 * queried in later ones through a shared global, as are the window settings. Sources without an
 * implementation return empty values.
 */
#include "platform/dataimport/HV_Data_Interface.h"

#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "platform/dataimport/DataFileImport.h"
#include "platform/dataimport/ImageInfo.h"
#include "platform/dataimport/SpssImport.h"
#include "platform/runtime/CodePage.h"

#include <functional>

namespace {

bool g_loaded = false;
bool g_unicode = false;
quint32 g_color = 0;
int g_screen = 0;
QString g_mask;
kv::dataimport::ImageInfo g_image;

// The progress gauge of an import: shown with Stop, closed when the import ends either way.
class ImportGauge {
public:
    // Clears a Stop left from an earlier import, which would otherwise end this one at its first
    // progress call.
    ImportGauge() { KMisc::StopRequested = false; }
    ~ImportGauge() { KMisc::SetGaugeDlg(QString(), 0, false); }
    bool operator()(const QString& text, double percentage) const {
        KMisc::SetGaugeDlg(text, percentage, true);
        // The flag is read after the gauge update, so a Stop set during that update already counts
        // in this call.
        return KMisc::StopRequested;
    }
};

}  // namespace

bool hvData_Load() {
    g_loaded = true;
    return true;
}

void hvData_Unload() {
    // Only the picture metadata and the loaded flag are reset; mask, colour, screen and the
    // Unicode flag survive an unload.
    g_image = {};
    g_loaded = false;
}

QString hvData_Import(const QString&, quint64*) {
    return {};
}

// Any format other than "tab" or "csv", compared without regard to case, returns false without a
// message.
bool hvData_ImportDataFile(const QString& textFile, const QString& format, const QString& tableFile) {
    hvData_Load();
    kv::dataimport::DelimitedImportOptions o;
    if (format.compare(QStringLiteral("tab"), Qt::CaseInsensitive) == 0)
        o.separator = '\t';
    else if (format.compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0)
        o.separator = ',';
    else
        return false;
    o.stringType = KMisc::StringFieldType;
    // The limit follows the project's string type: 127 characters for wide strings, 254 otherwise.
    // With wide strings, a column holding a 128-character value therefore becomes a document
    // variable.
    o.textLimit = KMisc::DefaultStringType() == ftWideString ? 127 : 254;
    kv::dataimport::DelimitedImportResult r;
    {
        // The inner block closes the gauge before any message is shown.
        const ImportGauge gauge;
        // Passed by reference because std::function would otherwise hold a copy, whose destructor
        // would close the gauge as well.
        o.progress = std::cref(gauge);
        r = kv::dataimport::ImportDelimitedFile(textFile, tableFile, o);
    }
    // Stop was the user's own choice, so it returns without a message.
    if (r.stopped) return false;
    if (!r.ok) {
        KMisc::ErrorMessage(r.error);
        return false;
    }
    // The table was written but reading ended early; the text says why, and the import still
    // counts as done.
    if (!r.error.isEmpty()) KMisc::hvShowMessage(r.error);
    return true;
}

bool hvData_ImportSPSSFile(const QString& savFile, const QString& tableFile) {
    hvData_Load();
    kv::dataimport::SpssImportResult r;
    {
        // Same scoping as for text files: the gauge is gone before an error appears.
        const ImportGauge gauge;
        r = kv::dataimport::ImportSpssFile(savFile, tableFile, std::cref(gauge),
                                           KMisc::DefaultStringType() == ftWideString ? 127 : 254,
                                           KMisc::StringFieldType);
    }
    if (r.stopped) return false;
    if (!r.ok) {
        KMisc::ErrorMessage(r.error);
        return false;
    }
    return true;
}

QString hvData_ImportODBCFile() {
    return {};
}

QString hvData_ImportFactivaFiles() {
    return {};
}

QString hvData_ImportLexisNexisFiles() {
    return {};
}

QString hvData_RunConversionWizard() {
    return {};
}

QByteArray hvData_AppendA(const QByteArray&, const QByteArray&) {
    return {};
}

QString hvData_GetLastConnectionString() {
    return {};
}

QString hvData_GetListOfDocuments() {
    return {};
}

int hvData_ReadImageInfo(const QString& imageFile) {
    hvData_Load();
    // Replaces the previous picture's metadata even when nothing could be read, so old values
    // cannot show up for a new picture.
    g_image = kv::dataimport::ReadImageInfo(imageFile);
    return g_image.isEmpty() ? 0 : 1;
}

QString hvData_GetImageInfo(const QString& key) {
    return g_image.value(key);
}

QByteArray hvData_UTF8ToAnsi(const QByteArray& utf8) {
    // Bytes that are not valid UTF-8 are passed through, since decoding them would put replacement
    // characters in the text.
    if (!kv::rt::IsValidUtf8(utf8)) return utf8;
    return kv::rt::StringToAnsi(QString::fromUtf8(utf8));
}

void hvData_SetCustomFileMask(const QString& mask) {
    g_mask = mask;
}

void hvData_SetFormsColor(quint32 color) {
    g_color = color;
}

void hvData_SetFormsScreen(int monitor) {
    g_screen = monitor;
}

void hvData_SetParentForm(quint32 color, int monitor) {
    hvData_SetFormsColor(color);
    hvData_SetFormsScreen(monitor);
}

void hvData_SetUnicode() {
    // Takes effect only after a load; before that the call is ignored.
    if (g_loaded) g_unicode = true;
}

namespace hvData {

quint32 FormsColor() {
    return g_color;
}

int FormsScreen() {
    return g_screen;
}

QString CustomFileMask() {
    return g_mask;
}

bool Unicode() {
    return g_unicode;
}

void ResetDataImport() {
    g_loaded = g_unicode = false;
    g_color = 0;
    g_screen = 0;
    g_mask.clear();
    g_image = {};
}

}  // namespace hvData
