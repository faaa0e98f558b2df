/*
 * Builds a project from a folder of numbered-text files (.NUM), each with an optional .COD file of
 * codings beside it. ImportE5 first reads all files into memory, one case per usable text, then
 * makes one codebook entry per code name, and only then writes the codings into the documents with
 * a single shared editor. A case's row, its place in the documents list and the document number of
 * its codings (row + 1) must stay in step. The project is written at the end, and ok is set only
 * when that succeeds.
 */
#include "exchange/EthnographImport.h"

#include "platform/richtext/RichText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace ForeignImport {

namespace {

constexpr qint64 kMaxFileBytes = qint64(256) << 20;

// Low byte first: the bytes 0x2C 0x01 give 300. The casts keep bytes above 127 from turning
// negative where char is signed; the caller makes sure that both bytes exist.
int le16(const QByteArray& b, qsizetype at) {
    return quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8);
}

QString bytesAsText(const QByteArray& b, qsizetype at, int length) {
    QString s;
    s.reserve(length);
    for (int i = 0; i < length; ++i) s += QChar(quint8(b.at(at + i)));  // each byte the character of its code
    return s;
}

bool readBytes(const QString& file, QByteArray& out) {
    QFile f(file);
    // The size is checked before reading, so a file over 256 MiB is refused without being loaded.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes) return false;
    out = f.readAll();
    return true;
}

// Whether the lines read are text: numbered texts hold printable lines, so a file most of whose
// lines hold control characters (other than the tab) is something else under the same extension.
bool LooksLikeText(const QStringList& lines) {
    if (lines.isEmpty()) return false;
    int damaged = 0;
    for (const QString& line : lines)
        for (QChar c : line)
            if (c.unicode() < 32 && c != u'\t') {
                ++damaged;
                break;
            }
    // Exactly half still passes: of 10 lines, 5 damaged ones are accepted and 6 are not.
    return damaged * 2 <= lines.size();
}

// A file beside another whose name differs only in its extension (in any letter case).
QString sibling(const QString& file, const QString& extension) {
    const QFileInfo info(file);
    return FindChild(info.absolutePath(), info.completeBaseName() + extension);
}

}  // namespace

// In each fixed-size record the third byte is the text's length and the text follows it. The last
// record may be cut short: the length is limited to the bytes left, so a length byte of 40 with 2
// bytes remaining reads no more than 2.
QStringList ReadNumRecords(const QByteArray& bytes) {
    QStringList lines;
    for (qsizetype at = 0; at + 3 <= bytes.size(); at += kNumRecordBytes) {
        const qsizetype room = std::min<qsizetype>(bytes.size() - at - 3, kNumRecordBytes - 3);
        const int length = int(std::min<qsizetype>({qsizetype(quint8(bytes.at(at + 2))), qsizetype(kNumMaxLine), room}));
        lines << bytesAsText(bytes, at + 3, length);
    }
    return lines;
}

// A record holds one first line shared by ten code slots, each slot a length byte and up to 10
// characters, with the last lines in a separate row from byte 134. Slot k = 3 has its length at
// 35, its name from 36 and its last line at 140. Blank slots are skipped, and an incomplete record
// at the end is ignored.
std::vector<EthnographCoding> ReadCodRecords(const QByteArray& bytes, int document) {
    std::vector<EthnographCoding> out;
    for (qsizetype at = 0; at + kCodRecordBytes <= bytes.size(); at += kCodRecordBytes) {
        const int first = le16(bytes, at);
        for (int k = 0; k < 10; ++k) {
            const int length = std::min(int(quint8(bytes.at(at + 2 + 11 * k))), 10);
            const QString name = bytesAsText(bytes, at + 3 + 11 * k, length);
            if (name.trimmed().isEmpty()) continue;
            out.push_back({document, name, first, le16(bytes, at + 134 + 2 * k)});
        }
    }
    return out;
}

