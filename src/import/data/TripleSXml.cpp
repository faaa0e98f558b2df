// The program's own XML project format: the description, the codebook, the variables and every
// case with its values and documents, codings marked inside the document text.

#include "import/data/TripleS.h"

#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMarkup.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/CodingNames.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <map>
#include <vector>

namespace TripleS {

namespace {

// Every line the export writes itself ends with this. Line ends inside values are handled apart,
// as character references in xmlValue and as paragraph ends in ChangeBookmarkToXML.
const QString kEol = QStringLiteral("\r\n");

// Gives a leading blank, the name and the quoted value, so calls can be chained straight after an
// element name. The value goes in as it stands: text that may hold quotes or markup has to pass
// through xmlValue first.
QString attribute(const char* name, const QString& value) {
    return QLatin1Char(' ') + QString::fromLatin1(name) + QStringLiteral("=\"") + value + QLatin1Char('"');
}

// Characters XML cannot hold in any form: a lone half of a surrogate pair, U+FFFE and U+FFFF.
bool unholdable(const QString& s, qsizetype i) {
    const QChar c = s.at(i);
    if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) return true;
    // A half counts as lone by its neighbour alone, and the ends of the string count as having
    // none: a high half in last place and a low half in first place are both unholdable. Both
    // halves of a proper pair pass, so a caller going unit by unit keeps the pair whole.
    if (c.isHighSurrogate()) return i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate()) return i == 0 || !s.at(i - 1).isHighSurrogate();
    return false;
}

// TAB, LF and CR are left out because XML 1.0 allows them. The other codes below 0x20 are
// forbidden even as character references, so callers have to replace them by something else.
bool controlChar(QChar c) {
    return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
}

// A value for an attribute or a description: encoded, with the control characters XML cannot
// hold written as their control pictures (U+2400 + code, which the root's korvadel:controls
// tells the reader), and TAB and lone line ends as references, since a reader turns them into
// blanks in an attribute.
QString xmlValue(const QString& text) {
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Each replacement is one unit for one unit, so the index stays right while the string
        // changes. Code 7, for example, becomes U+2407. Replacing a lone half by U+FFFD cannot
        // spoil the test of the next unit, because a lone half had no partner there.
        if (controlChar(s.at(i)))
            s[i] = QChar(ushort(0x2400 + s.at(i).unicode()));
        else if (unholdable(s, i))
            s[i] = QChar(0xFFFD);
    }
    s = KMisc::HtmlEncode(s);
    // These references must be put in after the encoding; before it, their own "&" would be
    // encoded too and the reader would see the literal text "&#9;".
    s.replace(u'\t', QStringLiteral("&#9;"));
    s.replace(u'\n', QStringLiteral("&#10;"));
    s.replace(u'\r', QStringLiteral("&#13;"));
    return s;
}

// The codebook as nested categories holding empty code elements. A code's own sub-codes follow
// it at their deeper indentation inside the same category, so every category closes where it
// opened whatever the tree's shape.
void writeCodes(const codebook::CodeItem& parent, QString& out) {
    // Walks the children in row order and recurses for both kinds of item. Only a category
    // encloses what its recursion writes; a code's element is already closed when its sub-codes
    // are written, so in the file they are its siblings and only the indentation shows their
    // depth.
    for (int row = 0; row < parent.ChildCount(); ++row) {
        const codebook::CodeItem& item = *parent.Child(row);
        const int level = item.Level();
        const int state = item.State();
        // These three states make an item a category; every other state is written as a code. An
        // item at level 1 is indented by 2·(1+1) = 4 blanks.
        if (state == 0 || state == 6 || state == 7) {
            out += Sp(level + 1) + QStringLiteral("<category") + attribute("name", xmlValue(item.Name())) +
                   QLatin1Char('>') + kEol;
            writeCodes(item, out);
            out += Sp(level + 1) + QStringLiteral("</category>") + kEol;
            continue;
        }
        // The keywords as the code dialog shows them: their own column, else the older place.
        QString keywords = item.Column(5).isEmpty() ? item.Column(2) : item.Column(5);
        // CR LF has to go first: replacing the bare line feeds first would leave a stray CR before
        // each semicolon. Keywords on three lines come out as "a;b;c".
        keywords.replace(QStringLiteral("\r\n"), QStringLiteral(";"));
        keywords.replace(u'\n', u';');
        out += Sp(level + 1) + QStringLiteral("<code") + attribute("name", xmlValue(item.Name())) +
               attribute("color", QString::number(item.Color())) +
               IfNotEmpty(QStringLiteral(" description=\""), xmlValue(item.Column(0)), QStringLiteral("\"")) +
               IfNotEmpty(QStringLiteral(" korvadel:keywords=\""), xmlValue(keywords), QStringLiteral("\"")) +
               QStringLiteral("/>") + kEol;
        writeCodes(item, out);
    }
}

