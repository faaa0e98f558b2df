/*
 * Turns filter text, SQL conditions and Locate keys into trees of expression nodes, and keeps such
 * a tree bound to a record while it is evaluated. A recursive-descent parser reads the lexer's
 * tokens; a production that does not fit gives nil, its caller puts the lexer back and tries the
 * next form, and remembered results keep that backing up cheap. The expression object owns the
 * finished tree, flattens nested ANDs into the root and patches string constants once fields are
 * bound. A record buffer has to be bound before a tree with fields is asked for its result.
 * Changes of the tree move a process-wide epoch, by which the gathered binding lists and the
 * compiled filter tell whether they are still current.
 */
#include "dbengine/expr/ZORExpression.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/expr/ZORExprAggregates.h"
#include "dbengine/expr/ZORLexer.h"
#include "platform/runtime/Exceptions.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <type_traits>
#include <typeinfo>

#include <algorithm>
#include <vector>
#include <utility>

using Node = std::unique_ptr<TZORExprNode>;

// ---- parser ---------------------------------------------------------------------------------------

class TZORExprParser {
public:
    // The lexer may already stand deep inside a long statement, so the memory of productions
    // starts counting at the token found here. Token 500 of a command then takes the first entries
    // of the table instead of forcing room for the 499 tokens before it.
    TZORExprParser(TZORExpression& Expression, TZORLexer* Lexer) : E(Expression), Lex(Lexer) {
        Read(Lex->CurrentToken());
        FMemoBase = Save();
    }

    const TToken& Current() const { return *FToken; }

    Node SearchCondition();
    Node ValueExpression();
    // A SELECT in any number of parentheses; the flags say which shape its result must have.
    Node RowSubquery(bool MustHaveOneField, bool MustHaveOneRow);

private:
    // Productions whose results are remembered per token.
    enum TMemo : quint8 { mValueExpression, mPrimary, mRowValue };
    // An entry has four states. Not Used: never asked for. Used with AskedOnce: something was
    // found, but no copy exists, so the next ask parses again. Used with a Result: later asks get
    // a clone. Used with neither: nothing was found, and later asks are told so without parsing.
    struct TMemoEntry {
        Node Result;  // a copy; nil for "found nothing" and while AskedOnce
        // The token to go on from when the entry answers. For a production that found nothing this
        // is its own start, because Memoized puts the lexer back before it notes the position.
        qint32 End = 0;
        // Found something when first asked for; no copy was kept.
        bool AskedOnce = false;
        // Asked for at all.
        bool Used = false;
    };

    qint32 Save() const { return Lex->GetCurrentTokenNo(); }
    // The lexer's position and FToken must move together. Setting the token number alone would
    // leave the parser looking at the token it had before backing up.
    void Restore(qint32 State) {
        Lex->SetCurrentTokenNo(State);
        Read(Lex->CurrentToken());
    }
    void Advance() { Read(Lex->StepToNextToken()); }
    // The token the lexer stands on, read in place; past the end, a token of no kind.
    void Read(const TToken* Token) { FToken = Token ? Token : &NoToken; }
    // The current token is the sign Text, compared where it stands: signs are asked for at every
    // step of an expression.
    template <size_t N>
    bool IsOp(const char (&Text)[N]) const {
        // N counts the literal's closing zero, so "||" has N = 3 and is compared with a text of
        // two characters. The token type is part of the test: a quoted '+' is a value, not a sign.
        const QString& t = FToken->Text;
        if (FToken->TokenType != tktString || t.size() != qsizetype(N - 1)) return false;
        for (size_t i = 0; i + 1 < N; ++i)
            if (t[qsizetype(i)] != QLatin1Char(Text[i])) return false;
        return true;
    }
    bool IsWord(TReservedWord Word) const { return IsReservedWord(*FToken, Word); }
    // Steps over an optional word, telling whether it was there.
    bool TakeWord(TReservedWord Word) {
        if (!IsWord(Word)) return false;
        Advance();
        return true;
    }
    bool IsKind(TTokenType Kind) const { return FToken->TokenType == Kind; }

    // The position errors name: the current token's, or the end of the command's last one.
    std::pair<qint32, qint32> Position() const;
    [[noreturn]] void RaiseExpected(int Code, const QString& Format, const QString& Found) const;
    [[noreturn]] void RaiseBooleanExpected(int Code) const {
        RaiseExpected(Code, QStringLiteral("Boolean expression expected, but '%s' found at line %d, column %d"),
                      FToken->Text);
    }

    template <class F>
    Node Memoized(TMemo Kind, F Parse);

    // The chains of OR and AND being parsed, the outermost first. Between two terms of the
    // outermost chain (Level 1 for OR, 2 for the AND of its term), when no remembered production
    // is being parsed around it, nothing backs up to a token before the connective, so what was
    // remembered for those tokens is let go: the memory and every look-up stay as small as one
    // term, however long the chain.
    struct TChainLevel {
        explicit TChainLevel(TZORExprParser& P) : Parser(P) { ++Parser.FChainLevel; }
        ~TChainLevel() { --Parser.FChainLevel; }
        TZORExprParser& Parser;
    };
    // Counts the remembered productions now being parsed. While one is running, a caller outside
    // it may still back up to its first token, so a chain of ORs inside, as in a CASE condition,
    // must not let entries go.
    struct TMemoFrame {
        explicit TMemoFrame(TZORExprParser& P) : Parser(P) { ++Parser.FMemoFrames; }
        ~TMemoFrame() { --Parser.FMemoFrames; }
        TZORExprParser& Parser;
    };
    // The level is compared for equality, not order. A condition in parentheses inside a term
    // starts its own chain at level 3 or deeper, and BooleanPrimary may yet return to the token
    // before the parenthesis, so such inner chains leave the memory alone.
    void DropMemoBehind(qint32 Level) {
        if (FChainLevel == Level && FMemoFrames == 0) ForgetMemo(Save());
    }
    // Lets go of every entry; the table then starts at the token Base.
    void ForgetMemo(qint32 Base) {
        // Only the entries listed as used are reset, and the table keeps its length. The cost
        // therefore follows what the last term used, not the longest term seen so far. Assigning
        // an empty entry also frees the copy it held.
        for (const size_t i : FMemoUsed) FMemo[i] = TMemoEntry();
        FMemoUsed.clear();
        FMemoBase = Base;
    }
    // Where the production's entry for the token stands in FMemo; none for a token before the
    // first one the table holds.
    static constexpr size_t NoMemo = size_t(-1);
    // Each token has three neighbouring slots, one per production. With FMemoBase 10, mPrimary (1)
    // at token 12 stands at (12 - 10) * 3 + 1 = 7. The factor 3 must match the number of values in
    // TMemo, or entries of neighbouring tokens would overlap.
    size_t MemoIndex(TMemo Kind, qint32 Start) const {
        return Start < FMemoBase ? NoMemo : size_t(Start - FMemoBase) * 3 + Kind;
    }

    // Guards one level of nesting, counted on the lexer with the levels of the statements around.
    struct TDepth {
        // Lives as long as the C++ scope it stands in, so every way out, an exception included,
        // gives the level back. Productions that recurse through parentheses or function arguments
        // create one before going deeper.
        explicit TDepth(TZORExprParser& P) : Guard(P.Lex, 1) {}
        TZORNestingGuard Guard;
    };

    Node BooleanTerm();
    Node BooleanFactor();
    Node BooleanTest();
    Node BooleanPrimary();
    Node Predicate();
    Node TruthConstant();
    Node Comparison();
    Node PlainComparison();
    Node Like();
    Node NullTest();
    Node Between();
    Node In();
    Node Exists();
    Node RowValueConstructor();
    Node NullConstant();
    Node NumericValueExpression();
    Node Term();
    Node Factor();
    Node NumericPrimary();
    Node ValueExpressionPrimary();
    Node UnsignedLiteral();
    Node GeneralLiteral();
    Node DateTimeLiteral();
    Node ColumnReference();
    Node StringValueExpression();
    Node Concatenation();
    Node CharacterFactor();
    Node DateTimeValueExpression();
    Node IntervalValueExpression();

    // The built-in functions; nil when the token starts none of them.
    Node FunctionCall();
    // The steps of FunctionCall, each for one kind of function; nil when the token starts none
    // of its functions. RoundFunction and CastFunction stand on their word.
    Node StringFunction();
    Node MathFunction();
    Node RoundFunction();
    Node DateFunction();
    Node CastFunction();
    Node CaseExpression();
    Node CoalesceExpression();
    Node SetFunction();
    Node LastAutoInc();
    Node BlobExpression();
    // Raises "Token 'Expected' expected, but '<token>' found ..." unless the token is of Kind.
    void Expect(TTokenType Kind, int Code, const char* Expected);
    [[noreturn]] void RaiseTokenExpected(int Code, const QString& Expected) const;
    // A value expression as a function's argument; raises Code naming the function without one.
    Node Argument(int Code, const QString& FunctionName);

    Node MakeComparison(TZORDataOperator Operator, Node Left, Node Right);
    Node ParameterConstant();
    static bool IsComparisonOperator(const TToken& Token, TZORDataOperator& Operator);

    TZORExpression& E;
    // Borrowed, and shared with the caller and with the parsers of subqueries. It is left on the
    // first token the expression did not take, which is where the caller goes on.
    TZORLexer* Lex;
    static const TToken NoToken;
    // Points at the lexer's own token rather than a copy, so whatever moves the lexer by another
    // way than Advance or Restore must call Read afterwards. NoToken stands in past the end, which
    // lets the tests of kind and word run without a null check.
    const TToken* FToken = &NoToken;
    // The entries per token (three productions each) from the token the chain last let go at: a
    // table, as the tokens are numbered densely, with the entries in use listed for letting go.
    std::vector<TMemoEntry> FMemo;
    std::vector<size_t> FMemoUsed;
    qint32 FMemoBase = 0;
    qint32 FChainLevel = 0;
    qint32 FMemoFrames = 0;
};

namespace {

// The node as the final class T, or nil: a type compared, not a search of the class tree, for
// every primary and comparison asks.
template <class T>
T* As(TZORExprNode* Node) {
    static_assert(std::is_final_v<T>);
    return Node && typeid(*Node) == typeid(T) ? static_cast<T*>(Node) : nullptr;
}

// Where Token stands; past the last token (none), the end of the command.
std::pair<qint32, qint32> PositionOf(const TZORLexer* Lex, const TToken& Token) {
    if (Token.TokenType != tktNone) return {Token.LineNum, Token.ColumnNum};
    const TSQLCommand* c = Lex->CurrentCommandNo() >= 0 && Lex->CurrentCommandNo() < Lex->NumCommands()
                               ? &Lex->Commands()[size_t(Lex->CurrentCommandNo())]
                               : nullptr;
    if (!c || c->Tokens.empty()) return {1, 1};
    const TToken& last = c->Tokens.back();
    return {last.LineNum, last.ColumnNum + qint32(last.Text.size())};
}

}  // namespace

TZORNestingGuard::TZORNestingGuard(TZORLexer* Lexer, int Levels) : FLexer(Lexer), FLevels(Levels) {
    // The levels are added before the test, so a depth equal to the limit still passes and one
    // more is refused.
    FLexer->AddNesting(FLevels);
    if (FLexer->NestingDepth() <= ZORMaxExpressionNesting) return;
    // The destructor does not run for an object whose constructor throws, so the levels are taken
    // back here by hand. Otherwise the lexer would go on counting a level that nobody is in.
    FLexer->AddNesting(-FLevels);
    TToken token;
    if (!FLexer->GetCurrentToken(token)) token.TokenType = tktNone;
    const auto [line, column] = PositionOf(FLexer, token);
    throw EZORException(30063, QStringLiteral("Expression nested too deeply at line %d, column %d"), {line, column});
}

TZORNestingGuard::~TZORNestingGuard() { FLexer->AddNesting(-FLevels); }

constinit const TToken TZORExprParser::NoToken;

std::pair<qint32, qint32> TZORExprParser::Position() const { return PositionOf(Lex, *FToken); }

void TZORExprParser::RaiseExpected(int Code, const QString& Format, const QString& Found) const {
    const auto [line, column] = Position();
    throw EZORException(Code, Format, {Found, line, column});
}

