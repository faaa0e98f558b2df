#pragma once

// The placemark icons of geographic and time links: the built-in set (numbers 0 to 166, drawn
// by the program itself from a table of shapes and colours) and the user's own icons (numbers
// from 500: the ".png" files of the place-mark folder in name order).

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace ChoosePlaceMarks {

inline constexpr int kBuiltInCount = 167;
inline constexpr int kFirstCustom = 500;
// The user icon that is always there and cannot be deleted.
inline constexpr const char* kDefaultCustom = "000-KVD.png";

// The chooser's current choice, kept for the whole run: the icon number and, for a user icon,
// its file name (empty for a built-in icon). The link dialog reads and writes both.
extern int SelectedMark;
extern QString SelectedCustomName;
void Reset();

// "folder/name" of every built-in icon; index = icon number.
const QStringList& PlaceMarkNames();
// The part after "/": the icon's short name.
QString ShortName(int builtInNo);

// The built-in sheet: 15 icons a row, 12 rows; icon n in the 32 x 32 cell whose left, top,
// right and bottom edges are 38c + 3, 35r + 1, 38c + 35, 35r + 33.
QImage BuiltInSheet();
QRect BuiltInCell(int n);
// The icon under a point of the built-in sheet; -1 outside the icons.
int BuiltInAt(int x, int y, int sheetWidth, int sheetHeight);
// A built-in icon drawn size x size, transparent around its shape; a null image for a number
// outside the set.
QImage DrawBuiltInMark(int n, int size);

// The user icons of the folder, in name order.
QStringList CustomMarkFiles(const QString& folder);
// The user sheet: file i stretched into the 33 x 33 square at 38c + 3, 38r + 3 (15 a row).
QImage CustomSheet(const QString& folder, int width, int height);
// The user icon under a point of the user sheet (a number from 500); -1 where there is none.
int CustomAt(int x, int y, int sheetWidth, int sheetHeight, const QString& folder);

struct MarkPicture {
    QImage image;          // size x size; null when there is nothing to draw
    int number = 0;        // the icon's number after resolving a user icon's name
    QString customName;    // the user icon's file name; empty for a built-in icon
};
// Draws an icon. From 500 the user icon named customName (when the folder has it: its number
// follows from its place in the folder), else file number - 500.
MarkPicture LoadMark(int number, const QString& customName, const QString& folder, int size);
// The icon of an icon reference ("G" number [file name]); a reference without a number names a
// built-in icon by a part of its name (the last entry containing it).
MarkPicture GetplaceMarkIcon(const QString& reference, const QString& folder, int size);

// Where an imported picture of w x h pixels is drawn within the 64 x 64 user icon (left, top,
// right, bottom; the picture is stretched to right - left by bottom - top).
QRect PlaceMarkRect(int w, int h);
// Saves a picture as a user icon: 64 x 64 PNG in the folder under name (".png" forced); the
// picture's corner colour, when its two left corners agree, becomes transparent. Returns the
// file name, empty when it could not be written.
QString SavePlaceMark(const QImage& picture, const QString& name, const QString& folder);
// Deletes a user icon; refused (false) for the default icon.
bool DeletePlaceMark(const QString& name, const QString& folder);

}  // namespace ChoosePlaceMarks
