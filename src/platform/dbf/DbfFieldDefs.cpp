/*
 * Turns the text lists that describe table fields into FieldDefinition and FieldChange values, and
 * throws an EDbfError that quotes the text when a definition or change does not parse. A list is
 * first cut at semicolons by items, then each item at commas; parseTail reads what stands after
 * the type word, for new fields and for changes alike. Nothing here looks at a table: whether a
 * name exists or a width is allowed is left to the code that applies the result. The functions
 * keep no state between calls.
 */
#include "platform/dbf/DbfFieldDefs.h"

namespace kv::dbf {

namespace {

// Empty parts are dropped, so a trailing or doubled semicolon does no harm: "A,C,5;;B,I;" gives
// two items.
QStringList items(const QString& list) {
    QStringList out;
    for (const QString& part : list.split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Parses what follows the type word: width, decimals, NULL and a position in parentheses.
void parseTail(const QStringList& parts, int from, FieldDefinition& def, const QString& text,
               bool typed = true) {
    // Counts the plain numbers met so far. The first is the width and the second the decimals, so
    // "10,2" sets 10 and 2, and a third number is an error. NULL and the position may stand
    // before, between or after them.
    int numbers = 0;
    for (int i = from; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        if (p.isEmpty()) continue;
        if (p.compare(u"NULL", Qt::CaseInsensitive) == 0) {
            def.spec.nullable = true;
            continue;
        }
        // A number in parentheses is a place in the field order, not a width: "(3)" sets position
        // 3. Places count from 1, so "(0)" is refused and 0 stays free to mean that no place was
        // given.
        if (p.startsWith(u'(') && p.endsWith(u')')) {
            bool ok = false;
            const int pos = p.mid(1, p.size() - 2).trimmed().toInt(&ok);
            if (!ok || pos < 1) throw EDbfError(QStringLiteral("Bad field position in \"%1\"").arg(text));
            def.position = pos;
            continue;
        }
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || numbers >= 2)
            throw EDbfError(QStringLiteral("Unexpected \"%1\" in the field definition \"%2\"").arg(p, text));
        if (numbers++ == 0)
            def.spec.width = v;
        else
            def.spec.decimals = v;
    }
    // The check covers the kinds whose size does not follow from the type. typed is false for a
    // change that names no type; kind then holds just its default and must not demand a width.
    const FieldKind k = def.spec.kind;
    const bool needsWidth = k == FieldKind::Char || k == FieldKind::WideChar || k == FieldKind::Numeric ||
                            k == FieldKind::Float || k == FieldKind::Varchar || k == FieldKind::Varbinary;
    if (typed && needsWidth && numbers == 0)
        throw EDbfError(QStringLiteral("The field definition \"%1\" has no width").arg(text));
}

}  // namespace

bool kindOfTypeWord(const QString& word, FieldKind* kind) {
    // These letters are not those of the table header: here T is a binary memo and Z a date-time,
    // while typeLetterOf writes T for a date-time and M for a binary memo.
    static const struct {
        const char16_t* word;
        FieldKind kind;
    } words[] = {
        {u"C", FieldKind::Char},
        {u"CHAR", FieldKind::Char},
        {u"CHARACTER", FieldKind::Char},
        {u"STRING", FieldKind::Char},
        {u"NVARCHAR", FieldKind::WideChar},
        {u"NCHAR", FieldKind::WideChar},
        {u"K", FieldKind::WideChar},
        {u"I", FieldKind::Integer},
        {u"INTEGER", FieldKind::Integer},
        {u"INT", FieldKind::Integer},
        {u"SHORTINT", FieldKind::Integer},
        {u"SHORT", FieldKind::Integer},
        {u"B", FieldKind::Double},
        {u"DOUBLE", FieldKind::Double},
        {u"L", FieldKind::Logical},
        {u"LOGICAL", FieldKind::Logical},
        {u"BOOLEAN", FieldKind::Logical},
        {u"D", FieldKind::Date},
        {u"DATE", FieldKind::Date},
        {u"Z", FieldKind::DateTime},
        {u"TIMESTAMP", FieldKind::DateTime},
        {u"DATETIME", FieldKind::DateTime},
        {u"M", FieldKind::Memo},
        {u"MEMO", FieldKind::Memo},
        {u"T", FieldKind::BinaryMemo},
        {u"BINARY", FieldKind::BinaryMemo},
        {u"BLOB", FieldKind::BinaryMemo},
        {u"G", FieldKind::Image},
        {u"IMAGE", FieldKind::Image},
        {u"GENERAL", FieldKind::Image},
        {u"N", FieldKind::Numeric},
        {u"NUMERIC", FieldKind::Numeric},
        {u"FLOAT", FieldKind::Float},
        {u"Y", FieldKind::Currency},
        {u"CURRENCY", FieldKind::Currency},
        {u"MONEY", FieldKind::Currency},
        {u"V", FieldKind::Varchar},
        {u"VARCHAR", FieldKind::Varchar},
        {u"Q", FieldKind::Varbinary},
        {u"VARBINARY", FieldKind::Varbinary},
    };
    // *kind is written on a match alone; for an unknown word the caller's value stays as it was.
    const QString w = word.trimmed().toUpper();
    for (const auto& e : words)
        if (w == QStringView(e.word)) {
            *kind = e.kind;
            return true;
        }
    return false;
}

FieldDefinition parseFieldDefinition(const QString& text) {
    const QStringList parts = text.split(u',');
    FieldDefinition def;
    def.spec.name = parts.value(0).trimmed();
    if (def.spec.name.isEmpty())
        throw EDbfError(QStringLiteral("The field definition \"%1\" has no name").arg(text));
    if (parts.size() < 2 || parts[1].trimmed().isEmpty())
        throw EDbfError(QStringLiteral("The field definition \"%1\" has no type").arg(text));
    if (!kindOfTypeWord(parts[1], &def.spec.kind))
        throw EDbfError(QStringLiteral("Unknown field type \"%1\" in \"%2\"").arg(parts[1].trimmed(), text));
    parseTail(parts, 2, def, text);
    return def;
}

std::vector<FieldDefinition> parseFieldList(const QString& list) {
    std::vector<FieldDefinition> out;
    for (const QString& item : items(list)) out.push_back(parseFieldDefinition(item));
    return out;
}

QStringList parseDropList(const QString& list) {
    QStringList out;
    // Just the text before the first comma counts, so a whole definition such as "NOTE,C,20" drops
    // NOTE.
    for (const QString& item : items(list)) out << item.section(u',', 0, 0).trimmed();
    return out;
}

std::vector<FieldChange> parseChangeList(const QString& list) {
    std::vector<FieldChange> out;
    for (const QString& item : items(list)) {
        const QStringList parts = item.split(u',');
        FieldChange c;
        c.oldName = parts.value(0).trimmed();
        if (c.oldName.isEmpty() || parts.size() < 2)
            throw EDbfError(
                QStringLiteral("The field change \"%1\" needs the old and the new name").arg(item));
        c.def.spec.name = parts[1].trimmed();
        // An empty new name keeps the old one: "NOTE,,C,40" changes the type and leaves the name.
        if (c.def.spec.name.isEmpty()) c.def.spec.name = c.oldName;
        // Skips empty parts to find where a type would stand. When the first filled part opens
        // with a parenthesis, or no part is left, the change gives no type: "OLD,NEW,,(2)" renames
        // the field and moves it.
        int typeAt = 2;
        while (typeAt < parts.size() && parts[typeAt].trimmed().isEmpty()) ++typeAt;
        if (typeAt < parts.size() && !parts[typeAt].trimmed().startsWith(u'(')) {
            if (!kindOfTypeWord(parts[typeAt], &c.def.spec.kind))
                throw EDbfError(
                    QStringLiteral("Unknown field type \"%1\" in \"%2\"").arg(parts[typeAt].trimmed(), item));
            c.def.typeGiven = true;
            parseTail(parts, typeAt + 1, c.def, item);
        } else {
            c.def.typeGiven = false;
            parseTail(parts, typeAt, c.def, item, false);
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace kv::dbf