// Most productions are asked for once at a token: a copy of what they found is made only when the
// same production is asked for there a second time, and then kept for every later ask. Each
// production is parsed at most twice at a token, so backing up stays linear.
template <class F>
Node TZORExprParser::Memoized(TMemo Kind, F Parse) {
    const qint32 start = Save();
    // An index is kept, not a reference to the entry: Parse may run other remembered productions
    // that grow FMemo, and growing moves the entries. The index may also lie past the table's
    // present end, which the size test below allows for.
    size_t at = MemoIndex(Kind, start);
    const bool asked = at < FMemo.size() && FMemo[at].Used;
    if (asked && !FMemo[at].AskedOnce) {
        // The lexer is moved exactly as the first parse moved it, so the caller cannot tell a
        // remembered answer from a fresh one. The caller gets a clone because it will own the
        // node, while the entry has to serve later asks.
        Restore(FMemo[at].End);
        return FMemo[at].Result ? FMemo[at].Result->Clone() : nullptr;
    }
    Node result;
    {
        // The frame covers just the parsing. By the time the entry is written the production is
        // finished, and the count is back to that of the callers around it.
        const TMemoFrame frame(*this);
        result = Parse();
    }
    // Failing productions may stop anywhere, so this makes nil mean that nothing was read,
    // whichever remembered production was asked.
    if (!result) Restore(start);
    // Nothing backs up behind a token the chain let go at; should it ever, what is remembered
    // starts again there, as it would have after letting go of everything.
    if (at == NoMemo) {
        ForgetMemo(start);
        at = MemoIndex(Kind, start);
    }
    TMemoEntry entry;
    entry.Used = true;
    entry.End = Save();
    // For a first success no clone is made, since most results are never asked for again. On the
    // second ask one clone is kept. A failure passes by this block and is stored as nil at once,
    // so it is never parsed twice while its entry lasts.
    if (result) {
        if (!asked) {
            entry.AskedOnce = true;
        } else {
            entry.Result = result->Clone();
            // A node that cannot be copied (a subquery) is parsed again when asked for again.
            if (!entry.Result) return result;
        }
    }
    // The table at least doubles when it grows. With 24 entries and index 30 wanted, the new size
    // is the largest of 31, 48 and 24, so 48.
    if (at >= FMemo.size()) {
        // Room for the tokens of a short expression at once, not one growth after another.
        FMemo.resize(std::max({at + 1, FMemo.size() * 2, size_t(3 * 8)}));
        if (FMemoUsed.capacity() == 0) FMemoUsed.reserve(16);
    }
    // An entry is listed the first time it is used; the second ask overwrites the same entry and
    // must not list it again. The test has to come before the assignment, which sets Used.
    if (!FMemo[at].Used) FMemoUsed.push_back(at);
    FMemo[at] = std::move(entry);
    return result;
}

// ---- boolean grammar ------------------------------------------------------------------------------

// A chain of ORs is one node holding every term in order, as a chain of ANDs is: OR is associative
// under three-valued logic and the node asks its terms left to right, so the answer is the one a
// nest of two-term ORs gives, while a chain of any length leaves the tree one level deep and no
// walk over it can run out of stack.
Node TZORExprParser::SearchCondition() {
    const TChainLevel level(*this);
    // AND binds tighter because each term of the OR is read by BooleanTerm: a OR b AND c becomes
    // OR(a, AND(b, c)). A single term is returned as it is, without an OR node around it.
    Node first = BooleanTerm();
    if (!first || !IsWord(rwOR)) return first;
    auto orNode = std::make_unique<TZORExprNodeBoolean>(doOR, first.release());
    while (IsWord(rwOR)) {
        DropMemoBehind(1);
        Advance();
        Node next = BooleanTerm();
        // After the word OR there is no other way to read the text, so a missing term raises an
        // error here instead of giving nil and letting a caller try another form.
        if (!next) RaiseBooleanExpected(30070);
        orNode->AddChild(std::move(next));
    }
    return orNode;
}

// Works as SearchCondition does, one level further in: the outermost OR chain counts as level 1
// and the AND chain of its term as level 2, which is why 2 is passed to DropMemoBehind. Both
// chains may let go of what lies behind their connective.
Node TZORExprParser::BooleanTerm() {
    const TChainLevel level(*this);
    Node first = BooleanFactor();
    if (!first || !IsWord(rwAND)) return first;
    auto andNode = std::make_unique<TZORExprNodeBoolean>(doAND, first.release());
    while (IsWord(rwAND)) {
        DropMemoBehind(2);
        Advance();
        Node next = BooleanFactor();
        if (!next) RaiseBooleanExpected(30069);
        andNode->AddChild(std::move(next));
    }
    return andNode;
}

// NOT covers the whole test behind it, a trailing IS included. One NOT is taken here; a further
// one has to stand inside parentheses, where SearchCondition begins anew.
Node TZORExprParser::BooleanFactor() {
    if (!IsWord(rwNOT)) return BooleanTest();
    const qint32 start = Save();
    Advance();
    Node test = BooleanTest();
    if (!test) {
        Restore(start);
        return nullptr;
    }
    return std::make_unique<TZORExprNodeBoolean>(doNOT, test.release());
}

// Reads IS [NOT] TRUE, FALSE or UNKNOWN after a condition. For a plain operand, IS NULL has
// already been taken by NullTest inside Predicate, so a word other than these three raises an
// error here.
Node TZORExprParser::BooleanTest() {
    Node primary = BooleanPrimary();
    if (!primary || !IsWord(rwIS)) return primary;
    Advance();
    const bool negated = TakeWord(rwNOT);
    // doUNDEFINED means that no node is needed around the condition. IS TRUE and IS NOT FALSE hand
    // back the condition itself, IS FALSE and IS NOT TRUE wrap it in NOT, and the UNKNOWN forms
    // become null tests of its value.
    TZORDataOperator wrap = doUNDEFINED;
    if (IsWord(rwTRUE))
        wrap = negated ? doNOT : doUNDEFINED;
    else if (IsWord(rwFALSE))
        wrap = negated ? doUNDEFINED : doNOT;
    else if (IsWord(rwUNKNOWN))
        wrap = negated ? doISNOTNULL : doISNULL;
    else {
        const auto [line, column] = Position();
        throw EZORException(30067, QStringLiteral("Token '%s' expected, but '%s' found at line %d, column %d"),
                            {QStringLiteral("TRUE, FALSE or UNKNOWN"), FToken->Text, line, column});
    }
    Advance();
    if (wrap == doUNDEFINED) return primary;
    return std::make_unique<TZORExprNodeBoolean>(wrap, primary.release());
}

Node TZORExprParser::BooleanPrimary() {
    const qint32 start = Save();
    // The predicates go before the parenthesised condition because a parenthesis may just as well
    // open an operand. In (a + 1) * 2 > 3 the other order would take (a + 1) as the whole
    // condition and stop in front of the "*".
    if (Node p = Predicate()) return p;
    Restore(start);
    if (IsKind(tktLeftParenthesis)) {
        TDepth depth(*this);
        Advance();
        if (Node c = SearchCondition()) {
            Advance();  // the closing parenthesis
            return c;
        }
        Restore(start);
    }
    // The last form is a bare value used as a condition, such as a logical field on its own. It
    // comes last, as a comparison starts with the same value and would otherwise be cut off after
    // its left side.
    return RowValueConstructor();
}

Node TZORExprParser::Predicate() {
    using Alternative = Node (TZORExprParser::*)();
    static constexpr Alternative alternatives[] = {
        &TZORExprParser::TruthConstant, &TZORExprParser::Comparison, &TZORExprParser::Like,
        &TZORExprParser::NullTest,      &TZORExprParser::Between,    &TZORExprParser::In,
        &TZORExprParser::Exists};
    // Like, NullTest, Between and In each read their left operand again from this token.
    // RowValueConstructor remembers what it found, so the repeated reading does not multiply with
    // the nesting of the operand.
    const qint32 start = Save();
    for (Alternative a : alternatives) {
        if (Node n = (this->*a)()) return n;
        Restore(start);
    }
    return nullptr;
}

Node TZORExprParser::TruthConstant() {
    if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
        auto c = std::make_unique<TZORExprNodeConst>();
        c->Value.SetDataType(bftLogical);
        c->Value.SetDataAsBoolean(IsWord(rwTRUE));
        Advance();
        return c;
    }
    // A parameter counts as a truth value if it is bound to a logical value that is not null. A
    // null one is left to NullConstant, which keeps its type.
    if (IsKind(tktParameter) && FToken->ParamValue && !FToken->ParamValue->GetIsNull() &&
        FToken->ParamValue->DataType() == bftLogical)
        return ParameterConstant();
    return nullptr;
}

// Operator is written only when the answer is true, so a caller must not read it after false.
// Tokens of three or more characters fall through both size tests and are refused.
bool TZORExprParser::IsComparisonOperator(const TToken& Token, TZORDataOperator& Operator) {
    if (Token.TokenType != tktString) return false;
    // = <> < > <= >=
    const QString& t = Token.Text;
    TZORDataOperator op = doUNDEFINED;
    if (t.size() == 1) {
        const char16_t c = t[0].unicode();
        op = c == u'=' ? doEQ : c == u'<' ? doLT : c == u'>' ? doGT : doUNDEFINED;
    } else if (t.size() == 2) {
        op = t == QLatin1String("<>")   ? doNE
             : t == QLatin1String("<=") ? doLE
             : t == QLatin1String(">=") ? doGE
                                        : doUNDEFINED;
    }
    if (op == doUNDEFINED) return false;
    Operator = op;
    return true;
}

// A comparison with ALL, ANY or SOME and a subquery is tried first; a plain comparison second.
// Both begin with the same left operand and operator, which are read once for both.
Node TZORExprParser::Comparison() {
    // The short way for a column against a column or whole number. When it gives nil it has read
    // nothing, so the general form below starts at the same token without a Restore.
    if (Node plain = PlainComparison()) return plain;
    Node left = RowValueConstructor();
    TZORDataOperator op;
    if (!left || !IsComparisonOperator(*FToken, op)) return nullptr;
    Advance();
    // Remembered behind the operator, so that a failed try at ALL, ANY or SOME goes back to the
    // start of the right operand and the left one need not be read again.
    const qint32 afterOperator = Save();
    TZORQuantifier q = qALL;
    const bool quantified = IsWord(rwALL) || IsWord(rwANY) || IsWord(rwSOME);
    if (quantified) {
        // SOME is another word for ANY. The subquery behind a quantifier must have one column but
        // may have many rows; without a quantifier RowValueConstructor asks for one row too.
        if (!IsWord(rwALL)) q = qANY;
        Advance();
        if (Node sub = RowSubquery(true, false))
            return std::make_unique<TZORExprNodeComparison>(op, left.release(), sub.release(), E.FCaseInsensitive,
                                                            false, E.F3ValueLogic, q);
        Restore(afterOperator);
    }
    Node right = RowValueConstructor();
    if (!right) return nullptr;
    return MakeComparison(op, std::move(left), std::move(right));
}

// Builds the node for Left Operator Right and decides here, from the kinds of the two operands,
// whether the comparison becomes a prefix match, a null test or a two-valued comparison.
// Comparison and PlainComparison both end here, so a condition gets the same node whichever way it
// was read.
Node TZORExprParser::MakeComparison(TZORDataOperator Operator, Node Left, Node Right) {
    auto* lc = As<TZORExprNodeConst>(Left.get());
    auto* rc = As<TZORExprNodeConst>(Right.get());
    const bool lf = As<TZORExprNodeField>(Left.get()) != nullptr;
    const bool rf = As<TZORExprNodeField>(Right.get()) != nullptr;

    // A trailing "*" asks for a prefix match, but only under the partial-key option.
    bool partial = false;
    // Looks at both sides, as the constant may stand left or right. Without the partial-key option
    // the star stays an ordinary character of the text. The constant is changed in place, before
    // the comparison node takes it over.
    if (E.FPartialKey)
        for (TZORExprNodeConst* c : {lc, rc})
            if (c && c->Value.IsStringDataType() && !c->Value.GetIsNull() &&
                c->Value.GetDataAsWideString().endsWith(u'*')) {
                c->TruncateForPartialCompare();
                partial = true;
            }

    const auto isStringOrDate = [](const TZORExprNodeConst* c) {
        return c && (c->Value.IsStringDataType() || c->Value.IsDateTimeDataType());
    };
    const auto isNullConst = [](const TZORExprNodeConst* c) { return c && c->Value.GetIsNull(); };

    // A field set equal to a null of string or date type asks whether the field is null. With a
    // string parameter bound to null, name = :p becomes name IS NULL, and <> becomes IS NOT NULL.
    // The literal NULL is typed as a 32-bit integer by NullConstant, so name = NULL does not come
    // here and stays a comparison.
    if ((Operator == doEQ || Operator == doNE) &&
        ((lf && isNullConst(rc) && isStringOrDate(rc)) || (rf && isNullConst(lc) && isStringOrDate(lc)))) {
        // At most one side can be a field here, since the other one is the null constant. The
        // constant is not needed any more and is freed with its parameter.
        Node field = lf ? std::move(Left) : std::move(Right);
        return std::make_unique<TZORExprNodeBoolean>(Operator == doEQ ? doISNULL : doISNOTNULL, field.release());
    }

    // Starts from the expression's own setting and can only be switched off. A field against a
    // null, string or date constant is compared with two values, so name = 'Bob' drops
    // three-valued logic while age = 5 keeps the setting.
    bool threeValued = E.F3ValueLogic;
    if ((lf && rc && (isNullConst(rc) || isStringOrDate(rc))) || (rf && lc && (isNullConst(lc) || isStringOrDate(lc))))
        threeValued = false;
    const auto isStringConst = [](const TZORExprNodeConst* c) {
        return c && !c->Value.GetIsNull() && c->Value.IsStringDataType();
    };
    // True for an operand whose value is not known while parsing, and for a null constant.
    // UPPER(name) = 'BOB' has a string constant against such an operand and turns two-valued; 'a'
    // = 'b' has known values on both sides and keeps the setting.
    const auto nullWhileParsing = [](const TZORExprNodeConst* c) { return !c || c->Value.GetIsNull(); };
    if ((isStringConst(lc) && nullWhileParsing(rc)) || (isStringConst(rc) && nullWhileParsing(lc)))
        threeValued = false;

    return std::make_unique<TZORExprNodeComparison>(Operator, Left.release(), Right.release(), E.FCaseInsensitive,
                                                    partial, threeValued);
}

