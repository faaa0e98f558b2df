/*
 * Parses and runs the statements that create, alter, rename, drop or empty a table and those that
 * create or drop an index. Parse reads the tokens into column definitions, indexes and names
 * without touching a table; ExecSQL then opens the named table through TZORStatementTable and
 * applies them, so Parse has to come first. A parsed column carries a flag for each property the
 * statement gave, and only flagged properties reach the table's definitions. This is what lets
 * MODIFY change one property of a column and keep the others.
 */
#include "dbengine/sql/ZORSQLDDL.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/components/ZORErrorText.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/expr/ZORConst.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORQuery.h"

#include <exception>
#include <initializer_list>
#include <limits>

namespace {

const QString UnexpectedEnd = QStringLiteral("Unexpected end of SQL command found at line %d, column %d");
const QString UnexpectedToken = QStringLiteral("Unexpected token '%s' found at line %d, column %d");
// Takes four values, the expected word first, so its users throw the exception themselves:
// RaiseAtToken passes only the token's text, line and column.
const QString TokenExpected = QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d");
const QString FieldExpected = QStringLiteral("Field name expected, but '%s' found at line %d, column %d");
const QString ListSymbolExpected = QStringLiteral("')' or ',' symbol expected, but '%s' found at line %d, column %d");
const QString OpenExpected = QStringLiteral("'(' symbol expected, but '%s' found at line %d, column %d");
const QString IntegerExpected = QStringLiteral("Integer expected, but '%s' found at line %d, column %d");
const QString PasswordExpected =
    QStringLiteral("Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");

bool IsOneOf(TTokenType Type, std::initializer_list<TTokenType> Types) {
    for (TTokenType t : Types)
        if (t == Type) return true;
    return false;
}

bool IsName(const TToken& T) {
    // Reserved words pass as names, so a caller for whom some of them are keywords has to test for
    // those as well.
    return IsOneOf(T.TokenType, {tktString, tktQuotedString, tktBracketedString, tktReservedWord});
}

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

QString NameOf(const TToken& Token) {
    // A null parameter gives an empty text, not an error.
    if (Token.TokenType == tktParameter && Token.ParamValue)
        return Token.ParamValue->GetIsNull() ? QString() : Token.ParamValue->GetDataAsWideString();
    return Token.Text;
}

// The advanced type a type name stands for; aftUnknown for none.
TZORAdvancedFieldType TypeByName(const QString& Name) {
    // The names are compared without case, and the first matching row decides.
    for (int i = 0; i < ZORFieldTypeRowCount; ++i) {
        const TZORFieldTypeRow& row = ZORFieldTypeRow(i);
        if (Same(QString::fromLatin1(row.Name), Name)) return row.AdvancedType;
    }
    return aftUnknown;
}

// The sized automatic kind a plain integer type name selects after AUTOINC.
TZORAdvancedFieldType AutoincKindOf(TZORAdvancedFieldType Type) {
    // The plain aftInteger maps to aftAutoInc, the kind without a size in its name. Types outside
    // this list give aftUnknown, which ParseAutoincOptions reports as unsupported.
    switch (Type) {
        case aftShortint: return aftAutoIncShortint;
        case aftSmallint: return aftAutoIncSmallint;
        case aftInteger: return aftAutoInc;
        case aftLargeint: return aftAutoIncLargeint;
        case aftByte: return aftAutoIncByte;
        case aftWord: return aftAutoIncWord;
        case aftCardinal: return aftAutoIncCardinal;
        default: return aftUnknown;
    }
}

bool IsDefaultKeyword(const QString& Text) {
    for (const char* k : {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE", "SYSDATE"})
        if (Same(Text, QString::fromLatin1(k))) return true;
    return false;
}

// Runs Work; any failure becomes Code with Message formatted with the failure's text.
template <class F>
void Wrapped(int Code, const QString& Message, F Work) {
    try {
        Work();
    } catch (const std::exception& caught) {
        // An engine exception raised inside Work is replaced too: its text survives within
        // Message, but its own code does not. A caller sees 30265 for a failed ALTER TABLE even
        // where the code inside raised 30351.
        throw EZORException(Code, Message, {ZORErrorText(caught)});
    }
}

}  // namespace

QString TZORSQLIndex::GeneratedName() const {
    if (!FIndexName.isEmpty()) return FIndexName;
    // A name made from the kind and the fields: a primary index on ID becomes C_PK$ID, a unique
    // one on A and B C_Unique$A$B, a plain one i$A$B. Primary is tested first and so wins over
    // unique. Two unnamed indexes of one kind over the same fields get the same name.
    QString name = FPrimary ? QStringLiteral("C_PK") : FUnique ? QStringLiteral("C_Unique") : QStringLiteral("i");
    for (const TZORSQLIndexField& f : FFields) name += u'$' + f.FieldName;
    return name;
}

// ---- shared parsing ---------------------------------------------------------------------------------

void TZORDDLTableManipulation::NextOrEnd(int Code) {
    // For places where the statement cannot end yet; where it may end, the parsers call
    // GetNextToken and ignore its result.
    if (!GetNextToken()) RaiseAtEnd(Code, UnexpectedEnd);
}

void TZORDDLTableManipulation::CheckEnd() {
    if (!AtEnd()) {
        // Token may be older than the lexer's position, so it is read again to make the message
        // name the token that is left over.
        GetCurrentToken();
        RaiseAtToken(30246, UnexpectedToken);
    }
}

void TZORDDLTableManipulation::ParseTableNameToken() {
    // The results go to this command's own members, where ExecSQL finds them later.
    TZORSQLCommand::ParseTableNameToken(DatabaseName, TableName, IntoMemory, Password, TableAlias);
}

qint64 TZORDDLTableManipulation::ParseInteger(int Code, int EndCode) {
    // Starts on the token before the number and stops on the number itself, so the caller has to
    // step past it.
    NextOrEnd(EndCode);
    bool negative = false;
    // The sign arrives as a token of its own, ahead of the digits.
    if (Token.TokenType == tktString && Token.Text == QLatin1String("-")) {
        negative = true;
        NextOrEnd(EndCode);
    }
    if (Token.TokenType != tktInt) RaiseAtToken(Code, IntegerExpected);
    bool ok = false;
    const qint64 value = Token.Text.toLongLong(&ok);
    // Digits that do not fit 64 signed bits are refused. The sign is applied afterwards, so the
    // lowest number accepted is -9223372036854775807.
    if (!ok) RaiseAtToken(Code, IntegerExpected);
    return negative ? -value : value;
}

void TZORDDLTableManipulation::ParseTableElementList(int OpenCode, bool TypeOptional) {
    if (Token.TokenType != tktLeftParenthesis)
        throw EZORException(OpenCode, TokenExpected, {QStringLiteral("("), Token.Text, Token.LineNum, Token.ColumnNum});
    // The optional index name and the field list after PRIMARY KEY or [UNIQUE] INDEX.
    const auto FinishIndex = [this](TZORSQLIndex& index) {
        // An opening parenthesis right here means the index has no name, and GeneratedName will
        // make one. Both PRIMARY KEY (ID) and PRIMARY KEY Main (ID) are read this way.
        if (Token.TokenType != tktLeftParenthesis) {
            if (!IsName(Token))
                RaiseAtToken(30269, QStringLiteral("index name expected, but '%s' found at line %d, column %d"));
            index.SetIndexName(Token.Text);
            NextOrEnd(30161);
        }
        if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30273, OpenExpected);
        // With false, PASSWORD inside the parentheses is an ordinary field name; only CREATE INDEX
        // reads it as a clause.
        ParseIndexFields(index, false);
        Indexes.push_back(index);
    };
    for (;;) {
        // Token is the opening parenthesis on the first pass and a comma on later ones; this step
        // leaves it behind.
        NextOrEnd(30161);
        if (!IsName(Token)) RaiseAtToken(30227, FieldExpected);
        // These keywords pass the IsName test above, so they are looked for before the element is
        // taken as a column.
        if (IsReservedWord(Token, rwPRIMARY)) {
            TZORSQLIndex index;
            index.SetPrimary(true);
            NextOrEnd(30161);
            // The word KEY may be left out.
            if (IsReservedWord(Token, rwKEY)) NextOrEnd(30161);
            FinishIndex(index);
        } else if (IsReservedWord(Token, rwUNIQUE) || IsReservedWord(Token, rwINDEX)) {
            TZORSQLIndex index;
            if (IsReservedWord(Token, rwUNIQUE)) {
                index.SetUnique(true);
                NextOrEnd(30161);
                if (Token.TokenType != tktReservedWord)
                    RaiseAtToken(30267, QStringLiteral("'INDEX' keyword expected, but '%s' found at line %d, column %d"));
                if (!IsReservedWord(Token, rwINDEX))
                    RaiseAtToken(30268, QStringLiteral("'INDEX' keyword expected, but '%s' found at line %d, column %d"));
            }
            NextOrEnd(30161);
            FinishIndex(index);
        } else {
            ParseColumn(TypeOptional);
        }
        // An index definition ends by stepping past its own closing parenthesis. If the text stops
        // there, Token still holds that parenthesis, and without this test it would pass for the
        // one that closes the whole list.
        if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma) RaiseAtToken(30229, ListSymbolExpected);
    }
    // The text may end here. Whether anything is allowed to follow is decided by CheckEnd in the
    // statement's Parse.
    GetNextToken();
}

