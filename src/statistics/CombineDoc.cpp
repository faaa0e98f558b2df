/*
 * Turns the fields of one case after another into a rich-text report and delivers each report to a
 * document variable or to a file. Run drives the pass: it settles the target variable, walks the
 * case table, has RecordToDocument compose the current record through TCombineReport, and gathers
 * the results. Files are written during the walk, while variable contents wait in a change list
 * keyed by record number that is applied once the walk has ended well. The target has to be
 * settled before the walk because RecordToDocument leaves that field out. The choices travel in
 * TCombineOptions, whose variable list is a bracketed text that ListText writes and IsListed
 * searches.
 */
#include "statistics/CombineDoc.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "statistics/CaseTableChange.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace CombineDocFrm {

namespace {

const QString kCombineSection = QStringLiteral("COMBINE");
// Compared without regard to case wherever it is used: this field is not offered, not printed and
// not accepted as a target name.
const QString kRecordId = QStringLiteral("R3C_N0");
// A description longer than this is cut in a file name, which the file system limits.
constexpr int kLongestDescription = 180;

// Red sits in the lowest byte and blue in the third. The default 13238272 is 0xCA0000, which gives
// red 0, green 0 and blue 202.
QColor FromColorValue(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
// Twips to the document's pixels (15 twips a pixel), as the rich-text reader and writer count.
double Twips(int value) {
    // Dividing by 15.0 keeps the fraction: the indent of 200 used below becomes 13.33 pixels, not
    // 13.
    return value / 15.0;
}

// Weight, slant and colour are stated outright, so text that follows a bold coloured caption
// starts again from plain black; the callers change only what differs.
QTextCharFormat PlainFormat(double points) {
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Tahoma")});
    f.setFontPointSize(points);
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setForeground(QBrush(Qt::black));
    return f;
}

// The report as the report window composes one: paragraphs added at the end.
class TCombineReport {
public:
    TCombineReport() {
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSizeF(9);
        doc().setDefaultFont(font);
    }
    QTextDocument& doc() { return *rich_.document(); }

    void AddParagraph(const QString& text, Qt::Alignment align, int leftIndent,
                      const QTextCharFormat& format) {
        QTextCursor c(&doc());
        c.movePosition(QTextCursor::End);
        QTextBlockFormat block;
        block.setAlignment(align);
        block.setLeftMargin(Twips(leftIndent));
        // A new QTextDocument already holds one empty block. The first paragraph takes that block
        // over, otherwise each report would open with a blank line above its title.
        if (empty_) {
            c.setBlockFormat(block);
            empty_ = false;
        } else {
            c.insertBlock(block, format);
        }
        c.setCharFormat(format);
        c.insertText(text, format);
    }
    void AddTitle(const QString& text, int size) {
        QTextCharFormat f = PlainFormat(size);
        f.setFontWeight(QFont::Bold);
        AddParagraph(text, Qt::AlignHCenter, 0, f);
    }
    void AddBoldText(const QString& text, int leftIndent, int color, int size) {
        QTextCharFormat f = PlainFormat(size);
        f.setFontWeight(QFont::Bold);
        f.setForeground(FromColorValue(color));
        AddParagraph(text, Qt::AlignJustify, leftIndent, f);
    }
    // The pattern tries CR LF before the single characters, so a Windows line end makes one break
    // and not two. Empty text still splits into one empty line and so adds one empty paragraph.
    void AddText(const QString& text, int leftIndent) {
        // Each line of the text is a paragraph of its own with the same indent.
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        for (const QString& line : lines) AddParagraph(line, Qt::AlignJustify, leftIndent, PlainFormat(10));
    }
    // No block is inserted, so the text goes on in the last paragraph, behind the caption just
    // written. The leading blank separates it from the caption's colon.
    void InsertPlainText(const QString& text) {
        QTextCursor c(&doc());
        c.movePosition(QTextCursor::End);
        c.insertText(QLatin1Char(' ') + text, PlainFormat(10));
    }
    // A document with its formatting (and, when kept, its codings) at the end, each of its
    // paragraphs indented.
    void AppendFormatted(richtext::RichText& source, int leftIndent) {
        QTextCursor c(&doc());
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        // The number is taken before the fragment goes in. As the fragment lands at the end of the
        // report, the blocks from this number to the end are exactly the inserted ones, and the
        // loop can indent them without touching earlier paragraphs.
        const int firstBlock = c.block().blockNumber();
        c.insertFragment(QTextDocumentFragment(source.document()));
        for (QTextBlock b = doc().findBlockByNumber(firstBlock); b.isValid(); b = b.next()) {
            QTextCursor bc(b);
            QTextBlockFormat f = b.blockFormat();
            // Only the left margin is replaced in a copy of the block's format; alignment, spacing
            // and the rest of the source paragraph's layout survive. The source's own indent is
            // overwritten, not added to.
            f.setLeftMargin(Twips(leftIndent));
            bc.setBlockFormat(f);
        }
    }
    QByteArray Rtf() const { return rich_.SaveToRtf(); }

private:
    richtext::RichText rich_;
    // Cleared by AddParagraph alone. A report must therefore start with AddParagraph or a method
    // built on it, as RecordToDocument does with its title.
    bool empty_ = true;
};

// Paragraphs at the end of a document that hold nothing but blanks go.
void DeleteTrailingEmptyLines(richtext::RichText& rich) {
    QTextDocument* d = rich.document();
    // One block is always left, because a QTextDocument cannot have fewer; a document of blanks
    // alone ends as a single paragraph.
    while (d->blockCount() > 1) {
        const QTextBlock last = d->lastBlock();
        if (!last.text().trimmed().isEmpty()) break;
        QTextCursor c(d);
        // A block's length includes its separator, so position + length - 1 is the end of its
        // text. With "ab" at position 5 the selection starts at 7; with one blank in the last
        // block at 8 it ends at 9. Removing it takes the separator too, which merges the two
        // blocks and lowers the block count, so the loop advances.
        c.setPosition(last.previous().position() + last.previous().length() - 1);
        c.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
}

// ValidVarName works on the copy n, which is compared with the trimmed upper-case name afterwards.
// A name that the call alters is thus refused rather than silently replaced by another one.
bool IsTargetName(const QString& name) {
    QString n = name;
    return !n.isEmpty() && KMisc::ValidVarName(n) && n[0] >= u'A' && n[0] <= u'Z' &&
           n.compare(kRecordId, Qt::CaseInsensitive) != 0 && n == name.trimmed().toUpper();
}

}  // namespace

// The fallback values repeat the member initialisers of TCombineOptions, so a changed default has
// to be changed in both places.
TCombineOptions LoadCombineOptions() {
    TCombineOptions o;
    o.allVariables = KMisc::GetProgramOption(kCombineSection, QStringLiteral("All variables"), true);
    o.variableList = KMisc::GetProgramOption(kCombineSection, QStringLiteral("Variable list"), "[]");
    o.useName = KMisc::GetProgramOption(kCombineSection, QStringLiteral("Use name"), true);
    o.color = KMisc::GetProgramOption(kCombineSection, QStringLiteral("Color"), 13238272);
    o.sameLine = KMisc::GetProgramOption(kCombineSection, QStringLiteral("Same line"), true);
    o.newDocVar = KMisc::GetProgramOption(kCombineSection, QStringLiteral("New doc var"), true);
    o.docVarName = KMisc::GetProgramOption(kCombineSection, QStringLiteral("New doc varname"), "SUMMARY");
    o.keepFormat = KMisc::GetProgramOption(kCombineSection, QStringLiteral("Keep format"), false);
    o.keepCoding = KMisc::GetProgramOption(kCombineSection, QStringLiteral("Keep coding"), false);
    return o;
}

// The key texts must stay identical to those in LoadCombineOptions; a differing key would make a
// choice fall back to its default at the next load.
void SaveCombineOptions(const TCombineOptions& o) {
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("All variables"), o.allVariables);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("Variable list"), o.variableList);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("Use name"), o.useName);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("Color"), o.color);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("Same line"), o.sameLine);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("New doc var"), o.newDocVar);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("New doc varname"), o.docVarName);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("Keep format"), o.keepFormat);
    KMisc::SetProgramOption(kCombineSection, QStringLiteral("Keep coding"), o.keepCoding);
}