Node TZORExprParser::Like() {
    Node tested = RowValueConstructor();
    if (!tested) return nullptr;
    // NOT may be read here although no LIKE follows, as in NOT BETWEEN or NOT IN. Returning nil is
    // enough then: Predicate puts the lexer back before it tries the next form.
    const bool negated = TakeWord(rwNOT);
    if (!IsWord(rwLIKE)) return nullptr;
    Advance();
    Node pattern = RowValueConstructor();
    if (!pattern) return nullptr;
    QString escape;
    bool hasEscape = false;
    if (IsWord(rwESCAPE)) {
        hasEscape = true;
        Advance();
        if (IsKind(tktParameter))
            escape = FToken->ParamValue && !FToken->ParamValue->GetIsNull() ? FToken->ParamValue->GetDataAsWideString()
                                                                        : QString();
        else
            escape = FToken->Text;
        // A null parameter, or one without a value, gives an empty text and is refused here like a
        // text that is too long. The test runs while the escape token is still current, so the
        // error names its place.
        if (escape.size() != 1) {
            const auto [line, column] = Position();
            throw EZORException(
                20294,
                QStringLiteral("Invalid escape character length (should be a single character) at line %d, column %d"),
                {line, column});
        }
        Advance();
    }
    // With an ESCAPE the rewriting is left out, because the closing "%" may be an escaped, literal
    // one: '50!%' ESCAPE '!' asks for the text 50%. Without it, name LIKE 'ab%' turns into a
    // partial-key equality, and NOT LIKE into the matching inequality.
    auto* pc = As<TZORExprNodeConst>(pattern.get());
    // A plain prefix pattern becomes a prefix equality, which an index can answer. A "_" in the
    // prefix is a wildcard the equality would take literally, so such patterns stay LIKE.
    if (!hasEscape && pc && pc->IsLikePatternEqualToPartialComparePattern() &&
        !pc->Value.GetDataAsWideString().contains(u'_')) {
        pc->TruncateForPartialCompare();
        return std::make_unique<TZORExprNodeComparison>(negated ? doNE : doEQ, tested.release(), pattern.release(),
                                                        E.FCaseInsensitive, true, false);
    }
    return std::make_unique<TZORExprNodeBoolean>(negated ? doNOTLIKE : doLIKE, tested.release(), pattern.release(),
                                                 nullptr, E.FCaseInsensitive, false, escape);
}

// Any value can be tested, not just a field. IS followed by something other than NULL gives nil,
// which leaves IS TRUE and its relatives to BooleanTest.
Node TZORExprParser::NullTest() {
    Node tested = RowValueConstructor();
    if (!tested || !IsWord(rwIS)) return nullptr;
    Advance();
    const bool negated = TakeWord(rwNOT);
    if (!IsWord(rwNULL)) return nullptr;
    Advance();
    return std::make_unique<TZORExprNodeBoolean>(negated ? doISNOTNULL : doISNULL, tested.release());
}

Node TZORExprParser::Between() {
    Node tested = RowValueConstructor();
    if (!tested) return nullptr;
    const bool negated = TakeWord(rwNOT);
    if (!IsWord(rwBETWEEN)) return nullptr;
    Advance();
    // The bounds are values and a value never takes in an AND, so the first AND after the low
    // bound belongs to BETWEEN. In a BETWEEN 1 AND 5 AND b = 2 the second AND is left for
    // BooleanTerm.
    Node low = RowValueConstructor();
    if (!low || !IsWord(rwAND)) return nullptr;
    Advance();
    Node high = RowValueConstructor();
    if (!high) return nullptr;
    return std::make_unique<TZORExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN, tested.release(), low.release(),
                                                 high.release());
}

Node TZORExprParser::In() {
    Node tested = RowValueConstructor();
    if (!tested) return nullptr;
    const bool negated = TakeWord(rwNOT);
    if (!IsWord(rwIN)) return nullptr;
    Advance();
    if (!IsKind(tktLeftParenthesis)) return nullptr;
    // Stands on the opening parenthesis, because RowSubquery counts the parentheses itself. When
    // no SELECT follows them, the list is read from the same place.
    const qint32 open = Save();
    // The tested value is child 0. Either a single subquery or the list's items follow as children
    // from 1 on, in the order written.
    auto node = std::make_unique<TZORExprNodeBoolean>(negated ? doNOTIN : doIN, tested.release());
    if (Node sub = RowSubquery(true, false)) {
        node->AddChild(std::move(sub));
        return node;
    }
    Restore(open);
    TDepth depth(*this);
    Advance();
    while (true) {
        // Inside the list's parenthesis errors are raised and no other form is tried. An empty
        // list ends here as well, since ")" is not a value expression.
        Node item = ValueExpression();
        if (!item)
            RaiseExpected(30065, QStringLiteral("Value expression expected, but '%s' found at line %d, column %d"),
                          FToken->Text);
        node->AddChild(std::move(item));
        if (IsKind(tktComma)) {
            Advance();
            continue;
        }
        if (IsKind(tktRightParenthesis)) {
            Advance();
            return node;
        }
        RaiseExpected(30068, QStringLiteral("Token ',' or ')' expected, but '%s' found at line %d, column %d"),
                      FToken->Text);
    }
}

// The subquery may have any number of columns and rows, as only the presence of a row matters;
// hence both flags are false.
Node TZORExprParser::Exists() {
    if (!IsWord(rwEXISTS)) return nullptr;
    Advance();
    Node sub = RowSubquery(false, false);
    if (!sub) return nullptr;
    return std::make_unique<TZORExprNodeBoolean>(doEXISTS, sub.release());
}

// ---- rows and subqueries --------------------------------------------------------------------------

Node TZORExprParser::RowSubquery(bool MustHaveOneField, bool MustHaveOneRow) {
    const qint32 start = Save();
    int parentheses = 0;
    while (IsKind(tktLeftParenthesis)) {
        ++parentheses;
        Advance();
    }
    // Parentheses without a SELECT behind them belong to an ordinary expression, so they are all
    // given back. From the word SELECT on, the text can be nothing else, and the lack of a data
    // set to run it is an error rather than nil.
    if (!IsWord(rwSELECT)) {
        Restore(start);
        return nullptr;
    }
    std::unique_ptr<TZORSubqueryStatement> statement = E.LDataset() ? E.LDataset()->ParseSubquery(Lex) : nullptr;
    if (!statement) {
        const auto [line, column] = Position();
        throw EZORException(30064,
                            QStringLiteral("Subqueries need the SQL processor, which is not available here "
                                           "(line %d, column %d)"),
                            {line, column});
    }
    Node sub = std::make_unique<TZORExprNodeSubquery>(std::move(statement), MustHaveOneField, MustHaveOneRow);
    // ParseSubquery moved the lexer past the statement without this parser's knowledge. FToken
    // still points at the SELECT until it is read anew, and the search for closing parentheses
    // would fail on it.
    Read(Lex->CurrentToken());
    // As many parentheses must close as were opened: ((SELECT ...)) needs two. A missing one is
    // reported where it was expected.
    for (int i = 0; i < parentheses; ++i) {
        if (!IsKind(tktRightParenthesis)) {
            const auto [line, column] = Position();
            throw EZORException(30492, QStringLiteral("Missing symbol ')' at line %d, column %d"), {line, column});
        }
        Advance();
    }
    return sub;
}

Node TZORExprParser::RowValueConstructor() {
    return Memoized(mRowValue, [this]() -> Node {
        const qint32 start = Save();
        // The subquery is tried before ValueExpression, which would accept it too, but without
        // asking for a single row. As an operand of a plain comparison it must give one value.
        if (Node sub = RowSubquery(true, true)) return sub;
        Restore(start);
        if (Node n = NullConstant()) return n;
        return ValueExpression();
    });
}

// The callers have made sure that the token is a parameter with a value of the kind they read;
// nothing is tested again here. The constant gets the parameter's type along with its value.
Node TZORExprParser::ParameterConstant() {
    auto c = std::make_unique<TZORExprNodeConst>();
    c->Value.Assign(FToken->ParamValue, true);
    Advance();
    return c;
}

// A null needs a type even without a value. The literal gets a 32-bit integer, while a parameter
// keeps its own type if that is known. MakeComparison looks at this type to choose between a null
// test and a comparison.
Node TZORExprParser::NullConstant() {
    if (IsWord(rwNULL)) {
        auto c = std::make_unique<TZORExprNodeConst>();
        c->Value.Clear(bftSignedInt32);
        Advance();
        return c;
    }
    if (IsKind(tktParameter) && FToken->ParamValue && FToken->ParamValue->GetIsNull()) {
        auto c = std::make_unique<TZORExprNodeConst>();
        const TZORBaseFieldType t = FToken->ParamValue->DataType();
        c->Value.Clear(t == bftUnknown ? bftSignedInt32 : t);
        Advance();
        return c;
    }
    return nullptr;
}

// ---- value grammar --------------------------------------------------------------------------------

Node TZORExprParser::ValueExpression() {
    return Memoized(mValueExpression, [this]() -> Node {
        using Alternative = Node (TZORExprParser::*)();
        // The order decides how a text is read. Numbers come first but refuse string and date
        // constants and anything followed by "||", so those fall through to the later forms.
        // MIMETOBIN is a reserved word that none of the forms before it takes, so it can wait
        // until the end.
        static constexpr Alternative alternatives[] = {
            &TZORExprParser::NumericValueExpression,  &TZORExprParser::IntervalValueExpression,
            &TZORExprParser::DateTimeValueExpression, &TZORExprParser::StringValueExpression,
            &TZORExprParser::TruthConstant,           &TZORExprParser::NullConstant,
            &TZORExprParser::BlobExpression};
        const qint32 start = Save();
        for (Alternative a : alternatives) {
            if (Node n = (this->*a)()) return n;
            Restore(start);
        }
        return nullptr;
    });
}

Node TZORExprParser::NumericValueExpression() {
    Node first = Term();
    if (!first) return nullptr;
    Node result;
    // A chain of plus and minus becomes one flat ADD whose later terms carry their own signs. 10 -
    // 3 - 2 is ADD(10, -3, -2) = 5, so subtraction groups from the left without a nest of nodes.
    // The loop must not step over the sign, since Factor reads it.
    if (IsOp("+") || IsOp("-")) {
        auto add = std::make_unique<TZORExprNodeArithmetic>(doADD, first.release());
        while (IsOp("+") || IsOp("-")) {
            Node next = Term();  // the sign belongs to the term's factor
            if (!next) return nullptr;
            add->AddChild(std::move(next));
        }
        result = std::move(add);
    } else {
        result = std::move(first);
    }
    if (IsOp("||")) return nullptr;  // a concatenation: read again as a string expression
    return result;
}

// Each round wraps what was read so far as the left operand, so equal operators group from the
// left: 8 / 4 / 2 is (8 / 4) / 2 = 1. A sign read by Factor belongs to the first number: in 10 - 3
// * 2 the added term is -3 * 2 = -6, which gives 4.
Node TZORExprParser::Term() {
    Node left = Factor();
    if (!left) return nullptr;
    while (IsOp("*") || IsOp("/")) {
        const TZORDataOperator op = IsOp("*") ? doMUL : doDIV;
        Advance();
        Node right = Factor();
        if (!right) return nullptr;
        left = std::make_unique<TZORExprNodeArithmetic>(op, left.release(), right.release());
    }
    return left;
}

// Negation is a SUB node with a single child; a leading plus leaves no node behind.
// NumericValueExpression relies on the sign being taken here, for its first term and for those
// that follow.
Node TZORExprParser::Factor() {
    bool negate = false;
    if (IsOp("+") || IsOp("-")) {
        negate = IsOp("-");
        Advance();
    }
    Node primary = NumericPrimary();
    if (!primary) return nullptr;
    if (!negate) return primary;
    return std::make_unique<TZORExprNodeArithmetic>(doSUB, primary.release());
}

