#pragma once

// The stream a data set hands out for a BLOB field when its storage has no stream of its own:
// it holds the whole value in memory and stores it into the field when closed.

#include "platform/dataset/DBTypes.h"

#include <QBuffer>

class TBlobField;
class TDataSet;
class TField;

class TBlobFieldStream : public QBuffer {
public:
    // Raises "Dataset not in edit or insert mode" for a writing mode outside those states and
    // "Field 'X' cannot be modified" for a read-only field. Write mode starts empty, so that
    // what is written replaces the value.
    TBlobFieldStream(TField* Field, TBlobStreamMode Mode);
    ~TBlobFieldStream() override;

    // Stores a changed value into the field; raises when that fails (the stream stays open).
    // A stream only writes into the edit or insert it was opened in: once that ended, storing
    // fails with "Dataset not in edit or insert mode" rather than reach another record.
    void close() override;
    void Truncate();
    bool Modified() const { return FModified; }

protected:
    qint64 writeData(const char* Data, qint64 Length) override;

private:
    void Store();

    TBlobField* FField;
    TDataSet* FDataSet;
    TBlobStreamMode FMode;
    QByteArray FData;
    bool FModified = false;
    quint64 FEditSession = 0;
};
