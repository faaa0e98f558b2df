#pragma once
// Pictures as image documents: each picture is one record of the support database's picture
// table, found by its key, and the case's image variable holds a short reference to it:
// "IMG=" key TAB width TAB height.
//
// Storage kinds of MMType: 0 a bitmap stream, 1 a JPEG stream, 2 a GIF stream, 3 a bitmap
// stream made from a PNG file.
#include <QString>

class TDataSet;

namespace MMEditFrm {

// Whether the last AppendMMFile stored a record.
extern bool ImageAppended;

// Adds the picture file as a new record of the picture table and returns its reference value.
// Nothing is added for a file that does not exist (empty reference); a file that is no
// readable picture gives the message "%s cannot be imported" and still a reference.
QString AppendMMFile(TDataSet& imageTable, const QString& fileName);

}  // namespace MMEditFrm