// Only constants are judged by type here. A field or function passes whatever it holds, as an
// unbound field's type is not known while parsing.
Node TZORExprParser::NumericPrimary() {
    Node p = ValueExpressionPrimary();
    if (!p) return nullptr;
    // Strings and dates are left to the string and date-time forms.
    if (auto* c = As<TZORExprNodeConst>(p.get()); c && !c->Value.IsNumericDataType()) return nullptr;
    return p;
}

// Reads the smallest complete operand. The tries need no order for fields and functions, whose
// tokens differ, but the subquery goes before the plain parenthesis because both start with the
// same sign.
Node TZORExprParser::ValueExpressionPrimary() {
    return Memoized(mPrimary, [this]() -> Node {
        const qint32 start = Save();
        if (Node n = UnsignedLiteral()) return n;
        Restore(start);
        if (Node n = FunctionCall()) return n;
        Restore(start);
        if (Node n = ColumnReference()) return n;
        Restore(start);
        if (Node n = RowSubquery(true, false)) return n;
        Restore(start);
        if (IsKind(tktLeftParenthesis)) {
            TDepth depth(*this);
            Advance();
            Node inner = ValueExpression();
            // Unless the parenthesis closes straight after a value, the answer is nil. That is how
            // (a = 1) is refused as a value and reaches BooleanPrimary, which reads it as a
            // condition.
            if (inner && IsKind(tktRightParenthesis)) {
                Advance();
                return inner;
            }
        }
        return nullptr;
    });
}

namespace {

// A number token's value as the C locale reads it. Up to 18 plain digits cannot overflow and are
// read here directly, which is what long lists of constants are made of; anything else goes to
// the locale.
qint64 DigitsValue(const QString& Text, bool& Ok) {
    const qsizetype n = Text.size();
    if (n > 0 && n <= 18) {
        qint64 v = 0;
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = Text[i].unicode();
            if (c < u'0' || c > u'9') break;
            v = v * 10 + (c - u'0');
        }
        // True only if the loop reached the end, so a text with any other character in it is not
        // answered with the digits before that character but goes to the locale as a whole.
        if (i == n) {
            Ok = true;
            return v;
        }
    }
    return QLocale::c().toLongLong(Text, &Ok);
}

}  // namespace

Node TZORExprParser::UnsignedLiteral() {
    if (IsKind(tktInt)) {
        bool ok = false;
        const qint64 v = DigitsValue(FToken->Text, ok);
        auto c = std::make_unique<TZORExprNodeConst>();
        if (ok) {
            // Both limits are exclusive: 2147483646 is the largest constant stored in 32 bits, and
            // 2147483647 already gets 64. The token has no sign; a minus before it becomes a SUB
            // node around this constant.
            if (v > -2147483647 && v < 2147483647) {
                c->Value.SetDataType(bftSignedInt32);
                c->Value.SetDataAsSignedInt32(qint32(v));
            } else {
                c->Value.SetDataType(bftSignedInt64);
                c->Value.SetDataAsSignedInt64(v);
            }
        } else {
            // Too long for 64 bits: the engine's own conversion names the failure.
            c->Value.SetDataType(bftSignedInt64);
            c->Value.SetDataAsWideString(FToken->Text);
        }
        Advance();
        return c;
    }
    if (IsKind(tktFloat)) {
        bool ok = false;
        // The C locale takes a point as the decimal separator whatever the user's settings are, so
        // the same statement means the same number on every machine.
        const double v = QLocale::c().toDouble(FToken->Text, &ok);
        auto c = std::make_unique<TZORExprNodeConst>();
        c->Value.SetDataType(bftDouble);
        if (ok)
            c->Value.SetDataAsDouble(v);
        else
            c->Value.SetDataAsWideString(FToken->Text);
        Advance();
        return c;
    }
    if (IsKind(tktParameter) && FToken->ParamValue && !FToken->ParamValue->GetIsNull() &&
        FToken->ParamValue->IsNumericDataType())
        return ParameterConstant();
    return GeneralLiteral();
}

// Takes quoted text, and parameters bound to text or large objects. Quoted text is stored wide
// first, then reduced to single-byte text where the value allows it. An empty quoted text is a
// value of its own here, not a null.
Node TZORExprParser::GeneralLiteral() {
    if (IsKind(tktQuotedString)) {
        auto c = std::make_unique<TZORExprNodeConst>();
        c->Value.SetDataType(bftWideVarchar);
        c->Value.SetDataAsWideString(FToken->Text);
        c->Value.TryToReduceWideStringToAnsiString();
        Advance();
        return c;
    }
    if (IsKind(tktParameter) && FToken->ParamValue && !FToken->ParamValue->GetIsNull() &&
        (FToken->ParamValue->IsStringDataType() || FToken->ParamValue->IsBlobDataType()))
        return ParameterConstant();
    return DateTimeLiteral();
}

// The word DATE, TIME or TIMESTAMP commits to a literal: without a quoted text behind it an error
// is raised instead of nil. Each form has one error code for a wrong token and another for a text
// its parser refuses.
Node TZORExprParser::DateTimeLiteral() {
    struct TForm {
        TReservedWord Word;
        int WrongToken, WrongText;
        const char* Kind;
        const char* Expected;
        bool (*Parse)(const QString&, TZORPlatformDateTime&);
        TZORBaseFieldType Type;
    };
    static const TForm forms[] = {
        {rwDATE, 20283, 20284, "Date", "YYYY-MM-DD", &ISODateStrToDate, bftDate},
        {rwTIME, 20285, 20286, "Time", "HH:MM:SS", &ISOTimeStrToTime, bftTime},
        {rwTIMESTAMP, 20287, 20288, "Time", "YYYY-MM-DD", &ISOTimeStampStrToDateTime, bftDateTime},
    };
    for (const TForm& f : forms) {
        if (!IsWord(f.Word)) continue;
        Advance();
        // The timestamp's wrong-token message names the time form, as the engine always has.
        const QString expected = QString::fromLatin1(f.Word == rwTIMESTAMP && !IsKind(tktQuotedString)
                                                         ? "HH:MM:SS"
                                                         : f.Expected);
        // Filled in two steps: arg replaces %1 and %2 with the kind and the expected pattern,
        // while %s and %d are left for the exception, which puts in the text found and its
        // position.
        const QString format = QStringLiteral("%1 string expected \"%2\", but found \"%s\" at line %d, column %d")
                                   .arg(QLatin1String(f.Kind), expected);
        if (!IsKind(tktQuotedString)) RaiseExpected(f.WrongToken, format, FToken->Text);
        TZORPlatformDateTime value = 0;
        if (!f.Parse(FToken->Text, value)) RaiseExpected(f.WrongText, format, FToken->Text);
        auto c = std::make_unique<TZORExprNodeConst>();
        c->Value.SetDataType(f.Type);
        if (f.Type == bftDate)
            c->Value.SetDataAsTDate(value);
        else if (f.Type == bftTime)
            c->Value.SetDataAsTTime(value);
        else
            c->Value.SetDataAsTDateTime(value);
        Advance();
        return c;
    }
    return nullptr;
}

namespace {

// + - * / = < > <> <= >= || |
bool IsOperatorText(const QString& Text) {
    // ColumnReference asks this to tell names from signs, as the lexer gives both the same token
    // type. A sign missing here would be read as a field's name.
    if (Text.size() == 1) {
        switch (Text.front().unicode()) {
            case u'+': case u'-': case u'*': case u'/': case u'=': case u'<': case u'>': case u'|':
                return true;
            default:
                return false;
        }
    }
    // Asked of every name of two letters: the characters are compared where they stand.
    if (Text.size() != 2) return false;
    const char16_t a = Text[0].unicode(), b = Text[1].unicode();
    return (a == u'<' && (b == u'>' || b == u'=')) || (a == u'>' && b == u'=') || (a == u'|' && b == u'|');
}

}  // namespace

Node TZORExprParser::ColumnReference() {
    if (!IsKind(tktString) && !IsKind(tktBracketedString)) return nullptr;
    // Operators arrive as string tokens too; they never name a field, or "X - -1" would look for
    // a field called "-".
    if (IsKind(tktString) && IsOperatorText(FToken->Text)) return nullptr;
    // The first name is taken for the field until a dot shows that it was the table. For
    // orders.total it moves over to table, and the name behind the dot becomes the field.
    QString table, field = FToken->Text;
    Advance();
    if (IsKind(tktDot)) {
        Advance();
        // Behind a dot nothing but a field name can stand, so reserved words and quoted texts are
        // accepted as well: orders.date names a field although DATE starts a literal elsewhere.
        if (!IsKind(tktString) && !IsKind(tktBracketedString) && !IsKind(tktReservedWord) &&
            !IsKind(tktQuotedString))
            return nullptr;
        table = field;
        field = FToken->Text;
        Advance();
    }
    if (IsKind(tktLeftParenthesis)) return nullptr;  // a function call
    // With a cursor the node binds itself at once and its type is known right away. In a statement
    // the cursor may be nil, and the field stays unbound until AssignAO or AssignCursor finds it.
    return std::make_unique<TZORExprNodeField>(E.LCursor(), table, field);
}

// Most conditions are a column compared with a column or a whole number, the whole condition or
// one of its ANDed or ORed terms. The grammar asks a dozen productions for each such operand, and
// every one of them comes down to ColumnReference or UnsignedLiteral; when the tokens have that
// shape and what follows them can only end the comparison, its operands are read by those two
// directly. Nil, with nothing read, for any other shape: the grammar reads it.
Node TZORExprParser::PlainComparison() {
    // Looks ahead with TokenAt, which does not move the lexer, so each early nil leaves the
    // position untouched. For o.id = 5 AND ... the left side has 3 tokens, the operator is at
    // start + 3, the number at start + 4, and the AND at start + 5 allows the short way.
    const qint32 start = Save();
    // The tokens after a column that starts at At, as ColumnReference takes it (a table's name
    // before a dot only with a plain name after it); 0 when no column starts there.
    const auto columnTokens = [this](qint32 At) -> qint32 {
        const auto isName = [](const TToken* T) {
            return T && ((T->TokenType == tktString && !IsOperatorText(T->Text)) ||
                         T->TokenType == tktBracketedString);
        };
        if (!isName(Lex->TokenAt(At))) return 0;
        const TToken* dot = Lex->TokenAt(At + 1);
        if (!dot || dot->TokenType != tktDot) return 1;
        // Stricter than ColumnReference: a reserved word or quoted text after the dot gives 0.
        // Such names are still read, by the general grammar.
        return isName(Lex->TokenAt(At + 2)) ? 3 : 0;
    };
    const qint32 left = columnTokens(start);
    if (left == 0) return nullptr;
    const TToken* op = Lex->TokenAt(start + left);
    TZORDataOperator comparison;
    if (!op || !IsComparisonOperator(*op, comparison)) return nullptr;
    const qint32 rightAt = start + left + 1;
    const TToken* first = Lex->TokenAt(rightAt);
    const bool number = first && first->TokenType == tktInt;
    const qint32 right = number ? 1 : columnTokens(rightAt);
    if (right == 0) return nullptr;
    // Only an end of the condition may follow: any other token might go on with the operand.
    const TToken* after = Lex->TokenAt(rightAt + right);
    // No token at all is a fine end too. A closing parenthesis is not in the list, so comparisons
    // inside parentheses take the general way. Missing a shape here costs time only; accepting one
    // too many would cut off an operand such as b + 1 after b.
    if (after && !(after->TokenType == tktReservedWord &&
                   (after->ReservedWord == rwAND || after->ReservedWord == rwOR || after->ReservedWord == rwWHERE ||
                    after->ReservedWord == rwORDER || after->ReservedWord == rwGROUP)))
        return nullptr;
    Node leftNode = ColumnReference();
    Advance();  // the operator
    Node rightNode = number ? UnsignedLiteral() : ColumnReference();
    if (!leftNode || !rightNode) {  // never, by the shape read above
        Restore(start);
        return nullptr;
    }
    return MakeComparison(comparison, std::move(leftNode), std::move(rightNode));
}

Node TZORExprParser::StringValueExpression() {
    const qint32 start = Save();
    // Concatenation gives nil if no sign follows its first part, and the lexer may then stand
    // behind that part. The Restore lets CharacterFactor read the same part again as the whole
    // value, from memory where possible.
    if (Node n = Concatenation()) return n;
    Restore(start);
    return CharacterFactor();
}

Node TZORExprParser::Concatenation() {
    Node first = CharacterFactor();
    if (!first || !(IsOp("||") || IsOp("+"))) return nullptr;
    // All parts of a chain go into one node in the order written, so a || b || c is a single
    // concatenation of three children and the tree does not grow deeper with its length.
    auto concat = std::make_unique<TZORExprNodeStringFunction>(doCONCAT, first.release());
    while (IsOp("||") || IsOp("+")) {
        Advance();
        if (Node next = CharacterFactor()) concat->AddChild(std::move(next));
    }
    return concat;
}

