#pragma once

// What the coding retrieval learned of each document it read: its bookmarks in order, with the
// positions and paragraphs the criteria compare, kept for the session so that a later retrieval
// reads again only the documents that changed. Each entry carries the stamp of the stored value
// it was read from; a caller that cannot give the document's current stamp, or gives another,
// gets nothing and reads the document.

#include <QHash>
#include <QString>
#include <QVector>

#include <vector>

namespace richtext {
struct DocLayout;
}

namespace CodeRetrievalFrm {

// A token of a stored document value: equal stamps mean equal bytes. What the two numbers mean
// is the source's business.
struct DocumentStamp {
    quint64 first = 0, second = 0;
    friend bool operator==(const DocumentStamp& a, const DocumentStamp& b) {
        return a.first == b.first && a.second == b.second;
    }
};

// Where one bookmark of a document lies: what a pass compares for every document, kept apart
// from the rest so that a pass over many documents touches little memory.
struct CodingPlace {
    int codeId = -1;  // the code before the first colon, interned by the index; -1 without a colon
    int selStart = 0, selEnd = 0;  // coded characters, objects at the ends left out, without markers
    int parStart = 0, parEnd = 0;  // paragraphs of selStart and selEnd
};

// The rest of what is known of a bookmark.
struct IndexedCoding {
    int nameAt = 0, nameLength = 0;  // in the document's names
    int textStart = 0, endMarker = 0;  // as the layout gives them
    // The coding's text as a hit row shows it, once a pass needed it (words < 0: not yet).
    QString text;
    int words = -1;
};

struct IndexedDocument {
    bool present = false;  // false: no entry
    DocumentStamp stamp;
    // Whether the entry lists every bookmark; otherwise the document was only found not to
    // mention some pre-filter words (knowsAbsent), and nothing else is known of it.
    bool complete = true;
    // Bit (code id mod 64) of each code among the codings: a document whose mask meets none of a
    // pass's codes is passed over without looking at its codings.
    quint64 codeMask = 0;
    // Its bookmarks' places in the variable's store of places, in the layout's order.
    quint32 placesAt = 0, placeCount = 0;
    std::vector<IndexedCoding> codings;  // the same bookmarks
    // Their names laid end to end: one block of memory per document, not one per name.
    QString names;
    // What hit rows need of the whole text, once a pass needed it: the paragraph mark the texts
    // were cleaned with, and the document's word count (< 0: not yet).
    QChar textMark;
    int docWords = -1;

    // A coding's name as a string of its own, or one that borrows the entry's memory and must
    // not outlive the call it is passed to.
    QString name(const IndexedCoding& c) const { return QString(names.constData() + c.nameAt, c.nameLength); }
    QString borrowedName(const IndexedCoding& c) const {
        return QString::fromRawData(names.constData() + c.nameAt, c.nameLength);
    }

    bool knowsAbsent(int word) const;
    void noteAbsent(int word);

private:
    quint64 absentMask_ = 0;        // word ids below 64
    std::vector<int> absentOther_;  // the others
};

class CodingIndex {
public:
    // An entry and its places, valid until the next store or clear.
    struct Entry {
        IndexedDocument* doc = nullptr;
        const CodingPlace* places = nullptr;
    };
    // The entry of a document when it was read from a value with this stamp; none otherwise.
    Entry find(quint32 record, const QString& variable, const DocumentStamp& stamp);
    // Keeps an entry (replacing the document's old one) and returns it.
    Entry store(quint32 record, const QString& variable, IndexedDocument doc,
                const std::vector<CodingPlace>& places = {});
    // The entry of a document of this layout, and its places.
    IndexedDocument entryOf(const richtext::DocLayout& layout, const DocumentStamp& stamp,
                            std::vector<CodingPlace>& places);

    // Codes are interned case-folded; ids never change while the index lives.
    int codeId(const QString& code);
    int codeCount() const { return int(codes_.size()); }
    static quint64 maskBit(int id) { return quint64(1) << (id & 63); }
    const QString& foldedCode(int id) const { return codes_[id]; }
    // Pre-filter words are interned as they stand.
    int wordId(const QString& word);

    // Drops every entry when the index is asked about another project than before.
    void useFor(const QString& project);
    void clear();
    qsizetype documentCount() const;

private:
    // The entries of one document variable by record number, and their places laid end to end
    // (a pass walks the records in order, so the places it reads lie together). A replaced
    // entry leaves its old places behind until they make up half of the store.
    struct Variable {
        std::vector<IndexedDocument> docs;
        std::vector<CodingPlace> places;
        size_t unused = 0;
    };
    void compact(Variable& v);

    QString project_;
    QHash<QString, Variable> byVariable_;
    QHash<QString, int> ids_;
    QVector<QString> codes_;
    QHash<QString, int> words_;
};

}  // namespace CodeRetrievalFrm
