/*
 * Holds the report options and builds the coding report as a list of paragraphs. LoadReportOptions
 * and SaveReportOptions carry the global RO_ switches between memory and the settings file;
 * BuildReport and its helpers read them at each call, so they must be set before and left alone
 * meanwhile. For each hit, BuildReport emits the segment and a reference from ReferenceLines.
 * HeaderText gives the key by which neighbouring hits share one reference, so it has to cover the
 * fields that ReferenceLines prints.
 */
#include "retrieval/coding/CodingReport.h"

#include <QRegularExpression>

#include "core/KMisc.h"
#include "platform/runtime/IniFiles.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace ReportOptionsFrm {

bool RO_CaseLabel = true, RO_DocVar = false, RO_CodeName = false, RO_Coder = false, RO_CodingDate = false,
     RO_Variables = false, RO_Comment = false, RO_Conditions = false, RO_ManyCodes = false, RO_ManyDocs = false,
     RO_GroupSegments = false, RO_Separator = false;
int RO_Layout = 0;
int RO_Color = kDefaultRefColor;

namespace {
const QString kSection = QStringLiteral("REPORT");

struct Switch {
    const char* key;
    bool* value;
    bool def;
};
// Reset, load and save all walk this table, so a switch added here is handled by the three of
// them. The keys are the names in the settings file; changing one loses the value stored under it.
const Switch kSwitches[] = {
    {"Case Label", &RO_CaseLabel, true},      {"Document variable", &RO_DocVar, false},
    {"Code name", &RO_CodeName, false},       {"Coder", &RO_Coder, false},
    {"Coding date", &RO_CodingDate, false},   {"Variables", &RO_Variables, false},
    {"Memos", &RO_Comment, false},            {"Conditions", &RO_Conditions, false},
    {"Many Codes", &RO_ManyCodes, false},     {"Many documents", &RO_ManyDocs, false},
    {"Group segments", &RO_GroupSegments, false}, {"Separator", &RO_Separator, false},
};
}  // namespace

void ResetReportOptions() {
    for (const Switch& s : kSwitches) *s.value = s.def;
    RO_Layout = 0;
    RO_Color = kDefaultRefColor;
}

void LoadReportOptions(const QString& iniFile) {
    // Done first, so that an empty path also ends with the defaults and not with the values of an
    // earlier load.
    ResetReportOptions();
    if (iniFile.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(iniFile);
        for (const Switch& s : kSwitches) *s.value = ini.ReadBool(kSection, QString::fromLatin1(s.key), s.def);
        // Any stored number other than 1 becomes layout 0.
        RO_Layout = ini.ReadInteger(kSection, QStringLiteral("Layout"), 0) == 1 ? 1 : 0;
        RO_Color = ini.ReadInteger(kSection, QStringLiteral("Color"), kDefaultRefColor);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the defaults.
    }
}

// Unlike in LoadReportOptions, exceptions are not caught here and reach the caller.
void SaveReportOptions(const QString& iniFile) {
    if (iniFile.isEmpty()) return;
    kv::rt::TMemIniFile ini(iniFile);
    for (const Switch& s : kSwitches) ini.WriteBool(kSection, QString::fromLatin1(s.key), *s.value);
    ini.WriteInteger(kSection, QStringLiteral("Layout"), RO_Layout);
    ini.WriteInteger(kSection, QStringLiteral("Color"), RO_Color);
    ini.UpdateFile();
}

}  // namespace ReportOptionsFrm