Node TZORExprParser::CharacterFactor() {
    const qint32 start = Save();
    if (Node n = ValueExpressionPrimary()) return n;
    Restore(start);
    // Date and time parameters are not primaries, so they need this second try to take part in a
    // concatenation.
    return DateTimeValueExpression();
}

Node TZORExprParser::DateTimeValueExpression() {
    if (IsKind(tktParameter) && FToken->ParamValue && !FToken->ParamValue->GetIsNull() &&
        FToken->ParamValue->IsDateTimeDataType())
        return ParameterConstant();
    return nullptr;
}

// Reads date arithmetic that starts with a date parameter, and a value minus a date parameter.
// NumericValueExpression has refused these, since a date parameter is not a primary it knows.
Node TZORExprParser::IntervalValueExpression() {
    const qint32 start = Save();
    if (Node dt = DateTimeValueExpression()) {
        if (IsOp("+") || IsOp("-")) {
            const TZORDataOperator op = IsOp("+") ? doADD : doSUB;
            Advance();
            if (Node v = ValueExpression()) {
                // The sign becomes a one-child node around the right side, and the outer node
                // always adds: :d - 2 is ADD(:d, SUB(2)). The one-child ADD made for a plus just
                // passes its value on.
                auto inner = std::make_unique<TZORExprNodeArithmetic>(op, v.release());
                return std::make_unique<TZORExprNodeArithmetic>(doADD, dt.release(), inner.release());
            }
        }
    }
    Restore(start);
    if (Node s = StringValueExpression()) {
        if (IsOp("-")) {
            Advance();
            if (Node dt = DateTimeValueExpression()) {
                // The mirrored form: value - :d becomes ADD(value, SUB(:d)). Without a minus, or
                // without a date behind it, the answer is nil and the string is left to
                // StringValueExpression.
                auto negated = std::make_unique<TZORExprNodeArithmetic>(doSUB, dt.release());
                return std::make_unique<TZORExprNodeArithmetic>(doADD, s.release(), negated.release());
            }
        }
    }
    return nullptr;
}

// ---- expression -----------------------------------------------------------------------------------

namespace {

// Stamps are handed out once each, so that an expression rebuilt at the address of a freed one
// never shows the stamp a search was prepared under.
std::atomic<quint64> LastExpressionStamp{0};

}  // namespace

// Even an empty expression gets a stamp of its own. The counter starts at 0 and 1 is added to what
// it gives, so the first stamp is 1 and 0 can mean that there is none.
TZORExpression::TZORExpression() {
    Touch();
}

TZORExpression::TZORExpression(std::unique_ptr<TZORExprNode> Root) : FRootExprNode(std::move(Root)) {
    Touch();
}

// Called before a change of the tree. A binding that was put off is made first, while the binding
// lists still describe the tree; after that the new stamp and the moved epoch tell holders of
// searches, lists and compiled filters that what they have is out of date.
void TZORExpression::Touch() {
    BindPending();
    FStamp = LastExpressionStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    ZORMoveExprTreeEpoch();
}

TZORExpression::~TZORExpression() = default;

// Drops the tree alone. The cursor, the options and the database names stay, so the parse methods
// set those they need after calling it.
void TZORExpression::Clear() {
    Touch();
    FRootExprNode.reset();
}

void TZORExpression::ParseForFilter(TZORExprCursor* Cursor, const QString& FilterText, bool CaseInsensitive,
                                    bool PartialKey) {
    Touch();
    Clear();
    // The cursor and options must be set before parsing starts: the parser binds each column to
    // this cursor as it reads it, and builds comparisons according to the two flags.
    FLCursor = Cursor;
    FCaseInsensitive = CaseInsensitive;
    FPartialKey = PartialKey;
    TZORLexer lexer(FilterText, nullptr, false);
    if (!lexer.GetNextCommand()) throw EZORException(30119, QStringLiteral("Blank SQL command"));
    // There is no data set for a filter, so a SELECT inside it raises the parser's error about the
    // missing SQL processor.
    ParseForBooleanExpression(nullptr, &lexer);
}

void TZORExpression::AssignDataset(TZORExprDataset* Dataset) {
    // Taking nil clears the data set but leaves the names of the database and session as they
    // were. LASTAUTOINC uses these names when it opens its table during parsing.
    FLDataset = Dataset;
    if (Dataset) {
        FDatabaseName = Dataset->ExprDatabaseName();
        FSessionName = Dataset->ExprSessionName();
    }
}

// An expression must begin at a token; the end of the command raises the caller's own code.
void TZORExpression::RequireToken(TZORLexer* Lexer, int EndCode) {
    if (Lexer->CurrentToken()) return;
    const TToken none;
    throw EZORException(EndCode, QStringLiteral("Unexpected end of SQL command found at line %d, column %d"),
                        {none.LineNum, none.ColumnNum});
}

// Reads one condition from the lexer's current token and stops at the first token that does not
// belong to it, so an SQL parser can go on there, for example with ORDER BY. An error leaves the
// expression empty, because the old tree is cleared before parsing.
void TZORExpression::ParseForBooleanExpression(TZORExprDataset* Dataset, TZORLexer* Lexer) {
    Touch();
    Clear();
    AssignDataset(Dataset);
    TZORExprParser parser(*this, Lexer);
    RequireToken(Lexer, 30118);
    Node root = parser.SearchCondition();
    if (!root) {
        const TToken& t = parser.Current();
        throw EZORException(30066, QStringLiteral("Boolean expression expected, but '%s' found at line %d, column %d"),
                            {t.Text, t.LineNum, t.ColumnNum});
    }
    FRootExprNode = std::move(root);
    // Conditions in nested ANDs become children of the root. Patching needs to know the types of
    // the fields, which at this point it can only do with a cursor; without one, AssignAO or
    // AssignCursor patches after binding.
    MoveAndNodesToRoot();
    if (FLCursor) FRootExprNode->PatchWideStrings();
}

// Unlike the boolean form, no error is raised when the tokens start no value: the expression is
// then simply without a tree, and it is for the caller to test that. Missing tokens do raise an
// error.
void TZORExpression::ParseForValueExpression(TZORExprDataset* Dataset, TZORLexer* Lexer) {
    Touch();
    AssignDataset(Dataset);
    RequireToken(Lexer, 30136);
    TZORExprParser parser(*this, Lexer);
    FRootExprNode = parser.ValueExpression();
}

void TZORExpression::ParseForRowSubqueryExpression(TZORExprDataset* Dataset, TZORLexer* Lexer) {
    Touch();
    AssignDataset(Dataset);
    RequireToken(Lexer, 30497);
    TZORExprParser parser(*this, Lexer);
    // Takes a SELECT in any parentheses and sets no demand on its columns or rows. When the text
    // is something else, the expression ends up without a tree.
    FRootExprNode = parser.RowSubquery(false, false);
}

// Tells whether Text is one complete expression, and keeps its tree for evaluation if so. Engine
// and runtime errors are turned into false with the tree cleared, so a caller can try any text
// without catching anything.
bool TZORExpression::ParseForDefaultValueExpression(const QString& Text) {
    Touch();
    try {
        TZORLexer lexer(Text, nullptr, true);
        if (lexer.NumCommands() < 1) return false;
        lexer.GetNextCommand();
        ParseForValueExpression(nullptr, &lexer);
        TToken rest;
        // The whole text must be the expression, or "1 2" would pass as the constant 1.
        return FRootExprNode && lexer.NumCommands() == 1 && !lexer.GetCurrentToken(rest);
    } catch (const EZORException&) {
        Clear();
        return false;
    } catch (const kv::rt::Exception&) {
        Clear();
        return false;
    }
}

static Node MakeKeyEquality(TZORExprCursor* Cursor, const QString& FieldName, const QVariant& Key,
                            bool CaseInsensitive, bool PartialKey) {
    // Made with the cursor so that the field is bound and its type can be read below. Without a
    // cursor the type is unknown, and a number stays a number.
    auto field = std::make_unique<TZORExprNodeField>(Cursor, QString(), FieldName);
    auto constant = std::make_unique<TZORExprNodeConst>();
    const bool number = Key.typeId() == QMetaType::Int || Key.typeId() == QMetaType::LongLong ||
                        Key.typeId() == QMetaType::Double;
    const TZORBaseFieldType ft = field->BaseFieldType();
    // Without this a number would be compared with a date field as a plain number. The key 1.5
    // stands for noon on 1899-12-31: one day after the start, and half a day as the fraction.
    if (number && (ft == bftDate || ft == bftTime || ft == bftDateTime)) {
        // A number stands for a platform date-time: days since 1899-12-30, time as the fraction.
        constant->Value.SetDataType(bftDateTime);
        constant->Value.SetDataAsTDateTime(Key.toDouble());
    } else {
        constant->Value.SetDataAsVariant(Key);
    }
    return std::make_unique<TZORExprNodeComparison>(doEQ, field.release(), constant.release(), CaseInsensitive,
                                                    PartialKey, false);
}

void TZORExpression::ParseForLocate(TZORExprCursor* Cursor, const QString& FieldNames, const QVariant& KeyValues,
                                    bool CaseInsensitive, bool PartialKey) {
    Touch();
    Clear();
    FLCursor = Cursor;
    FCaseInsensitive = CaseInsensitive;
    FPartialKey = PartialKey;
    // A search has just found or not found as its answer, so null comparisons must not give a
    // third value. The equalities are made two-valued as well.
    F3ValueLogic = false;
    QStringList names = FieldNames.split(u';');
    for (QString& n : names) n = WideUpperCase(n.trimmed());
    const bool isArray = KeyValues.typeId() == QMetaType::QVariantList;
    // A single key becomes a list of one, so that one rule of counting serves both forms.
    // "id;name" needs a list of two values; a single value or three raise the error with both
    // counts.
    const QVariantList values = isArray ? KeyValues.toList() : QVariantList{KeyValues};
    if (names.size() != values.size())
        throw EZORException(30112,
                            QStringLiteral("Count of FieldNames (%d) does not equal counts of KeyValues (%d)"),
                            {qint32(names.size()), qint32(values.size())});
    Node root;
    // One field needs no AND around it. With several, the n-th name is paired with the n-th value,
    // in the order given.
    if (names.size() == 1) {
        root = MakeKeyEquality(Cursor, names[0], values[0], CaseInsensitive, PartialKey);
    } else {
        root = std::make_unique<TZORExprNodeBoolean>(doAND);
        for (qsizetype i = 0; i < names.size(); ++i)
            root->AddChild(MakeKeyEquality(Cursor, names[i], values[i], CaseInsensitive, PartialKey));
    }
    FRootExprNode = std::move(root);
    if (Cursor) FRootExprNode->PatchWideStrings();
}

// Builds FieldName Operator Value for a search over the rows of a subquery's result. The
// comparison is case-sensitive, asks for the whole value and has two-valued logic, whatever
// options this expression had before.
void TZORExpression::ParseForIsAnyRecordMatchCondition(TZORExprCursor* Cursor, const QString& FieldName,
                                                       TZORDataOperator Operator, const TZORVariant* Value) {
    Touch();
    Clear();
    FLCursor = Cursor;
    auto field = std::make_unique<TZORExprNodeField>(Cursor, QString(), FieldName);
    auto constant = std::make_unique<TZORExprNodeConst>();
    constant->Value.Assign(Value, true);
    FRootExprNode = std::make_unique<TZORExprNodeComparison>(Operator, field.release(), constant.release(), false,
                                                             false, false);
    if (Cursor) FRootExprNode->PatchWideStrings();
}

// The result belongs to the tree or to this object, so the caller must not free it and should use
// it before the next evaluation. Without three-valued logic a null of any type is answered with
// FFalse; without a tree the answer is nil.
TZORVariant* TZORExpression::GetValue(bool ThreeValueLogic) {
    if (!FRootExprNode) return nullptr;
    BindPending();
    TZORVariant* v = FRootExprNode->GetDataValue();
    if (v->GetIsNull() && !ThreeValueLogic) {
        FFalse.SetDataAsBoolean(false);
        return &FFalse;
    }
    return v;
}

bool TZORExpression::GetResult() {
    if (!FRootExprNode) throw EZORException(30110, QStringLiteral("Value is Null"));
    // Must come before any field is read. A binding put off by BindCursorBufferLater has been
    // recorded but not yet made, and the fields would still read the record before it.
    BindPending();
    const char* record = nullptr;
    // Asked for every record of a scan, so the commonest case comes first, as HybridRecord would
    // answer it: a filter built, no tree changed since, and the whole tree bound to its record.
    if (FHybrid && FHybridEpoch == ZORExprTreeEpoch() && FBoundBuffer && !FBoundToParent && !FPendingBind &&
        FBoundEpoch == FHybridEpoch && FHybrid->Ready(record, FBoundBuffer) > 0)
        return FHybrid->Evaluate(record, FConstantsFixed) == 1;
    // Goes through the counting and compiling when the shortcut above did not apply. Until a
    // compiled filter is ready, the tree itself is evaluated below, where a null counts as false.
    if (HybridRecord(record)) return FHybrid->Evaluate(record, FConstantsFixed) == 1;
    return GetValue(false)->GetDataAsBoolean();
}

