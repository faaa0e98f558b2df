#pragma once

// Writing SPSS system files (".sav") through the calls of the SPSS I/O module, served here by
// libreadstat. Files are written with row compression and UTF-8 text (the file records its
// encoding, so names and labels keep every character).
//
// The module's order of calls holds: open; compression and variable definitions; commit the
// header; variable handles; per case the values, then commit the case; close. Cases are kept
// until the close, which writes the whole file (the library needs the case count first) into a
// temporary file renamed over the target, so a failure leaves no half file.
//
// Every call returns 0 (SPSS_OK) or an error code; names are matched without regard to case.

#include <QByteArray>

namespace kv::spss {

inline constexpr int SPSS_OK = 0;
inline constexpr int SPSS_FILE_OERROR = 1;
inline constexpr int SPSS_FILE_WERROR = 2;
inline constexpr int SPSS_INVALID_HANDLE = 4;
inline constexpr int SPSS_INVALID_FILE = 5;
inline constexpr int SPSS_DUP_VAR = 10;
inline constexpr int SPSS_VAR_NOTFOUND = 11;
inline constexpr int SPSS_INVALID_VARTYPE = 12;
inline constexpr int SPSS_INVALID_VARNAME = 14;
inline constexpr int SPSS_INVALID_PRFOR = 16;
inline constexpr int SPSS_INVALID_CASE = 28;
inline constexpr int SPSS_HEADER_NOT_COMMITTED = 31;
inline constexpr int SPSS_HEADER_COMMITTED = 30;

// Format type codes of print formats.
inline constexpr int SPSS_FMT_F = 5;

int spssOpenWrite(const QByteArray& fileName, int& handle);
int spssSetCompression(int handle, int compSwitch);
// type 0: numeric; 1 to 32767: a string of that many bytes.
int spssSetVarName(int handle, const QByteArray& name, int type);
int spssSetVarPrintFormat(int handle, const QByteArray& name, int formatType, int decimals, int width);
int spssSetVarNValueLabel(int handle, const QByteArray& name, double value, const QByteArray& label);
int spssSetVarLabel(int handle, const QByteArray& name, const QByteArray& label);
int spssCommitHeader(int handle);
int spssGetVarHandle(int handle, const QByteArray& name, double& varHandle);
int spssSetValueChar(int handle, double varHandle, const QByteArray& value);
int spssSetValueNumeric(int handle, double varHandle, double value);
int spssCommitCaseRecord(int handle);
int spssCloseWrite(int handle);
double spssSysmisVal();

}  // namespace kv::spss