// Gives the text for a property's value attribute, already encoded where it can hold free text.
// Null and missing values both come back empty, so the reader cannot tell them apart. Memo and
// blob fields do not come here, as ExportToXML writes them as text elements.
QString fieldValue(TField* field, TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftInteger: {
            if (field->IsNull()) return QString();
            const int value = field->AsInteger();
            if (value == KMisc::MissingInt) return QString();
            return xmlValue(KMisc::SortValueOrLabel(field->FieldName(), QString::number(value)));
        }
        case ftBoolean:
            return field->IsNull() ? QString() : field->AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
        case ftFloat: {
            if (field->IsNull()) return QString();
            const double value = field->AsFloat();
            // The comparison is "at or below", so everything from the missing mark downwards
            // counts as missing, not just the mark itself.
            if (value <= KMisc::SysMiss) return QString();
            return DStr(value);
        }
        case ftDate:
            return field->IsNull() ? QString() : hvDateToISO(field->AsDateTime().date());
        case ftDateTime:
            return field->IsNull() ? QString() : hvDateTimeToISO(field->AsDateTime());
        default:
            return xmlValue(field->AsString());
    }
}

}  // namespace

QString Sp(int n) {
    // A negative n gives no blanks instead of a negative length.
    return QString(2 * qMax(0, n), u' ');
}

QString IfNotEmpty(const QString& prefix, const QString& value, const QString& suffix) {
    // The prefix and suffix disappear together with the value, which is how optional attributes
    // are left out whole instead of being written as empty quotes.
    return value.isEmpty() ? QString() : prefix + value + suffix;
}