ImportResult ImportE5(const QString& ffdFile, const QString& workFolder, ImportSettings& settings) {
    ImportResult result;
    // The chosen file only supplies the folder; every .NUM file found there is taken, in name
    // order regardless of letter case.
    const QString folder = QFileInfo(ffdFile).absolutePath();
    QStringList numFiles;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (name.endsWith(QLatin1String(".NUM"), Qt::CaseInsensitive)) numFiles << QDir(folder).filePath(name);

    CaseTable table;
    const int fileVar = table.AddVariable(QStringLiteral("FILE"), CaseTable::Label);
    table.AddVariable(QStringLiteral("CASEID"), CaseTable::Label);
    const int documentVar = table.AddVariable(QStringLiteral("DOCUMENT"), CaseTable::Memo);
    std::vector<QStringList> documents;
    std::vector<EthnographCoding> codings;
    QStringList leftOut;
    for (const QString& file : numFiles) {
        QByteArray num;
        const QString shown = QFileInfo(file).fileName();
        if (!readBytes(file, num)) {
            leftOut << QStringLiteral("\"%1\" cannot be read and was left out.").arg(shown);
            continue;
        }
        QStringList lines = ReadNumRecords(num);
        if (!LooksLikeText(lines)) {
            leftOut << QStringLiteral("\"%1\" holds no numbered text and was left out.").arg(shown);
            continue;
        }
        const int row = table.AppendCase();
        table.SetLabel(row, fileVar, QFileInfo(file).completeBaseName());
        documents.push_back(std::move(lines));
        const QString cod = sibling(file, QStringLiteral(".COD"));
        QByteArray codBytes;
        // A missing or unreadable .COD file is no error: the case is kept without codings.
        if (!cod.isEmpty() && QFileInfo(cod).isFile() && readBytes(cod, codBytes)) {
            // Codings name their document by its case, so a file left out shifts nothing.
            const auto read = ReadCodRecords(codBytes, row + 1);
            codings.insert(codings.end(), read.begin(), read.end());
        }
    }

    // One code per name, compared in capitals as code names are; the first spelling stays.
    CodeNode root;
    CodeColors colors(settings);
    CodeNode* book = root.Add(QStringLiteral("Codebook"), true);
    QHash<QString, QString> codeOf;  // capitals -> the code's name
    // With "Anger" read first, a later "ANGER" adds no code and is rewritten to "Anger", so the
    // marks placed in the documents match the codebook's spelling.
    for (EthnographCoding& c : codings) {
        const QString name = FixCodeChars(c.code.trimmed());
        const QString key = name.toUpper();
        if (!codeOf.contains(key)) {
            codeOf.insert(key, name);
            book->Add(name, false, colors.Take());
        }
        c.code = codeOf.value(key);
    }

    if (table.CaseCount() == 0) {
        result.error = numFiles.isEmpty()
                           ? QStringLiteral("The folder %1 holds no numbered-text file (.NUM), so nothing was imported.")
                                 .arg(QDir::toNativeSeparators(folder))
                           : QStringLiteral("No numbered-text file (.NUM) of this project could be read, so nothing "
                                            "was imported.");
        if (!leftOut.isEmpty()) result.error += u'\n' + leftOut.mid(0, 10).join(u'\n');
        return result;
    }

    // Codings were gathered file by file, so those of one document lie together and each document
    // is loaded once. Reordering them would break this: loading a document again starts from its
    // plain lines and would lose the marks already stored.
    richtext::RichText editor;
    int loaded = -1;
    auto store = [&] {
        if (loaded >= 0) table.SetDocument(loaded, documentVar, editor.SaveToRtf());
    };
    for (const EthnographCoding& c : codings) {
        const int row = c.document - 1;
        if (row != loaded) {
            store();
            LoadLines(editor, documents[size_t(row)]);
            loaded = row;
        }
        if (SelectParagraphs(editor, c.first - 1, c.last - 1) &&
            InsertCoding(editor, editor.SelStart(), editor.SelLength(), CodingName(settings, c.code))) {
            ++result.codings;
        } else {
            result.messages << QStringLiteral("%1\t%2\t%3\t%4").arg(c.document).arg(c.code).arg(c.first).arg(c.last);
        }
    }
    // The loop stores a document only when moving to another, so the last one is still in the
    // editor.
    store();
    // Documents without codings were never loaded above and get their plain text here.
    for (int r = 0; r < table.CaseCount(); ++r) {
        if (!table.Document(r, documentVar).isEmpty()) continue;
        LoadLines(editor, documents[size_t(r)]);
        table.SetDocument(r, documentVar, editor.SaveToRtf());
    }
    if (!table.Write(workFolder, CodebookLines(root), result.error)) return result;
    result.messages << leftOut;
    result.cases = table.CaseCount();
    result.ok = true;
    return result;
}

}  // namespace ForeignImport
