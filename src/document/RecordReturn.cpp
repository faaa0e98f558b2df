#include "document/RecordReturn.h"

#include <exception>

#include "platform/dbf/AdsTable.h"

namespace MainUnit {

RecordReturn::RecordReturn(TAdsTable& table) : table_(table), back_(table.IsEmpty() ? 0 : table.AdsGetRecordNum()) {
    table_.DisableControls();
}

RecordReturn::~RecordReturn() {
    try {
        if (back_ > 0 && table_.AdsGetRecordNum() != back_) table_.AdsGotoRecord(back_);
    } catch (const std::exception&) {
        // A destructor may not throw: a table that cannot go back stays on the record it
        // reached, which the case list then shows; the error that ended the look, if any, is
        // the one reported.
    }
    try {
        table_.EnableControls();
    } catch (const std::exception&) {
        // The hold is released before the controls are told, so the table is free again even
        // when a control fails to follow.
    }
}

}  // namespace MainUnit