namespace CodingReport {

using namespace ReportOptionsFrm;
using CodeRetrievalFrm::kCaseCol;
using CodeRetrievalFrm::kCodeCol;
using CodeRetrievalFrm::kCoderCol;
using CodeRetrievalFrm::kConditionCol;
using CodeRetrievalFrm::kDateCol;
using CodeRetrievalFrm::kMemoCol;
using CodeRetrievalFrm::kTextCol;

namespace {

struct Shown {
    bool code = false, docVar = false;
};

// RO_ManyCodes and RO_ManyDocs only narrow the two switches they go with. With RO_CodeName and
// RO_ManyCodes on, one checked code hides the name, which would be the same on every hit, and two
// show it.
Shown WhatIsShown(const Input& in) {
    Shown s;
    s.code = RO_CodeName && !(RO_ManyCodes && in.codesChecked <= 1);
    s.docVar = RO_DocVar && !(RO_ManyDocs && in.docVarsChecked <= 1);
    return s;
}

// A negative column, or a row or column past the end, gives an empty string, so callers need not
// check for columns that are absent.
QString cell(const Input& in, int r, int c) {
    return c < 0 ? QString() : in.rows.value(r).value(c);
}

// The document variable of a row, from its locator (record, variable, coding name).
QString variableOf(const Input& in, int r) {
    // For the locator "12", "NOTES", "A:x", joined by tabs, this is "NOTES".
    return cell(in, r, in.locatorColumn).section(u'\t', 1, 1);
}

// The lines of a row's reference, each made of labels and values.
QVector<QVector<Run>> ReferenceLines(const Input& in, int r) {
    // In each run the flag is true for a label and false for a value.
    const Shown s = WhatIsShown(in);
    QVector<QVector<Run>> lines;
    if (RO_CaseLabel) lines.append({{QStringLiteral("CASE: "), true}, {cell(in, r, kCaseCol).trimmed(), false}});
    // Code, coder and date share one line. The four blanks go before a label only when something
    // already stands on the line.
    if (s.code || RO_Coder || RO_CodingDate) {
        QVector<Run> line;
        if (s.code) line += {{QStringLiteral("CODE: "), true}, {cell(in, r, kCodeCol), false}};
        if (RO_Coder)
            line += {{(s.code ? QStringLiteral("    ") : QString()) + QStringLiteral("CODER: "), true},
                     {cell(in, r, kCoderCol), false}};
        if (RO_CodingDate)
            line += {{(s.code || RO_Coder ? QStringLiteral("    ") : QString()) + QStringLiteral("DATE: "), true},
                     {cell(in, r, kDateCol), false}};
        lines.append(line);
    }
    if (in.conditionsShown && RO_Conditions)
        lines.append({{in.header.value(kConditionCol).toUpper() + QStringLiteral(": "), true},
                      {cell(in, r, kConditionCol), false}});
    if (s.docVar) lines.append({{QStringLiteral("VARIABLE: "), true}, {variableOf(in, r), false}});
    if (RO_Variables)
        for (int k = 0; k < in.addedCount; ++k) {
            const int c = in.firstAddedColumn + k;
            lines.append({{in.header.value(c) + QStringLiteral(": "), true}, {cell(in, r, c), false}});
        }
    return lines;
}

int colorOf(const Input& in, int r) {
    // 0 stands for no colour of its own and is also the default of text paragraphs in BuildReport.
    return in.codeColor ? in.codeColor(cell(in, r, kCodeCol)) : 0;
}

}  // namespace

// Two hits belong together when their keys are equal. Without grouping the key is a constant, and
// the callers must not take its equality as a sign of a group: BuildReport leaves previous empty
// in one layout and tests RO_GroupSegments in the other.
QString HeaderText(const Input& in, int r) {
    if (!RO_GroupSegments) return QStringLiteral("x");
    const Shown s = WhatIsShown(in);
    QString key;
    if (RO_CaseLabel) key += QStringLiteral("CASE: ") + cell(in, r, kCaseCol);
    if (s.code || RO_Coder || RO_CodingDate) {
        if (s.code) key += QStringLiteral("CODE: ") + cell(in, r, kCodeCol);
        key += u' ';
        if (RO_Coder) key += QStringLiteral("CODER: ") + cell(in, r, kCoderCol);
        key += u' ';
        if (RO_CodingDate) key += QStringLiteral("DATE: ") + cell(in, r, kDateCol);
    }
    if (in.conditionsShown && RO_Conditions)
        key += in.header.value(kConditionCol).toUpper() + u':' + cell(in, r, kConditionCol);
    // The variable enters the key only when the project has more than one, since otherwise it
    // cannot tell two hits apart.
    if (in.projectDocVars > 1 && s.docVar) key += QStringLiteral("Variable") + variableOf(in, r);
    if (RO_Variables)
        for (int k = 0; k < in.addedCount; ++k) {
            const int c = in.firstAddedColumn + k;
            key += in.header.value(c) + u':' + cell(in, r, c);
        }
    return key;
}

// A run of marks of whatever length becomes one blank line: with "|" as the mark, "a||b" and "a|b"
// both give "a", two line feeds and "b".
QString RestoreReturns(const QString& text, QChar paragraphMark) {
    QString out;
    // One mark turns into two characters, so the result can be longer than the text; the 16 leave
    // a little room for that.
    out.reserve(text.size() + 16);
    bool lastMark = false;
    for (QChar ch : text) {
        if (ch == paragraphMark) {
            if (!lastMark) out += QStringLiteral("\n\n");
            lastMark = true;
        } else {
            out += ch;
            lastMark = false;
        }
    }
    return out;
}

QVector<Paragraph> BuildReport(const Input& in) {
    QVector<Paragraph> out;
    auto text = [&](const QString& t, int indent, int color = 0) {
        Paragraph p;
        p.kind = Paragraph::Text;
        p.text = t;
        p.indent = indent;
        p.color = color;
        out.append(p);
    };
    // Adds one paragraph per reference line, and none when every part is switched off.
    auto reference = [&](int r, Paragraph::Kind kind) {
        for (const QVector<Run>& line : ReferenceLines(in, r)) {
            Paragraph p;
            p.kind = kind;
            p.runs = line;
            out.append(p);
        }
    };
    auto italic = [&](const QString& t, int indent) {
        Paragraph p;
        p.kind = Paragraph::Italic;
        p.text = t;
        p.indent = indent;
        out.append(p);
    };
    const bool layout0 = RO_Layout != 1;
    // The segment of row r; returns its colour.
    auto segment = [&](int r) {
        const int color = colorOf(in, r);
        const QString variable = variableOf(in, r);
        // Only the row number is stored for a picture, so whoever renders the report has to fetch
        // the image itself.
        if (in.isImageVar && in.isImageVar(variable)) {
            text(QString(), 500);
            Paragraph p;
            p.kind = Paragraph::Picture;
            p.row = r;
            out.append(p);
        } else {
            text(RestoreReturns(cell(in, r, kTextCol), in.paragraphMark), layout0 ? 500 : 0, color);
        }
        const QString memo = cell(in, r, kMemoCol);
        // The spacing differs because of where the reference goes: in layout 0 the note is
        // followed by a gap, in the other layout the gap comes before it.
        if (RO_Comment && !memo.isEmpty()) {
            if (layout0) {
                italic(QStringLiteral("NOTE: ") + memo, 800);
                text(QString(), 300);
            } else {
                text(QString(), 300);
                italic(QStringLiteral("NOTE: ") + memo, 300);
            }
        }
        return color;
    };

    Paragraph title;
    title.kind = Paragraph::Title;
    title.text = in.title;
    out.append(title);
    text(QString(), 0);

    const int n = int(in.rows.size());
    if (layout0) {
        QString previous, current;
        int previousColor = 0;
        for (int r = 0; r < n; ++r) {
            // Updated only when grouping. Otherwise previous stays empty, never equals the
            // constant key "x", and each hit gets its own reference.
            if (RO_GroupSegments) previous = current;
            current = HeaderText(in, r);
            // The first hit always opens with its reference, whatever the keys say.
            const bool changed = r == 0 || current != previous;
            if (changed) {
                // The first hit needs no gap, as an empty paragraph already follows the title.
                if (r > 0) text(QString(), 300);
                reference(r, Paragraph::Reference);
                text(QString(), 500);
            } else {
                // The line between two segments of a group takes the colour of the segment above
                // it.
                text(QStringLiteral("-----"), 500, previousColor);
            }
            previousColor = segment(r);
        }
    } else {
        // Here the reference follows the segments it belongs to, so the key is compared with the
        // next row. With keys K, K, L the order is segment, "-----", segment, reference, segment,
        // reference.
        for (int r = 0; r < n; ++r) {
            const int color = segment(r);
            // The bound on r + 1 makes the last hit take the other branch, so the final group gets
            // its reference too.
            if (RO_GroupSegments && r + 1 < n && HeaderText(in, r + 1) == HeaderText(in, r)) {
                text(QStringLiteral("-----"), 0, color);
            } else {
                reference(r, Paragraph::RightReference);
                text(QString(), 0);
            }
        }
    }
    return out;
}

}  // namespace CodingReport