void TZORDDLTableManipulation::ParseColumn(bool TypeOptional) {
    // The definition joins the list before it is filled, so the list keeps the columns in the
    // order of the statement.
    TSQLFieldDef& def = *SQLFieldDefs.AddCreated();
    if (IsReservedWord(Token, rwIF)) {
        NextOrEnd(30161);
        if (!IsReservedWord(Token, rwNOT))
            throw EZORException(30488, TokenExpected, {QStringLiteral("NOT"), Token.Text, Token.LineNum, Token.ColumnNum});
        NextOrEnd(30161);
        if (!IsReservedWord(Token, rwEXISTS))
            throw EZORException(30489, TokenExpected,
                                {QStringLiteral("EXISTS"), Token.Text, Token.LineNum, Token.ColumnNum});
        NextOrEnd(30161);
        if (!IsName(Token)) RaiseAtToken(30227, FieldExpected);
        // ALTER TABLE ADD reads this flag and passes over a column that the table already has.
        def.CreateIfNotExists = true;
    }
    def.FieldName = Token.Text;
    NextOrEnd(30161);
    // In MODIFY (Name NOT NULL) the word NOT is no type name, so parsing goes straight to the
    // options and newFieldType stays unset. A quoted word is not taken as a type here either, even
    // when its text matches one.
    if (TypeOptional && (TypeByName(Token.Text) == aftUnknown || Token.TokenType == tktQuotedString)) {
        // A column of MODIFY that names no type keeps its own.
        ParseColumnOptions(def);
        return;
    }
    if (!IsOneOf(Token.TokenType, {tktString, tktBracketedString, tktReservedWord}))
        RaiseAtToken(30228, QStringLiteral("Field type expected, but '%s' found at line %d, column %d"));
    FillColumnType(def);
    ParseColumnOptions(def);
}

