/*
 * Compiles an xBase expression text, such as a filter condition or an index key, into a tree once
 * and then evaluates that tree against the current record of a source. XExpr::compile runs the
 * Lexer over the whole text and feeds the tokens to the Parser, which resolves column names to
 * indexes, checks operand types and turns failures into a message. XExpr::evaluate gives each call
 * a fresh Evaluator that walks the tree and passes XValue results upwards, relying on the types
 * the parser has settled. NULL travels as a flag on a typed value, and an empty date is day number
 * 0, which is not NULL. The date helpers at the end write and read dates by the client's format
 * for the conversion functions.
 */
#include "platform/dbf/XbaseExpr.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace kv::dbf {

XValue XValue::logical(bool v) {
    XValue x;
    x.type = XType::Logical;
    x.b = v;
    return x;
}
XValue XValue::number(double v) {
    XValue x;
    x.type = XType::Numeric;
    x.n = v;
    return x;
}
XValue XValue::string(QString v) {
    XValue x;
    x.type = XType::String;
    x.s = std::move(v);
    return x;
}
// An invalid QDate becomes day number 0, the mark of an empty date throughout this code. It is a
// normal value and not NULL: it can be compared, and EMPTY is true for it.
XValue XValue::date(const QDate& d) {
    XValue x;
    x.type = XType::Date;
    x.jd = d.isValid() ? d.toJulianDay() : 0;
    return x;
}
XValue XValue::dateTime(const QDateTime& t) {
    XValue x;
    x.type = XType::DateTime;
    // An invalid time stamp leaves both the day and the milliseconds at their initial values.
    if (t.isValid()) {
        x.jd = t.date().toJulianDay();
        x.ms = t.time().msecsSinceStartOfDay();
    }
    return x;
}
// A NULL still carries a type, so the value of an expression keeps the type that was settled for
// it at compile time.
XValue XValue::nullOf(XType t) {
    XValue x;
    x.type = t;
    x.null = true;
    return x;
}

namespace {

// Nesting deeper than this is refused, so that hostile texts cannot exhaust the stack.
constexpr int kMaxDepth = 200;
// Strings built by SPACE, PADR and friends are capped, so that a filter cannot exhaust memory.
constexpr int kMaxStringLength = 65536;
// One evaluation may build at most this many characters in all: each string is capped above, but
// a long chain of SPACE(65536) terms would still cost that much copying for every record.
constexpr qint64 kMaxEvalChars = 16 * qint64(kMaxStringLength);

// Thrown by the Lexer and the Parser for bad text. XExpr::compile catches it and hands the message
// to its caller, so it does not leave this code.
class XError {
public:
    explicit XError(QString m) : message(std::move(m)) {}
    QString message;
};

enum class Tok {
    End,
    Number,
    String,
    Ident,
    Date,
    Op,
    LParen,
    RParen,
    Comma,
    True,
    False,
    Null,
    And,
    Or,
    Not
};

// The kind defaults to End, so a token returned untouched marks the end of the text.
struct Token {
    Tok kind = Tok::End;
    QString text;  // identifier upper-cased, operator text, string content
    double number = 0;
    // Counted from 1, as it goes straight into the messages.
    int pos = 0;
};

// Keeps a reference to the text, which must therefore outlive the lexer.
class Lexer {
public:
    explicit Lexer(const QString& t) : s_(t) {}

    // The list closes with an End token even for a blank text. Parser::peek and Parser::take rely
    // on that to stay inside the list.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            out.push_back(t);
            if (t.kind == Tok::End) break;
        }
        return out;
    }

private:
    Token next() {
        while (i_ < s_.size() && s_[i_].isSpace()) ++i_;
        Token t;
        t.pos = i_ + 1;
        if (i_ >= s_.size()) return t;
        const QChar c = s_[i_];
        // A string has no escape for its closing mark, so a text holding an apostrophe must be
        // written with double quotes or brackets.
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? u']' : c;
            const int end = s_.indexOf(close, i_ + 1);
            if (end < 0) throw XError(QStringLiteral("Unterminated string at position %1").arg(t.pos));
            t.kind = Tok::String;
            t.text = s_.mid(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return t;
        }
        // Braces are taken as they stand here; whether the content is a date is decided in
        // Parser::parsePrimary.
        if (c == u'{') {
            const int end = s_.indexOf(u'}', i_ + 1);
            if (end < 0) throw XError(QStringLiteral("Unterminated date at position %1").arg(t.pos));
            t.kind = Tok::Date;
            t.text = s_.mid(i_ + 1, end - i_ - 1).trimmed();
            i_ = end + 1;
            return t;
        }
        // A number may begin with its decimal point, as in .5. This test has to come before the
        // one for dotted words, which would refuse that point.
        if (c.isDigit() || (c == u'.' && i_ + 1 < s_.size() && s_[i_ + 1].isDigit())) {
            int j = i_;
            while (j < s_.size() && s_[j].isDigit()) ++j;
            // The point belongs to the number only when a digit follows. In 1.AND. the number is 1
            // and the point opens the operator.
            if (j < s_.size() && s_[j] == u'.' && j + 1 < s_.size() && s_[j + 1].isDigit()) {
                ++j;
                while (j < s_.size() && s_[j].isDigit()) ++j;
            }
            // An exponent is taken only when it has digits. In 2E+X the number ends after the 2,
            // and E is left to start an identifier.
            if (j < s_.size() && (s_[j] == u'E' || s_[j] == u'e')) {
                int k = j + 1;
                if (k < s_.size() && (s_[k] == u'+' || s_[k] == u'-')) ++k;
                if (k < s_.size() && s_[k].isDigit()) {
                    while (k < s_.size() && s_[k].isDigit()) ++k;
                    j = k;
                }
            }
            bool ok = false;
            t.kind = Tok::Number;
            t.number = s_.mid(i_, j - i_).toDouble(&ok);
            if (!ok) throw XError(QStringLiteral("Bad number at position %1").arg(t.pos));
            i_ = j;
            return t;
        }
        if (c == u'.') {
            // .T. .F. .AND. .OR. .NOT. .NULL.
            const int end = s_.indexOf(u'.', i_ + 1);
            // Also false when no second point exists, since indexOf then gives -1. Both cases fall
            // through to the error below.
            if (end > i_ + 1) {
                // Upper-casing lets .t. and .And. match the table.
                const QString w = s_.mid(i_ + 1, end - i_ - 1).toUpper();
                static const struct {
                    const char16_t* word;
                    Tok kind;
                } dotted[] = {{u"T", Tok::True},  {u"Y", Tok::True},   {u"F", Tok::False},
                              {u"N", Tok::False}, {u"AND", Tok::And},  {u"OR", Tok::Or},
                              {u"NOT", Tok::Not}, {u"NULL", Tok::Null}};
                for (const auto& d : dotted)
                    if (w == QStringView(d.word)) {
                        t.kind = d.kind;
                        i_ = end + 1;
                        return t;
                    }
            }
            throw XError(QStringLiteral("Unexpected '.' at position %1").arg(t.pos));
        }
        // Names are upper-cased, so functions and columns are looked up in capitals however the
        // text was typed.
        if (c.isLetter() || c == u'_') {
            int j = i_;
            while (j < s_.size() && (s_[j].isLetterOrNumber() || s_[j] == u'_')) ++j;
            t.text = s_.mid(i_, j - i_).toUpper();
            i_ = j;
            // These words are reserved even without their points, so a column called TRUE or NOT
            // cannot be referred to by name.
            if (t.text == u"AND")
                t.kind = Tok::And;
            else if (t.text == u"OR")
                t.kind = Tok::Or;
            else if (t.text == u"NOT")
                t.kind = Tok::Not;
            else if (t.text == u"TRUE")
                t.kind = Tok::True;
            else if (t.text == u"FALSE")
                t.kind = Tok::False;
            else if (t.text == u"NULL")
                t.kind = Tok::Null;
            else
                t.kind = Tok::Ident;
            return t;
        }
        switch (c.unicode()) {
            case '(':
                t.kind = Tok::LParen;
                ++i_;
                return t;
            case ')':
                t.kind = Tok::RParen;
                ++i_;
                return t;
            case ',':
                t.kind = Tok::Comma;
                ++i_;
                return t;
            default:
                break;
        }
        // The two-character operators must stand before the single ones, because the first match
        // wins. With "<" ahead of "<=", the text A<=B would be read as A < followed by a stray
        // "=".
        static const char16_t* ops[] = {u"==", u"<>", u"!=", u"<=", u">=", u"**", u"=", u"<", u">",
                                        u"#",  u"$",  u"+",  u"-",  u"*",  u"/",  u"%", u"^", u"!"};
        for (const char16_t* op : ops) {
            const QStringView v(op);
            if (QStringView(s_).mid(i_).startsWith(v)) {
                // A lone "!" is the same token as NOT. The "!=" operator has already been matched
                // by then, as it stands earlier in the table.
                t.kind = v == u"!" ? Tok::Not : Tok::Op;
                t.text = v.toString();
                i_ += v.size();
                return t;
            }
        }
        throw XError(QStringLiteral("Unexpected character '%1' at position %2").arg(c).arg(t.pos));
    }

    const QString& s_;
    int i_ = 0;
};

}  // namespace

