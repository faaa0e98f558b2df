#pragma once

// Writers of the table files of older reference libraries, laid out as the reader expects them,
// for the tests and the fuzz seeds.

#include <QByteArray>
#include <QtEndian>

#include <initializer_list>
#include <vector>

namespace endnote_files {

constexpr quint8 kTiny = 1, kShort = 2, kLong = 3, kTinyBlob = 249, kMediumBlob = 250;

struct Column {
    QByteArray name;
    quint8 type;
};

inline QByteArray frm(const std::vector<Column>& columns) {
    QByteArray b(8450, '\0');
    char count[2];
    qToLittleEndian<qint16>(qint16(columns.size()), count);
    b.append(count, 2);
    b.append(QByteArray(8530 - b.size(), '\0'));
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0 && i % 19 == 0) b.append(QByteArray(48, '\xEE'));
        b.append(char(columns[i].name.size() + 1));
        b.append(columns[i].name);
        b.append('\xFF');
        b.append("\0\0", 2);
    }
    b.append(QByteArray(11, '\0'));
    for (const Column& c : columns) {
        b.append(char(c.type));
        b.append(QByteArray(16, '\0'));
    }
    return b;
}

inline QByteArray be(quint64 v, int n) {
    QByteArray b(n, '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[i] = char(v & 0xFF);
    return b;
}
inline QByteArray le(quint64 v, int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i, v >>= 8) b[i] = char(v & 0xFF);
    return b;
}
inline QByteArray le16(int v) { return le(quint64(quint16(v)), 2); }
inline QByteArray le32(int v) { return le(quint64(quint32(v)), 4); }
inline QByteArray tiny(const QByteArray& text) { return char(text.size()) + text; }
inline QByteArray medium(const QByteArray& text) { return le(quint64(text.size()), 3) + text; }

// The null flags of a record: the numbers of the empty fields, in flagBytes bytes.
inline QByteArray flags(std::initializer_list<int> empty, int flagBytes) {
    QByteArray b(flagBytes, '\0');
    for (int i : empty) b[i / 8] = char(b[i / 8] | (1 << (i % 8)));
    return b;
}

// A whole record in one block of type 1.
inline QByteArray block1(const QByteArray& data) { return char(1) + be(quint64(data.size()), 2) + data; }

// A data file of blocks; links are filled in once the blocks are placed.
struct MydBuilder {
    QByteArray bytes;

    qint64 block1(const QByteArray& data) {
        const qint64 at = bytes.size();
        bytes += endnote_files::block1(data);
        return at;
    }
    // Type 5, or 6 with 3-byte lengths.
    qint64 linkedFirst(qint64 recordLength, const QByteArray& data, int type = 5) {
        const qint64 at = bytes.size();
        const int n = type == 5 ? 2 : 3;
        bytes += char(type) + be(quint64(recordLength), n) + be(quint64(data.size()), n) + be(0, 8) + data;
        return at;
    }
    // Type 11: a middle block.
    qint64 linkedMiddle(const QByteArray& data) {
        const qint64 at = bytes.size();
        bytes += char(11) + be(quint64(data.size()), 2) + be(0, 8) + data;
        return at;
    }
    // Type 7, or 9 with unused bytes after the data.
    qint64 linkedLast(const QByteArray& data, int type = 7) {
        const qint64 at = bytes.size();
        if (type == 9)
            bytes += char(9) + be(quint64(data.size()), 2) + char(3) + data + QByteArray(3, '\0');
        else
            bytes += char(7) + be(quint64(data.size()), 2) + data;
        return at;
    }
    qint64 deleted(int length) {
        const qint64 at = bytes.size();
        bytes += char(0) + be(quint64(length), 3) + QByteArray(length - 4, '\xDD');
        return at;
    }
    // Points the block at `from` to the block at `to`.
    void link(qint64 from, qint64 to) {
        const int type = quint8(bytes[from]);
        const int offset = type == 5 ? 5 : type == 6 ? 7 : type == 13 ? 8 : type == 11 ? 3 : 4;
        bytes.replace(from + offset, 8, be(quint64(to), 8));
    }
};

}  // namespace endnote_files