void TZORDDLTableManipulation::FillColumnType(TSQLFieldDef& Def) {
    const TZORAdvancedFieldType type = TypeByName(Token.Text);
    if (type == aftUnknown)
        RaiseAtToken(30232, QStringLiteral("Unknown field type '%s' at line %d, column %d"));
    // The flag beside the type tells FillAdvFieldDef to write it; Length is reset here but gets
    // its own flag only when a length is read.
    Def.FieldType = type;
    Def.newFieldType = true;
    Def.Length = 0;
    NextOrEnd(30161);
    // String and byte types must give a length in parentheses. aftGuid counts among them but takes
    // none.
    if ((IsStringFieldType(type) || IsBytesFieldType(type)) && type != aftGuid) {
        if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30233, OpenExpected);
        NextOrEnd(30161);
        if (Token.TokenType != tktInt)
            RaiseAtToken(30235, QStringLiteral("Decimal constant expected, but '%s' found at line %d, column %d"));
        Def.Length = Token.Text.toInt();
        Def.newLength = true;
        NextOrEnd(30161);
        if (Token.TokenType != tktRightParenthesis) RaiseAtToken(30236, ListSymbolExpected);
        NextOrEnd(30161);
        return;
    }
    // The parenthesis is optional for an automatic type; without it the column keeps the defaults
    // of its definition.
    if (IsAutoincFieldType(type) && Token.TokenType == tktLeftParenthesis) ParseAutoincOptions(Def);
}

void TZORDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& Def) {
    // Starts on the opening parenthesis and ends on the token after the closing one. The options
    // come in any order and are recognised by their text in any case, as in (WORD, INITIALVALUE 10
    // INCREMENT 5). An option given twice keeps its last value.
    NextOrEnd(30290);
    while (Token.TokenType != tktRightParenthesis) {
        const QString word = Token.Text.toUpper();
        if (Token.TokenType == tktComma) {
            // The separators between options are optional.
        } else if (word == u"INCREMENT") {
            Def.AutoincIncrement = ParseInteger(30291, 30290);
            Def.newAutoincIncrement = true;
        } else if (word == u"MAXVALUE") {
            Def.AutoincMaxValue = ParseInteger(30291, 30290);
            Def.newAutoincMaxValue = true;
        } else if (word == u"MINVALUE") {
            Def.AutoincMinValue = ParseInteger(30291, 30290);
            Def.newAutoincMinValue = true;
        } else if (word == u"INITIALVALUE" || word == u"STARTVALUE") {
            // Both words set the same member, which FillAdvFieldDef passes on as the initial
            // value.
            Def.AutoincLastValue = ParseInteger(30292, 30290);
            Def.newAutoincLastValue = true;
        } else if (word == u"CYCLED" || word == u"NOCYCLED") {
            Def.AutoincCycled = word == u"CYCLED";
            Def.newAutoincCycled = true;
        } else if (word == u"NOMAXVALUE") {
            // NOMAXVALUE is stored as the largest 64-bit number and NOMINVALUE below as 0. Both
            // set their flags, so they replace a bound the column had before.
            Def.AutoincMaxValue = std::numeric_limits<qint64>::max();
            Def.newAutoincMaxValue = true;
        } else if (word == u"NOMINVALUE") {
            Def.AutoincMinValue = 0;
            Def.newAutoincMinValue = true;
        } else if (const TZORAdvancedFieldType named = TypeByName(Token.Text); named != aftUnknown) {
            // The name of an automatic type replaces the column's type outright. A plain integer
            // name refines it only while it is still aftAutoInc: WORD turns it into
            // aftAutoIncWord, and a BYTE after that is refused with 30295.
            if (IsAutoincFieldType(named)) {
                Def.FieldType = named;
            } else if (Def.FieldType == aftAutoInc && AutoincKindOf(named) != aftUnknown) {
                Def.FieldType = AutoincKindOf(named);
            } else {
                throw EZORException(30295, QStringLiteral("Unsupported Autoinc DataType (%s) found at line %d, column %d"),
                                    {Token.Text, Token.LineNum, Token.ColumnNum});
            }
        } else {
            RaiseAtToken(30294, UnexpectedToken);
        }
        // Each branch leaves Token on the last token it used, the number for those that call
        // ParseInteger, so one step here serves them all.
        NextOrEnd(30290);
    }
    NextOrEnd(30161);
}

void TZORDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& Def) {
    // Stops on the comma or the closing parenthesis without taking it, because
    // ParseTableElementList decides by that token whether another element follows. Each branch
    // therefore has to end on the token after its option.
    while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
        if (IsReservedWord(Token, rwNOT)) {
            NextOrEnd(30161);
            if (Token.TokenType != tktReservedWord) throw EZORException(30237, UnexpectedEnd, {Token.LineNum, Token.ColumnNum});
            if (!IsReservedWord(Token, rwNULL))
                RaiseAtToken(2011, QStringLiteral("'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d"));
            Def.Required = true;
            Def.newRequired = true;
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwNULL)) {
            // An explicit NULL sets the flag as well; this is how MODIFY lifts a NOT NULL the
            // column had.
            Def.Required = false;
            Def.newRequired = true;
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwDEFAULT)) {
            ParseDefaultValue(Def);
        } else if (IsReservedWord(Token, rwMINVALUE) || IsReservedWord(Token, rwMAXVALUE)) {
            // These bounds limit the column's own values and are apart from the bounds of an
            // automatic type, which ParseAutoincOptions reads inside the type's parentheses.
            TZORVariant& bound = IsReservedWord(Token, rwMINVALUE) ? Def.MinValue : Def.MaxValue;
            (IsReservedWord(Token, rwMINVALUE) ? Def.newMinValue : Def.newMaxValue) = true;
            bound.SetDataAsSignedInt64(ParseInteger(30291, 30161));
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwNOMINVALUE) || IsReservedWord(Token, rwNOMAXVALUE)) {
            TZORVariant& bound = IsReservedWord(Token, rwNOMINVALUE) ? Def.MinValue : Def.MaxValue;
            (IsReservedWord(Token, rwNOMINVALUE) ? Def.newMinValue : Def.newMaxValue) = true;
            // A null bound with its flag set is written over the bound in the table's definition,
            // while an absent option would leave that bound alone.
            bound.SetNull(bftSignedInt64);
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwBLOBBLOCKSIZE)) {
            Def.BlobBlockSize = qint32(ParseInteger(30291, 30161));
            Def.newBlobBlockSize = true;
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwBLOBCOMPRESSIONMODE)) {
            Def.BlobCompressionMode = quint8(ParseInteger(30291, 30161));
            Def.newBlobCompressionMode = true;
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwBLOBCOMPRESSIONALGORITHM)) {
            NextOrEnd(30161);
            Def.BlobCompressionAlgorithm = TCompressionAlgorithm(GetCompressionAlgorithm(Token.Text));
            Def.newBlobCompressionAlgorithm = true;
            NextOrEnd(30161);
        } else if (IsReservedWord(Token, rwPRIMARY)) {
            NextOrEnd(30161);
            if (IsReservedWord(Token, rwKEY)) NextOrEnd(30161);
            // PRIMARY KEY on a column is kept as an index of one field in the same list as the
            // indexes declared separately. ID with PRIMARY KEY ends up as C_PK$ID, in ascending
            // order and with case.
            Def.newPrimaryKey = true;
            TZORSQLIndex index;
            index.SetPrimary(true);
            index.AddField({Def.FieldName, false, false});
            Indexes.push_back(index);
        } else if (IsReservedWord(Token, rwUNIQUE)) {
            NextOrEnd(30161);
            // Handled like PRIMARY KEY above: a column Code gets a unique index named
            // C_Unique$Code.
            Def.newUnique = true;
            TZORSQLIndex index;
            index.SetUnique(true);
            index.AddField({Def.FieldName, false, false});
            Indexes.push_back(index);
        } else {
            // Words this engine does not know here are passed over.
            NextOrEnd(30161);
        }
        // What follows an option must be a word, a quoted text or the end of the column. In NOT
        // NULL 5 the number is reported here; without this test the next pass would step over it
        // as an unknown word.
        if (!IsOneOf(Token.TokenType, {tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                        tktRightParenthesis, tktComma}))
            RaiseAtToken(30229, ListSymbolExpected);
    }
}

void TZORDDLTableManipulation::ParseDefaultValue(TSQLFieldDef& Def) {
    // The flag doubles as the sign that this column has had its DEFAULT already.
    if (Def.newDefaultValue)
        throw EZORException(30299, QStringLiteral("Default value for column '%s' declared twice"), {Def.FieldName});
    NextOrEnd(30161);
    Def.newDefaultValue = true;
    // The word is stored in capitals as text and is not worked out here, so now becomes NOW. A
    // name in brackets is not taken as one of these words.
    if (IsDefaultKeyword(Token.Text) && Token.TokenType != tktBracketedString) {
        Def.DefaultValue.SetDataAsWideString(Token.Text.toUpper());
        NextOrEnd(30161);
        return;
    }
    if (Token.TokenType == tktQuotedString) {
        // Stored as the text itself: this engine applies a stored default as it stands, so quotes
        // around it would end up in every new record.
        Def.DefaultValue.SetDataAsWideString(Token.Text);
        NextOrEnd(30161);
        return;
    }
    // Errors in the value are reported at the token where it starts.
    const TToken first = Token;
    const auto failed = [&] {
        throw EZORException(30297, QStringLiteral("Error parsing parameter '%s' at line %d, column %d"),
                            {first.Text, first.LineNum, first.ColumnNum});
    };
    TZORExpression value;
    try {
        // The value is parsed without a cursor, so it cannot draw on a record. It is worked out
        // once, below, and its result is stored as text rather than the expression.
        value.ParseForValueExpression(nullptr, LLex);
    } catch (const EZORException&) {
        failed();
    }
    if (value.IsEmpty()) failed();
    TZORVariant* v = nullptr;
    try {
        v = value.GetValue(false);
    } catch (const EZORException&) {
        failed();
    }
    if (!v) failed();
    // DEFAULT NULL is kept as a null value with the flag set, which is not the same as giving no
    // default.
    if (v->GetIsNull())
        Def.DefaultValue.SetNull();
    else
        Def.DefaultValue.SetDataAsWideString(v->GetDataAsWideString());
    // The expression parser has moved the lexer on. ParseColumnOptions looks at Token next, so
    // Token has to catch up here; the text cannot end inside the column list.
    if (!GetCurrentToken()) RaiseAtEnd(30161, UnexpectedEnd);
}

