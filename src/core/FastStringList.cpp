/*
 * Keeps a list of texts, each with a number tag, an optional frequency record and an optional
 * second text, all owned by the item and freed with it. While the list is sorted, an added text
 * goes to the place Find gives and lookups are binary searches; unsorted, items are appended and
 * looked up one by one. The sorted flag also decides what is allowed: inserting or replacing text
 * by position is refused while it is set, and Sort and CustomSort act only while it is clear. The
 * file routines at the end turn bytes into lines and feed them through the same Add.
 */
#include "core/FastStringList.h"

#include <algorithm>
#include <cmath>

namespace {

// Longest item text that a frequency sort keeps, as the lists written from it always had.
constexpr int kMaxSortedItemLength = 255;
// In hexadecimal this is 174876E800, ten digits, so keys counted down from it fit the width
// SortFreq uses.
constexpr double kDescendingBase = 100000000000.0;

}  // namespace

void FastStringList::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const QString& FastStringList::Strings(int index) const {
    checkIndex(index);
    return items_[index].text;
}

void FastStringList::SetStrings(int index, const QString& text) {
    checkIndex(index);
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    items_[index].text = text;
}

qint64 FastStringList::Tag(int index) const {
    checkIndex(index);
    return items_[index].tag;
}

// Allowed on a sorted list too, as only the texts decide the order.
void FastStringList::SetTag(int index, qint64 tag) {
    checkIndex(index);
    items_[index].tag = tag;
}

int FastStringList::insertItem(int index, const QString& text) {
    Item item;
    item.text = text;
    items_.insert(items_.begin() + index, std::move(item));
    return index;
}

// Unsorted, the text is appended and duplicates_ is not consulted. Sorted, an ignored duplicate
// returns the index of the item already there, and an accepted one goes in front of its equals.
int FastStringList::Add(const QString& text) {
    if (!sorted_) return insertItem(Count(), text);
    int index = 0;
    if (Find(text, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) return index;
        if (duplicates_ == TDuplicates::dupError) throw EStringListError("List does not allow duplicates");
    }
    return insertItem(index, text);
}

int FastStringList::AddTagged(const QString& text, qint64 tag) {
    const int before = Count();
    const int index = Add(text);
    // An ignored duplicate leaves the count as it was, and the existing item then keeps its tag.
    if (Count() > before) items_[index].tag = tag;
    return index;
}

void FastStringList::Insert(int index, const QString& text) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    insertItem(index, text);
}

void FastStringList::Delete(int index) {
    checkIndex(index);
    items_.erase(items_.begin() + index);
}

void FastStringList::Clear() {
    items_.clear();
}

QString FastStringList::Text() const {
    QString out;
    for (const Item& item : items_) out += item.text + QStringLiteral("\r\n");
    return out;
}

// "a\r\n\nb" gives "a", an empty item and "b". In a sorted list the lines end up in sort order,
// since each one goes through Add.
void FastStringList::SetText(const QString& text) {
    Clear();
    // Lines end at a carriage return, a line feed or the pair of both; a last line without
    // an ending is kept, an empty text gives no line.
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            Add(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n) Add(text.mid(start));
}

QStringList FastStringList::ToStringList() const {
    QStringList out;
    out.reserve(Count());
    for (const Item& item : items_) out.append(item.text);
    return out;
}

void FastStringList::Assign(const QStringList& lines) {
    Clear();
    for (const QString& line : lines) Add(line);
}

void FastStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // Sort does nothing once the flag is set, so it runs first. Clearing the flag leaves the items
    // in their order.
    if (sorted) Sort();
    sorted_ = sorted;
}

void FastStringList::SetCaseSensitive(bool on) {
    if (on == caseSensitive_) return;
    caseSensitive_ = on;
    if (sorted_) {
        // Lowered for the moment because Sort skips a list marked as sorted.
        sorted_ = false;
        Sort();
        sorted_ = true;
    }
}

