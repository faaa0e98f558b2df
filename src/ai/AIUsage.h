#pragma once

#include <QString>
#include <QStringList>

#include "platform/runtime/FormatSettings.h"

// The usage log "AI.Log": one TAB-separated line per answered request or multi-block run, and
// what the usage window shows of it.
namespace AIUsage {

struct TLogEntry {
    QString project, engine, model, rule;
    qint64 prompt = 0, completion = 0, total = 0, estimate = 0;
    double date = 0;     // day number with the time as fraction
    double seconds = 0;  // duration
    double cost = 0;     // dollars
};

QString HeaderLine();
QString FormatLine(const TLogEntry& e, const kv::rt::TFormatSettings& fs);
// Appends the line, creating the file with its header first; false (with the reason) on failure.
bool AppendToLog(const QString& fileName, const TLogEntry& e, const kv::rt::TFormatSettings& fs, QString& error);

// The log's lines after the header; none when the file is missing or unreadable.
QStringList ReadLogLines(const QString& fileName);

// "1h 2m 5s", "2m 5s", "42.3s".
QString TimeStr(double seconds, const kv::rt::TFormatSettings& fs);

// Rows of the summary grid: "Project", "Model", "Prompt", "Response", "Total Tokens", "Cost".
QList<QStringList> Summary(const QStringList& lines, const QString& project, const kv::rt::TFormatSettings& fs);
// Rows of the log grid (every line, or the project's only): "Project", "Date", "Engine", "Model",
// "Query", "Prompt", "Response", "Total", "Time", "Cost".
QList<QStringList> LogRows(const QStringList& lines, const QString& project, bool full,
                           const kv::rt::TFormatSettings& fs);

}  // namespace AIUsage
