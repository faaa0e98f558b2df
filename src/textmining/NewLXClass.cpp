#include "textmining/NewLXClass.h"

#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/KMiscContainers.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/CodePage.h"

namespace NewLXClass {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::runtime_error failure(const QString& fileName, const QString& why) {
    return std::runtime_error((fileName + QStringLiteral(": ") + why).toStdString());
}

QString decode(const QByteArray& bytes, bool utf8) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return utf8 ? QString::fromUtf8(bytes) : kv::rt::Utf8OrAnsiToString(bytes);
}

QByteArray readEntry(zip_t* archive, zip_int64_t index, const QString& fileName) {
    const qint64 limit = KMisc::MaxUnpackedSize();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0) throw failure(fileName, QString::fromUtf8(zip_strerror(archive)));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit))
        throw failure(fileName, QStringLiteral("the model is larger than the unpacking limit"));
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    QStringList tries = encrypted ? ModelPasswords() : QStringList{QString()};
    for (const QString& password : tries) {
        const QByteArray key = kv::rt::StringToAnsi(password);
        std::unique_ptr<zip_file_t, EntryCloser> entry(
            encrypted ? zip_fopen_index_encrypted(archive, zip_uint64_t(index), 0, key.constData())
                      : zip_fopen_index(archive, zip_uint64_t(index), 0));
        if (!entry) continue;
        QByteArray data;
        char buffer[1 << 15];
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0) {
                ok = false;  // a wrong password that passed the short check fails here
                break;
            }
            if (n == 0) break;
            if (data.size() + n > limit) throw failure(fileName, QStringLiteral("the model is larger than the unpacking limit"));
            data.append(buffer, qsizetype(n));
        }
        if (ok && zip_fclose(entry.release()) == 0) return data;
    }
    throw failure(fileName, QStringLiteral("the model cannot be opened with the model passwords"));
}

QByteArray inflateRaw(const QByteArray& packed, const QString& fileName) {
    const qint64 limit = KMisc::MaxUnpackedSize();
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw failure(fileName, QStringLiteral("cannot unpack"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    QByteArray out;
    char buffer[1 << 15];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw failure(fileName, QStringLiteral("the file is not a model"));
        }
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        if (out.size() > limit) {
            inflateEnd(&z);
            throw failure(fileName, QStringLiteral("the model is larger than the unpacking limit"));
        }
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw failure(fileName, QStringLiteral("the file is not a model"));
        }
    }
    inflateEnd(&z);
    return out;
}

QStringList section(const QStringList& lines, const QString& name) {
    QStringList out;
    const qsizetype at = lines.indexOf(name);
    if (at < 0) return out;
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].startsWith(u'['); ++i) out << lines[i];
    return out;
}

}  // namespace

QStringList ModelPasswords() {
    return {KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Model Password"),
                                    QStringLiteral("Qw8h-Lk3R=vT9n_Pz2Y,mB7c:Xd4Fg6Js5e")),
            KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Model Password 2"),
                                    QStringLiteral("K4t9Wb"))};
}

QStringList ReadModelText(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw failure(fileName, QStringLiteral("the file cannot be opened"));
    const QByteArray head = file.peek(2);
    QString text;
    if (head == "PK") {
        file.close();
        int error = 0;
        std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error));
        if (!archive) throw failure(fileName, QStringLiteral("the archive is damaged"));
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        zip_int64_t utf8 = -1, ansi = -1;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            const QString n = name ? QString::fromUtf8(name) : QString();
            if (utf8 < 0 && n.compare(QStringLiteral("Model.text"), Qt::CaseInsensitive) == 0) utf8 = i;
            if (ansi < 0 && n.compare(QStringLiteral("Model.txt"), Qt::CaseInsensitive) == 0) ansi = i;
        }
        if (utf8 < 0 && ansi < 0) throw failure(fileName, QStringLiteral("the archive holds no model"));
        text = utf8 >= 0 ? decode(readEntry(archive.get(), utf8, fileName), true)
                         : decode(readEntry(archive.get(), ansi, fileName), false);
    } else {
        if (file.size() > KMisc::MaxUnpackedSize()) throw failure(fileName, QStringLiteral("the model is larger than the unpacking limit"));
        text = decode(inflateRaw(file.readAll(), fileName), false);
    }
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) throw failure(fileName, QStringLiteral("the model is empty"));
    return lines;
}

bool TLXModel::LoadModel(const QString& fileName) {
    try {
        return LoadModelLines(ReadModelText(fileName));
    } catch (const std::exception& e) {
        LastError = QString::fromUtf8(e.what());
        CInclusionList.clear();
        DictEntriesList.clear();
        CExclusionList.clear();
        loaded_ = false;
        return false;
    }
}

bool TLXModel::LoadModelLines(const QStringList& lines) {
    LastError.clear();
    FreeCA();
    CExclusionList = section(lines, QStringLiteral("[Exclusion list]"));
    CInclusionList.clear();
    QSet<QString> included;
    for (const QString& line : section(lines, QStringLiteral("[Inclusion list]"))) {
        const QString category = line.section(u'\t', 0, 0);
        if (category.isEmpty() || included.contains(category)) continue;
        included.insert(category);
        CInclusionList << category;
    }
    std::sort(CInclusionList.begin(), CInclusionList.end());
    QStringList categorisation;
    QSet<QString> used;
    for (const QString& line : section(lines, QStringLiteral("[Categorization list]"))) {
        const QStringList f = line.split(u'\t');
        if (!included.contains(f.value(1))) continue;
        used.insert(f.value(1));
        categorisation << line;
    }
    // A category that no categorisation line uses stands for itself.
    for (const QString& c : CInclusionList)
        if (!used.contains(c)) categorisation << c + u'\t' + c + QStringLiteral("\t1");
    DictEntriesList.clear();
    for (const QString& line : categorisation) {
        const QStringList f = line.split(u'\t');
        if (f.value(0).isEmpty()) continue;
        DictEntriesList << f.value(1) + u'\t' + f.value(0) + u'\t' + f.value(2);
    }
    loaded_ = true;
    return true;
}

void TLXModel::InitializeCA() {
    engine_.Configure(DictEntriesList, CExclusionList);
}

void TLXModel::FreeCA() {
    engine_.Clear();
}

void TLXModel::CodeThisText(const QString& text, const QStringList& filter) {
    CatFreqList.clear();
    LastMatches.clear();
    // A caller may have emptied or changed the list since.
    if (matched_.size() != MatchList.size()) matched_ = QSet<QString>(MatchList.begin(), MatchList.end());
    if (!engine_.IsConfigured()) InitializeCA();
    for (const CategoryFound& c : engine_.Categorise(text)) {
        CatFreqList.append({c.category, c.frequency});
        if (!filter.contains(c.category)) continue;
        for (const QString& e : c.expressions) {
            if (!LastMatches.contains(e)) LastMatches << e;
            if (!matched_.contains(e)) {
                matched_.insert(e);
                MatchList << e;
            }
        }
    }
}

}  // namespace NewLXClass
