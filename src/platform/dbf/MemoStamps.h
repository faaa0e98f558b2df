#pragma once

// Stamps of memo values: a cheap token of the bytes a memo-like field of a record image reads,
// valid within this process. Two equal stamps of an open table mean the same bytes, so a reader
// can keep what it learned from a value (its codings, say) and know when it has gone stale
// without reading the value again.
//
// A value is its first block and what was written there: the stamp pairs the block with the
// serial of the last write into it, or of the opening of the memo file when nothing was written
// there since. Serials come from one counter of the process, so a stamp of a file opened again
// (after a pack, a rewrite or a reopen) never equals one from before.

#include <QtGlobal>

class TAdsTable;
class TField;

namespace kv::dbf {

class DbfFile;
struct DbfField;

struct MemoStamp {
    quint32 block = 0;
    quint64 serial = 0;
    friend bool operator==(const MemoStamp& a, const MemoStamp& b) {
        return a.block == b.block && a.serial == b.serial;
    }
};

// The stamp of a memo-like field in a record image of file. False when there is none to give:
// the field is not memo-like, its pointer is damaged, or it points where no value of this
// session or of the file as opened begins.
bool memoStampOf(const DbfFile& file, const char* rec, const DbfField& f, MemoStamp& stamp);

}  // namespace kv::dbf

// The stamp of a memo-like field of the table's current record as the file holds it. False also
// while the record is being edited or inserted, when the buffer may differ from the file.
bool AdsMemoStamp(TAdsTable& table, TField* field, kv::dbf::MemoStamp& stamp);
