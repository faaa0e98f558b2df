#pragma once

// The string list of word, code, label and token lists: items compared by character code
// rather than by locale, with an optional record per item that counts occurrences (frequency
// record) or holds one extra text (string record), and sorting by one numeric slot.

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

// Frequency record: five slots numbered 1 to 5 (1 sum of values, 2 contexts seen, 3 last
// context, 4 order of first appearance, 5 free for the caller).
struct ItemType {
    double Slot[5] = {0, 0, 0, 0, 0};
};

// String record: one text attached to an item.
struct ItemTypeS {
    QString Text;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class EStringListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FastStringList {
public:
    using CompareFn = int (*)(const FastStringList& list, int index1, int index2);

    FastStringList() = default;
    virtual ~FastStringList() = default;
    FastStringList(const FastStringList&) = delete;
    FastStringList& operator=(const FastStringList&) = delete;

    // --- The item model of a plain string list ---
    int Count() const { return int(items_.size()); }
    const QString& Strings(int index) const;
    void SetStrings(int index, const QString& text);
    // The integer attached to an item in place of a record (month numbers, frequencies of
    // plain lists); 0 when none was set.
    qint64 Tag(int index) const;
    void SetTag(int index, qint64 tag);
    int Add(const QString& text);
    int AddTagged(const QString& text, qint64 tag);
    void Insert(int index, const QString& text);
    void Delete(int index);
    void Clear();
    QString Text() const;  // items each followed by a line break
    void SetText(const QString& text);
    QStringList ToStringList() const;
    void Assign(const QStringList& lines);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool on);

    // --- Lookup and order ---
    virtual bool Find(const QString& text, int& index) const;
    virtual int IndexOf(const QString& text) const;
    virtual void Sort();
    void CustomSort(CompareFn compare);
    void QuickSort(int first, int last);
    void ExchangeItems(int index1, int index2);
    int StringListCompareStrings(const QString& s1, const QString& s2) const;

    // --- Frequency records ---
    virtual void AddAllFreq();
    virtual int Cumulate(const QString& text, int context, double value);
    virtual int AddCumulate(const QString& text, int context, double value);
    virtual void CumulateByIndex(int index, int context, double value);
    virtual double RecallFreq(int index, int slot) const;
    virtual void StoreFreq(int index, int slot, double value);
    virtual void SortFreq(int slot, bool ascending);
    void DeleteWithObject(int index);
    void ClearFreq(int index);
    virtual void ClearAll();
    bool HasFreq(int index) const;

    // --- String records ---
    virtual QString RecallStr(int index) const;
    virtual void StoreStr(int index, const QString& text);
    virtual void ClearAllS();

    // --- Files ---
    // Lines of an 8-bit file in the ANSI code page; a missing file leaves the list empty.
    void LoadFromFile(const QString& fileName);
    // Writes the items in the ANSI code page, one a line; false when the file cannot be written.
    bool SaveToFile(const QString& fileName) const;

private:
    struct Item {
        QString text;
        std::unique_ptr<ItemType> freq;
        std::unique_ptr<ItemTypeS> str;
        qint64 tag = 0;
    };

    void checkIndex(int index) const;
    int insertItem(int index, const QString& text);
    ItemType& freqOf(int index);
    static int compareFold(const QString& a, const QString& b);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

// Loads any string list from a text file, repairing files whose byte-order mark promises an
// encoding that the bytes do not keep. A missing file leaves the list empty.
void HVLoadListFromFile(FastStringList& list, const QString& fileName);