QStringList CombineVariables(TAdsTable& table) {
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const QString name = table.Fields()[i]->FieldName();
        if (name.compare(kRecordId, Qt::CaseInsensitive) != 0) names << name;
    }
    return names;
}

// No checked name gives "[]", two characters long, which is the length CanRun tests against.
QString ListText(const QStringList& checked) {
    return u'[' + checked.join(u';') + u']';
}

// The brackets are cut off and both sides wrapped in semicolons so that whole names are compared.
// "[AGE2;SEX]" becomes ";AGE2;SEX;", in which ";AGE;" is not found although AGE is part of AGE2.
bool IsListed(const QString& listText, const QString& name) {
    if (listText.size() < 2 || name.isEmpty()) return false;
    const QString list = u';' + listText.mid(1, listText.size() - 2) + u';';
    return list.contains(u';' + name + u';', Qt::CaseInsensitive);
}

bool CanRun(bool allVariables, const QString& listText) {
    return allVariables || listText.size() > 2;
}

// Lines of blanks count as empty, but kept lines are not trimmed. "a", "", "", "b" becomes a, CR
// LF, CR LF, b, which AddText then shows as two paragraphs with one empty paragraph between them.
QString FixLines(const QStringList& lines) {
    QStringList kept;
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty()) kept << line;
    return kept.join(QStringLiteral("\r\n\r\n"));
}