void TZORDDLTableManipulation::ParseIndexFields(TZORSQLIndex& Index, bool AllowPassword) {
    for (;;) {
        // Steps off the opening parenthesis first and off a comma on later passes. An empty list
        // is refused, because its closing parenthesis is no name.
        NextOrEnd(30161);
        if (AllowPassword && IsReservedWord(Token, rwPASSWORD)) {
            NextOrEnd(30161);
            if (!IsOneOf(Token.TokenType, {tktQuotedString, tktParameter})) RaiseAtToken(30275, PasswordExpected);
            // The password goes to the statement, not to the index: ExecSQL needs it to open the
            // table. It may stand anywhere among the fields, since a comma after it leads on to
            // the next entry.
            Password = NameOf(Token);
            NextOrEnd(30161);
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType != tktComma) RaiseAtToken(30276, ListSymbolExpected);
            continue;
        }
        if (!IsName(Token)) RaiseAtToken(30274, FieldExpected);
        TZORSQLIndexField field;
        field.FieldName = Token.Text;
        // The words after a field name come in any order, and of two that contradict each other
        // the later one counts. Name NOCASE DESC sets both flags. Other words up to the comma or
        // parenthesis are passed over.
        for (;;) {
            NextOrEnd(30161);
            if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis) break;
            if (IsReservedWord(Token, rwDESC))
                field.Descending = true;
            else if (IsReservedWord(Token, rwASC))
                field.Descending = false;
            else if (IsReservedWord(Token, rwNOCASE))
                field.CaseInsensitive = true;
            else if (IsReservedWord(Token, rwCASE))
                field.CaseInsensitive = false;
        }
        Index.AddField(field);
        if (Token.TokenType == tktRightParenthesis) break;
    }
    // At the end of the text this step fails and Token stays on the closing parenthesis, so
    // callers ask AtEnd or CheckEnd before they go by Token.
    GetNextToken();
}

// ---- shared execution ---------------------------------------------------------------------------------

void TZORDDLTableManipulation::FillAdvFieldDef(TZORAdvFieldDef& Def, const TSQLFieldDef& Parsed) {
    // The name is written without a flag, so a caller that changes an existing definition has to
    // put the old name back. Whatever the statement left out keeps the value Def already has: the
    // initial one for a new column, the table's own for a column being modified.
    Def.SetName(Parsed.FieldName);
    if (Parsed.newFieldType) Def.SetDataType(Parsed.FieldType);
    if (Parsed.newLength) Def.SetSize(Parsed.Length);
    if (Parsed.newRequired) Def.SetRequired(Parsed.Required);
    if (Parsed.newAutoincIncrement) Def.SetAutoincIncrement(Parsed.AutoincIncrement);
    // The parsed last value is handed over as the initial value, the number given after
    // INITIALVALUE or STARTVALUE.
    if (Parsed.newAutoincLastValue) Def.SetAutoincInitialValue(Parsed.AutoincLastValue);
    if (Parsed.newAutoincMinValue) Def.SetAutoincMinValue(Parsed.AutoincMinValue);
    if (Parsed.newAutoincMaxValue) Def.SetAutoincMaxValue(Parsed.AutoincMaxValue);
    if (Parsed.newAutoincCycled) Def.SetAutoincCycled(Parsed.AutoincCycled);
    if (Parsed.newBlobBlockSize) Def.SetBLOBBlockSize(Parsed.BlobBlockSize);
    if (Parsed.newBlobCompressionAlgorithm) Def.SetBLOBCompressionAlgorithm(Parsed.BlobCompressionAlgorithm);
    if (Parsed.newBlobCompressionMode) Def.SetBLOBCompressionMode(Parsed.BlobCompressionMode);
    if (Parsed.newDefaultValue) Def.SetDefaultValue(Parsed.DefaultValue);
    if (Parsed.newMinValue) Def.SetMinValue(Parsed.MinValue);
    if (Parsed.newMaxValue) Def.SetMaxValue(Parsed.MaxValue);
}

void TZORDDLTableManipulation::AddIndexes(TZORTable& Table, bool ToRestructure) {
    // Only this list is emptied. The restructure definitions hold the indexes the table has
    // already, and the new ones are added to them.
    Table.AdvIndexDefs().Clear();
    for (const TZORSQLIndex& index : Indexes) {
        QStringList fields, desc, noCase;
        for (const TZORSQLIndexField& f : index.Fields()) {
            fields << f.FieldName;
            if (f.Descending) desc << f.FieldName;
            if (f.CaseInsensitive) noCase << f.FieldName;
        }
        // Each index goes into both lists for ALTER TABLE and into the first alone for CREATE
        // TABLE, where ToRestructure is false.
        for (TZORAdvIndexDefs* defs : {&Table.AdvIndexDefs(), &Table.RestructureIndexDefs()}) {
            if (defs == &Table.RestructureIndexDefs() && !ToRestructure) continue;
            TZORAdvIndexDef* def = defs->AddIndexDef();
            def->SetName(index.GeneratedName());
            // The field lists are joined by commas. For (Name NOCASE, ID DESC) the fields are
            // Name,ID, the descending ones ID and the ones without case Name.
            def->SetFields(fields.join(u','));
            def->SetDescFields(desc.join(u','));
            def->SetCaseInsFields(noCase.join(u','));
            if (index.Primary()) def->SetOptions(def->Options() | ixPrimary);
            if (index.Unique()) def->SetOptions(def->Options() | ixUnique);
        }
    }
}