// Only a to z are folded, so "é" and "É" differ, and the order follows UTF-16 codes, not the
// user's language. A text that begins another one comes first: "ab" before "ABC".
int FastStringList::compareFold(const QString& a, const QString& b) {
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = pa[i].unicode(), cb = pb[i].unicode();
        if (ca >= u'a' && ca <= u'z') ca -= 32;
        if (cb >= u'a' && cb <= u'z') cb -= 32;
        if (ca != cb) return int(ca) - int(cb);
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int FastStringList::StringListCompareStrings(const QString& s1, const QString& s2) const {
    if (caseSensitive_) return QString::compare(s1, s2, Qt::CaseSensitive);
    return compareFold(s1, s2);
}

// The items must be in the order of the current comparison. On a miss, index is where the text
// belongs: in A, C, E a search for D ends with 2. Where duplicates are accepted, a hit does not
// stop the search, which goes on to the left and ends at the first equal item; otherwise setting
// lo to mid ends the loop.
bool FastStringList::Find(const QString& text, int& index) const {
    bool found = false;
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = StringListCompareStrings(items_[mid].text, text);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int FastStringList::IndexOf(const QString& text) const {
    if (sorted_) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (StringListCompareStrings(items_[i].text, text) == 0) return i;
    return -1;
}

void FastStringList::ExchangeItems(int index1, int index2) {
    checkIndex(index1);
    checkIndex(index2);
    std::swap(items_[index1], items_[index2]);
}

void FastStringList::QuickSort(int first, int last) {
    while (first < last) {
        int i = first, j = last;
        // A copy, since the swaps move items and a reference would follow the slot instead of the
        // value.
        const QString pivot = items_[(first + last) / 2].text;
        while (i <= j) {
            while (StringListCompareStrings(items_[i].text, pivot) < 0) ++i;
            while (StringListCompareStrings(items_[j].text, pivot) > 0) --j;
            if (i <= j) {
                if (i != j) std::swap(items_[i], items_[j]);
                ++i;
                --j;
            }
        }
        if (first < j) QuickSort(first, j);
        first = i;
    }
}

void FastStringList::Sort() {
    if (!sorted_ && Count() > 1) QuickSort(0, Count() - 1);
}

// The callback gets two positions, not texts, and items it calls equal keep their order, which
// QuickSort does not promise.
void FastStringList::CustomSort(CompareFn compare) {
    if (sorted_ || Count() < 2 || !compare) return;
    // Sorting positions keeps the callback's view of the list intact while the order is found.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sortedItems;
    sortedItems.reserve(items_.size());
    for (int i : order) sortedItems.push_back(std::move(items_[i]));
    items_ = std::move(sortedItems);
}

ItemType& FastStringList::freqOf(int index) {
    checkIndex(index);
    // An item without a record gets a zeroed one rather than a fault.
    if (!items_[index].freq) items_[index].freq = std::make_unique<ItemType>();
    return *items_[index].freq;
}

bool FastStringList::HasFreq(int index) const {
    return index >= 0 && index < Count() && items_[index].freq != nullptr;
}

void FastStringList::AddAllFreq() {
    // Existing records are replaced, so this also resets the counts.
    for (Item& item : items_) item.freq = std::make_unique<ItemType>();
}

// Slot[0] sums the values, Slot[1] counts contexts, Slot[2] holds the last context and Slot[3] the
// list length just after the text was added. Calls with value 1 and contexts 5, 5, 7 leave a sum
// of 3 and a count of 2. Only the last context is known, so 5, 7, 5 counts 3: calls for one
// context must come together.
int FastStringList::Cumulate(const QString& text, int context, double value) {
    int index = IndexOf(text);
    if (index < 0) {
        index = Add(text);
        freqOf(index).Slot[3] = Count();
    }
    ItemType& r = freqOf(index);
    r.Slot[0] += value;
    // Context 0 counts at each call. A new record also holds 0 there, so without the second test
    // its first use with context 0 would not count.
    if (context != r.Slot[2] || context == 0) r.Slot[1] += 1;
    r.Slot[2] = context;
    return index;
}

int FastStringList::AddCumulate(const QString& text, int context, double value) {
    const int before = Count();
    const int index = sorted_ ? Add(text) : insertItem(before, text);
    auto record = std::make_unique<ItemType>();
    record->Slot[0] = value;
    record->Slot[1] = 1;
    record->Slot[2] = context;
    record->Slot[3] = before;
    items_[index].freq = std::move(record);
    return index;
}

void FastStringList::CumulateByIndex(int index, int context, double value) {
    ItemType& r = freqOf(index);
    r.Slot[0] += value;
    // Context 0 has no special case here: it does not count when the stored context is already 0,
    // as in a new record.
    if (context != r.Slot[2]) r.Slot[1] += 1;
    r.Slot[2] = context;
}

// Callers number the slots 1 to 5, so slot 1 reads Slot[0]. Anything missing or out of range reads
// as 0, without creating a record.
double FastStringList::RecallFreq(int index, int slot) const {
    if (index < 0 || index >= Count() || slot < 1 || slot > 5 || !items_[index].freq) return 0;
    return items_[index].freq->Slot[slot - 1];
}

void FastStringList::StoreFreq(int index, int slot, double value) {
    if (slot < 1 || slot > 5) throw EStringListError("Frequency slot out of range");
    freqOf(index).Slot[slot - 1] = value;
}

// Puts the number in front of each text as ten hexadecimal digits, sorts the texts and cuts the
// digits off. Descending order uses the distance to kDescendingBase: 3 gives 174876E7FD and 12
// gives 174876E7F4, which comes first. Equal values fall in text order either way.
void FastStringList::SortFreq(int slot, bool ascending) {
    if (slot < 1 || slot > 5) throw EStringListError("Frequency slot out of range");
    SetSorted(false);
    for (int i = 0; i < Count(); ++i) {
        // Halves go to the even neighbour; values outside the key range are held at its ends
        // so that the ten-digit key stays ten digits.
        double r = std::nearbyint(freqOf(i).Slot[slot - 1]);
        r = std::clamp(r, 0.0, kDescendingBase);
        const qint64 key = ascending ? qint64(r) : qint64(kDescendingBase - r);
        items_[i].text = QStringLiteral("%1").arg(key, 10, 16, QLatin1Char('0')).toUpper() + items_[i].text;
    }
    // Setting the flag runs the sort; it is cleared again at once because an order by number is
    // not one Find can search.
    SetSorted(true);
    SetSorted(false);
    for (Item& item : items_) item.text = item.text.mid(10, kMaxSortedItemLength);
}

void FastStringList::DeleteWithObject(int index) {
    Delete(index);
}

void FastStringList::ClearFreq(int index) {
    checkIndex(index);
    items_[index].freq.reset();
}

void FastStringList::ClearAll() {
    Clear();
}

QString FastStringList::RecallStr(int index) const {
    if (index < 0 || index >= Count() || !items_[index].str) return {};
    return items_[index].str->Text;
}

// The first text stays; a later call for the same item changes nothing.
void FastStringList::StoreStr(int index, const QString& text) {
    checkIndex(index);
    if (!items_[index].str) items_[index].str = std::make_unique<ItemTypeS>(ItemTypeS{text});
}

void FastStringList::ClearAllS() {
    Clear();
}

// --- Files ---------------------------------------------------------------------------------

#include "core/KMiscEncoding.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

QByteArray readWholeFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return file.readAll();
}

// The ordinary loader: a UTF-8 or UTF-16 byte-order mark selects that encoding, anything else
// is ANSI; bytes that break the selected encoding make it fail.
bool standardLoad(const QString& fileName, QString& text) {
    QByteArray bytes;
    try {
        bytes = readWholeFile(fileName);
    } catch (const kv::rt::EInOutError&) {
        return false;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArray body = bytes.mid(3);
        if (!kv::rt::IsValidUtf8(body)) return false;
        text = QString::fromUtf8(body);
        return true;
    }
    const bool le = bytes.startsWith("\xFF\xFE"), be = bytes.startsWith("\xFE\xFF");
    if (le || be) {
        if (bytes.size() % 2 != 0) return false;
        QString s;
        s.reserve(bytes.size() / 2 - 1);
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const quint8 a = quint8(bytes.at(i)), b = quint8(bytes.at(i + 1));
            s += QChar(char16_t(le ? (b << 8 | a) : (a << 8 | b)));
        }
        // A surrogate without its partner makes the load fail, which sends HVLoadListFromFile to
        // its fallback.
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            if (s.at(i).isSurrogate()) return false;
        }
        text = s;
        return true;
    }
    text = kv::rt::AnsiToString(bytes);
    return true;
}

}  // namespace

