/*
 * Keeps the positions of each document's codings in memory, so that an unchanged document need not
 * be read again. A caller tries find with the current stamp; on a miss it can build an entry with
 * entryOf and hand it to store with its places. Entries refer to their places by offset and to
 * codes by id, so compact must rewrite the offsets and clear must drop ids and entries together.
 */
#include "retrieval/coding/CodingIndex.h"

#include <algorithm>

#include "platform/richtext/FastBookmarks.h"

namespace CodeRetrievalFrm {

// Word ids start at 0, so the first 64 words fit the mask and are tested without a search; later
// ones go to the list.
bool IndexedDocument::knowsAbsent(int word) const {
    if (word < 64) return absentMask_ & (quint64(1) << word);
    return std::find(absentOther_.cbegin(), absentOther_.cend(), word) != absentOther_.cend();
}

void IndexedDocument::noteAbsent(int word) {
    if (word < 64)
        absentMask_ |= quint64(1) << word;
    else if (!knowsAbsent(word))
        absentOther_.push_back(word);
}

CodingIndex::Entry CodingIndex::find(quint32 record, const QString& variable, const DocumentStamp& stamp) {
    const auto var = byVariable_.find(variable);
    if (var == byVariable_.end() || record >= var->docs.size()) return {};
    IndexedDocument& doc = var->docs[record];
    // A stamp that differs is treated like a missing entry; the old one stays until store replaces
    // it.
    if (!doc.present || !(doc.stamp == stamp)) return {};
    return {&doc, var->places.data() + doc.placesAt};
}

CodingIndex::Entry CodingIndex::store(quint32 record, const QString& variable, IndexedDocument doc,
                                      const std::vector<CodingPlace>& places) {
    Variable& v = byVariable_[variable];
    // Growing the vector can move its entries, which is why an Entry returned earlier must not be
    // used after a store.
    if (record >= v.docs.size()) v.docs.resize(size_t(record) + 1);
    IndexedDocument& slot = v.docs[record];
    if (slot.present) v.unused += slot.placeCount;
    // With 10000 places, 5001 unused ones start a compaction and 5000 do not. The slot is marked
    // absent first so that its old places are not copied, and its new offset is taken only
    // afterwards, since compacting moves the end of the store.
    if (v.unused > 4096 && v.unused > v.places.size() / 2) {
        slot.present = false;
        compact(v);
    }
    slot = std::move(doc);
    slot.present = true;
    slot.placesAt = quint32(v.places.size());
    slot.placeCount = quint32(places.size());
    v.places.insert(v.places.end(), places.begin(), places.end());
    return {&slot, v.places.data() + slot.placesAt};
}

void CodingIndex::compact(Variable& v) {
    std::vector<CodingPlace> places;
    places.reserve(v.places.size() - v.unused);
    for (IndexedDocument& doc : v.docs) {
        if (!doc.present) continue;
        // Taken before placesAt is overwritten with the offset in the new store.
        const auto from = v.places.begin() + doc.placesAt;
        doc.placesAt = quint32(places.size());
        places.insert(places.end(), from, from + doc.placeCount);
    }
    v.places = std::move(places);
    v.unused = 0;
}

IndexedDocument CodingIndex::entryOf(const richtext::DocLayout& layout, const DocumentStamp& stamp,
                                     std::vector<CodingPlace>& places) {
    IndexedDocument doc;
    doc.stamp = stamp;
    places.clear();
    doc.codings.reserve(size_t(layout.bookmarks.size()));
    qsizetype namesLength = 0;
    for (const richtext::BookmarkSpan& b : layout.bookmarks) namesLength += b.name.size();
    doc.names.reserve(namesLength);
    places.reserve(size_t(layout.bookmarks.size()));
    for (const richtext::BookmarkSpan& b : layout.bookmarks) {
        IndexedCoding c;
        CodingPlace p;
        c.nameAt = int(doc.names.size());
        c.nameLength = int(b.name.size());
        doc.names.append(b.name);
        // The code ends at the first colon: "A:x:y" has code "A". Without a colon codeId stays -1
        // and no mask bit is set.
        const qsizetype colon = b.name.indexOf(u':');
        if (colon >= 0) {
            p.codeId = codeId(b.name.left(colon));
            // Ids 1 and 65 share a bit, so a matching mask only means that the codings are worth
            // looking at.
            doc.codeMask |= maskBit(p.codeId);
        }
        c.textStart = b.textStart();
        c.endMarker = b.endMarker;
        // Both ends move inwards past objects but never cross; a coding of nothing but objects
        // becomes an empty range.
        int s = b.textStart(), e = b.endMarker;
        while (s < e && layout.isObject(s)) ++s;
        while (e > s && layout.isObject(e - 1)) --e;
        p.selStart = layout.textPosition(s);
        p.selEnd = layout.textPosition(e);
        p.parStart = layout.paragraphOf(s);
        p.parEnd = layout.paragraphOf(e);
        doc.codings.push_back(std::move(c));
        places.push_back(p);
    }
    return doc;
}

int CodingIndex::codeId(const QString& code) {
    const QString folded = code.toCaseFolded();
    const auto it = ids_.constFind(folded);
    if (it != ids_.cend()) return *it;
    // The id is the position in codes_, which foldedCode relies on.
    const int id = int(codes_.size());
    codes_.append(folded);
    ids_.insert(folded, id);
    return id;
}

int CodingIndex::wordId(const QString& word) {
    const auto it = words_.constFind(word);
    if (it != words_.cend()) return *it;
    const int id = int(words_.size());
    words_.insert(word, id);
    return id;
}

void CodingIndex::useFor(const QString& project) {
    if (project == project_) return;
    clear();
    project_ = project;
}

// project_ is kept, so the next useFor with the same project does nothing.
void CodingIndex::clear() {
    byVariable_.clear();
    ids_.clear();
    codes_.clear();
    words_.clear();
}

qsizetype CodingIndex::documentCount() const {
    qsizetype n = 0;
    for (const Variable& var : byVariable_)
        for (const IndexedDocument& doc : var.docs) n += doc.present ? 1 : 0;
    return n;
}

}  // namespace CodeRetrievalFrm