// ---- CREATE TABLE -------------------------------------------------------------------------------------

void TZORDDLCreateTable::Parse() {
    // The lexer stands on the statement's first word, and the second is stepped over without a
    // test. An empty rest is reported as a blank command.
    GetCurrentToken();
    GetNextToken();  // TABLE
    if (!GetNextToken()) throw EZORException(30249, QStringLiteral("Blank SQL command"));
    if (IsReservedWord(Token, rwIF)) {
        NextOrEnd(30161);
        if (!IsReservedWord(Token, rwNOT))
            throw EZORException(30486, TokenExpected, {QStringLiteral("NOT"), Token.Text, Token.LineNum, Token.ColumnNum});
        NextOrEnd(30161);
        if (!IsReservedWord(Token, rwEXISTS))
            throw EZORException(30487, TokenExpected,
                                {QStringLiteral("EXISTS"), Token.Text, Token.LineNum, Token.ColumnNum});
        NextOrEnd(30161);
        // Kept for ExecSQL, since whether the table exists is looked up only when the statement
        // runs.
        FCreateIfNotExists = true;
    }
    ParseTableNameToken();
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    // The list is required: a table name with nothing after it has already been raised as an
    // unexpected end.
    ParseTableElementList(30226);
    CheckEnd();
}

void TZORDDLCreateTable::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseName, IntoMemory, Password, TableName);
    TZORTable& table = *opened.Table();
    if (table.Exists()) {
        // With IF NOT EXISTS the existing table is left as it is, without a comparison of its
        // columns. The error below is thrown outside Wrapped and so keeps its own code, 30247.
        if (FCreateIfNotExists) return;
        throw EZORException(30247, QStringLiteral("Cannot create table. Table '%s' already exists"), {TableName});
    }
    Wrapped(30248, QStringLiteral("Error creating table: '%s'"), [&] {
        // Columns and indexes are all defined before CreateTable, which builds the table from
        // these definitions. The columns keep the order in which the statement lists them.
        table.AdvFieldDefs().Clear();
        for (qint32 i = 0; i < SQLFieldDefs.GetCount(); ++i)
            FillAdvFieldDef(*table.AdvFieldDefs().AddFieldDef(), *SQLFieldDefs.GetDef(i));
        AddIndexes(table, false);
        table.CreateTable();
    });
}

// ---- DROP TABLE and TRUNCATE --------------------------------------------------------------------------

void TZORDDLDropTable::Parse() {
    GetCurrentToken();
    GetNextToken();  // TABLE
    if (!GetNextToken()) throw EZORException(30251, QStringLiteral("Blank SQL command"));
    // IF EXISTS is checked for its form but not remembered, because ExecSQL treats a missing table
    // the same way with and without it.
    if (IsReservedWord(Token, rwIF)) {
        NextOrEnd(30161);
        if (!IsReservedWord(Token, rwEXISTS))
            throw EZORException(30485, TokenExpected,
                                {QStringLiteral("EXISTS"), Token.Text, Token.LineNum, Token.ColumnNum});
        NextOrEnd(30161);
    }
    ParseTableNameToken();
    CheckEnd();
}

void TZORDDLDropTable::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseName, IntoMemory, Password, TableName);
    TZORTable& table = *opened.Table();
    // A missing table is not an error, with or without IF EXISTS.
    if (!table.Exists()) return;
    Wrapped(30250, QStringLiteral("Error dropping table: '%s'"), [&] { table.DeleteTable(); });
}

void TZORDDLTruncateTable::Parse() {
    GetCurrentToken();
    if (!GetNextToken()) throw EZORException(30490, QStringLiteral("Blank SQL command"));
    // TABLE is optional, so one word is looked ahead. In TRUNCATE TABLE Orders it is stepped over;
    // with nothing behind it, the word TABLE itself is taken as the table's name.
    if (IsReservedWord(Token, rwTABLE) && !AtEnd()) {
        TToken next;
        if (LLex->LookNextToken(next)) GetNextToken();
    }
    ParseTableNameToken();
    CheckEnd();
}

void TZORDDLTruncateTable::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseName, IntoMemory, Password, TableName);
    // There is no test for the table's existence as in DROP TABLE; a failure of EmptyTable comes
    // out as 30491, whatever its cause.
    Wrapped(30491, QStringLiteral("Error truncating table: '%s'"), [&] { opened.Table()->EmptyTable(); });
}

// ---- ALTER TABLE and RENAME ---------------------------------------------------------------------------

