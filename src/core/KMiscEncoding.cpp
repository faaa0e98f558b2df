#include "core/KMiscEncoding.h"

#include "core/KMiscOptions.h"
#include "core/UiServices.h"

#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"

#include <QFile>
#include <QSaveFile>

#include <map>
#include <memory>
#include <mutex>

namespace hvAnsiStringUtils {

namespace {

constexpr size_t kMaxCachedCodePages = 64;

std::shared_ptr<const kv::rt::TCodePage> codePageFor(int number) {
    if (number == 0) return kv::rt::AnsiCodePage();
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const kv::rt::TCodePage>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(number);
    if (it != cache.end()) return it->second ? it->second : kv::rt::AnsiCodePage();
    // The Macintosh pages go by name; the Windows and DOS pages answer to their numbers.
    static const std::pair<int, const char*> macNames[] = {
        {10000, "macintosh"},      {10006, "x-mac-greek"},
        {10007, "x-mac-cyrillic"}, {10029, "x-mac-centraleurroman"},
        {10081, "x-mac-turkish"},
    };
    QString name = QString::number(number);
    for (const auto& [n, mac] : macNames)
        if (n == number) name = QString::fromLatin1(mac);
    std::shared_ptr<const kv::rt::TCodePage> page;
    try {
        page = kv::rt::TCodePage::ForName(name);
    } catch (const kv::rt::EConvertError&) {
        // Unknown pages read as the ANSI page, so that at least the ASCII part survives.
    }
    // Code-page numbers come from documents, which may name any number of them: the cache
    // starts over when full, and callers keep the pages they were given.
    if (cache.size() >= kMaxCachedCodePages) cache.clear();
    cache[number] = page;
    return page ? page : kv::rt::AnsiCodePage();
}

}  // namespace

QString hvAnsiToWideString(const QByteArray& bytes, int codePage) {
    QString text = codePageFor(codePage)->ToUnicode(bytes);
    // The DOS pages as Windows reads them: the IBM tables behind them swap three control codes
    // and read 437's micro sign as the Greek letter.
    if ((codePage == 437 || codePage == 850) && text.size() == bytes.size()) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const quint8 b = quint8(bytes.at(i));
            if (b == 0x1A || b == 0x1C || b == 0x7F)
                text[i] = QChar(char16_t(b));
            else if (b == 0xE6 && codePage == 437)
                text[i] = QChar(0xB5);
        }
    }
    return text;
}

}  // namespace hvAnsiStringUtils

namespace KMisc {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

}  // namespace

QByteArray WideStringToUTF8(const QString& text) {
    return text.toUtf8();
}

QString UTF8ToWideString(const QByteArray& bytes) {
    return kv::rt::IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : kv::rt::AnsiToString(bytes);
}

QString ForceUTF8ToAnsi(const QString& text) {
    // Settings values pass through here on every read; most are plain ASCII and stay as they are.
    bool high = false;
    for (QChar c : text)
        if (c.unicode() >= 0x80) high = true;
    if (!high) return text;
    const QByteArray bytes = kv::rt::StringToAnsi(text);
    // Characters outside the code page have no 8-bit form: such a text was never UTF-8 bytes.
    if (kv::rt::AnsiToString(bytes) != text || !kv::rt::IsValidUtf8(bytes)) return text;
    return QString::fromUtf8(bytes);
}

QString hvUTF8ToAnsi(const QByteArray& utf8) {
    return UTF8ToWideString(utf8);
}

bool HasNonAnsiCharacter(const QString& text) {
    return kv::rt::AnsiToString(kv::rt::StringToAnsi(text)) != text;
}

bool NotAnsi(const QString& text) {
    if (!HasNonAnsiCharacter(text)) return false;
    Ui().plainMessage(
        QStringLiteral("Non-ANSI character used.\nFor full UNICODE support, please save into "
                       "the new .HPRJ file format!"));
    return true;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

void RobustLoadFromFile(QStringList& list, const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    list.clear();
    if (!bytes.startsWith(kUtf8Bom) || kv::rt::IsValidUtf8(bytes)) {
        list = SplitLines(kv::rt::Utf8OrAnsiToString(bytes));
        return;
    }
    // Marked as UTF-8 but broken somewhere: decode the lines that are UTF-8, keep the others
    // in the code page, so that nothing of the file is lost.
    QByteArray body = bytes.mid(3);
    qsizetype start = 0;
    const qsizetype n = body.size();
    auto take = [&](qsizetype end) {
        const QByteArray line = body.mid(start, end - start);
        list.append(kv::rt::IsValidUtf8(line) ? QString::fromUtf8(line) : kv::rt::AnsiToString(line));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = body.at(i);
        if (c != '\r' && c != '\n') continue;
        take(i);
        if (c == '\r' && i + 1 < n && body.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < n) take(n);
}

void SaveStringsToFile(const QStringList& list, const QString& fileName) {
    SaveStringsToFile(list, fileName, LegacyAnsiProject);
}

void SaveStringsToFile(const QStringList& list, const QString& fileName, bool legacyAnsiProject) {
    QString text;
    for (const QString& line : list) text += line + QStringLiteral("\r\n");
    const QByteArray bytes = legacyAnsiProject ? kv::rt::StringToAnsi(text) : kUtf8Bom + text.toUtf8();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw kv::rt::EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

bool HvSameText(const QString& readBack, const QString& loaded) {
    qsizetype n = readBack.size();
    while (n > loaded.size()) {
        const QChar c = readBack.at(n - 1);
        if (c != QChar(0) && c != u'\n' && c != u'\r') break;
        --n;
    }
    return QStringView(readBack).left(n) == loaded;
}

}  // namespace KMisc
