#pragma once

#include <QHash>
#include <QString>

namespace kv::rt {

// Plain searches over one text that remember their answers: a search that found nothing from a
// position finds nothing from any later one, and a match found stays the answer from any position
// up to it. A walk over a damaged file (tags never closed) then costs one pass per kind of tag
// rather than one per element. The readers of text-based transcript formats walk their files
// with it.
//
// Every character a search goes over is added to `searched`, a counter owned by the reader the
// search is done for, so that reading a file can be shown to cost about its length.
class TextFinder {
public:
    TextFinder(const QString& text, qint64& searched) : text_(text), searched_(searched) {}

    // The text must outlive the finder, which keeps a reference to it.
    TextFinder(QString&&, qint64&) = delete;

    // As QString::indexOf(needle, from); -1 when there is none.
    qsizetype indexOf(const QString& needle, qsizetype from);

private:
    struct Memo {
        bool valid = false;
        qsizetype from = 0;
        qsizetype at = -1;
    };
    const QString& text_;
    qint64& searched_;
    QHash<QString, Memo> memo_;
};

}  // namespace kv::rt