void FastStringList::LoadFromFile(const QString& fileName) {
    ClearAll();
    // A missing file gives an empty list; one that exists but cannot be opened raises EInOutError.
    if (!QFile::exists(fileName)) return;
    for (const QString& line : KMisc::SplitLines(kv::rt::AnsiToString(readWholeFile(fileName)))) Add(line);
}

bool FastStringList::SaveToFile(const QString& fileName) const {
    QByteArray bytes;
    for (const Item& item : items_) bytes += kv::rt::StringToAnsi(item.text) + "\r\n";
    // QSaveFile replaces the target only at commit, so a failed write leaves the old file whole.
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The fallback takes over when the ordinary loader fails. It reads the bytes as ANSI, where a
// UTF-8 mark shows up as three characters; if they occur anywhere, the text is turned back into
// bytes and decoded as UTF-8, with bad sequences becoming replacement characters instead of a
// failure.
void HVLoadListFromFile(FastStringList& list, const QString& fileName) {
    QString text;
    if (standardLoad(fileName, text)) {
        list.SetText(text);
        return;
    }
    FastStringList raw;
    raw.LoadFromFile(fileName);
    const QString joined = raw.Text();
    raw.ClearAll();
    static const QString bomAsAnsi = QStringLiteral("\u00EF\u00BB\u00BF");
    if (joined.contains(bomAsAnsi)) {
        // The mark stays as U+FEFF at the start of the first item, as the repaired lists had it.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        list.SetText(utf8.decode(kv::rt::StringToAnsi(joined)));
    } else
        list.SetText(joined);
}