QString hvDateToISO(const QDate& date) {
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString hvDateTimeToISO(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return QString();
    const QDateTime local = dateTime.toLocalTime();
    // Qt's ISO form shows no offset for a plain local time, so the value is first turned into one
    // with a fixed offset. Half past two in the afternoon, two hours ahead of UTC, ends in
    // "T14:30:00+02:00"; an offset of zero is written as "Z".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

bool AnyLabel(int varNo) {
    if (varNo < 0 || varNo >= int(KMisc::NVar.size()) || !KMisc::NVar[size_t(varNo)]) return false;
    const KMisc::VariableInfo& v = *KMisc::NVar[size_t(varNo)];
    // LinkToVar holds a variable's number, so 0 is a valid link and only negative values mean
    // none.
    return !v.ValueLabel.isEmpty() || v.LinkToVar >= 0;
}

QString VarTypeStr(TAdsTable& table, int varNo) {
    // The same number picks the field in the table and, through AnyLabel, the entry in NVar, so
    // both lists must run in the same order. Only integer fields depend on the labels: with labels
    // they are "categorical", without "integer".
    if (varNo < 0 || varNo >= table.FieldCount()) return QStringLiteral("unknown");
    TField* field = table.Fields()[varNo];
    switch (field->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
            return QStringLiteral("string");
        case ftSmallint:
        case ftInteger:
            return AnyLabel(varNo) ? QStringLiteral("categorical") : QStringLiteral("integer");
        case ftBoolean:
            return QStringLiteral("boolean");
        case ftFloat:
            return QStringLiteral("decimal");
        case ftDate:
            return QStringLiteral("date");
        case ftDateTime:
            return QStringLiteral("datetime");
        case ftBlob:
            if (fastdb::IsDocVar(table, field->FieldName())) return QStringLiteral("text");
            if (fastdb::IsImageVar(table, field->FieldName())) return QStringLiteral("image");
            return QStringLiteral("unknown");
        case ftMemo:
            return QStringLiteral("text");
        default:
            return QStringLiteral("unknown");
    }
}

QString ChangeBookmarkToXML(const richtext::RichText& doc) {
    // Each coding's marks go where its bookmark's markers stand, so codings that meet or overlap
    // keep the order the document gives them.
    std::map<int, QString> marks;
    // The marks are empty elements because codings may overlap: a coding over positions 0 to 10
    // and another over 5 to 15 could not be written as nested elements in well-formed XML. The
    // key, repeated in the end mark, ties the two ends together.
    for (const richtext::BookmarkSpan& span : doc.Bookmarks()) {
        QString code, date, coder, memo, key;
        MainUnit::GetCodeInfo(span.name, code, date, coder, memo, key);
        // Appending instead of assigning keeps every mark when several fall on one position, in
        // the order Bookmarks() gives them.
        marks[span.startMarker] += QStringLiteral("<codestart") + attribute("key", xmlValue(key)) +
                                   attribute("name", xmlValue(code)) + attribute("date", xmlValue(date)) +
                                   attribute("coder", xmlValue(coder)) +
                                   IfNotEmpty(QStringLiteral(" memo=\""), xmlValue(memo), QStringLiteral("\"")) +
                                   QStringLiteral("/>");
        marks[span.endMarker] += QStringLiteral("<codeend") + attribute("key", xmlValue(key)) + QStringLiteral("/>");
    }
    // The last position is the final paragraph end, which the text as the user sees it lacks.
    const QString flat = doc.TextRange(0, qMax(0, doc.CharCount() - 1));
    QString out;
    out.reserve(flat.size() + int(marks.size()) * 64);
    // The index is also the lookup key in marks, so it has to count positions as the document
    // does. Nothing may be removed from or added to flat before this loop, or the codings would
    // shift or vanish.
    for (int i = 0; i < flat.size(); ++i) {
        const QChar c = flat.at(i);
        // Marker characters never reach the output themselves. One with no entry in marks is
        // dropped silently.
        if (c == richtext::kStartMarkerChar || c == richtext::kEndMarkerChar) {
            const auto it = marks.find(i);
            if (it != marks.end()) out += it->second;
            continue;
        }
        if (c == richtext::kOtherObjectChar) continue;
        // A control character becomes an element here, unlike in xmlValue, since element content
        // can hold child elements and the exact code survives: code 7 gives code="7". The pair
        // test looks at flat, not at the output, so its neighbours are the original ones.
        if (c == u'\r')
            out += kEol;
        else if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");  // "]]>" may not stand in text
        else if (controlChar(c))
            out += QStringLiteral("<korvadel:char code=\"") + QString::number(c.unicode()) + QStringLiteral("\"/>");
        else if (unholdable(flat, i))
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

void ExportToXML(const QString& fileName, const codebook::CodeTreeModel& tree) {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) throw kv::rt::EInOutError(QStringLiteral("No case table is open"));
    // The file takes the extension ".XML"; a name that already ends so in other letters keeps it,
    // as it would name the same file where case does not count.
    const QFileInfo info(fileName);
    // Only the last extension is exchanged: "study.old.dat" becomes "study.old.XML", while
    // "study.xml" is used unchanged.
    const QString target = info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
                               ? fileName
                               : info.path() + u'/' + info.completeBaseName() + QStringLiteral(".XML");

    // The whole project is gathered in memory and the file is opened only at the end, so an
    // exception while reading the cases leaves an existing file as it was.
    QString out;
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kEol + kEol;
    out += QStringLiteral("   <!--  Created by Korvadel ") + KMisc::getVersion() + QStringLiteral(" -->") + kEol;
    out += QStringLiteral("   <!--  Creation date: ") +
           QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + QStringLiteral(" -->") + kEol + kEol;
    out += QStringLiteral("<project cata-xml-version=\"0.3\" xmlns:korvadel=\"https://korvadel.example/xml/0.3\" korvadel:controls=\"pictures\">") + kEol;
    QString description = KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("File desc"), QString());
    // In the stored description U+2020 stands for a line break. It is turned back before xmlValue,
    // which then writes the break as "&#13;&#10;".
    description.replace(QChar(0x2020), QStringLiteral("\r\n"));
    out += QStringLiteral("<description>") + xmlValue(description) + QStringLiteral("</description>") + kEol + kEol;

    out += QStringLiteral("<codebook>") + kEol;
    writeCodes(*tree.Root(), out);
    out += QStringLiteral("</codebook>") + kEol + kEol;

    out += QStringLiteral("<structure>") + kEol;
    for (size_t i = 0; i < KMisc::NVar.size(); ++i) {
        const KMisc::VariableInfo* v = KMisc::NVar[i].get();
        // Empty slots are skipped but still counted, so i remains the field number VarTypeStr
        // needs.
        if (!v) continue;
        out += Sp(1) + QStringLiteral("<propertyDef") + attribute("name", v->Name) +
               attribute("type", VarTypeStr(*table, int(i))) +
               IfNotEmpty(QStringLiteral(" description=\""), xmlValue(v->Description), QStringLiteral("\"")) +
               IfNotEmpty(QStringLiteral(" longdescription=\""), xmlValue(v->LongDesc), QStringLiteral("\"")) +
               QStringLiteral("/>") + kEol;
    }
    out += QStringLiteral("</structure>") + kEol;

    out += QStringLiteral("<units>") + kEol;
    const int fields = table->FieldCount();
    std::vector<TFieldType> types(static_cast<size_t>(fields));
    // The types are looked up once, before the walk, instead of again for every field of every
    // case.
    for (int f = 0; f < fields; ++f) types[size_t(f)] = table->Fields()[f]->DataType();
    CaseTableHost& host = CaseHost();
    // From here on the host is in a special state that has to be undone on both ways out: after
    // the loop and in the catch block.
    host.Table1DisableControls();
    host.SetFastBrowsing(true);
    // At least 1, so the percentage below never divides by zero. With 400 cases and 100 done it
    // shows 25.
    const quint32 total = qMax<quint32>(1, table->AdsGetRecordCount(true));
    quint32 done = 0;
    QElapsedTimer shown;
    shown.start();
    try {
        for (table->First(); !table->Eof(); table->Next()) {
            // The gauge is refreshed at most about four times a second, so that drawing it does
            // not slow down a long export.
            if (shown.elapsed() > 250) {
                KMisc::SetGaugeDlg(QStringLiteral("Exporting"), 100.0 * done / total, false);
                shown.restart();
            }
            out += QStringLiteral("<unit>") + kEol;
            for (int f = 0; f < fields; ++f) {
                TField* field = table->Fields()[f];
                const TFieldType type = types[size_t(f)];
                if (type == ftBlob || type == ftMemo) {
                    QString content;
                    if (type == ftMemo) {
                        content = xmlValue(field->AsString());
                    } else if (!field->IsNull()) {
                        richtext::RichText doc;
                        // A null document, or one that cannot be loaded, leaves content empty but
                        // still gets its text element. Each unit thus holds one element for every
                        // field, in table order.
                        if (doc.LoadFromBytes(field->AsVariant().toByteArray())) content = ChangeBookmarkToXML(doc);
                    }
                    out += Sp(1) + QStringLiteral("<text") + attribute("name", field->FieldName()) + QLatin1Char('>') + content +
                           QStringLiteral("</text>") + kEol;
                } else {
                    out += Sp(1) + QStringLiteral("<property") + attribute("name", field->FieldName()) +
                           attribute("value", fieldValue(field, type)) + QStringLiteral("/>") + kEol;
                }
            }
            out += QStringLiteral("</unit>") + kEol;
            ++done;
        }
    } catch (...) {
        // Undoes the same three things as the normal path below and passes the exception on
        // unchanged; a new step in the set-up above needs its counterpart in both places.
        KMisc::SetGaugeDlg(QString(), 0, false);
        host.SetFastBrowsing(false);
        host.Table1EnableControls();
        throw;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    host.SetFastBrowsing(false);
    host.Table1EnableControls();
    out += QStringLiteral("</units>") + kEol + QStringLiteral("</project>") + kEol;

    QSaveFile file(target);
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(). If
    // any of the three steps fails, the rest are skipped and a file already under that name keeps
    // its old contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(out.toUtf8()) < 0 || !file.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write %1").arg(target));
}

}  // namespace TripleS
