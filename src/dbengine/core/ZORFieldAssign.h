#pragma once

class TField;

// Copies the current value of one data-set field into another, across field kinds. Used when
// tables are copied or restructured, so it must carry every kind of value (text, wide text,
// 64-bit integers, BLOBs with or without the graphic header) without loss.
void AssignField(TField* Source, TField* Dest);