void TZORDDLAlterTable::Parse() {
    GetCurrentToken();
    GetNextToken();  // TABLE
    if (!GetNextToken()) throw EZORException(30261, QStringLiteral("Blank SQL command"));
    ParseTableNameToken();
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    const QString keywordExpected =
        QStringLiteral("ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
    if (Token.TokenType != tktReservedWord) RaiseAtToken(30253, keywordExpected);
    if (IsReservedWord(Token, rwADD) || IsReservedWord(Token, rwMODIFY)) {
        AlterType = IsReservedWord(Token, rwADD) ? atAdd : atModify;
        NextOrEnd(30161);
        // Only MODIFY lets a column leave out its type; a column being added must name one.
        ParseTableElementList(30226, AlterType == atModify);
    } else if (IsReservedWord(Token, rwDROP)) {
        AlterType = atDrop;
        NextOrEnd(30161);
        // Three forms are read: DROP (A, B), DROP COLUMN A, B and DROP A, B. ParseColumnList has
        // to start on the first name, so the parenthesis or the word COLUMN is stepped over before
        // it.
        const bool parenthesised = Token.TokenType == tktLeftParenthesis;
        if (parenthesised || IsReservedWord(Token, rwCOLUMN)) NextOrEnd(30161);
        ParseColumnList(DropColumnNamesList);
        if (parenthesised && !AtEnd() && Token.TokenType == tktRightParenthesis) GetNextToken();
    } else if (IsReservedWord(Token, rwRENAME)) {
        NextOrEnd(30161);
        // RENAME TO New renames the table, while RENAME [COLUMN] Old TO New renames a column. TO
        // directly after RENAME decides between them.
        if (IsReservedWord(Token, rwTO)) {
            AlterType = atRenameTable;
            NextOrEnd(30161);
            NewTableName = Token.Text;
        } else {
            AlterType = atRenameColumn;
            if (IsReservedWord(Token, rwCOLUMN)) NextOrEnd(30161);
            // The old and the new name go to the same position of two lists, and ExecSQL pairs
            // them by that position.
            RenameColumnOldNamesList << Token.Text;
            NextOrEnd(30161);
            if (!IsReservedWord(Token, rwTO))
                throw EZORException(30352, TokenExpected, {QStringLiteral("TO"), Token.Text, Token.LineNum, Token.ColumnNum});
            NextOrEnd(30161);
            RenameColumnNewNamesList << Token.Text;
        }
        // Steps past the new name for both kinds of rename, so that CheckEnd sees what comes after
        // it.
        GetNextToken();
    } else {
        RaiseAtToken(30252, keywordExpected);
    }
    CheckEnd();
}

void TZORDDLRenameTable::Parse() {
    GetCurrentToken();
    if (!GetNextToken()) throw EZORException(30354, QStringLiteral("Blank SQL command"));
    // The word TABLE may be left out here.
    if (IsReservedWord(Token, rwTABLE))
        if (!GetNextToken()) throw EZORException(30354, QStringLiteral("Blank SQL command"));
    ParseTableNameToken();
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    if (!IsReservedWord(Token, rwTO))
        throw EZORException(30355, TokenExpected, {QStringLiteral("TO"), Token.Text, Token.LineNum, Token.ColumnNum});
    NextOrEnd(30161);
    // Leaves the command in the same state as ALTER TABLE with RENAME TO: the type atRenameTable
    // and the new name.
    AlterType = atRenameTable;
    NewTableName = Token.Text;
    GetNextToken();
    CheckEnd();
}

void TZORDDLAlterTable::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseName, IntoMemory, Password, TableName);
    TZORTable& table = *opened.Table();
    // Adding, dropping and modifying only edit the restructure definitions, and RestructureTable
    // below applies them together. The two renames act on the table directly and leave before
    // that.
    Wrapped(30265, QStringLiteral("Error altering table: '%s'"), [&] {
        // Opening and closing loads the table's own definitions into the restructure definitions.
        table.Open();
        table.Close();
        table.InitFieldDefs();
        table.UpdateIndexDefs();
        TZORAdvFieldDefs& fields = table.RestructureFieldDefs();
        switch (AlterType) {
            case atAdd:
                for (qint32 i = 0; i < SQLFieldDefs.GetCount(); ++i) {
                    const TSQLFieldDef& parsed = *SQLFieldDefs.GetDef(i);
                    // The search also meets columns added earlier in this loop, so a name listed
                    // twice in one ADD is treated like one the table had before.
                    if (fields.Find(parsed.FieldName)) {
                        if (parsed.CreateIfNotExists) continue;
                        throw EZORException(30351, QStringLiteral("A field with the name '%s' already exists"),
                                            {parsed.FieldName});
                    }
                    FillAdvFieldDef(*fields.AddFieldDef(), parsed);
                }
                AddIndexes(table, true);
                break;
            case atDrop:
                for (const QString& name : DropColumnNamesList) fields.DeleteFieldDef(name);
                break;
            case atModify:
                for (qint32 i = 0; i < SQLFieldDefs.GetCount(); ++i) {
                    const TSQLFieldDef& parsed = *SQLFieldDefs.GetDef(i);
                    // The table's own definition is changed in place, which keeps the properties
                    // the statement does not mention.
                    TZORAdvFieldDef* def = fields.Find(parsed.FieldName);
                    if (!def) throw EZORException(30259, QStringLiteral("Field '%s' not found"), {parsed.FieldName});
                    // FillAdvFieldDef overwrites the name with the statement's spelling. A copy
                    // taken before and set again afterwards keeps the name as the table has it.
                    const QString name = def->Name();
                    FillAdvFieldDef(*def, parsed);
                    def->SetName(name);
                }
                AddIndexes(table, true);
                break;
            case atRenameColumn:
                for (qsizetype i = 0; i < RenameColumnOldNamesList.size(); ++i)
                    table.RenameField(RenameColumnOldNamesList[i], RenameColumnNewNamesList[i]);
                // Returns from the lambda alone, past RestructureTable, for which a rename leaves
                // nothing to do.
                return;
            case atRenameTable:
                table.RenameTable(NewTableName);
                return;
        }
        QString log;
        // Failure is reported by the result and a log text, not only by exceptions. Thrown inside
        // Wrapped, it reaches the caller as 30265 with this message in its text.
        if (!table.RestructureTable(log))
            throw EZORException(30347, QStringLiteral("Restructure table error: '%s'"), {log});
    });
}

