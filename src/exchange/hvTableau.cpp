/*
 * Turns a delimited text file, or a grid first written out as one, into a Tableau data source. The
 * grid entry point writes a temporary file and hands it to the file entry point, which scans it
 * for column names and types, fills fields_ and ends in SaveDataConnection. That step builds the
 * document and a copy of the data in a work folder, then zips or moves them to the target.
 * dataFile_ and fields_ carry the state between the steps, so the scan has to come before a save.
 * lastError_ is written only on failure, so its text outlives a later success.
 */
#include "exchange/hvTableau.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cmath>
#include <exception>

#include "exchange/hvTextStream.h"
#include "platform/office/ZipWriter.h"

namespace {

// The data is always written by this program, in UTF-8: its code page is 65001.
constexpr int kDataCodePage = 65001;

// The result holds no character above 0xFF, which lets TdsDocument end with toLatin1 without loss:
// the euro sign U+20AC becomes reference number 8364, while é (0xE9) stays a single character.
QString xmlEscape(const QString& s) {
    QString out;
    out.reserve(s.size());
    // By code point: a character beyond the basic plane is one reference, not two halves.
    for (const char32_t c : s.toUcs4()) {
        switch (c) {
            case '&': out += QStringLiteral("&amp;"); break;
            case '<': out += QStringLiteral("&lt;"); break;
            case '>': out += QStringLiteral("&gt;"); break;
            case '"': out += QStringLiteral("&quot;"); break;
            case '\'': out += QStringLiteral("&apos;"); break;
            default:
                if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
                    // No XML document may hold these, not even as references.
                    out += u' ';
                } else if (c > 0xFF || c < 0x20) {
                    // The document declares ISO-8859-1: anything beyond it goes as a character
                    // reference, and so do the line breaks and TAB an attribute would lose.
                    out += QStringLiteral("&#") + QString::number(quint32(c)) + u';';
                } else {
                    out += QChar(char16_t(c));
                }
        }
    }
    return out;
}

// The leading blank lets calls be chained straight after an element name. The value is escaped
// here, so callers pass raw text; escaping it beforehand would double its ampersands. The name
// goes in as it is.
QString attr(const char* name, const QString& value) {
    return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("='") + xmlEscape(value) + QLatin1Char('\'');
}

}  // namespace

// DT and D both become "date". T, S, U and the empty code of a column without data rows fall
// through to "string".
QString ThvTableau::DataTypeOf(const QString& code) {
    if (code == u"I") return QStringLiteral("integer");
    if (code == u"DT" || code == u"D") return QStringLiteral("date");
    if (code == u"F") return QStringLiteral("real");
    return QStringLiteral("string");
}

QString ThvTableau::GetEncoding(int codePage) {
    static const struct {
        int cp;
        const char* name;
    } kTable[] = {
        {037, "IBM037"},       {437, "IBM437"},           {500, "IBM500"},         {708, "ASMO-708"},
        {720, "DOS-720"},      {737, "ibm737"},           {775, "ibm775"},         {850, "ibm850"},
        {852, "ibm852"},       {855, "IBM855"},           {857, "ibm857"},         {858, "IBM00858"},
        {860, "IBM860"},       {861, "ibm861"},           {862, "DOS-862"},        {863, "IBM863"},
        {864, "IBM864"},       {865, "IBM865"},           {866, "cp866"},          {869, "ibm869"},
        {870, "IBM870"},       {874, "windows-874"},      {875, "cp875"},          {932, "shift_jis"},
        {936, "gb2312"},       {949, "ks_c_5601-1987"},   {950, "big5"},           {1026, "IBM1026"},
        {1047, "IBM01047"},    {1200, "utf-16"},          {1201, "unicodeFFFE"},   {1250, "windows-1250"},
        {1251, "windows-1251"}, {1252, "windows-1252"},   {1253, "windows-1253"},  {1254, "windows-1254"},
        {1255, "windows-1255"}, {1256, "windows-1256"},   {1257, "windows-1257"},  {1258, "windows-1258"},
        {1361, "Johab"},       {10000, "macintosh"},      {10001, "x-mac-japanese"}, {10007, "x-mac-cyrillic"},
        {12000, "utf-32"},     {12001, "utf-32BE"},       {20127, "us-ascii"},     {20866, "koi8-r"},
        {20932, "EUC-JP"},     {21866, "koi8-u"},         {28591, "iso-8859-1"},   {28592, "iso-8859-2"},
        {28593, "iso-8859-3"}, {28594, "iso-8859-4"},     {28595, "iso-8859-5"},   {28596, "iso-8859-6"},
        {28597, "iso-8859-7"}, {28598, "iso-8859-8"},     {28599, "iso-8859-9"},   {28603, "iso-8859-13"},
        {28605, "iso-8859-15"}, {38598, "iso-8859-8-i"},  {50220, "iso-2022-jp"},  {50225, "iso-2022-kr"},
        {51932, "euc-jp"},     {51936, "EUC-CN"},         {51949, "euc-kr"},       {52936, "hz-gb-2312"},
        {54936, "GB18030"},    {65000, "utf-7"},          {65001, "utf-8"},
    };
    // The first match wins. SaveDataConnection asks for 65001, the last entry, and gets "utf-8".
    for (const auto& e : kTable)
        if (e.cp == codePage) return QString::fromLatin1(e.name);
    return QStringLiteral("iso-8859-2");
}

