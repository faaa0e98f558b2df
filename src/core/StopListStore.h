#pragma once

// Keeping the custom stop list with the project: its delimited text is the project's
// miscellaneous data of type 12, read back when the project opens. The data module that owns
// the support database implements MiscDataStore; tests give their own.
//
// Delimited text: entries separated by commas; an entry holding a blank, a control character,
// a comma or a double quote is enclosed in double quotes, with its quotes doubled. On reading,
// a blank outside quotes separates entries too.

#include <QString>
#include <QStringList>

namespace StopWordsFrm {

constexpr int MiscDataStopWords = 12;

class MiscDataStore {
public:
    virtual ~MiscDataStore();
    // The stored text of one type; empty when absent.
    virtual QString GetMiscData(int type) = 0;
    virtual void StoreMiscData(int type, const QString& text) = 0;
};

QString StopListDelimitedText(const QStringList& list);
QStringList ParseStopListDelimitedText(const QString& text);

// Writes CustomStopList as type 12.
void StoreCustomStopList(MiscDataStore& store);
// Replaces CustomStopList by the stored type 12 and normalises it.
void LoadCustomStopList(MiscDataStore& store);

}  // namespace StopWordsFrm