// ---- CREATE INDEX and DROP INDEX ----------------------------------------------------------------------

void TZORDDLCreateIndex::Parse() {
    GetCurrentToken();
    if (!GetNextToken()) throw EZORException(30266, QStringLiteral("Blank SQL command"));
    // Without UNIQUE the current token is INDEX already, and with it INDEX is read here. Either
    // way the next step below moves from INDEX to the index name.
    if (IsReservedWord(Token, rwUNIQUE)) {
        FIndex.SetUnique(true);
        if (!GetNextToken()) throw EZORException(30266, QStringLiteral("Blank SQL command"));
        if (Token.TokenType != tktReservedWord)
            RaiseAtToken(30267, QStringLiteral("'INDEX' keyword expected, but '%s' found at line %d, column %d"));
        if (!IsReservedWord(Token, rwINDEX))
            RaiseAtToken(30268, QStringLiteral("'INDEX' keyword expected, but '%s' found at line %d, column %d"));
    }
    if (!GetNextToken()) throw EZORException(30266, QStringLiteral("Blank SQL command"));
    if (!IsName(Token)) RaiseAtToken(30269, QStringLiteral("index name expected, but '%s' found at line %d, column %d"));
    FIndex.SetIndexName(Token.Text);
    NextOrEnd(30161);
    const QString onExpected = QStringLiteral("'ON' keyword expected, but '%s' found at line %d, column %d");
    // The index name is required here, unlike in a column list, so GeneratedName is not needed.
    if (Token.TokenType != tktReservedWord) RaiseAtToken(30270, onExpected);
    if (!IsReservedWord(Token, rwON)) RaiseAtToken(30271, onExpected);
    NextOrEnd(30161);
    ParseTableNameToken();
    if (AtEnd()) RaiseAtEnd(30161, UnexpectedEnd);
    if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30273, OpenExpected);
    // With true, the list may hold a PASSWORD entry for the table among the fields, besides a
    // PASSWORD clause after the table name.
    ParseIndexFields(FIndex, true);
    CheckEnd();
}

void TZORDDLCreateIndex::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseName, IntoMemory, Password, TableName);
    QStringList fields, desc, noCase;
    // The fields are sorted into the same three lists as in AddIndexes, but joined by semicolons
    // for AddIndex. A field without DESC or NOCASE appears in the first list only.
    for (const TZORSQLIndexField& f : FIndex.Fields()) {
        fields << f.FieldName;
        if (f.Descending) desc << f.FieldName;
        if (f.CaseInsensitive) noCase << f.FieldName;
    }
    TIndexOptions options;
    if (FIndex.Unique()) options |= ixUnique;
    // Called outside Wrapped, so an error from the table keeps its own code and text. The same
    // holds for DROP INDEX below.
    opened.Table()->AddIndex(FIndex.IndexName(), fields.join(u';'), options, desc.join(u';'), noCase.join(u';'));
}

void TZORDDLDropIndex::Parse() {
    GetCurrentToken();
    GetNextToken();  // INDEX
    if (!GetNextToken()) RaiseAtEnd(30278, UnexpectedEnd);
    // MEMORY comes before the whole dotted name, as in MEMORY Orders.ByDate.
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        NextOrEnd(30161);
    }
    QStringList names;
    TToken last = Token;
    names << NameOf(Token);
    // The step comes before the count is tested, so Token is behind the last name even after three
    // of them. A further dot then stays for CheckEnd to refuse.
    while (GetNextToken() && Token.TokenType == tktDot && names.size() < 3) {
        NextOrEnd(30281);
        last = Token;
        names << NameOf(Token);
    }
    // The table cannot be left out, as an index is reached through its table. The message names
    // the first word but gives the place of the last one read.
    if (names.size() < 2)
        throw EZORException(30498, QStringLiteral("Table name expected, but '%s' found at line %d, column %d"),
                            {names.front(), last.LineNum, last.ColumnNum});
    // The names are taken from the end: Orders.ByDate is the index ByDate of the table Orders, and
    // a third name in front is the database file.
    if (names.size() == 3) DatabaseName = names[0];
    TableName = names[names.size() - 2];
    FIndexName = names.back();
    // AtEnd comes first because Token is still the last name when the text ends there.
    if (!AtEnd() && IsReservedWord(Token, rwPASSWORD)) {
        NextOrEnd(30161);
        if (!IsOneOf(Token.TokenType, {tktQuotedString, tktParameter})) RaiseAtToken(30282, PasswordExpected);
        Password = NameOf(Token);
        GetNextToken();
    }
    CheckEnd();
}

void TZORDDLDropIndex::ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) {
    FRowsAffected = 0;
    TZORStatementTable opened(Query, DatabaseName, IntoMemory, Password, TableName);
    opened.Table()->DeleteIndex(FIndexName);
}