// Compares with the fields accepted so far, so columns have to be named and appended one at a
// time. With "Name" present, "name" becomes "name2", then "name3". An empty name tries "Field1"
// and goes on with "Field2", as its base carries no number.
QString ThvTableau::GetValidFieldName(const QString& name) const {
    const QString base = name.isEmpty() ? QStringLiteral("Field") : name;
    QString candidate = name.isEmpty() ? QStringLiteral("Field1") : name;
    auto used = [this](const QString& n) {
        for (const ThvTableauFields& f : fields_)
            if (f.Name.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (int k = 2; used(candidate); ++k) candidate = base + QString::number(k);
    return candidate;
}

// Builds text only: dataFileName is taken apart as a name and need not exist. For "sales.2024.tab"
// the base is "sales.2024", the suffix "tab" and the table "[sales.2024#tab]". The order of fields
// becomes the ordinals, counted from 0, so it has to match the order in the data file.
QByteArray ThvTableau::TdsDocument(const QVector<ThvTableauFields>& fields, const QString& dataFileName, bool package,
                                   const QString& version, const QString& characterSet) {
    const QFileInfo data(dataFileName);
    const QString name = data.fileName();
    const QString suffix = data.suffix();
    const QString base = data.completeBaseName();
    QString x = QStringLiteral("<?xml version='1.0' encoding='ISO-8859-1'?>\n");
    x += QStringLiteral("<datasource") + attr("formatted-name", QStringLiteral("federated.1")) +
         attr("inline", QStringLiteral("true")) + attr("source-build", version) + attr("source-platform", QStringLiteral("win")) +
         attr("version", version) + attr("xmlns:user", QStringLiteral("http://www.tableausoftware.com/xml/user")) +
         QStringLiteral(">\n");
    x += QStringLiteral("  <connection") + attr("class", QStringLiteral("federated")) + QStringLiteral(">\n");
    x += QStringLiteral("    <named-connections>\n");
    // The relation further down refers to this connection by the same name, so the two literals
    // have to change together.
    x += QStringLiteral("      <named-connection") + attr("caption", base) + attr("name", QStringLiteral("textscan.Korvadel")) +
         QStringLiteral(">\n");
    x += QStringLiteral("        <connection") + attr("class", QStringLiteral("textscan")) +
         attr("directory", package ? QStringLiteral("Data") : QString()) + attr("filename", name) +
         attr("password", QString()) + attr("server", QString()) + QStringLiteral(" />\n");
    x += QStringLiteral("      </named-connection>\n");
    x += QStringLiteral("    </named-connections>\n");
    x += QStringLiteral("    <relation") + attr("connection", QStringLiteral("textscan.Korvadel")) + attr("name", name) +
         attr("table", u'[' + base + u'#' + suffix + u']') + attr("type", QStringLiteral("table")) + QStringLiteral(">\n");
    // The header flag matches the scan, which takes row 1 for names. The separator goes in as a
    // placeholder that xmlEscape leaves alone and is swapped once all escaping is done, so the
    // ampersand of its reference is not escaped again.
    x += QStringLiteral("      <columns") + attr("character-set", characterSet) + attr("header", QStringLiteral("yes")) +
         attr("separator", QStringLiteral("#TB#")) + QStringLiteral(">\n");
    for (int i = 0; i < fields.size(); ++i)
        x += QStringLiteral("        <column") + attr("datatype", fields[i].DataType) + attr("name", fields[i].Name) +
             attr("ordinal", QString::number(i)) + QStringLiteral(" />\n");
    x += QStringLiteral("      </columns>\n");
    x += QStringLiteral("    </relation>\n");
    x += QStringLiteral("  </connection>\n");
    x += QStringLiteral("</datasource>\n");
    // The separator is a TAB, which only a character reference keeps in an attribute. Every
    // "#TB#" becomes one, a column name's included.
    x.replace(QStringLiteral("#TB#"), QStringLiteral("&#9;"));
    return x.toLatin1();
}

// The work folder has to outlive the nested call at the end: the file is scanned and copied there,
// and the folder is deleted when this method returns. An empty grid gives an empty file, which the
// scan refuses.
bool ThvTableau::CreateDataConnectionFromGrid(const QVector<QStringList>& grid, const QString& target,
                                              const QString& version) {
    // The data file carries the target's name: the data source names it.
    QTemporaryDir work((TempFolder.isEmpty() ? QDir::tempPath() : TempFolder) + QStringLiteral("/KVDGrid-XXXXXX"));
    if (!work.isValid()) {
        lastError_ = QStringLiteral("Cannot create temporary directory.");
        return false;
    }
    const QString tab = work.filePath(QFileInfo(target).completeBaseName() + QStringLiteral(".tab"));
    QFile out(tab);
    if (!out.open(QIODevice::WriteOnly)) {
        lastError_ = QStringLiteral("Cannot create ") + tab;
        return false;
    }
    for (const QStringList& row : grid) {
        // Each cell is copied first, so the caller's grid keeps its line breaks. A CR LF pair
        // leaves two blanks.
        QStringList cells;
        // A TAB or a line break inside a cell would break the row apart.
        for (QString c : row) cells << c.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
        out.write((cells.join(FieldDelimiter) + QStringLiteral("\r\n")).toUtf8());
    }
    // Closed before the scan opens it by name, so that no rows are still in the buffer.
    out.close();
    return CreateDataConnectionFromFile(tab, target, version);
}

// The state is reset before the checks, so after a failed check or scan no fields of an earlier
// file remain and a save would stop at "No Fields."
bool ThvTableau::CreateDataConnectionFromFile(const QString& dataFile, const QString& target, const QString& version) {
    dataFile_ = dataFile;
    fields_.clear();
    cancel_ = false;
    if (!QFileInfo::exists(dataFile)) {
        lastError_ = QStringLiteral("Data file does not exist.");
        return false;
    }
    if (target.isEmpty()) {
        lastError_ = QStringLiteral("Invalid Tableau Filename.");
        return false;
    }
    ThvTextStream scan;
    scan.FileName = dataFile;
    scan.FieldDelimiter = char(FieldDelimiter.unicode());
    // Row 1 gives the names and stays out of the typing; otherwise a header such as "Price" would
    // turn a numeric column into text.
    scan.ContainsFieldName = true;
    scan.FieldNameRowStartsAt = 1;
    scan.DataRowStartsAt = 2;
    // Returning false asks the scan to stop. The handler gets cancel_ by reference, and once it is
    // set, later events end here without calling the handler again.
    scan.OnProgress = [this](qint64 size, qint64 position) {
        position = std::min(position, size);
        if (cancel_) return false;
        if (OnProgress) {
            // 1500 of 4000 bytes is 37.5, which lround takes to 38. The clamp above keeps a file
            // that grows during the scan from passing 100 percent, and a size of 0 would divide by
            // zero.
            const int percent = size == 0 ? 0 : int(std::lround(double(position) / double(size) * 100.0));
            OnProgress(percent, QString(), cancel_);
        }
        return !cancel_;
    };
    // On the scan's own thread; the window's events go on meanwhile, progress among them.
    scan.Analyse(true, 100);
    // A cancel returns false without a message of its own; lastError_ keeps whatever it held.
    if (scan.HasBeenCancelled()) return false;
    if (scan.AnalysisResult().isEmpty()) {
        lastError_ = QStringLiteral("Could not analyze data file.");
        return false;
    }
    // An entry is type, length, name and description: I, 3, Qty and an empty part add "Qty" as
    // integer. Each field is appended at once because GetValidFieldName checks a repeated header
    // against those before it.
    for (const QString& entry : scan.AnalysisResult().split(QChar(0x1D))) {
        const QStringList parts = entry.split(QChar(0x1E));
        if (parts.size() <= 2) continue;
        fields_.append({GetValidFieldName(parts[2]), DataTypeOf(parts[0])});
    }
    return SaveDataConnection(target, version);
}

// Everything is built in the work folder first, so a failure while copying the data or writing the
// document leaves the target untouched. The suffix "tdsx" makes a package; any other gives the
// document and the data as two files.
bool ThvTableau::SaveDataConnection(const QString& target, const QString& version) {
    if (fields_.isEmpty()) {
        lastError_ = QStringLiteral("No Fields.");
        return false;
    }
    if (target.isEmpty()) {
        lastError_ = QStringLiteral("Invalid Tableau Filename.");
        return false;
    }
    // A private folder rather than a fixed name in the shared temporary folder, which another
    // user could have planted.
    QTemporaryDir work((TempFolder.isEmpty() ? QDir::tempPath() : TempFolder) + QStringLiteral("/KVDToTableau-XXXXXX"));
    if (!work.isValid()) {
        lastError_ = QStringLiteral("Cannot create temporary directory.");
        return false;
    }
    const QFileInfo targetInfo(target);
    const bool package = targetInfo.suffix() == QLatin1String("tdsx");
    const QString tdsName = targetInfo.completeBaseName() + QStringLiteral(".tds");
    const QString tdsPath = work.filePath(tdsName);
    const QString dataName = QFileInfo(dataFile_).fileName();
    QString dataCopy;
    if (package) {
        if (!QDir(work.path()).mkpath(QStringLiteral("Data"))) {
            lastError_ = QStringLiteral("Cannot create Data directory");
            return false;
        }
        dataCopy = work.filePath(QStringLiteral("Data/") + dataName);
    } else {
        dataCopy = work.filePath(dataName);
    }
    if (!QFile::copy(dataFile_, dataCopy)) {
        lastError_ = QStringLiteral("Cannot copy datafile.");
        return false;
    }
    {
        // The inner block closes the file before it is zipped or moved; left open, its buffered
        // bytes could be missing from the package.
        QFile tds(tdsPath);
        if (!tds.open(QIODevice::WriteOnly) ||
            tds.write(TdsDocument(fields_, dataName, package, version, GetEncoding(kDataCodePage))) < 0) {
            lastError_ = QStringLiteral("Cannot create Tableau file.");
            return false;
        }
    }
    if (package) {
        try {
            // The "Data/" prefix has to match the directory the document names for a package. A
            // std::exception thrown while packing ends as lastError_ and a false return.
            kv::office::ZipWriter zip(target);
            zip.addFile(tdsName, tdsPath);
            zip.addFile(QStringLiteral("Data/") + dataName, dataCopy);
            zip.commit();
        } catch (const std::exception& e) {
            lastError_ = QString::fromUtf8(e.what());
            return false;
        }
        return true;
    }
    const QString dataTarget = targetInfo.absoluteDir().filePath(dataName);
    // The old file has to go first because QFile::rename does not replace an existing one. When
    // the data file already lies beside the target, it is the very file removed here, and the copy
    // from the work folder takes its place.
    auto moveOver = [this](const QString& from, const QString& to) {
        if (QFileInfo::exists(to) && !QFile::remove(to)) {
            lastError_ = QStringLiteral("Cannot replace ") + to;
            return false;
        }
        if (!QFile::rename(from, to) && !(QFile::copy(from, to) && QFile::remove(from))) {
            lastError_ = QStringLiteral("Cannot write ") + to;
            return false;
        }
        return true;
    };
    // The data goes first: if it cannot be placed, the old document stays as it was and no new one
    // appears without its data.
    return moveOver(dataCopy, dataTarget) && moveOver(tdsPath, target);
}