// Reads the table's current record and never moves it; the caller owns the position. Each chosen
// field yields a caption, its value and one empty paragraph as a separator.
QByteArray RecordToDocument(TAdsTable& table, const TCombineOptions& options, const QString& description,
                            const QString& target) {
    TCombineReport report;
    report.AddTitle(description, 14);
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* f = table.Fields()[i];
        const QString name = f->FieldName();
        // Skipping the target keeps an earlier result out of the new document when a variable is
        // overwritten. In file mode the target is empty and matches no field name.
        if (name.compare(kRecordId, Qt::CaseInsensitive) == 0 ||
            name.compare(target, Qt::CaseInsensitive) == 0)
            continue;
        if (!options.allVariables && !IsListed(options.variableList, name)) continue;
        QString caption = name;
        if (!options.useName) {
            caption = KMisc::GetVarDesc(name).trimmed();
            if (caption.isEmpty()) caption = name;
        }
        if (options.sameLine) caption += u':';
        report.AddBoldText(caption, 0, options.color, 10);
        // Document and picture fields start below their caption even with sameLine set, which for
        // them only adds the colon.
        if (f->DataType() == ftBlob || f->DataType() == ftGraphic) {
            report.AddParagraph(QString(), Qt::AlignJustify, 0, PlainFormat(10));
            // A picture variable has no text to show; its caption stands alone.
            if (!f->IsNull() && fastdb::IsDocVar(table, name)) {
                richtext::RichText source;
                source.LoadFromBytes(f->AsVariant().toByteArray());
                // The codings must go before the content is copied into the report, since the
                // fragment would carry them along. The unformatted branch passes on characters
                // alone, so keepCoding takes effect only together with keepFormat.
                if (!options.keepCoding) source.RemoveAllBookmarks();
                if (options.keepFormat) {
                    report.AddParagraph(QString(), Qt::AlignJustify, 0, PlainFormat(10));
                    DeleteTrailingEmptyLines(source);
                    report.AppendFormatted(source, 200);
                } else {
                    const QStringList lines =
                        source.Text().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
                    report.AddText(FixLines(lines), 200);
                }
            }
        } else {
            // Trailing blanks are cut before the value is looked up as a label, so a padded field
            // value does not miss its label. Leading blanks are kept.
            QString value = f->IsNull() ? QString() : f->AsString();
            while (!value.isEmpty() && value.back() == u' ') value.chop(1);
            value = KMisc::SortValueOrLabel(name, value);
            if (options.sameLine) {
                report.InsertPlainText(value);
            } else {
                report.AddParagraph(QString(), Qt::AlignJustify, 0, PlainFormat(10));
                report.AddText(value, 200);
            }
        }
        report.AddParagraph(QString(), Qt::AlignJustify, 0, PlainFormat(10));
    }
    return report.Rtf();
}

