#pragma once

// A look at other records of the case table that leaves it where the user was: the record it
// stood on is taken when this object is made, the table's controls are held still meanwhile,
// and the table goes back to that record and lets its controls go when this object ends,
// whether the look ended normally or by an error.

#include <QtGlobal>

class TAdsTable;

namespace MainUnit {

class RecordReturn {
public:
    explicit RecordReturn(TAdsTable& table);
    ~RecordReturn();
    RecordReturn(const RecordReturn&) = delete;
    RecordReturn& operator=(const RecordReturn&) = delete;

    // The record the table goes back to; 0 when the table was empty (it stays where it is).
    quint32 Record() const { return back_; }

private:
    TAdsTable& table_;
    quint32 back_;
};

}  // namespace MainUnit