// Tells whether the compiled filter can answer for the current record, and compiles it once the
// tree has been steady for a while. Record is meaningful only after true.
bool TZORExpression::HybridRecord(const char*& Record) {
    // Evaluations of a tree that has not changed since the last one before it is compiled.
    constexpr qint32 SteadyCalls = 8;
    const quint64 epoch = ZORExprTreeEpoch();
    // This test has to come first. The compiled filter was built over nodes of the tree, and after
    // a move of the epoch any of them may be gone, so it is dropped before anything asks it.
    if (epoch != FHybridEpoch) {
        FHybridEpoch = epoch;
        FHybridCalls = 0;
        FHybridTried = false;
        FHybrid.reset();
        return false;
    }
    if (!FHybrid) {
        // The call that notices a new epoch sets the count to 0; the next seven count 1 to 7 and
        // answer false, and the one after reaches 8 and builds. A tree that cannot be compiled is
        // tried once per epoch, not again on every record.
        if (FHybridTried || ++FHybridCalls < SteadyCalls) return false;
        FHybridTried = true;
        auto hybrid = std::make_unique<TZORHybridFilter>();
        if (!hybrid->Build(FRootExprNode.get())) return false;
        FHybrid = std::move(hybrid);
    }
    // The whole tree's own fields were last bound to one record and no binding has changed
    // since: the compiled parts' fields, all of them the tree's own, read that record.
    const char* bound =
        FBoundBuffer && !FBoundToParent && !FPendingBind && FBoundEpoch == epoch ? FBoundBuffer : nullptr;
    // Above zero the filter can run on this record, and at zero the tree has to answer this time
    // while the filter is kept. Below zero the filter no longer fits its constants and is built
    // again after another eight steady calls.
    const int ready = FHybrid->Ready(Record, bound);
    if (ready >= 0) return ready > 0;
    // A constant changed in place: compiled again once things are steady.
    FHybrid.reset();
    FHybridTried = false;
    FHybridCalls = 0;
    return false;
}

bool TZORExpression::IsEmpty() const {
    // The cheap test first: most roots have children, and then no cast is needed.
    return !FRootExprNode ||
           (FRootExprNode->Children.empty() && dynamic_cast<const TZORExprNodeBoolean*>(FRootExprNode.get()));
}

bool TZORExpression::IsField() const {
    return dynamic_cast<const TZORExprNodeField*>(FRootExprNode.get()) != nullptr;
}

// Looks at the root and its direct children, no deeper: a = 1 is true, while NOT (a = 1) is false
// because the field hangs below the comparison.
bool TZORExpression::IsFieldsExpression() const {
    if (!FRootExprNode) return false;
    if (IsField()) return true;
    for (const auto& c : FRootExprNode->Children)
        if (dynamic_cast<const TZORExprNodeField*>(c.get())) return true;
    return false;
}

void TZORExpression::GetFieldInfo(QString& TableName, QString& FieldName) const {
    const auto* f = dynamic_cast<const TZORExprNodeField*>(FRootExprNode.get());
    if (!f) throw EZORException(30198, QStringLiteral("Node is not a field"));
    TableName = f->TableName();
    FieldName = f->FieldName();
}

static bool IsAndNode(const TZORExprNode* N) {
    return N && N->Operator == doAND && dynamic_cast<const TZORExprNodeBoolean*>(N);
}

// Moves the conditions of Level onto the end of Out level by level: those of Level first, then
// those one AND deeper, and so on, each level in its own order. One level at a time keeps the time
// linear in the nodes.
static void AppendAndLevels(std::vector<Node> Level, std::vector<Node>& Out) {
    while (!Level.empty()) {
        // The next level is gathered in a list of its own, as adding to Level would upset the loop
        // over it. AND(a, AND(b, AND(c, d)), e) comes out as a, e, b, c, d: the order changes, but
        // the meaning of an AND of all of them does not.
        std::vector<Node> next;
        for (Node& c : Level) {
            if (IsAndNode(c.get())) {
                for (Node& g : c->Children) next.push_back(std::move(g));
            } else {
                Out.push_back(std::move(c));
            }
        }
        Level = std::move(next);
    }
}

void TZORExpression::MoveAndNodesToRoot() {
    Touch();
    // Any other root is left alone, since ANDs below an OR or a NOT cannot be moved up without
    // changing the result.
    if (!IsAndNode(FRootExprNode.get())) return;
    std::vector<Node> result;
    AppendAndLevels(std::move(FRootExprNode->Children), result);
    FRootExprNode->Children = std::move(result);
}

void TZORExpression::AddNode(std::unique_ptr<TZORExprNode> NewNode) {
    BindPending();
    // The epoch is moved by hand because a node that becomes the root does not pass through
    // AddChild. An existing root takes the new node as a further child whatever its operator is.
    ZORMoveExprTreeEpoch();
    if (!FRootExprNode)
        FRootExprNode = std::move(NewNode);
    else
        FRootExprNode->AddChild(std::move(NewNode));
}

void TZORExpression::AddAndMoveNodesFromExpression(TZORExpression* Other) {
    Touch();
    // The other expression's nodes are about to change owner. A binding it has put off must reach
    // them while it still owns them, or they would keep the buffer from before.
    if (Other) Other->BindPending();
    if (!Other || !Other->FRootExprNode) return;
    if (!FRootExprNode) {
        FRootExprNode = std::move(Other->FRootExprNode);
        return;
    }
    // A root that is no AND gets one around it first: a = 1 joined with b = 2 becomes AND(a = 1, b
    // = 2). Adding straight to an OR would turn the condition into one more alternative.
    if (!IsAndNode(FRootExprNode.get()))
        FRootExprNode = std::make_unique<TZORExprNodeBoolean>(doAND, FRootExprNode.release());
    FRootExprNode->AddChild(std::move(Other->FRootExprNode));
    MoveAndNodesToRoot();
}

void TZORExpression::AddAndMoveNodesFromExpressions(std::vector<std::unique_ptr<TZORExpression>>& Others) {
    // As adding each in turn. Once the root's conditions have been flattened they hold no AND, so a
    // further expression only has its own conditions flattened onto the end: one pass over the
    // whole list per expression made thousands of pushed-down conditions quadratic.
    bool flat = false;
    for (auto& other : Others) {
        if (!other || !other->FRootExprNode) continue;
        if (!flat) {
            // Set before adding, from whether a root exists already. With an empty start the first
            // expression just becomes the root, the second one is wrapped and flattened with it,
            // and from the third on conditions are appended directly.
            flat = FRootExprNode != nullptr;
            AddAndMoveNodesFromExpression(other.get());
            continue;
        }
        Touch();
        other->BindPending();
        // The other tree's root is handed over as a level of one. If it is an AND its conditions
        // are unpacked, otherwise it is appended itself, so the root's list holds no AND
        // afterwards either.
        std::vector<Node> level;
        level.push_back(std::move(other->FRootExprNode));
        AppendAndLevels(std::move(level), FRootExprNode->Children);
    }
}

void TZORExpression::Init() {
    BindPending();
    if (FRootExprNode) FRootExprNode->Init();
}

// Adds the current record to the aggregates in the tree. The binding comes first because their
// arguments read the fields of that record.
void TZORExpression::Accumulate() {
    BindPending();
    if (FRootExprNode) FRootExprNode->Accumulate();
}

void TZORExpression::SetCountAll(qint64 RecordCount) {
    BindPending();
    if (FRootExprNode) FRootExprNode->SetCountAll(RecordCount);
}

bool TZORExpression::IsAggregated() const {
    return FRootExprNode && FRootExprNode->IsAggregated();
}

bool TZORExpression::IsAggregatedCountAll() const {
    return FRootExprNode && FRootExprNode->IsAggregatedCountAll();
}

void TZORExpression::ResetSubqueryFieldValues() {
    BindPending();
    if (FRootExprNode) FRootExprNode->ResetSubqueryFieldValues();
}

TZORVariant* TZORExpression::GetSubqueryFieldValue(qint32 FieldNo) {
    BindPending();
    return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(FieldNo) : nullptr;
}

// Without a tree the type is unknown, and the size and precision below are 0, so these three can
// be asked of an empty expression.
TZORAdvancedFieldType TZORExpression::GetDataType() const {
    return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}

qint32 TZORExpression::GetDataSize() const {
    return FRootExprNode ? FRootExprNode->GetDataSize() : 0;
}

qint32 TZORExpression::GetPrecision() const {
    return FRootExprNode ? FRootExprNode->GetPrecision() : 0;
}

// Binds the fields to an operator's row instead of a cursor's record. Patching follows the
// binding, because only a bound field can tell whether it holds single-byte text.
void TZORExpression::AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    Touch();
    if (!FRootExprNode) return;
    FRootExprNode->AssignAO(AO, ParentQueryAO, ParentCursor);
    FRootExprNode->PatchWideStrings();
}

void TZORExpression::AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    Touch();
    // Kept even without a tree: columns parsed later are bound to this cursor while they are read.
    FLCursor = Cursor;
    if (!FRootExprNode) return;
    FRootExprNode->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
    FRootExprNode->PatchWideStrings();
}

void TZORExpression::AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields) {
    // A pending binding of the same fields is replaced by this one; one of the others is made.
    if (FPendingBind && FPendingToParent == ApplyToParentQueryFields) FPendingBind = false;
    // What is still pending now is a binding for the other group of fields, the outer query's or
    // the own ones. It has to be made, as this call does not set those fields.
    BindPending();
    // The lists hold plain pointers to nodes, and the equal epoch is the proof that these still
    // live. An epoch of 0 means that nothing has been gathered yet.
    if (FRootExprNode && FBindListEpoch != 0 && FBindListEpoch == ZORExprTreeEpoch()) {
        // No tree has changed since the lists were gathered: only the buffer moves, and the
        // comparisons a patch could touch are patched as the whole walk would patch them.
        for (TZORExprNodeField* f : FBoundFields)
            if (ApplyToParentQueryFields == f->GetFromParent()) f->SetLRecordBuffer(RecordBuffer);
        for (TZORExprNode* n : FBoundSubqueries) n->AssignCursorBuffer(RecordBuffer, ApplyToParentQueryFields);
        for (TZORExprNodeConst* c : FPatchedConstants)
            if (c->Value.IsWideStringDataType()) c->Value.Cast(bftVarchar);
        Bound(RecordBuffer, ApplyToParentQueryFields);
        return;
    }
    if (FRootExprNode) {
        FRootExprNode->AssignCursorBuffer(RecordBuffer, ApplyToParentQueryFields);
        FRootExprNode->PatchWideStrings();
        // Gathered after binding and patching, so that the epoch stored with the lists already
        // includes moves those two may have caused. The next record can then take the short way
        // above.
        GatherBindList();
    }
    Bound(RecordBuffer, ApplyToParentQueryFields);
}

// Walks the tree once and notes the nodes that a new record buffer concerns, so that a scan
// touches these few instead of the whole tree for each record.
void TZORExpression::GatherBindList() {
    FBoundFields.clear();
    FBoundSubqueries.clear();
    FPatchedConstants.clear();
    // As the node's own binding walks: a field binds itself, a node of its own binding (a
    // subquery) is called, any other node passes the buffer to its children.
    const auto bound = [&](const auto& Self, TZORExprNode* Node) -> void {
        if (auto* f = ZORExactNode<TZORExprNodeField>(Node)) {
            FBoundFields.push_back(f);
            return;
        }
        if (dynamic_cast<TZORExprNodeSubquery*>(Node)) {
            FBoundSubqueries.push_back(Node);
            return;
        }
        for (auto& c : Node->Children) Self(Self, c.get());
    };
    // As the patching walks: every node, the constants of a comparison with a text field patched.
    const auto patched = [&](const auto& Self, TZORExprNode* Node) -> void {
        // Children go before their parent, and the walk does not stop at fields or subqueries as
        // the one above does, since a comparison may stand below any kind of node.
        for (auto& c : Node->Children) Self(Self, c.get());
        if (auto* comparison = ZORExactNode<TZORExprNodeComparison>(Node)) {
            const std::vector<TZORExprNodeConst*> constants = comparison->ConstantsAgainstText();
            FPatchedConstants.insert(FPatchedConstants.end(), constants.begin(), constants.end());
        }
    };
    bound(bound, FRootExprNode.get());
    patched(patched, FRootExprNode.get());
    // Written last: from here on the lists count as current, until any expression tree in the
    // process changes.
    FBindListEpoch = ZORExprTreeEpoch();
}

