#pragma once

// Area codings of an image document without the viewer: the area lines a coding command adds,
// removes, recodes and gives a memo, the rewrite of every area after the picture was turned or
// resized, and the picture of one coded area. Each works on the lines of the area text
// (ImageAreas.h), line 0 being the header.

#include <QImage>
#include <QString>
#include <QStringList>

#include "document/CodingCommands.h"
#include "document/ImageAreas.h"

class TDataSet;

namespace MMEditFrm {

// Left <= right and top <= bottom.
MMEdit::AreaRect ReorderCoordinates(const MMEdit::AreaRect& r);
// "[" left "," top "," right "," bottom "] " name.
QString AreaLine(const MMEdit::AreaRect& r, const QString& name);
// A new area coding's name: code ":" day "&" coder "%" key "¦" (no memo digits until a memo is
// attached). A code given with its category path keeps the text after the last "\".
QString AreaCodingName(const QString& code, const QString& day, const QString& coder, const QString& key);
// The text between "%" and "¦" of a coding name (the key with any memo digits); empty without
// "¦".
QString GetRKey(const QString& name);
// Index of the first line containing text, -1 when none.
int GetLineNo(const QStringList& lines, const QString& text);

// Appends the normalised area with a new coding name; returns the name.
QString AddAreaCoding(QStringList& lines, const MMEdit::AreaRect& selection, const QString& code, const QString& day,
                      const QString& coder, const QString& key);
// Deletes the line of a coding; false when no line holds the name.
bool RemoveAreaCoding(QStringList& lines, const QString& name);
// Deletes, last to first, every line holding "] " code ":" for each code; returns how many.
int RemoveAreaCodesOf(QStringList& lines, const QStringList& codes);
// Moves a coding to another code: only the code before the name's ":" changes, so memo texts
// that happen to hold the old code stay as written. Returns the new name, empty when no line
// holds the old one.
QString RecodeAreaCoding(QStringList& lines, const QString& name, const QString& newCode);
// The memo and memo type the memo dialog opens on: the text after "¦" with line breaks back;
// the digit after the first "-" of the part from "%" to "¦" when it is 1 to 5, else 0.
QString AreaMemoOf(const QString& name);
int AreaMemoTypeOf(const QString& name);
// The name with a new memo: the part before "¦" with its first memo digit set to the type (or
// "-" type "00" appended when it has none), then "¦" and the memo on one line.
QString AreaNameWithMemo(const QString& name, const QString& memo, int type);
// Replaces a coding's name in its line; false when no line holds it.
bool RenameAreaCoding(QStringList& lines, const QString& oldName, const QString& newName);
// Gives a coding's line a new rectangle (normalised); false when no line holds the name.
bool ReshapeAreaCoding(QStringList& lines, const QString& name, const MMEdit::AreaRect& r);

// How the picture was transformed.
enum class AreaAdjust { Resize = 1, TurnLeft = 2, TurnRight = 3, HalfTurn = 4 };
// Rewrites every area line for the transformed picture. oldW, oldH: the size before; newW,
// newH: after (used by Resize). "90° Left" turns the picture clockwise: pixel (x, y) of a W x H
// picture goes to (H - 1 - y, x); "90° Right" turns it the other way.
void AdjustBookmarks(QStringList& lines, AreaAdjust mode, int oldW, int oldH, int newW, int newH);
// The same turn of the picture itself.
QImage TurnPicture(const QImage& picture, AreaAdjust mode);

// The size of a coding's picture: w x h scaled down to maxSize (when > 0) keeping the
// proportions, halves rounded to even, plus one in each direction.
QSize AreaBitmapSize(int w, int h, int maxSize);
// The picture of a coding's area cut from the picture and scaled to AreaBitmapSize. An absent
// name gives the 1 x 1 picture of an empty rectangle; an area reaching beyond the picture is cut
// at its edges.
QImage GetBitmap(const QString& name, const QStringList& lines, const QImage& picture, int maxSize);

// --- Commands on an image record ------------------------------------------------------------
// Each locates the record of the reference again (analyses of other images move the table's
// cursor), changes its area lines, writes the log entry and posts; every change counts toward
// the backup reminder and marks the project modified.
struct AreaTarget {
    TDataSet* images = nullptr;
    QString reference;   // the case's value of the image variable
    QString caseDesc;    // the case description of the log entries
    quint32 record = 0;  // record number of the case
    QString variable;    // the image variable shown
    QString user;        // the coder written into new codings
    MainUnit::CodingLog keepLog;
};

// The area lines of the target's record; empty when it has none (or no record).
QStringList TargetLines(const AreaTarget& t);
// Codes the selection: "KMC", the new line last. Returns the new name, empty when the record
// is not there or the selection is not at least one pixel wide and high.
QString AddCodeImage(const AreaTarget& t, const MMEdit::AreaRect& selection, const QString& code);
// Removes one coding ("KRM", written even when no line holds the name).
bool RemoveAreaCodingCmd(const AreaTarget& t, const QString& name);
// Removes every coding of the codes ("KDM" with the number removed); returns that number.
int RemoveAreaCodesCmd(const AreaTarget& t, const QStringList& codes);
// Recodes one coding ("KRC"); returns the new name, empty when nothing changed.
QString RecodeAreaCmd(const AreaTarget& t, const QString& name, const QString& newCode);
// Gives a coding a new memo and memo type ("KAC", "KEC" or "KDC"); returns the new name, empty
// when memo and type are as they were or no line holds the name.
QString AreaMemoCmd(const AreaTarget& t, const QString& name, const QString& memo, int type);
// Writes a coding's new rectangle (no log entry).
bool ReshapeAreaCmd(const AreaTarget& t, const QString& name, const MMEdit::AreaRect& r);
// Writes a turned or resized picture back and rewrites every area for it. oldW, oldH: the size
// before; kind and quality as the picture was decoded.
void TransformImageCmd(const AreaTarget& t, AreaAdjust mode, const QImage& transformed, int oldW, int oldH, int kind,
                       int quality);

}  // namespace MMEditFrm