namespace xdetail {
// Sub, Div and Mod occur only as the operator of an XStep. The node of a chain carries Add or Mul
// for its whole precedence level.
enum class Op : quint8 {
    Literal,
    Field,
    Neg,
    Not,
    And,
    Or,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eq,
    ExactEq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Contains,
    Call
};

enum class Fn : quint8 {
    Recno,
    Padr,
    Padl,
    Padc,
    Trim,
    Ltrim,
    Alltrim,
    Str,
    Val,
    Dtos,
    Stod,
    Dtoc,
    Ctod,
    Ttoc,
    Empty,
    IsNull,
    Iif,
    At,
    Left,
    Right,
    Substr,
    Len,
    Space,
    Day,
    Month,
    Year,
    Date,
    Time,
    Deleted,
    Descend,
    Upper,
    Lower
};

}  // namespace xdetail
using xdetail::Fn;
using xdetail::Op;

namespace {

// The name must be in capitals, as the lexer delivers identifiers. The argument limits are
// inclusive, and Parser::parseCall enforces them before the arguments are looked at.
struct FnInfo {
    const char16_t* name;
    Fn fn;
    int minArgs;
    int maxArgs;
};

// Two names may share one function, as TRIM and RTRIM do. A new entry also needs its argument
// types in Parser::checkCall and its result in Evaluator::call.
constexpr FnInfo kFunctions[] = {
    {u"RECNO", Fn::Recno, 0, 0},     {u"PADR", Fn::Padr, 2, 3},       {u"PADL", Fn::Padl, 2, 3},
    {u"PADC", Fn::Padc, 2, 3},       {u"TRIM", Fn::Trim, 1, 1},       {u"RTRIM", Fn::Trim, 1, 1},
    {u"LTRIM", Fn::Ltrim, 1, 1},     {u"ALLTRIM", Fn::Alltrim, 1, 1}, {u"STR", Fn::Str, 1, 3},
    {u"VAL", Fn::Val, 1, 1},         {u"DTOS", Fn::Dtos, 1, 1},       {u"STOD", Fn::Stod, 1, 1},
    {u"DTOC", Fn::Dtoc, 1, 2},       {u"CTOD", Fn::Ctod, 1, 1},       {u"TTOC", Fn::Ttoc, 1, 2},
    {u"EMPTY", Fn::Empty, 1, 1},     {u"ISNULL", Fn::IsNull, 1, 1},   {u"IIF", Fn::Iif, 3, 3},
    {u"AT", Fn::At, 2, 3},           {u"LEFT", Fn::Left, 2, 2},       {u"RIGHT", Fn::Right, 2, 2},
    {u"SUBSTR", Fn::Substr, 2, 3},   {u"LEN", Fn::Len, 1, 1},         {u"SPACE", Fn::Space, 1, 1},
    {u"DAY", Fn::Day, 1, 1},         {u"MONTH", Fn::Month, 1, 1},     {u"YEAR", Fn::Year, 1, 1},
    {u"DATE", Fn::Date, 0, 0},       {u"TIME", Fn::Time, 0, 1},       {u"DELETED", Fn::Deleted, 0, 0},
    {u"DESCEND", Fn::Descend, 1, 1}, {u"UPPER", Fn::Upper, 1, 1},     {u"LOWER", Fn::Lower, 1, 1},
};

QString typeName(XType t) {
    switch (t) {
        case XType::Logical:
            return QStringLiteral("logical");
        case XType::Numeric:
            return QStringLiteral("numeric");
        case XType::String:
            return QStringLiteral("character");
        case XType::Date:
            return QStringLiteral("date");
        case XType::DateTime:
            return QStringLiteral("date-time");
    }
    return {};
}

int toCount(double n) {
    if (!std::isfinite(n) || n < 0) return 0;
    return n > kMaxStringLength ? kMaxStringLength : static_cast<int>(n);
}

// Writes a number right-justified in len characters. With 123.456, length 6 and 3 decimals the
// text has 7 characters, the whole part takes 3, and 6 - 3 - 1 leaves 2 decimals: "123.46". When
// even the whole part is too long, as 12345 in length 3, the result is all stars.
QString strOf(double v, int len, int dec) {
    len = qBound(1, len, 255);
    dec = qBound(0, dec, 18);
    // Leaves room for at least one digit and the point: length 5 with 4 decimals is reduced to 3.
    if (dec > 0 && dec > len - 2) dec = qMax(0, len - 2);
    QString t = QString::number(v, 'f', dec);
    // A small negative number such as -0.4 rounds to "-0" without decimals.
    if (t == u"-0") t = QStringLiteral("0");
    if (t.size() > len) {
        // Fewer decimals before stars, as xBase does when the number itself still fits.
        const QString whole = QString::number(v, 'f', 0);
        if (whole.size() <= len) {
            // What is left after the whole part and the point. It is 0 or -1 when the whole part
            // nearly or fully fills the length, and then no point is written.
            const int room = len - whole.size() - 1;
            t = room > 0 ? QString::number(v, 'f', room) : whole;
        } else {
            return QString(len, u'*');
        }
    }
    return t.rightJustified(len, u' ');
}

// Reads the longest number at the start of the text and ignores the rest: "12abc" gives 12 and
// "1e5x" gives 100000. A text without a leading number, or an empty one, gives 0 and no error.
double valOf(const QString& s) {
    const QString t = s.trimmed();
    int j = 0;
    if (j < t.size() && (t[j] == u'+' || t[j] == u'-')) ++j;
    while (j < t.size() && t[j].isDigit()) ++j;
    if (j < t.size() && t[j] == u'.') {
        ++j;
        while (j < t.size() && t[j].isDigit()) ++j;
    }
    // As in the lexer, an E without digits after it is not part of the number, so "3E" still reads
    // as 3.
    if (j < t.size() && (t[j] == u'E' || t[j] == u'e')) {
        int k = j + 1;
        if (k < t.size() && (t[k] == u'+' || t[k] == u'-')) ++k;
        if (k < t.size() && t[k].isDigit()) {
            while (k < t.size() && t[k].isDigit()) ++k;
            j = k;
        }
    }
    bool ok = false;
    const double d = t.left(j).toDouble(&ok);
    return ok ? d : 0.0;
}

// Removes blanks only. Tabs and line ends stay, unlike with QString::trimmed.
QString rtrim(const QString& s) {
    int n = s.size();
    while (n > 0 && s[n - 1] == u' ') --n;
    return s.left(n);
}

QString ltrim(const QString& s) {
    int i = 0;
    while (i < s.size() && s[i] == u' ') ++i;
    return s.mid(i);
}

// Expects milliseconds since midnight, below 86400000, and drops the fraction of a second.
QString timeText(qint64 ms) {
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

// A chain of one precedence level ("a + b - c", "a AND b AND c") is one node with all its operands,
// so that the depth of the tree, and of every walk over it, grows only with nesting, which the
// parser bounds; a long flat chain from a project file cannot exhaust the stack.
struct XStep {
    Op op;       // the operator before args[i + 1]
    XType type;  // the type of the chain up to and including args[i + 1]
};

// Which members count depends on op: literal for Literal, field for Field, fn for Call, and args
// for whatever has operands. A node owns its operands. The type is fixed while parsing and the
// Evaluator does not check it again, so code that builds nodes must set it correctly.
struct XNode {
    Op op = Op::Literal;
    XType type = XType::Logical;
    Fn fn = Fn::Recno;
    int field = -1;
    XValue literal;
    std::vector<std::unique_ptr<XNode>> args;
    std::vector<XStep> steps;  // Op::Add and Op::Mul chains: one step per operand after the first
};

namespace {

// A recursive descent parser with one method per precedence level, from loosest to tightest: OR,
// AND, NOT, comparison, + and -, then * / %, the sign, the power and the primary. Each method
// returns a node whose type is already known, so the level above can check its operands at once.
class Parser {
public:
    Parser(std::vector<Token> toks, const XRecordSource& src) : t_(std::move(toks)), src_(src) {}

    std::unique_ptr<XNode> parseAll() {
        auto n = parseOr();
        // Catches what no level could use, such as the second name in "A B" or a surplus closing
        // parenthesis.
        if (peek().kind != Tok::End)
            throw XError(QStringLiteral("Unexpected text at position %1").arg(peek().pos));
        return n;
    }

private:
    const Token& peek() const { return t_[i_]; }
    // Stays on the closing End token instead of stepping past it, so a text that breaks off can be
    // read again and again without leaving the list.
    Token take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
    bool isOp(const char16_t* op) const { return peek().kind == Tok::Op && peek().text == QStringView(op); }

    // Every route by which the parser calls itself goes through here: NOT, sign, power,
    // parentheses and function arguments. A new recursive rule must do the same, or the depth of
    // the tree is no longer bounded. An error skips leave(), which does no harm because the parse
    // is given up.
    void enter() {
        if (++depth_ > kMaxDepth) throw XError(QStringLiteral("The expression is nested too deeply"));
    }
    void leave() { --depth_; }

    static std::unique_ptr<XNode> make(Op op, XType type) {
        auto n = std::make_unique<XNode>();
        n->op = op;
        n->type = type;
        return n;
    }

    void need(const XNode& n, XType t, const QString& what) {
        if (n.type != t)
            throw XError(
                QStringLiteral("%1 needs a %2 operand, not %3").arg(what, typeName(t), typeName(n.type)));
    }

    std::unique_ptr<XNode> parseOr() {
        return parseLogicalChain(Tok::Or, Op::Or, QStringLiteral("OR"), &Parser::parseAnd);
    }

    std::unique_ptr<XNode> parseAnd() {
        return parseLogicalChain(Tok::And, Op::And, QStringLiteral("AND"), &Parser::parseNot);
    }

    // Serves both OR and AND; operand is the method of the next tighter level. A single operand is
    // returned as it is, without a type check, because every expression passes through here,
    // including numeric and character ones.
    std::unique_ptr<XNode> parseLogicalChain(Tok tok, Op op, const QString& what,
                                             std::unique_ptr<XNode> (Parser::*operand)()) {
        auto l = (this->*operand)();
        if (peek().kind != tok) return l;
        need(*l, XType::Logical, what);
        auto n = make(op, XType::Logical);
        n->args.push_back(std::move(l));
        while (peek().kind == tok) {
            take();
            auto r = (this->*operand)();
            need(*r, XType::Logical, what);
            n->args.push_back(std::move(r));
        }
        return n;
    }

    // NOT binds more loosely than a comparison, so NOT A = B means NOT (A = B). Repeated NOTs
    // nest, which is why they count towards the depth.
    std::unique_ptr<XNode> parseNot() {
        if (peek().kind == Tok::Not) {
            take();
            enter();
            auto a = parseNot();
            leave();
            need(*a, XType::Logical, QStringLiteral("NOT"));
            auto n = make(Op::Not, XType::Logical);
            n->args.push_back(std::move(a));
            return n;
        }
        return parseCompare();
    }

    // Parses at most one comparison. Without a comparison operator the left side goes back
    // unchanged.
    std::unique_ptr<XNode> parseCompare() {
        auto l = parseAdd();
        if (peek().kind != Tok::Op) return l;
        const QString op = peek().text;
        Op kind;
        if (op == u"=")
            kind = Op::Eq;
        else if (op == u"==")
            kind = Op::ExactEq;
        else if (op == u"<>" || op == u"#" || op == u"!=")
            kind = Op::Ne;
        else if (op == u"<")
            kind = Op::Lt;
        else if (op == u"<=")
            kind = Op::Le;
        else if (op == u">")
            kind = Op::Gt;
        else if (op == u">=")
            kind = Op::Ge;
        else if (op == u"$")
            kind = Op::Contains;
        else
            return l;
        const int pos = take().pos;
        auto r = parseAdd();
        if (kind == Op::Contains) {
            need(*l, XType::String, QStringLiteral("$"));
            need(*r, XType::String, QStringLiteral("$"));
        } else {
            // Date and date-time may be mixed; other operands must agree in type. The NULL literal
            // has the logical type, so comparing a character column with .NULL. is refused here,
            // and ISNULL is the way to ask.
            const bool dates = (l->type == XType::Date || l->type == XType::DateTime) &&
                               (r->type == XType::Date || r->type == XType::DateTime);
            if (l->type != r->type && !dates)
                throw XError(QStringLiteral("Operator/operand type mismatch at position %1: %2 and %3")
                                 .arg(pos)
                                 .arg(typeName(l->type), typeName(r->type)));
            // Evaluator::compare only tells equal from different for logical values, so an
            // ordering would have no meaning there.
            if (l->type == XType::Logical && kind != Op::Eq && kind != Op::Ne && kind != Op::ExactEq)
                throw XError(QStringLiteral("Logical values can only be compared for equality"));
        }
        auto n = make(kind, XType::Logical);
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        // A comparison gives a logical value, so A < B < C would not mean what it seems to.
        // Checking here gives a clearer message than the general one of parseAll.
        if (peek().kind == Tok::Op && (peek().text == u"=" || peek().text == u"<" || peek().text == u">" ||
                                       peek().text == u"<>" || peek().text == u"<=" || peek().text == u">=" ||
                                       peek().text == u"#" || peek().text == u"$" || peek().text == u"=="))
            throw XError(QStringLiteral("Comparisons cannot be chained (position %1)").arg(peek().pos));
        return n;
    }

    // Collects a run of + and - into one flat node and works out the type after each step. For D1
    // - D2 + 5 with two dates, the first step gives a number of days and the second stays numeric.
    std::unique_ptr<XNode> parseAdd() {
        auto l = parseMul();
        if (!isOp(u"+") && !isOp(u"-")) return l;
        auto n = make(Op::Add, l->type);
        n->args.push_back(std::move(l));
        while (isOp(u"+") || isOp(u"-")) {
            const bool plus = take().text == u"+";
            auto r = parseMul();
            // The left operand of this step is the whole chain so far, so its type is that of the
            // node and not of the previous operand.
            const XType lt = n->type;
            // Dates can be moved by a number, with + in either order. A date can be subtracted
            // only from one of its own type, which gives a number. A number minus a date is
            // refused.
            XType t;
            if (lt == XType::Numeric && r->type == XType::Numeric)
                t = XType::Numeric;
            else if (lt == XType::String && r->type == XType::String)
                t = XType::String;
            else if ((lt == XType::Date || lt == XType::DateTime) && r->type == XType::Numeric)
                t = lt;
            else if (plus && lt == XType::Numeric && (r->type == XType::Date || r->type == XType::DateTime))
                t = r->type;
            else if (!plus && lt == r->type && (lt == XType::Date || lt == XType::DateTime))
                t = XType::Numeric;
            else
                throw XError(QStringLiteral("Operator/operand type mismatch: %1 %2 %3")
                                 .arg(typeName(lt), plus ? QStringLiteral("+") : QStringLiteral("-"),
                                      typeName(r->type)));
            n->args.push_back(std::move(r));
            // Keeps the steps one behind the operands: steps[i - 1] belongs to args[i], which is
            // how the Evaluator pairs them.
            n->steps.push_back({plus ? Op::Add : Op::Sub, t});
            n->type = t;
        }
        return n;
    }

    // Builds chains like parseAdd, but with numbers only, so each step has the numeric type.
    std::unique_ptr<XNode> parseMul() {
        auto l = parseUnary();
        if (!isOp(u"*") && !isOp(u"/") && !isOp(u"%")) return l;
        auto n = make(Op::Mul, XType::Numeric);
        n->args.push_back(std::move(l));
        while (isOp(u"*") || isOp(u"/") || isOp(u"%")) {
            const QString op = take().text;
            auto r = parseUnary();
            // The first operand can be checked only once an operator has been seen, since a lone
            // operand may have any type.
            need(*n->args.front(), XType::Numeric, op);
            need(*r, XType::Numeric, op);
            n->args.push_back(std::move(r));
            n->steps.push_back({op == u"*" ? Op::Mul : op == u"/" ? Op::Div : Op::Mod, XType::Numeric});
        }
        return n;
    }

    // The sign is applied to the whole power that follows: -2^2 is -(2^2), which is -4.
    std::unique_ptr<XNode> parseUnary() {
        if (isOp(u"-") || isOp(u"+")) {
            const bool neg = take().text == u"-";
            enter();
            auto a = parseUnary();
            leave();
            need(*a, XType::Numeric, QStringLiteral("Sign"));
            // A plus sign changes nothing, so it adds no node once its operand has proved numeric.
            if (!neg) return a;
            auto n = make(Op::Neg, XType::Numeric);
            n->args.push_back(std::move(a));
            return n;
        }
        return parsePow();
    }

    // The exponent is read by parseUnary, which allows 2^-1 and makes powers group from the right:
    // 2^3^2 is 2^9, which is 512.
    std::unique_ptr<XNode> parsePow() {
        auto l = parsePrimary();
        if (isOp(u"^") || isOp(u"**")) {
            take();
            enter();
            auto r = parseUnary();
            leave();
            need(*l, XType::Numeric, QStringLiteral("^"));
            need(*r, XType::Numeric, QStringLiteral("^"));
            auto n = make(Op::Pow, XType::Numeric);
            n->args.push_back(std::move(l));
            n->args.push_back(std::move(r));
            return n;
        }
        return l;
    }

    std::unique_ptr<XNode> literal(XValue v) {
        auto n = make(Op::Literal, v.type);
        n->literal = std::move(v);
        return n;
    }

    std::unique_ptr<XNode> parsePrimary() {
        const Token t = take();
        switch (t.kind) {
            case Tok::Number:
                return literal(XValue::number(t.number));
            case Tok::String:
                return literal(XValue::string(t.text));
            case Tok::True:
                return literal(XValue::logical(true));
            case Tok::False:
                return literal(XValue::logical(false));
            case Tok::Null:
                // The literal has no type of its own and is entered as logical. checkCall and
                // Evaluator::call adjust for this where it stands as a result of IIF.
                return literal(XValue::nullOf(XType::Logical));
            case Tok::Date: {
                QString d = t.text;
                // Literals are read as year, month and day with or without the caret, whatever
                // date format the client uses.
                if (d.startsWith(u'^')) d = d.mid(1).trimmed();
                // {} and {^} are the empty date, not an error and not NULL.
                if (d.isEmpty()) return literal(XValue::date(QDate()));
                const QDate date = QDate::fromString(d.left(10), QStringLiteral("yyyy-MM-dd"));
                if (!date.isValid())
                    throw XError(QStringLiteral("Invalid date literal at position %1").arg(t.pos));
                return literal(XValue::date(date));
            }
            case Tok::LParen: {
                enter();
                auto n = parseOr();
                leave();
                if (peek().kind != Tok::RParen)
                    throw XError(QStringLiteral("Missing ')' at position %1").arg(peek().pos));
                take();
                return n;
            }
            case Tok::Ident:
                // Only a following parenthesis makes a name a function, so a column called DATE
                // can still be used as DATE, next to the function DATE().
                if (peek().kind == Tok::LParen) return parseCall(t);
                return fieldRef(t);
            default:
                throw XError(t.kind == Tok::End
                                 ? QStringLiteral("The expression ends too early")
                                 : QStringLiteral("Unexpected token at position %1").arg(t.pos));
        }
    }

    // The column is resolved once, here, and the node keeps only its index. A source passed to
    // evaluate later must therefore number and type its columns as this one does.
    std::unique_ptr<XNode> fieldRef(const Token& t) {
        const int idx = src_.fieldIndex(t.text);
        if (idx < 0) throw XError(QStringLiteral("Column not found: %1").arg(t.text));
        auto n = make(Op::Field, src_.fieldType(idx));
        n->field = idx;
        return n;
    }

    std::unique_ptr<XNode> parseCall(const Token& name) {
        const FnInfo* info = nullptr;
        for (const FnInfo& f : kFunctions)
            if (name.text == QStringView(f.name)) info = &f;
        if (!info) throw XError(QStringLiteral("Unknown function %1").arg(name.text));
        // The opening parenthesis, which parsePrimary has already seen.
        take();  // (
        enter();
        // The logical type is a placeholder until checkCall returns the real one below.
        auto n = make(Op::Call, XType::Logical);
        n->fn = info->fn;
        if (peek().kind != Tok::RParen) {
            for (;;) {
                n->args.push_back(parseOr());
                if (peek().kind == Tok::Comma) {
                    take();
                    continue;
                }
                break;
            }
        }
        if (peek().kind != Tok::RParen)
            throw XError(QStringLiteral("Missing ')' at position %1").arg(peek().pos));
        take();
        leave();
        const int argc = static_cast<int>(n->args.size());
        // Must come before checkCall, which reaches into the arguments by index without asking how
        // many there are.
        if (argc < info->minArgs || argc > info->maxArgs)
            throw XError(QStringLiteral("Wrong number of arguments to %1").arg(name.text));
        n->type = checkCall(*n, name.text);
        return n;
    }

    // Checks the argument types of one call and returns the type of its result. Evaluator::call
    // reads the members of its values on the strength of these checks, so a rule loosened here
    // needs a matching change there.
    XType checkCall(const XNode& n, const QString& name) {
        // The index counts from 0 in the code and from 1 in the message.
        auto arg = [&](int i, XType t) {
            if (n.args[i]->type != t)
                throw XError(
                    QStringLiteral("Argument %1 of %2 must be %3").arg(i + 1).arg(name, typeName(t)));
        };
        auto dateArg = [&](int i) {
            if (n.args[i]->type != XType::Date && n.args[i]->type != XType::DateTime)
                throw XError(QStringLiteral("Argument %1 of %2 must be a date").arg(i + 1).arg(name));
        };
        const int argc = static_cast<int>(n.args.size());
        switch (n.fn) {
            case Fn::Recno:
                return XType::Numeric;
            case Fn::Padr:
            case Fn::Padl:
            case Fn::Padc:
                // Any value is padded by its text, as index keys pad numbers and dates.
                arg(1, XType::Numeric);
                if (argc > 2) arg(2, XType::String);
                return XType::String;
            case Fn::Trim:
            case Fn::Ltrim:
            case Fn::Alltrim:
            case Fn::Upper:
            case Fn::Lower:
                arg(0, XType::String);
                return XType::String;
            case Fn::Str:
                for (int i = 0; i < argc; ++i) arg(i, XType::Numeric);
                return XType::String;
            case Fn::Val:
                arg(0, XType::String);
                return XType::Numeric;
            case Fn::Dtos:
                dateArg(0);
                return XType::String;
            case Fn::Stod:
            case Fn::Ctod:
                arg(0, XType::String);
                return XType::Date;
            case Fn::Dtoc:
            case Fn::Ttoc:
                dateArg(0);
                if (argc > 1) arg(1, XType::Numeric);
                return XType::String;
            // These two accept a value of any type.
            case Fn::Empty:
            case Fn::IsNull:
                return XType::Logical;
            case Fn::Iif: {
                arg(0, XType::Logical);
                const XNode& a = *n.args[1];
                const XNode& b = *n.args[2];
                // A literal NULL in one branch takes the type of the other, so IIF(PAID, AMOUNT,
                // .NULL.) with a numeric AMOUNT is numeric. Only a bare literal is recognised this
                // way.
                const bool aNull = a.op == Op::Literal && a.literal.null;
                const bool bNull = b.op == Op::Literal && b.literal.null;
                if (a.type != b.type && !aNull && !bNull)
                    throw XError(QStringLiteral("IIF needs results of one type, not %1 and %2")
                                     .arg(typeName(a.type), typeName(b.type)));
                return aNull ? b.type : a.type;
            }
            case Fn::At:
                arg(0, XType::String);
                arg(1, XType::String);
                if (argc > 2) arg(2, XType::Numeric);
                return XType::Numeric;
            case Fn::Left:
            case Fn::Right:
                arg(0, XType::String);
                arg(1, XType::Numeric);
                return XType::String;
            case Fn::Substr:
                arg(0, XType::String);
                arg(1, XType::Numeric);
                if (argc > 2) arg(2, XType::Numeric);
                return XType::String;
            case Fn::Len:
                arg(0, XType::String);
                return XType::Numeric;
            case Fn::Space:
                arg(0, XType::Numeric);
                return XType::String;
            case Fn::Day:
            case Fn::Month:
            case Fn::Year:
                dateArg(0);
                return XType::Numeric;
            case Fn::Date:
                return XType::Date;
            case Fn::Time:
                return XType::String;
            case Fn::Deleted:
                return XType::Logical;
            case Fn::Descend:
                if (n.args[0]->type == XType::Logical)
                    throw XError(QStringLiteral("DESCEND needs a key value"));
                // A descending key keeps the type of its source, so it can be compared with other
                // keys of that type.
                return n.args[0]->type;
        }
        return XType::Logical;
    }

    std::vector<Token> t_;
    size_t i_ = 0;
    int depth_ = 0;
    const XRecordSource& src_;
};

// Raised when one evaluation has built more text than kMaxEvalChars allows.
struct XBudgetSpent {};

// Holds the state of a single evaluation. The source and the settings are only referred to and
// must live until it ends.
struct Evaluator {
    const XRecordSource& src;
    const XSettings& set;
    qint64 built = 0;  // characters built so far by this evaluation

    // Adds to the running total and breaks off the whole evaluation once it passes kMaxEvalChars.
    // XExpr::evaluate turns that into NULL.
    void charge(qsizetype chars) {
        built += chars;
        if (built > kMaxEvalChars) throw XBudgetSpent{};
    }

    XValue builtString(QString s) {
        charge(s.size());
        return XValue::string(std::move(s));
    }

    // Walks the tree recursively. The depth is bounded by the parser, and the operand types were
    // settled there, so each case reads the member of XValue that its type uses.
    XValue eval(const XNode& n) {
        switch (n.op) {
            case Op::Literal:
                return n.literal;
            case Op::Field:
                return src.fieldValue(n.field);
            case Op::Neg: {
                XValue v = eval(*n.args[0]);
                // Works on the copied value, so the NULL flag of the operand is kept: the negative
                // of NULL is NULL. Op::Not does the same.
                v.n = -v.n;
                return v;
            }
            case Op::Not: {
                XValue v = eval(*n.args[0]);
                v.b = !v.b;
                return v;
            }
            case Op::And:
            case Op::Or: {
                // The first operand that decides stops the chain; otherwise any NULL makes it NULL.
                const bool decides = n.op == Op::Or;
                // The deciding value is .F. for AND and .T. for OR. So NULL AND .F. is .F., while
                // NULL AND .T. is NULL, and operands behind a deciding one are not evaluated.
                bool sawNull = false;
                for (const auto& arg : n.args) {
                    const XValue v = eval(*arg);
                    if (v.null)
                        sawNull = true;
                    else if (v.b == decides)
                        return XValue::logical(decides);
                }
                return sawNull ? XValue::nullOf(XType::Logical) : XValue::logical(!decides);
            }
            case Op::Add:
            case Op::Mul: {
                XValue acc = eval(*n.args[0]);
                for (size_t i = 1; i < n.args.size(); ++i) {
                    const XStep& step = n.steps[i - 1];
                    const XValue b = eval(*n.args[i]);
                    // One NULL makes the rest of the chain NULL. The loop still goes on, so that
                    // the result ends with the type of the last step.
                    if (acc.null || b.null) {
                        acc = XValue::nullOf(step.type);
                        continue;
                    }
                    if (n.op == Op::Add)
                        arith(acc, b, step);
                    else
                        acc = XValue::number(product(acc.n, b.n, step.op));
                }
                return acc;
            }
            case Op::Pow: {
                const XValue a = eval(*n.args[0]);
                const XValue b = eval(*n.args[1]);
                if (a.null || b.null) return XValue::nullOf(XType::Numeric);
                return XValue::number(product(a.n, b.n, Op::Pow));
            }
            case Op::Eq:
            case Op::ExactEq:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
                return compare(n);
            case Op::Contains: {
                const XValue a = eval(*n.args[0]);
                const XValue b = eval(*n.args[1]);
                if (a.null || b.null) return XValue::nullOf(XType::Logical);
                // An empty left text is found nowhere. QString::contains alone would answer true
                // for it.
                return XValue::logical(!a.s.isEmpty() && b.s.contains(a.s));
            }
            case Op::Call:
                return call(n);
            default:
                break;
        }
        return {};
    }

    // Remainders follow the sign of the divisor: -7 % 3 is -7 - 3 * floor(-7 / 3), that is -7 + 9
    // = 2.
    static double product(double a, double b, Op op) {
        double r = 0;
        if (op == Op::Mul)
            r = a * b;
        else if (op == Op::Div)
            r = b == 0 ? 0 : a / b;  // no division error inside a filter pass
        else if (op == Op::Mod)
            r = b == 0 ? 0 : a - b * std::floor(a / b);
        else
            r = std::pow(a, b);
        // Overflow and undefined powers, such as the square root of a negative number, give 0, so
        // later steps and comparisons work with finite numbers.
        return std::isfinite(r) ? r : 0;
    }

    // One "+" or "-" step of a chain: acc becomes acc op b, of the step's type.
    void arith(XValue& acc, const XValue& b, const XStep& step) {
        const bool plus = step.op == Op::Add;
        // An alias of acc and not a copy: once acc is assigned, the old left value is gone.
        const XValue& a = acc;
        if (a.type == XType::Numeric && b.type == XType::Numeric) {
            acc = XValue::number(plus ? a.n + b.n : a.n - b.n);
            return;
        }
        if (a.type == XType::String) {
            // Appending in place keeps a long chain linear; "-" moves the trailing blanks of the
            // left text behind the right one.
            qsizetype blanks = 0;
            // For "AB  " - "CD" the two blanks are cut off here and put back at the end, giving
            // "ABCD  ". The length is the same as with "+".
            if (!plus) {
                while (blanks < acc.s.size() && acc.s[acc.s.size() - 1 - blanks] == u' ') ++blanks;
                acc.s.chop(blanks);
            }
            // Charged before the text is appended, so a spent budget stops the work first. Only
            // the characters written in this step count, not the whole text again.
            charge(b.s.size() + blanks);
            acc.s += b.s;
            if (blanks) acc.s += QString(blanks, u' ');
            if (acc.s.size() > kMaxStringLength) acc.s.truncate(kMaxStringLength);
            return;
        }
        if (step.type == XType::Numeric) {  // date - date
            if (a.type == XType::Date) {
                // The difference of two dates is in whole days.
                acc = XValue::number(static_cast<double>(a.jd - b.jd));
                return;
            }
            // The difference of two date-times is in seconds, with milliseconds as the fraction:
            // one day and 500 ms gives 86400.5.
            acc = XValue::number(((a.jd - b.jd) * 86400000.0 + (a.ms - b.ms)) / 1000.0);
            return;
        }
        // From here one operand is a date or date-time and the other a number. This must be a
        // copy, as acc is overwritten at the end.
        const XValue d = a.type == XType::Numeric ? b : a;
        const double k = a.type == XType::Numeric ? a.n : (plus ? b.n : -b.n);
        XValue r = d;
        // An empty date stays empty whatever is added to it.
        if (d.jd != 0) {
            // Keeps the conversions to whole numbers below within their range; a larger shift
            // gives NULL.
            if (!std::isfinite(k) || std::fabs(k) > 1e9) {
                r = XValue::nullOf(d.type);
            } else if (d.type == XType::Date) {
                // The fraction of a day is cut towards zero, so adding 1.9 moves a date by one
                // day.
                r.jd = d.jd + static_cast<qint64>(std::trunc(k));
            } else {
                // Date-times count in seconds.
                const qint64 total = d.jd * 86400000 + d.ms + static_cast<qint64>(std::llround(k * 1000));
                // Going through a single count of milliseconds carries over midnight: 23:59:59
                // plus 2 seconds is 86399000 + 2000 = 86401000, the next day at 1000 ms.
                r.jd = total / 86400000;
                r.ms = total % 86400000;
            }
            // Day number 0 already means an empty date, so a result that falls there or earlier
            // becomes NULL instead.
            if (!r.null && r.jd <= 0) r = XValue::nullOf(d.type);
        }
        acc = std::move(r);
    }

    // Reduces both operands to -1, 0 or 1 and lets the operator interpret that. NULL on either
    // side gives NULL, which XExpr::isTrue counts as no match, even for "<>".
    XValue compare(const XNode& n) {
        const XValue a = eval(*n.args[0]);
        const XValue b = eval(*n.args[1]);
        if (a.null || b.null) return XValue::nullOf(XType::Logical);
        int c = 0;
        if (a.type == XType::String) {
            // "==" on texts ignores the exact setting and adds no blanks: "A" == "A " is false.
            if (n.op == Op::ExactEq) return XValue::logical(a.s == b.s);
            c = compareStrings(a.s, b.s, set.exact);
        } else if (a.type == XType::Numeric) {
            c = a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
        } else if (a.type == XType::Logical) {
            c = a.b == b.b ? 0 : 1;
        } else {
            // A plain date counts as midnight when it meets a date-time, so a date equals a
            // date-time of the same day only at 00:00.
            const qint64 ams = a.type == XType::Date ? 0 : a.ms;
            const qint64 bms = b.type == XType::Date ? 0 : b.ms;
            c = a.jd != b.jd ? (a.jd < b.jd ? -1 : 1) : (ams != bms ? (ams < bms ? -1 : 1) : 0);
        }
        switch (n.op) {
            case Op::Eq:
            case Op::ExactEq:
                return XValue::logical(c == 0);
            case Op::Ne:
                return XValue::logical(c != 0);
            case Op::Lt:
                return XValue::logical(c < 0);
            case Op::Le:
                return XValue::logical(c <= 0);
            case Op::Gt:
                return XValue::logical(c > 0);
            default:
                return XValue::logical(c >= 0);
        }
    }

    // Evaluates a function. The order of the first steps matters: IIF before its arguments are
    // evaluated, then ISNULL and EMPTY before the rule that a NULL argument makes the result NULL.
    XValue call(const XNode& n) {
        std::vector<XValue> a;
        a.reserve(n.args.size());
        if (n.fn == Fn::Iif) {
            const XValue c = eval(*n.args[0]);
            // Only the chosen branch is evaluated. A NULL condition takes the last argument, like
            // .F.
            XValue r = eval(*n.args[(!c.null && c.b) ? 1 : 2]);
            // A literal NULL branch comes back as logical and is given the type that checkCall
            // chose for the call.
            if (r.null) r.type = n.type;
            return r;
        }
        for (const auto& arg : n.args) a.push_back(eval(*arg));
        if (n.fn == Fn::IsNull) return XValue::logical(a[0].null);
        // EMPTY of NULL is .F., so a filter that wants both must also ask ISNULL.
        if (n.fn == Fn::Empty) return XValue::logical(!a[0].null && isEmpty(a[0]));
        for (const XValue& v : a)
            if (v.null) return XValue::nullOf(n.type);
        const int argc = static_cast<int>(a.size());
        switch (n.fn) {
            case Fn::Recno:
                return XValue::number(static_cast<double>(src.recordNumber()));
            case Fn::Padr:
            case Fn::Padl:
            case Fn::Padc:
                return padCall(n, a);
            case Fn::Dtos:
            case Fn::Stod:
            case Fn::Dtoc:
            case Fn::Ctod:
            case Fn::Ttoc:
            case Fn::Day:
            case Fn::Month:
            case Fn::Year:
            case Fn::Date:
            case Fn::Time:
                return dateCall(n, a);
            case Fn::Trim:
                return XValue::string(rtrim(a[0].s));
            case Fn::Ltrim:
                return XValue::string(ltrim(a[0].s));
            case Fn::Alltrim:
                return XValue::string(ltrim(rtrim(a[0].s)));
            case Fn::Upper:
                return XValue::string(a[0].s.toUpper());
            case Fn::Lower:
                return XValue::string(a[0].s.toLower());
            case Fn::Str:
                // Without further arguments the text is 10 wide with no decimals: STR(3.7) is nine
                // blanks and a 4.
                return XValue::string(strOf(a[0].n, argc > 1 ? static_cast<int>(a[1].n) : 10,
                                            argc > 2 ? static_cast<int>(a[2].n) : 0));
            case Fn::Val:
                return XValue::number(valOf(a[0].s));
            // Returns a position counted from 1, or 0 when the text is empty or does not occur
            // often enough.
            case Fn::At: {
                if (a[0].s.isEmpty()) return XValue::number(0);
                const int occurrence = argc > 2 ? static_cast<int>(a[2].n) : 1;
                if (occurrence < 1) return XValue::number(0);
                qsizetype pos = -1;
                for (int k = 0; k < occurrence; ++k) {
                    // Searching on from the next character lets matches overlap: the second "aa"
                    // in "aaaa" is at position 2.
                    pos = a[1].s.indexOf(a[0].s, pos + 1);
                    if (pos < 0) return XValue::number(0);
                }
                return XValue::number(static_cast<double>(pos + 1));
            }
            case Fn::Left:
                return XValue::string(a[0].s.left(toCount(a[1].n)));
            case Fn::Right: {
                const int k = toCount(a[1].n);
                return XValue::string(a[0].s.right(k));
            }
            case Fn::Substr: {
                const double start = std::floor(a[1].n);
                // Tested before the cast to int. A start before the first or behind the last
                // character gives an empty text and no error.
                if (!std::isfinite(start) || start < 1 || start > a[0].s.size()) return XValue::string({});
                const int from = static_cast<int>(start) - 1;
                // SUBSTR("ABCDE", 2, 3) gives from = 1 and len = 3, so "BCD". Without a length the
                // rest of the text is taken.
                const int len = argc > 2 ? toCount(a[2].n) : static_cast<int>(a[0].s.size()) - from;
                return XValue::string(a[0].s.mid(from, len));
            }
            case Fn::Len:
                return XValue::number(static_cast<double>(a[0].s.size()));
            case Fn::Space:
                return builtString(QString(toCount(a[0].n), u' '));
            case Fn::Deleted:
                return XValue::logical(src.recordDeleted());
            // Turns a key into one that sorts the other way round.
            case Fn::Descend: {
                XValue v = a[0];
                switch (v.type) {
                    case XType::String:
                        // Mirrors each UTF-16 unit: "A" (0x0041) becomes 0xFFBE and "B" becomes
                        // 0xFFBD, so B now comes first in compareStrings.
                        for (QChar& c : v.s) c = QChar(static_cast<char16_t>(0xFFFF - c.unicode()));
                        break;
                    case XType::Numeric:
                        v.n = -v.n;
                        break;
                    default:
                        // Negating day and milliseconds reverses the order of dates. The result
                        // serves as a sort key only, since dateOf treats a negative day number as
                        // no date.
                        v.jd = -v.jd;
                        v.ms = -v.ms;
                        break;
                }
                return v;
            }
            default:
                break;
        }
        return XValue::nullOf(n.type);
    }

    // PADR, PADL and PADC: the text cut or padded to its length with the fill character.
    XValue padCall(const XNode& n, const std::vector<XValue>& a) {
        const int argc = static_cast<int>(a.size());
        switch (n.fn) {
            case Fn::Padr:
            case Fn::Padl:
            case Fn::Padc: {
                const QString s = textOf(a[0]);
                const int len = toCount(a[1].n);
                // Only the first character of the fill text is used; an empty one means blanks.
                const QChar fill = argc > 2 && !a[2].s.isEmpty() ? a[2].s[0] : QChar(u' ');
                // A text that is too long keeps its left part in all three functions, PADL
                // included.
                if (s.size() >= len) return XValue::string(s.left(len));
                // One allocation per key: index builds pad every record.
                const int pad = len - static_cast<int>(s.size());
                // Where the text starts in the padded result. PADC puts the odd character on the
                // right: "AB" in length 5 has pad 3 and starts at 1, giving " AB  ".
                const int at = n.fn == Fn::Padr ? 0 : n.fn == Fn::Padl ? pad : pad / 2;
                QString out(len, fill);
                std::copy(s.cbegin(), s.cend(), out.begin() + at);
                return builtString(std::move(out));
            }
            default:
                return XValue::nullOf(n.type);
        }
    }

    // The date and time functions.
    XValue dateCall(const XNode& n, const std::vector<XValue>& a) {
        const int argc = static_cast<int>(a.size());
        switch (n.fn) {
            case Fn::Dtos: {
                const QDate d = dateOf(a[0]);
                // An empty date gives eight blanks, so that keys built from DTOS keep one length
                // and empty dates sort before real ones.
                return XValue::string(d.isValid() ? d.toString(QStringLiteral("yyyyMMdd"))
                                                  : QString(8, u' '));
            }
            case Fn::Stod: {
                const QString t = a[0].s.trimmed();
                // Anything but eight characters, or eight that are no date, gives the empty date.
                return XValue::date(t.size() == 8 ? QDate::fromString(t, QStringLiteral("yyyyMMdd"))
                                                  : QDate());
            }
            case Fn::Dtoc: {
                const QDate d = dateOf(a[0]);
                // The second argument 1 asks for the sortable form, the same text as DTOS.
                if (argc > 1 && a[1].n == 1)
                    return XValue::string(d.isValid() ? d.toString(QStringLiteral("yyyyMMdd"))
                                                      : QString(8, u' '));
                return XValue::string(formatClientDate(d, set.dateFormat));
            }
            case Fn::Ctod:
                return XValue::date(parseClientDate(a[0].s, set.dateFormat));
            case Fn::Ttoc: {
                const bool compact = argc > 1 && a[1].n == 1;
                // Fourteen is the length of the compact form, eight for the date and six for the
                // time. The other form of an empty value is an empty text.
                if (a[0].jd == 0) return XValue::string(QString(compact ? 14 : 0, u' '));
                const QDate d = QDate::fromJulianDay(a[0].jd);
                const qint64 ms = a[0].type == XType::DateTime ? a[0].ms : 0;
                if (compact)
                    return XValue::string(d.toString(QStringLiteral("yyyyMMdd")) +
                                          QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms))
                                              .toString(QStringLiteral("HHmmss")));
                return XValue::string(formatClientDate(d, set.dateFormat) + u' ' + timeText(ms));
            }
            case Fn::Day:
            case Fn::Month:
            case Fn::Year: {
                const QDate d = dateOf(a[0]);
                // An empty date has day, month and year 0.
                if (!d.isValid()) return XValue::number(0);
                return XValue::number(n.fn == Fn::Day ? d.day() : n.fn == Fn::Month ? d.month() : d.year());
            }
            case Fn::Date:
                // The clock is read at every evaluation, so a filter pass that runs over midnight
                // sees the date change.
                return XValue::date(QDate::currentDate());
            case Fn::Time:
                return XValue::string(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
            default:
                return XValue::nullOf(n.type);
        }
    }

    // Does not look at the NULL flag; the caller has already dealt with it. Zero, .F., day number
    // 0 and a text of nothing but blanks, tabs and line ends count as empty.
    static bool isEmpty(const XValue& v) {
        switch (v.type) {
            case XType::Logical:
                return !v.b;
            case XType::Numeric:
                return v.n == 0;
            case XType::String:
                for (QChar c : v.s)
                    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
                return true;
            default:
                return v.jd == 0;
        }
    }

    // The text by which PADR and its relatives pad a value that is not character.
    QString textOf(const XValue& v) const {
        switch (v.type) {
            case XType::String:
                return v.s;
            case XType::Numeric:
                // Numbers are rounded to whole ones, so 42.6 gives "43". Those needing more than
                // ten characters come out as stars.
                return strOf(v.n, 10, 0).trimmed();
            case XType::Logical:
                return v.b ? QStringLiteral(".T.") : QStringLiteral(".F.");
            case XType::Date:
                return formatClientDate(dateOf(v), set.dateFormat);
            case XType::DateTime:
                return v.jd == 0 ? QString()
                                 : formatClientDate(dateOf(v), set.dateFormat) + u' ' + timeText(v.ms);
        }
        return {};
    }

    // Day numbers of 0 and below give an invalid QDate, which the callers turn into blanks, zeros
    // or an empty date.
    static QDate dateOf(const XValue& v) { return v.jd > 0 ? QDate::fromJulianDay(v.jd) : QDate(); }
};

}  // namespace

// These members are defined here because XNode is complete only in this source, and destroying the
// tree needs its full definition.
XExpr::XExpr() = default;
XExpr::~XExpr() = default;
XExpr::XExpr(XExpr&&) noexcept = default;
XExpr& XExpr::operator=(XExpr&&) noexcept = default;

// Returns null on a bad text, with the reason in error if the caller passed one; on success error
// is cleared. The source is needed only during this call, to resolve the columns.
std::unique_ptr<XExpr> XExpr::compile(const QString& text, const XRecordSource& source, QString* error) {
    try {
        if (text.trimmed().isEmpty()) throw XError(QStringLiteral("The expression is empty"));
        Lexer lexer(text);
        // The whole text is split into tokens before parsing starts, so an unterminated string at
        // the end is reported ahead of a grammar mistake at the beginning.
        Parser parser(lexer.run(), source);
        std::unique_ptr<XExpr> e(new XExpr);
        e->root_ = parser.parseAll();
        if (error) error->clear();
        return e;
    } catch (const XError& x) {
        if (error) *error = x.message;
        return nullptr;
    }
}

XType XExpr::type() const {
    return root_->type;
}

XValue XExpr::evaluate(const XRecordSource& source, const XSettings& settings) const {
    // A new Evaluator for each call starts the character budget afresh, so one costly record does
    // not affect the next.
    Evaluator evaluator{source, settings};
    try {
        return evaluator.eval(*root_);
    } catch (const XBudgetSpent&) {
        // Like a division by zero, a runaway text does not stop a filter pass: the record
        // simply does not match.
        return XValue::nullOf(root_->type);
    }
}

// The test for filters: NULL does not match, and an expression that is not logical matches nothing
// instead of raising an error.
bool XExpr::isTrue(const XRecordSource& source, const XSettings& settings) const {
    const XValue v = evaluate(source, settings);
    return v.type == XType::Logical && !v.null && v.b;
}

// Returns -1, 0 or 1 by UTF-16 units, without regard to language rules, and case matters. With
// exact off the two sides are not interchangeable: "Smith" equals "Sm", but "Sm" is less than
// "Smith". An empty right text then equals everything.
int compareStrings(const QString& a, const QString& b, bool exact) {
    // With exact comparison off, the left text counts only as far as the right one reaches, so
    // NAME = "Sm" finds "Smith"; with it on, the shorter text is padded with blanks.
    const qsizetype n = exact ? qMax(a.size(), b.size()) : b.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = i < a.size() ? a[i].unicode() : u' ';
        const char16_t cb = i < b.size() ? b[i].unicode() : u' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

namespace {

// One run of equal letters in a date format.
struct DatePart {
    char kind;  // 'D', 'M', 'Y'
    int width;
};

// Lists the date letters in their order and skips the separators: "DD.MM.YYYY" gives D, M and Y
// with widths 2, 2 and 4.
std::vector<DatePart> dateParts(const QString& format) {
    std::vector<DatePart> parts;
    const QString f = format.toUpper();
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == u'D' || c == u'M' || c == u'Y') {
            int j = i;
            while (j < f.size() && f[j] == c) ++j;
            parts.push_back({static_cast<char>(c.unicode()), j - i});
            i = j;
        } else {
            ++i;
        }
    }
    return parts;
}

}  // namespace