// Notes which buffer the fields read and under which epoch. HybridRecord relies on it to hand one
// record to the compiled filter for all fields, and stops doing so as soon as the epoch moves.
void TZORExpression::Bound(const char* RecordBuffer, bool ApplyToParentQueryFields) {
    FBoundBuffer = RecordBuffer;
    FBoundToParent = ApplyToParentQueryFields;
    FBoundEpoch = ZORExprTreeEpoch();
}

// For callers that need the new record but no patching of constants. It uses the binding lists
// while they are current but does not gather them; that is left to AssignCursorBuffer.
void TZORExpression::BindCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields) {
    if (FPendingBind && FPendingToParent == ApplyToParentQueryFields) FPendingBind = false;
    BindPending();
    if (FRootExprNode && FBindListEpoch != 0 && FBindListEpoch == ZORExprTreeEpoch()) {
        // As AssignCursorBuffer's own short way, without the patching: only the nodes that read
        // the buffer are touched, not every node of the tree.
        for (TZORExprNodeField* f : FBoundFields)
            if (ApplyToParentQueryFields == f->GetFromParent()) f->SetLRecordBuffer(RecordBuffer);
        for (TZORExprNode* n : FBoundSubqueries) n->AssignCursorBuffer(RecordBuffer, ApplyToParentQueryFields);
    } else if (FRootExprNode) {
        FRootExprNode->AssignCursorBuffer(RecordBuffer, ApplyToParentQueryFields);
    }
    Bound(RecordBuffer, ApplyToParentQueryFields);
}

void TZORExpression::BindCursorBufferLater(char* RecordBuffer, bool ApplyToParentQueryFields) {
    // Only while the lists hold the tree as it stands: then IsBoundTo can answer for the binding
    // now, and making it later walks the same lists.
    if (!FRootExprNode || FBindListEpoch == 0 || FBindListEpoch != ZORExprTreeEpoch()) {
        BindCursorBuffer(RecordBuffer, ApplyToParentQueryFields);
        return;
    }
    // There is room for one pending binding. A newer one for the same fields just replaces it,
    // which saves the work for records nobody evaluates; one for the other group of fields must be
    // made before its place is taken.
    if (FPendingBind && FPendingToParent != ApplyToParentQueryFields) BindNow();
    FPendingBind = true;
    FPendingBuffer = RecordBuffer;
    FPendingToParent = ApplyToParentQueryFields;
    // Recorded as bound although the fields do not hold the buffer yet. Whoever evaluates the tree
    // has to make the pending binding first, as the methods here do with BindPending.
    Bound(RecordBuffer, ApplyToParentQueryFields);
}

void TZORExpression::BindNow() {
    // The flag is cleared before the call because BindCursorBuffer itself makes pending bindings;
    // left set, this one would still look open there.
    FPendingBind = false;
    BindCursorBuffer(FPendingBuffer, FPendingToParent);
}

void TZORExpression::PatchWideStrings() {
    if (FRootExprNode) FRootExprNode->PatchWideStrings();
}

void TZORExpression::ReplacePseudonyms(const std::vector<TZORSelectListItem>& SelectList) {
    Touch();
    if (FRootExprNode) FRootExprNode->ReplacePseudonyms(SelectList);
}

bool TZORExpression::CanBeUsedInGroupBy(const QString& GroupByFields) const {
    // An expression without a tree refers to no field and so cannot conflict with the list. The
    // names are trimmed but keep their case, and the nodes do the comparing.
    if (!FRootExprNode) return true;
    QStringList names = GroupByFields.split(u';');
    for (QString& n : names) n = n.trimmed();
    return FRootExprNode->CanBeUsedInGroupBy(names);
}

// Tells a text that is an expression from one that is just its own value. "5" evaluates to 5 and
// is a constant, while "1+1" evaluates to something else than its text and is reported. A bare
// name parses as a field and is not reported, nor is a text that does not parse as a whole.
bool IsNonConstantExpression(const TZORVariant* Value) {
    if (!Value || Value->GetIsNull() || !Value->IsStringDataType()) return false;
    const QString text = Value->GetDataAsWideString();
    try {
        TZORExpression e;
        if (!e.ParseForDefaultValueExpression(text) || e.IsField()) return false;
        const TZORVariant* v = e.GetValue(true);
        const QString evaluated = v && !v->GetIsNull() ? v->GetDataAsWideString() : QString();
        return evaluated != text;
    } catch (const EZORException&) {
        return false;
    } catch (const kv::rt::Exception&) {
        return false;
    }
}

// ---- built-in functions ---------------------------------------------------------------------------

void TZORExprParser::RaiseTokenExpected(int Code, const QString& Expected) const {
    // Expected is put between quotes, so a list of tokens brings the inner quotes along: ",' or
    // 'IN" makes the message read Token ',' or 'IN' expected. The %s and %d stay for the exception
    // to fill.
    QString format = QStringLiteral("Token '%1' expected, but '%s' found at line %d, column %d");
    format.replace(QLatin1String("%1"), Expected);
    RaiseExpected(Code, format, FToken->Text);
}

void TZORExprParser::Expect(TTokenType Kind, int Code, const char* Expected) {
    if (!IsKind(Kind)) RaiseTokenExpected(Code, QString::fromLatin1(Expected));
    Advance();
}

// Once a function's parenthesis is open there is no other reading to go back to, so a missing
// argument is an error naming the function.
Node TZORExprParser::Argument(int Code, const QString& FunctionName) {
    Node n = ValueExpression();
    if (!n) {
        const auto [line, column] = Position();
        throw EZORException(Code, QStringLiteral("Argument expected for function '%s' at line %d, column %d"),
                            {FunctionName, line, column});
    }
    return n;
}

Node TZORExprParser::FunctionCall() {
    if (!IsKind(tktReservedWord)) return nullptr;
    // Arguments are value expressions and may hold calls again, so each call counts as a level.
    // Deeply nested calls then end in an error with a position instead of a stack overflow.
    TDepth depth(*this);

    if (Node n = SetFunction()) return n;
    if (IsWord(rwROWNUM)) {
        Advance();
        return std::make_unique<TZORExprNodeSystem>(doROWNUM);
    }
    if (IsWord(rwLAST_AUTOINC)) return LastAutoInc();
    // Each of these steps looks at the word before it moves the lexer, so a nil leaves the
    // position as it was and the next step sees the same word.
    if (Node n = StringFunction()) return n;
    if (Node n = MathFunction()) return n;
    if (IsWord(rwROUND)) return RoundFunction();
    if (Node n = DateFunction()) return n;
    if (IsWord(rwCAST)) return CastFunction();
    if (IsWord(rwCOALESCE)) return CoalesceExpression();
    if (IsWord(rwCASE)) return CaseExpression();
    return nullptr;
}

Node TZORExprParser::StringFunction() {
    struct TUnaryString {
        TReservedWord Word;
        TZORDataOperator Operator;
    };
    static const TUnaryString caseAndTrim[] = {{rwUPPER, doUPPER}, {rwLOWER, doLOWER}, {rwTRIM, doTRIM},
                                               {rwLTRIM, doLTRIM}, {rwRTRIM, doRTRIM}};
    for (const TUnaryString& f : caseAndTrim) {
        if (!IsWord(f.Word)) continue;
        // Taken before the lexer moves on, as FToken points at the function's word only until the
        // next Advance.
        const QString name = FToken->Text.toUpper();
        Advance();
        Expect(tktLeftParenthesis, 30090, "(");
        Node arg = ValueExpression();
        if (!arg) {
            const auto [line, column] = Position();
            throw EZORException(30092,
                                QStringLiteral("String argument expected for function '%s', but '%s' found at line %d, column %d"),
                                {name, FToken->Text, line, column});
        }
        Expect(tktRightParenthesis, 30091, ")");
        return std::make_unique<TZORExprNodeStringFunction>(f.Operator, arg.release());
    }

    if (IsWord(rwLENGTH)) {
        Advance();
        Expect(tktLeftParenthesis, 30083, "(");
        Node arg = Argument(30085, QStringLiteral("LENGTH"));
        Expect(tktRightParenthesis, 30084, ")");
        return std::make_unique<TZORExprNodeStringFunction>(doLENGTH, arg.release());
    }

    if (IsWord(rwPOS) || IsWord(rwPOSITION)) {
        Advance();
        Expect(tktLeftParenthesis, 30078, "(");
        // The searched text is child 0 and the text searched in is child 1. Both POS(a, b) and
        // POSITION(a IN b) work, because a value expression stops before the word IN and leaves it
        // as the separator.
        Node needle = Argument(30079, QStringLiteral("POS"));
        if (!IsKind(tktComma) && !IsWord(rwIN)) RaiseTokenExpected(30080, QStringLiteral(",' or 'IN"));
        Advance();
        Node haystack = Argument(30081, QStringLiteral("POS"));
        Expect(tktRightParenthesis, 30082, ")");
        return std::make_unique<TZORExprNodeStringFunction>(doPOS, needle.release(), haystack.release());
    }

    if (IsWord(rwSUBSTRING)) {
        Advance();
        Expect(tktLeftParenthesis, 30098, "(");
        Node text = Argument(30099, QStringLiteral("SUBSTRING"));
        if (!IsKind(tktComma) && !IsWord(rwFROM)) RaiseTokenExpected(30100, QStringLiteral(",' or 'from"));
        Advance();
        Node start = Argument(30101, QStringLiteral("SUBSTRING"));
        // Stays nil when no length is given. The node's constructor skips nil children, so the
        // evaluation can tell the two forms apart by the number of children.
        Node count;
        if (IsKind(tktComma) || IsWord(rwFOR)) {
            Advance();
            count = Argument(30101, QStringLiteral("SUBSTRING"));
        } else if (!IsKind(tktRightParenthesis)) {
            RaiseTokenExpected(30103, QStringLiteral(")' or ',' or 'FOR"));
        }
        Expect(tktRightParenthesis, 30104, ")");
        return std::make_unique<TZORExprNodeStringFunction>(doSUBSTRING, text.release(), start.release(),
                                                            count.release());
    }
    return nullptr;
}

Node TZORExprParser::MathFunction() {
    struct TMath {
        TReservedWord Word;
        TZORDataOperator Operator;
    };
    static const TMath unaryMath[] = {{rwABS, doABS},   {rwACOS, doACOS}, {rwASIN, doASIN},   {rwATAN, doATAN},
                                      {rwCEIL, doCEIL}, {rwCOS, doCOS},   {rwEXP, doEXP},     {rwFLOOR, doFLOOR},
                                      {rwLOG, doLOG},   {rwRAND, doRAND}, {rwSIGN, doSIGN},   {rwSIN, doSIN},
                                      {rwSQR, doSQR},   {rwSQRT, doSQRT}};
    for (const TMath& f : unaryMath) {
        if (!IsWord(f.Word)) continue;
        // Shared by fourteen functions, so the name for an error about a missing argument comes
        // from the token. RAND stands in the same table and needs its argument like the others.
        const QString name = FToken->Text.toUpper();
        Advance();
        Expect(tktLeftParenthesis, 20261, "(");
        Node arg = Argument(20262, name);
        Expect(tktRightParenthesis, 20263, ")");
        return std::make_unique<TZORExprNodeArithmetic>(f.Operator, arg.release());
    }

    if (IsWord(rwPOWER)) {
        Advance();
        Expect(tktLeftParenthesis, 20264, "(");
        Node base = Argument(20265, QStringLiteral("POWER"));
        if (!IsKind(tktComma)) {
            const auto [line, column] = Position();
            throw EZORException(20267, QStringLiteral("comma (\",\") expected but not found at line %d, column %d"),
                                {line, column});
        }
        Advance();
        Node exponent = Argument(20268, QStringLiteral("POWER"));
        Expect(tktRightParenthesis, 20266, ")");
        return std::make_unique<TZORExprNodeArithmetic>(doPOWER, base.release(), exponent.release());
    }
    return nullptr;
}

