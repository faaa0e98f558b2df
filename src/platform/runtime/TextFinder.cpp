/*
 * Keeps the latest search result for each needle.
 */
#include "platform/runtime/TextFinder.h"

#include <algorithm>

namespace kv::rt {

qsizetype TextFinder::indexOf(const QString& needle, qsizetype from) {
    Memo& m = memo_[needle];
    // After a search from 10 finds 50, 30 reuses it; 5 or 60 searches again.
    if (m.valid && from >= m.from && (m.at < 0 || m.at >= from)) return m.at;
    const qsizetype at = text_.indexOf(needle, from);
    searched_ += (at < 0 ? text_.size() : at + needle.size()) - std::min(from, text_.size());
    m = {true, from, at};
    return at;
}

}  // namespace kv::rt