// Writes a date by a format in which runs of D, M and Y are replaced and other characters are
// copied, in capitals if they are letters. Day and month take two digits however long their run
// is; the year takes two for a run of up to two letters, otherwise four.
QString formatClientDate(const QDate& d, const QString& format) {
    const QString f = format.toUpper();
    QString out;
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == u'D' || c == u'M' || c == u'Y') {
            int j = i;
            while (j < f.size() && f[j] == c) ++j;
            const int w = j - i;
            if (!d.isValid()) {
                // An invalid date gets as many blanks as the digits would take. The separators
                // stay, so the text has the same length as that of a real date.
                out += QString(c == u'Y' ? (w <= 2 ? 2 : 4) : 2, u' ');
            } else if (c == u'D') {
                out += QString::number(d.day()).rightJustified(2, u'0');
            } else if (c == u'M') {
                out += QString::number(d.month()).rightJustified(2, u'0');
            } else if (w <= 2) {
                out += QString::number(d.year() % 100).rightJustified(2, u'0');
            } else {
                out += QString::number(d.year()).rightJustified(4, u'0');
            }
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Reads a date typed in the client's format, paying attention only to the order of day, month and
// year. Any separators will do: "15/1/24" is accepted for "DD.MM.YYYY". What cannot be read gives
// an invalid date, which XValue::date stores as empty.
QDate parseClientDate(const QString& text, const QString& format) {
    const std::vector<DatePart> parts = dateParts(format);
    std::vector<int> numbers;
    const QString t = text.trimmed();
    for (int i = 0; i < t.size();) {
        if (t[i].isDigit()) {
            // A number ends after four digits, so "15012024" splits into 1501 and 2024 and is
            // refused below for having two parts instead of three.
            int j = i;
            while (j < t.size() && t[j].isDigit() && j - i < 4) ++j;
            numbers.push_back(t.mid(i, j - i).toInt());
            i = j;
        } else {
            ++i;
        }
    }
    if (parts.size() != 3 || numbers.size() != 3) return {};
    int d = 0, m = 0, y = 0;
    bool shortYear = false;
    // The first number belongs to the first letter group of the format, and so on. A kind the
    // format lacks stays 0, which makes the date invalid.
    for (size_t k = 0; k < 3; ++k) {
        if (parts[k].kind == 'D') d = numbers[k];
        if (parts[k].kind == 'M') m = numbers[k];
        if (parts[k].kind == 'Y') {
            y = numbers[k];
            // Judged by the value and not by the digits typed, so 24 becomes 2024 and 75 becomes
            // 1975 in the step below.
            shortYear = y < 100;
        }
    }
    // Two-digit years fall into 1950-2049.
    if (shortYear) y += y < 50 ? 2000 : 1900;
    // QDate itself refuses impossible days: 31 February comes back invalid and is not moved into
    // March.
    return QDate(y, m, d);
}

}  // namespace kv::dbf