Node TZORExprParser::RoundFunction() {
    Advance();
    Expect(tktLeftParenthesis, 30502, "(");
    Node value = Argument(30503, QStringLiteral("ROUND"));
    Node places, mode;
    if (IsKind(tktComma)) {
        Advance();
        places = Argument(30504, QStringLiteral("ROUND"));
        if (IsKind(tktComma)) {
            Advance();
            // The nine mode words in the order of the rounding modes 1 to 9.
            static const TReservedWord modes[] = {rwHALFEVEN, rwHALFPOS, rwHALFNEG, rwHALFDOWN, rwHALFUP,
                                                  rwRNDNEG,   rwRNDPOS,  rwRNDDOWN, rwRNDUP};
            // Counts from 1 so that 0 can mean that no mode word was found. HALFUP is at index 4
            // and gives 5. The order of the table is therefore part of the meaning and must not be
            // changed.
            qint32 ordinal = 0;
            for (qint32 i = 0; i < 9; ++i)
                if (IsWord(modes[i])) ordinal = i + 1;
            if (ordinal == 0) {
                const auto [line, column] = Position();
                throw EZORException(30505, QStringLiteral("Argument expected for function '%s' at line %d, column %d"),
                                    {QStringLiteral("ROUND"), line, column});
            }
            Advance();
            auto c = std::make_unique<TZORExprNodeConst>();
            c->Value.Clear(bftSignedInt32);
            c->Value.SetDataAsSignedInt32(ordinal);
            mode = std::move(c);
        }
    }
    Expect(tktRightParenthesis, 30506, ")");
    // Value, places and mode become the children in this order, with nil ones left out. A mode can
    // only be written after the places, so a third child is always the mode.
    return std::make_unique<TZORExprNodeArithmetic>(doROUND, value.release(), places.release(), mode.release());
}

Node TZORExprParser::DateFunction() {
    // These are words without parentheses. NOW and CURRENT_TIMESTAMP share the operator of
    // SYSDATE.
    if (IsWord(rwSYSDATE) || IsWord(rwNOW) || IsWord(rwCURRENT_TIMESTAMP) || IsWord(rwCURRENT_DATE) ||
        IsWord(rwCURRENT_TIME)) {
        const TZORDataOperator op = IsWord(rwCURRENT_DATE)   ? doCURRENT_DATE
                                    : IsWord(rwCURRENT_TIME) ? doCURRENT_TIME
                                                             : doSYSDATE;
        Advance();
        return std::make_unique<TZORExprNodeDateFunction>(op);
    }

    if (IsWord(rwTOSTRING) || IsWord(rwTODATE)) {
        const bool toString = IsWord(rwTOSTRING);
        Advance();
        Expect(tktLeftParenthesis, toString ? 30093 : 30105, "(");
        Node arg = Argument(toString ? 30094 : 30107, toString ? QStringLiteral("TOSTRING") : QStringLiteral("ToDate"));
        if (toString ? !(IsKind(tktComma) || IsWord(rwFROM)) : !IsKind(tktComma))
            RaiseTokenExpected(toString ? 30095 : 30108, toString ? QStringLiteral(",' or 'FROM") : QStringLiteral(","));
        Advance();
        // The format must be a quoted constant, as the node compiles it once when it is made and
        // does not look at it per record.
        if (!IsKind(tktQuotedString))
            RaiseExpected(toString ? 30096 : 30109,
                          QStringLiteral("Const DateFormat string expected, but '%s' found at line %d, column %d"),
                          FToken->Text);
        const QString format = FToken->Text;
        Advance();
        Expect(tktRightParenthesis, toString ? 30097 : 30106, ")");
        return std::make_unique<TZORExprNodeDateFunction>(toString ? doTOSTRING : doTODATE, arg.release(), format);
    }

    if (IsWord(rwEXTRACT)) {
        Advance();
        Expect(tktLeftParenthesis, 20277, "(");
        // The position in this table is cast to TZORDateTimeExtractField below, so both must have
        // the same order: MINUTE is at index 4, the value of dtefMinute.
        static const TReservedWord fields[] = {rwYEAR, rwMONTH, rwDAY, rwHOUR, rwMINUTE, rwSECOND};
        qint32 field = -1;
        for (qint32 i = 0; i < 6; ++i)
            if (IsWord(fields[i])) field = i;
        if (field < 0) RaiseTokenExpected(20278, QStringLiteral("YEAR or MONTH or DAY or HOUR or MINUTE or SECOND"));
        Advance();
        if (!IsWord(rwFROM)) RaiseTokenExpected(20280, QStringLiteral("FROM"));
        Advance();
        // Only a primary is read after FROM. An argument with an operator needs parentheses of its
        // own, as in EXTRACT(YEAR FROM (d + 1)); without them the "+" is reported where ")" is
        // expected.
        Node arg = ValueExpressionPrimary();
        if (!arg) {
            const auto [line, column] = Position();
            throw EZORException(20281, QStringLiteral("Argument expected for function '%s' at line %d, column %d"),
                                {QStringLiteral("EXTRACT (... FROM ...)"), line, column});
        }
        Expect(tktRightParenthesis, 20282, ")");
        return std::make_unique<TZORExprNodeDateFunction>(doEXTRACT, arg.release(), QString(),
                                                          TZORDateTimeExtractField(field));
    }
    return nullptr;
}

Node TZORExprParser::CastFunction() {
    Advance();
    Expect(tktLeftParenthesis, 30076, "(");
    Node operand = Argument(30076, QStringLiteral("CAST"));
    if (!IsWord(rwAS) && !IsKind(tktComma)) RaiseTokenExpected(30076, QStringLiteral("AS"));
    Advance();
    const QString typeName = FToken->Text;
    // The type table is asked with the upper-cased name, while the error shows the name as it was
    // written. A type that exists but cannot be converted to is refused with the same message.
    const TZORAdvancedFieldType type = GetFieldType(typeName.toUpper());
    if (type == aftUnknown || !IsConvertableFieldType(type))
        throw EZORException(30077, QStringLiteral("Cannot convert an expression to specified type: '%s'"),
                            {typeName});
    Advance();
    // A size such as the 20 in VARCHAR(20) has its own parentheses inside those of CAST, so two
    // closing ones follow. It is an expression and is handed to the node even when nil.
    Node size;
    if (IsKind(tktLeftParenthesis)) {
        Advance();
        size = Argument(30465, QStringLiteral("CAST"));
        Expect(tktRightParenthesis, 30465, ")");
    }
    Expect(tktRightParenthesis, 30076, ")");
    return std::make_unique<TZORExprNodeCast>(operand.release(), type, size.release());
}

Node TZORExprParser::CoalesceExpression() {
    Advance();
    Expect(tktLeftParenthesis, 20275, "(");
    // COALESCE shares the node of CASE. Its arguments are plain children in the order written, and
    // the lists of WHEN and result indexes stay empty; the flag tells the node which of the two it
    // is.
    auto node = std::make_unique<TZORExprNodeCase>();
    node->SetIsCoalesceExpression(true);
    while (Node arg = ValueExpression()) {
        node->AddChild(std::move(arg));
        if (!IsKind(tktComma)) break;
        Advance();
    }
    if (node->ChildCount() == 0 || !IsKind(tktRightParenthesis)) {
        const auto [line, column] = Position();
        throw EZORException(20276, QStringLiteral("COALESCE arguments are missing at line %d, column %d"),
                            {line, column});
    }
    Advance();
    return node;
}

Node TZORExprParser::CaseExpression() {
    Advance();
    auto node = std::make_unique<TZORExprNodeCase>();
    // Gives back the new child's index, which the node stores instead of a pointer. CASE x WHEN 1
    // THEN 'a' ELSE 'b' END has x at 0, 1 at 1, 'a' at 2 and 'b' at 3, so the input is 0, WHEN
    // holds 1, the results hold 2 and ELSE is 3.
    auto add = [&node](Node n) {
        node->AddChild(std::move(n));
        return node->ChildCount() - 1;
    };
    auto expected = [this](int code, const char* what) {
        RaiseExpected(code, QStringLiteral("%1 for CASE function expected, but '%s' found at line %d, column %d")
                                .arg(QLatin1String(what)),
                      FToken->Text);
    };
    // An expression between CASE and WHEN makes the simple form, whose WHEN parts are values to
    // compare with it. Without one each WHEN holds a full condition. The two forms have error
    // codes of their own.
    const bool simple = !IsWord(rwWHEN);
    if (simple) {
        Node input = ValueExpression();
        if (!input) expected(30467, "Input expression");
        node->SetInputExpression(add(std::move(input)));
    }
    if (!IsWord(rwWHEN)) RaiseTokenExpected(simple ? 30468 : 30473, QStringLiteral("WHEN"));
    while (IsWord(rwWHEN)) {
        Advance();
        Node when = simple ? ValueExpression() : SearchCondition();
        if (!when) {
            if (simple)
                expected(30469, "When Expression");
            else
                expected(30474, "Search Condition");
        }
        node->AddWhenExpression(add(std::move(when)));
        if (!IsWord(rwTHEN)) RaiseTokenExpected(simple ? 30470 : 30475, QStringLiteral("THEN"));
        Advance();
        Node result = ValueExpression();
        if (!result) expected(simple ? 30469 : 30476, "When Expression");
        // Added once for every WHEN, so entry n of the result list always belongs to entry n of
        // the WHEN list.
        node->AddResultExpression(add(std::move(result)));
    }
    if (IsWord(rwELSE)) {
        Advance();
        Node otherwise = ValueExpression();
        if (!otherwise) expected(simple ? 30471 : 30477, "'Else Result Expression'");
        node->SetElseResultExpression(add(std::move(otherwise)));
    }
    if (!IsWord(rwEND)) RaiseTokenExpected(simple ? 30472 : 30478, QStringLiteral("END"));
    Advance();
    return node;
}

Node TZORExprParser::SetFunction() {
    static const std::pair<TReservedWord, TZORDataOperator> functions[] = {
        {rwSUM, doSUM}, {rwAVG, doAVG}, {rwMIN, doMIN}, {rwMAX, doMAX}, {rwCOUNT, doCOUNT}};
    TZORDataOperator op = doUNDEFINED;
    for (const auto& [word, o] : functions)
        if (IsWord(word)) op = o;
    if (op == doUNDEFINED) return nullptr;
    const QString name = FToken->Text.toUpper();
    Advance();
    Expect(tktLeftParenthesis, 30135, "(");
    // COUNT(*) has an operator of its own and no argument. For the other functions the star is no
    // value expression and ends in the error about the missing argument.
    if (op == doCOUNT && IsOp("*")) {
        Advance();
        Expect(tktRightParenthesis, 30143, ")");
        return std::make_unique<TZORExprNodeAggregated>(doCOUNTALL);
    }
    const bool distinct = IsWord(rwDISTINCT);
    // ALL is accepted and stepped over; it asks for what happens without DISTINCT anyway.
    if (distinct || IsWord(rwALL)) Advance();
    Node argument = Argument(30139, name);
    Expect(tktRightParenthesis, 30143, ")");
    return std::make_unique<TZORExprNodeAggregated>(op, argument.release(), distinct);
}

Node TZORExprParser::LastAutoInc() {
    Advance();
    Expect(tktLeftParenthesis, 30086, "(");
    const auto name = [this](const char* What) {
        if (!IsKind(tktString) && !IsKind(tktBracketedString) && !IsKind(tktQuotedString) && !IsKind(tktReservedWord))
            RaiseTokenExpected(30336, QString::fromLatin1(What));
        const QString text = FToken->Text;
        Advance();
        return text;
    };
    auto node = std::make_unique<TZORExprNodeSystem>(doLASTAUTOINC);
    node->SetTableName(name("table name"));
    // The word is tested first on purpose. With the operands swapped, a true FInMemory would skip
    // TakeWord, MEMORY would stay unread and the comma expected next would not be found.
    node->SetInMemory(TakeWord(rwMEMORY) || E.FInMemory);
    Expect(tktComma, 30334, ",");
    node->SetColumnName(name("column name"));
    Expect(tktRightParenthesis, 30089, ")");
    if (!E.LTableOpener()) {
        const auto [line, column] = Position();
        throw EZORException(30335,
                            QStringLiteral("LASTAUTOINC needs a table, which cannot be opened here (line %d, column %d)"),
                            {line, column});
    }
    // The table is opened while parsing, so a wrong table or column name is reported then and not
    // at the first record. The node owns the table; if the column turns out to be unknown, the
    // exception destroys the node and the table with it.
    node->SetTable(E.LTableOpener()->OpenAutoIncTable(E.FDatabaseName, E.FSessionName, node->TableName(),
                                                    node->InMemory()));
    node->SetFieldType(node->Table()->ColumnType(node->ColumnName()));
    if (node->FieldType() == aftUnknown)
        throw EZORException(30337, QStringLiteral("Field '%s' not found"), {node->ColumnName()});
    return node;
}

// The argument has to be a quoted constant, because the node decodes it once when it is made. Any
// other token behind the parenthesis is an error rather than a reason to try another form.
Node TZORExprParser::BlobExpression() {
    if (!IsWord(rwMIMETOBIN)) return nullptr;
    Advance();
    Expect(tktLeftParenthesis, 30479, "(");
    if (!IsKind(tktQuotedString)) {
        const auto [line, column] = Position();
        throw EZORException(30480,
                            QStringLiteral("String argument expected for function '%s', but '%s' found at line %d, column %d"),
                            {QStringLiteral("MimeToBin()"), FToken->Text, line, column});
    }
    const QString text = FToken->Text;
    Advance();
    Expect(tktRightParenthesis, 30481, ")");
    return std::make_unique<TZORExprNodeBlob>(text);
}
