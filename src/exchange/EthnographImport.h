#pragma once

// A new project from an Ethnograph project: every numbered-text file ("*.NUM") of the chosen
// ".FFD" file's folder is one document, coded by the code file (".COD") of the same name.
//
//   .NUM   records of 43 bytes, one line each:
//            0-1   a little-endian number (not used)
//            2     the line's length L, 0 to 40 (a larger one is cut to the record)
//            3..   L characters, one byte each, the character of that code
//   .COD   records of 170 bytes, one coded stretch each; reading stops at a shorter record:
//            0-1          the stretch's first line (little-endian, from 1)
//            2 + 11k      slot k = 0..9: the code name's length (at most 10), then its bytes
//            134 + 2k     slot k's last line (little-endian)
//
// Cases: FILE (labelled with the file's name), CASEID (left empty) and DOCUMENT. The codebook is
// one category "Codebook" holding every code name used; codings cover whole lines.

#include "exchange/ForeignProject.h"

#include <QByteArray>

namespace ForeignImport {

inline constexpr int kNumRecordBytes = 43;
inline constexpr int kNumMaxLine = 40;
inline constexpr int kCodRecordBytes = 170;

struct EthnographCoding {
    int document = 0;  // the case, from 1
    QString code;
    int first = 0;
    int last = 0;
};

// The lines of a ".NUM" file's bytes.
QStringList ReadNumRecords(const QByteArray& bytes);
// The codings of a ".COD" file's bytes for document n.
std::vector<EthnographCoding> ReadCodRecords(const QByteArray& bytes, int document);

ImportResult ImportE5(const QString& ffdFile, const QString& workFolder, ImportSettings& settings);

}  // namespace ForeignImport
