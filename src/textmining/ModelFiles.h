#pragma once

// Reading the model files that the companion text-mining program writes: the container (a ZIP
// archive or one raw deflate stream) and the lines, sections, fields and numbers of the model
// text inside it.

#include <QString>
#include <QStringList>

namespace ModelFiles {

enum class Reader {
    // The newer model class: "Model.text" (UTF-8) before "Model.txt"; an entry written before
    // 2015 with dictionary format "7" in field 11 of its first line is read as format "6".
    Current,
    // The older model class: only "Model.txt" counts.
    Legacy,
};

// The lines of the model text of a file; throws std::runtime_error with a message that starts
// with the file name when the file is missing, damaged, holds no model entry, opens with no model
// password, unpacks beyond the unpacking limit or is empty. Nothing is extracted to disk.
QStringList ReadModelText(const QString& fileName, Reader reader = Reader::Current);

// The lines after the first line that is exactly header, up to the next line that begins with
// "[" or the end; empty when the header is missing.
QStringList Section(const QStringList& lines, const QString& header);

// TAB-separated field n of a line, counted from 1; a missing field is empty.
QString Field(const QString& line, int n);

// A decimal number with "." or "," as separator; ok false (and 0) when it is none.
double Number(const QString& text, bool* ok = nullptr);
// The same; throws std::runtime_error naming what was read when the text is no number.
double RequireNumber(const QString& text, const QString& where);
int RequireInteger(const QString& text, const QString& where);

}  // namespace ModelFiles