// The number keeps files of one pass apart even when descriptions repeat. Case 3 described as
// "North/South" becomes "Rec #3 North_South.doc"; without the replacement the slash would be read
// as a folder separator.
QString ReportFileName(const QString& folder, int n, const QString& description) {
    QString d = description.trimmed();
    if (d.size() > kLongestDescription) d.truncate(kLongestDescription);
    for (QChar& c : d)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = u'_';
    return QDir(folder).filePath(QStringLiteral("Rec #") + QString::number(n) + u' ' + d +
                                 QStringLiteral(".doc"));
}

TOutcome Run(TDM& dm, const TCombineOptions& options, const QString& folder,
             const std::function<QString()>& describe, CaseTableChange::TUndoSnapshot* undo,
             const std::function<bool(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    CaseTableChange::TChange change;
    QString target;
    if (options.newDocVar) {
        target = options.docVarName.trimmed().toUpper();
        if (!IsTargetName(target)) {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = cdInvalidName;
            return out;
        }
        if (TField* existing = table.FindField(target)) {
            if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + target)) {
                out.result = cdDeclined;
                return out;
            }
            // From here on the field's own spelling is used, so the change list and the values
            // refer to the existing field by its exact name.
            target = existing->FieldName();
            const bool document = (existing->DataType() == ftBlob || existing->DataType() == ftGraphic) &&
                                  fastdb::IsDocVar(table, target);
            if (!document) {
                // A field of another kind cannot hold a document, so it is dropped and defined
                // anew with its old field number at the end, as in "SUMMARY,BINARY,10,NULL,(7)".
                // An existing document variable needs no definition change; only its values are
                // replaced.
                change.dropList = target;
                change.addList = target + QStringLiteral(",BINARY,10,NULL,(") +
                                 QString::number(existing->FieldNo()) + u')';
            }
        } else {
            change.addList = target + QStringLiteral(",BINARY,10,NULL");
        }
        out.target = target;
    }

    // Zero stands for no current record, in which case there is no position to return to after the
    // walk.
    const quint32 current = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    // At least 1, so that the percentage below never divides by zero when the table reports no
    // records.
    const int total = std::max(1, table.RecordCount());
    bool stopped = false;
    QString error;
    try {
        int n = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            if (progress && !progress(std::min(100, n * 100 / total))) {
                stopped = true;
                break;
            }
            ++n;
            const QString description = describe ? describe() : QString();
            const QByteArray document = RecordToDocument(table, options, description, target);
            if (options.newDocVar) {
                // The document is only remembered here. Nothing in the table changes during the
                // walk, so leaving the loop early loses nothing but the collected documents.
                change.values[table.AdsGetRecordNum()].insert(target, document);
            } else {
                const QString file = ReportFileName(folder, n, description);
                QSaveFile save(file);
                // QSaveFile writes to a temporary file and puts it in place at commit, so a failed
                // write leaves no half-written report under the final name. Files of earlier cases
                // stay.
                if (!save.open(QIODevice::WriteOnly) || save.write(document) != document.size() ||
                    !save.commit()) {
                    error =
                        QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + save.errorString();
                    break;
                }
            }
            ++out.documents;
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The position is restored after success, stop and error alike. A failure to go back is
    // swallowed so that it does not hide the outcome of the walk.
    if (current) {
        try {
            table.AdsGotoRecord(current);
        } catch (const std::exception&) {
        }
    }
    // Shared ending for runs that reached the walk: it saves the options and returns a copy of out
    // with the result set. The name check and the declined question return earlier, without
    // passing here.
    auto finish = [&](TResult result) {
        SaveCombineOptions(options);
        out.result = result;
        return out;
    };
    if (!error.isEmpty()) {
        KMisc::hvShowMessage(error);
        return finish(cdFailed);
    }
    if (stopped) return finish(cdStopped);
    if (!options.newDocVar) return finish(cdDone);

    // The table is changed by this call alone. Errors and stops during the walk have already
    // returned, so it receives a complete set of documents.
    switch (CaseTableChange::ApplyWithUndo(dm, change, {}, undo, QStringLiteral("Concatenate ") + target)) {
        case CaseTableChange::TApplied::Done:
            return finish(cdDone);
        case CaseTableChange::TApplied::Stopped:
            return finish(cdStopped);
        case CaseTableChange::TApplied::Failed:
            break;
    }
    return finish(cdFailed);
}

}  // namespace CombineDocFrm
