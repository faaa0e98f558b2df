#include "core/StopListStore.h"

#include "core/StopWordsFrm.h"

namespace StopWordsFrm {

MiscDataStore::~MiscDataStore() = default;

namespace {

bool needsQuotes(const QString& entry) {
    for (QChar c : entry)
        if (c.unicode() <= u' ' || c == u',' || c == u'"') return true;
    return false;
}

bool separates(QChar c) {
    return c == u',' || c.unicode() <= u' ';
}

}  // namespace

QString StopListDelimitedText(const QStringList& list) {
    QString out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) out += u',';
        const QString& entry = list[i];
        if (needsQuotes(entry)) {
            QString quoted = entry;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            out += u'"' + quoted + u'"';
        } else {
            out += entry;
        }
    }
    return out;
}

QStringList ParseStopListDelimitedText(const QString& text) {
    QStringList list;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() <= u' ' && text[i].unicode() > 0) ++i;
    };
    skipBlanks();
    while (i < n) {
        QString entry;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        entry += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
            // Anything after the closing quote up to the next separator belongs to the entry.
            while (i < n && !separates(text[i])) entry += text[i++];
        } else {
            while (i < n && !separates(text[i])) entry += text[i++];
        }
        list.append(entry);
        skipBlanks();
        if (i < n && text[i] == u',') {
            ++i;
            skipBlanks();
            // A comma at the very end still announces an (empty) entry.
            if (i == n) list.append(QString());
        }
    }
    return list;
}

void StoreCustomStopList(MiscDataStore& store) {
    store.StoreMiscData(MiscDataStopWords, StopListDelimitedText(CustomStopList));
}

void LoadCustomStopList(MiscDataStore& store) {
    CustomStopList = ParseStopListDelimitedText(store.GetMiscData(MiscDataStopWords));
    FixStopWords(CustomStopList);
}

}  // namespace StopWordsFrm
