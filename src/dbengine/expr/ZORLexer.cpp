#include "dbengine/expr/ZORLexer.h"

#include "dbengine/core/ZORException.h"
#include "platform/runtime/Exceptions.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>

// ---- parameters -----------------------------------------------------------------------------------

TZORSQLParam* TZORSQLParams::GetValue(qint32 Index) const {
    if (Index < 0 || Index >= GetCount())
        throw kv::rt::Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FParamList[size_t(Index)].get();
}

TZORSQLParam* TZORSQLParams::AddCreated() {
    FParamList.push_back(std::make_unique<TZORSQLParam>());
    return FParamList.back().get();
}

TZORSQLParam* TZORSQLParams::GetParamByName(const QString& Name) const {
    const QString upper = Name.toUpper();
    for (const auto& p : FParamList)
        if (p->Name().toUpper() == upper) return p.get();
    return nullptr;
}

// ---- reserved words -------------------------------------------------------------------------------

namespace {

// Every name and keyword of a statement is looked up, most of them short words of ASCII: those
// are found in a table of their own, hashed on their length and three of their letters, and
// compared in place, letter case ignored, rather than upper-cased into a string of their own.
class TAsciiWordTable {
public:
    TAsciiWordTable() {
        FSlots.fill(0);
        for (int i = 0; i < ZORReservedWordCount; ++i) {
            const char* text = ReservedWordText(TReservedWord(i));
            const qsizetype n = qsizetype(std::strlen(text));
            if (n > Longest) continue;  // never asked for here
            for (qsizetype k = 0; k <= n; ++k) FWide[size_t(i)][size_t(k)] = char16_t(uchar(text[k]));  // and its zero
            FLength[size_t(i)] = quint8(n);
            size_t at = Hash(FWide[size_t(i)].data(), n);
            // A text given twice would stand for its last word, as in the general table.
            while (FSlots[at] != 0 && !SameText(FSlots[at] - 1, i)) at = (at + 1) & (SlotCount - 1);
            FSlots[at] = quint16(i + 1);
        }
    }

    // The word whose text these code units spell (letter case of ASCII ignored), or -1; AsSpelled
    // tells whether they are the word's own text. A text this answers with a word is of ASCII.
    int Find(const char16_t* Text, qsizetype N, bool& AsSpelled) const {
        if (N > Longest) return -1;
        for (size_t at = Hash(Text, N);; at = (at + 1) & (SlotCount - 1)) {
            const int slot = FSlots[at];
            if (slot == 0) return -1;
            const int word = slot - 1;
            if (FLength[size_t(word)] != N) continue;
            const char16_t* w = FWide[size_t(word)].data();
            bool lower = false;
            qsizetype k = 0;
            for (; k < N; ++k) {
                const char16_t c = Text[k];
                if (c == w[k]) continue;
                // Every word is written in capitals: a small letter matches its capital.
                if (c >= u'a' && c <= u'z' && char16_t(c - (u'a' - u'A')) == w[k]) {
                    lower = true;
                    continue;
                }
                break;
            }
            if (k == N) {
                AsSpelled = !lower;
                return word;
            }
        }
    }

    // The text of a word Find can answer, over this table's own copy: a keyword written as the
    // word itself shares it instead of taking a string of its own. The table lives as long as the
    // process, so the text never goes stale.
    QString Text(int Word) const {
        return QString::fromRawData(reinterpret_cast<const QChar*>(FWide[size_t(Word)].data()), FLength[size_t(Word)]);
    }

    // Room for each word's text (the longest word is of 24 letters): no longer text is a word.
    static constexpr qsizetype Longest = 32;

private:
    static constexpr size_t SlotCount = 1024;  // a power of two, several times the words
    static_assert(SlotCount > 3 * size_t(ZORReservedWordCount));

    // Alike for a text in any letter case: clearing the bit that tells a small ASCII letter from
    // its capital (whatever it does to other characters, it does to both spellings alike).
    static size_t Hash(const char16_t* Text, qsizetype N) {
        const quint32 first = Text[0] & 0xFFDFu, last = Text[N - 1] & 0xFFDFu, middle = Text[N / 2] & 0xFFDFu;
        const quint32 h = (first * 0x9E3779B1u) ^ (last * 0x85EBCA77u) ^ (middle * 0xC2B2AE3Du) ^ (quint32(N) * 0x27D4EB2Fu);
        return (h >> 16) & (SlotCount - 1);
    }

    bool SameText(int A, int B) const {
        const size_t n = FLength[size_t(A)];
        return n == FLength[size_t(B)] && std::equal(FWide[size_t(A)].begin(), FWide[size_t(A)].begin() + n, FWide[size_t(B)].begin());
    }

    std::array<quint16, SlotCount> FSlots;  // a word's ordinal plus one; 0 for a free slot
    // Each text ends in a zero, as the text of any other string does.
    // (Only the texts and their zeros are written: the rest is never read, and the table is made
    // by the first statement of every run of the program.)
    std::array<std::array<char16_t, Longest + 1>, ZORReservedWordCount> FWide;
    std::array<quint8, ZORReservedWordCount> FLength{};
};

const TAsciiWordTable& AsciiWords() {
    static const TAsciiWordTable table;
    return table;
}

// The ordinal of the reserved word Text spells (letter case ignored), or -1; AsSpelled tells
// whether Text is written exactly as the word's own text.
int FindReservedWordIn(QStringView Text, bool& AsSpelled) {
    AsSpelled = false;
    // Every word begins with a letter: an operator or other sign is none of them. (Letters beyond
    // ASCII are looked up, as some of them upper-case to ASCII letters.)
    if (Text.isEmpty()) return -1;
    const char16_t first = Text.front().unicode();
    if (first < 0x80 && !((first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z'))) return -1;
    // No word is of one letter, as most names of tables and columns are.
    if (Text.size() == 1 && first < 0x80) return -1;
    const int word = AsciiWords().Find(Text.utf16(), Text.size(), AsSpelled);
    if (word >= 0) return word;
    // Not a word's spelling in ASCII letters: a text all of ASCII is then none, but letters beyond
    // ASCII may upper-case to one.
    bool ascii = true;
    for (const QChar c : Text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) return -1;
    // The texts are unique, so the first equal entry is the only one.
    static const QHash<QString, int> words = [] {
        QHash<QString, int> h;
        for (int i = 0; i < ZORReservedWordCount; ++i)
            h.insert(QString::fromLatin1(ReservedWordText(TReservedWord(i))), i);
        return h;
    }();
    return words.value(Text.toString().toUpper(), -1);
}

}  // namespace

int FindReservedWord(const QString& Text) {
    bool asSpelled = false;
    return FindReservedWordIn(Text, asSpelled);
}

// ---- tokeniser ------------------------------------------------------------------------------------

class TZORTokeniser {
public:
    explicit TZORTokeniser(TZORLexer& Lexer) : L(Lexer), S(Lexer.FSQL) {}

    void Run() {
        const qsizetype n = S.size();
        for (I = 0; I < n; ++I) {
            const QChar c = S[I];
            // Most characters go on with a name or a number, or are a blank between tokens: what
            // Classify and Advance would make of them, without asking every question.
            if (Open ? SliceStart >= 0 && ((Tok.TokenType == tktString && IsAsciiWordChar(c.unicode())) ||
                                           (Tok.TokenType == tktInt && IsDigit(c)))
                     : c == u' ') {
                if (Open) SliceEnd = I + 1;
                Prev = c;
                ++Column;
                continue;
            }
            // A name or a number starts, or a blank ends the token open: what Classify would
            // make of them, straight away.
            const char16_t u = c.unicode();
            if (!Open ? (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || IsDigit(c) : u == u' ') {
                if (Open) {
                    CloseToken();
                } else {
                    BeginToken();
                    Tok.TokenType = IsDigit(c) ? tktInt : tktString;
                }
                Prev = c;
                ++Column;
                continue;
            }
            const QChar next = Next();
            if (c == u';') {
                CloseCommand();
                Advance(c);
                continue;
            }
            if (c == u'-' && next == u'-') {
                // A comment separates tokens: "a--x" then "b" on the next line are two names.
                CloseToken();
                ++Line;
                Column = 1;
                while (I < n && S[I] != u'\n') ++I;
                Prev = u' ';
                continue;  // the line feed was counted above
            }
            if (c == u'/' && next == u'*') {
                CloseToken();
                Advance(S[I]);
                ++I;
                Advance(S[I]);
                ++I;
                while (I < n && !(S[I] == u'*' && I + 1 < n && S[I + 1] == u'/')) {
                    Advance(S[I]);
                    ++I;
                }
                if (I < n) {  // on the "*" of "*/"
                    Advance(S[I]);
                    ++I;
                    Advance(S[I]);
                }
                Prev = u' ';
                continue;
            }
            Classify(c, next);
            Prev = c;
            if (I < n) Advance(S[I]);
        }
        CloseCommand();
    }

private:
    QChar Next() const { return I + 1 < S.size() ? S[I + 1] : QChar(u' '); }

    static bool IsFloatText(const QString& Text) {
        for (const QChar c : Text)
            if (c == u'.' || c == u'E' || c == u'e') return true;
        return false;
    }
    static bool IsAsciiWordChar(char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    }

    void Advance(QChar c) {
        if (c == u'\n') {
            ++Line;
            Column = 1;
        } else if (c != u'\r') {
            ++Column;
        }
    }

    static bool IsWhite(QChar c) { return c == u'\t' || c == u'\r' || c == u'\n' || c == u' '; }
    static bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
    // A sign that ends the token before it and starts one of its own.
    static bool IsBreaker(QChar c) {
        switch (c.unicode()) {
            case u'>': case u'<': case u'=': case u'(': case u')': case u',': case u'/': case u'*':
            case u':': case u'?': case u'|': case u';': case u'!':
                return true;
            default:
                return false;
        }
    }
    bool IsNumber() const { return Open && (Tok.TokenType == tktInt || Tok.TokenType == tktFloat); }

    void Classify(QChar c, QChar next) {
        const bool white = IsWhite(c);
        bool starts = false;
        if (!Open) {
            starts = !white;
        } else {
            if (IsBreaker(c)) starts = true;
            if (c == u'.' && !IsNumber()) starts = true;
            if (Tok.TokenType == tktDot && !IsDigit(c) && c != u' ') starts = true;
            if (Tok.TokenType == tktString && (c == u'+' || c == u'-')) starts = true;
            if (IsNumber() && (c == u'+' || c == u'-') && Prev != u'E' && Prev != u'e') starts = true;
        }
        if (Open && (white || starts)) CloseToken();
        if (starts) {
            CreateToken(c, next);
            return;
        }
        if (!Open || white) return;
        if (IsNumber() && !(IsDigit(c) || c == u'.' || c == u'E' || c == u'e' || c == u'+' || c == u'-'))
            throw EZORException(30062, QStringLiteral("Invalid numeric symbol '%s' at line %d, column %d"),
                                {QString(c), Line, Column});
        if (Tok.TokenType == tktDot && IsDigit(c)) Tok.TokenType = tktInt;
        if (SliceStart >= 0)
            SliceEnd = I + 1;
        else
            Tok.Text += c;
    }

    // Opens a token at I (and a command, when none is open), of no type yet.
    void BeginToken() {
        if (!InCommand) {
            L.AddCommand();
            InCommand = true;
            Depth = 0;
            // Room for the tokens of a long command at once, so that they are not moved as the
            // list grows.
            // A short one gets room for the tokens of an everyday statement in one allocation.
            L.FCommands.back().Tokens.reserve(S.size() - I > LongCommand ? size_t(TokensAhead()) : ShortCommandTokens);
        }
        Tok = TToken();
        Tok.LineNum = Line;
        Tok.ColumnNum = Column;
        Open = true;
        Backquoted = false;
        // An unquoted token is the text it spans, taken once when it closes.
        SliceStart = I;
        SliceEnd = I + 1;
    }

    void CreateToken(QChar c, QChar next) {
        BeginToken();
        if (c == u'\'' || c == u'"') {
            Tok.TokenType = tktQuotedString;
            SliceStart = -1;
            ReadQuoted(c);
            return;
        }
        if (c == u'[') {
            Tok.TokenType = tktBracketedString;
            SliceStart = -1;
            ReadQuoted(u']');
            return;
        }
        if (c == u'`') {
            Tok.TokenType = tktString;
            SliceStart = -1;
            Backquoted = true;
            ReadQuoted(u'`');
            return;
        }
        if (c == u':' && (next == u'\'' || next == u'"' || next == u'[')) {
            Tok.TokenType = tktString;
            SliceStart = -1;
            Tok.Text = QString(c);
            Step();  // onto the quote
            ReadQuoted(next == u'[' ? QChar(u']') : next);
            return;
        }
        switch (c.unicode()) {
            case u'(':
                Tok.TokenType = tktLeftParenthesis;
                ++Depth;
                LeftLine = Line;
                LeftColumn = Column;
                CloseToken();
                return;
            case u')':
                Tok.TokenType = tktRightParenthesis;
                --Depth;
                RightLine = Line;
                RightColumn = Column;
                CloseToken();
                return;
            case u',':
                Tok.TokenType = tktComma;
                CloseToken();
                return;
            case u'.':
                Tok.TokenType = tktDot;
                return;
            default:
                break;
        }
        if (IsDigit(c)) {
            Tok.TokenType = tktInt;
            return;
        }
        Tok.TokenType = tktString;
        if (c == u'-' || c == u'+' || c == u'*' || c == u'/' || c == u'=') {
            CloseToken();
            return;
        }
        if ((c == u'|' && next == u'|') || (c == u'<' && (next == u'=' || next == u'>')) ||
            (c == u'>' && next == u'=')) {
            Step();
            SliceEnd = I + 1;
        }
        if (c == u'|' || c == u'<' || c == u'>') CloseToken();
    }

    // Moves onto the next character, counting the one left behind.
    void Step() {
        Advance(S[I]);
        ++I;
    }

    // Collects the text up to the closing character (written twice it stands for itself once) and
    // closes the token there; the loop of Run counts the closing character.
    void ReadQuoted(QChar closing) {
        const qint32 startLine = Tok.LineNum, startColumn = Tok.ColumnNum;
        const qsizetype n = S.size();
        while (true) {
            if (I + 1 >= n) {
                // Reported when the command closes, after its parenthesis checks.
                Unterminated = true;
                UnterminatedLine = startLine;
                UnterminatedColumn = startColumn;
                I = n - 1;
                CloseToken();
                I = n;
                return;
            }
            Step();
            const QChar c = S[I];
            if (c == closing) {
                if (I + 1 < n && S[I + 1] == closing) {
                    Step();
                    Tok.Text += closing;
                    continue;
                }
                CloseToken();
                return;
            }
            if (Backquoted && c == u'\\' && I + 1 < n) {
                Step();
                Tok.Text += S[I];
                continue;
            }
            Tok.Text += c;
        }
    }

    // Whether an unquoted token of this text is a parameter.
    bool IsParameter(QStringView Text) const {
        return !L.FNoParams && !Text.isEmpty() && (Text.front() == u':' || Text.front() == u'?');
    }

    void CloseToken() {
        if (!Open) return;
        Open = false;
        int word = -1;
        bool lookedUp = false;
        if (SliceStart >= 0) {
            const qsizetype length = SliceEnd - SliceStart;
            if (Tok.TokenType == tktString && !IsParameter(QStringView(S).mid(SliceStart, length))) {
                // A keyword written as the word itself shares the word's text instead of taking
                // a copy of its own.
                bool asSpelled = false;
                word = FindReservedWordIn(QStringView(S).mid(SliceStart, length), asSpelled);
                lookedUp = true;
                Tok.Text = asSpelled ? AsciiWords().Text(word) : Slice(SliceStart, length);
            } else {
                Tok.Text = Slice(SliceStart, length);
            }
            SliceStart = -1;
        }
        if (Tok.TokenType == tktInt && IsFloatText(Tok.Text)) Tok.TokenType = tktFloat;
        if (Tok.TokenType == tktString && !Backquoted) {
            // (A name looked up above was no parameter.)
            if (!lookedUp && IsParameter(Tok.Text)) {
                BindParameter();
            } else {
                if (!lookedUp) word = FindReservedWord(Tok.Text);
                if (word >= 0) {
                    Tok.TokenType = tktReservedWord;
                    Tok.ReservedWord = TReservedWord(word);
                }
            }
        }
        // A token closed is not read again: the next one starts afresh. (Every token is made in
        // a command CreateToken opened, the last one.)
        TSQLCommand& command = L.FCommands.back();
        command.Tokens.push_back(std::move(Tok));
        command.NumTokens = qint32(command.Tokens.size());
    }

    void BindParameter() {
        Tok.TokenType = tktParameter;
        const TZORVariant* value = nullptr;
        if (Tok.Text.startsWith(u':')) {
            Tok.Text = Tok.Text.mid(1);
            if (L.FSQLParams) value = L.FSQLParams->GetParamByName(Tok.Text);
        } else {
            if (L.FSQLParams && Positional < L.FSQLParams->GetCount()) value = L.FSQLParams->GetValue(Positional);
            ++Positional;
            Tok.Text = QStringLiteral("Param%1").arg(Positional);
        }
        if (!value)
            throw EZORException(30358, QStringLiteral("Value for parameter '%s' not found"), {Tok.Text});
        auto copy = std::make_unique<TZORVariant>();
        copy->Assign(value, true);
        Tok.ParamValue = copy.get();
        L.FParamValues.push_back(std::move(copy));
    }

    void CloseCommand() {
        CloseToken();
        Prev = u' ';
        if (!InCommand) return;
        InCommand = false;
        if (Depth > 0)
            throw EZORException(30059, QStringLiteral("Missing symbol ')' at line %d, column %d"),
                                {LeftLine, LeftColumn});
        if (Depth < 0)
            throw EZORException(30060, QStringLiteral("Unexpected symbol ')' found at line %d, column %d"),
                                {RightLine, RightColumn});
        if (Unterminated)
            throw EZORException(30061, QStringLiteral("Unterminated string at line %d, column %d"),
                                {UnterminatedLine, UnterminatedColumn});
    }

    // Above this many characters left, a command's tokens are counted before they are read.
    static constexpr qsizetype LongCommand = 4096;
    // Tokens of an everyday statement, kept below the size from which the allocator first tidies
    // its free lists.
    static constexpr size_t ShortCommandTokens = 20;

    // About how many tokens the command starting at I holds: each start of a run of characters,
    // and each sign that breaks one, up to the next ";". Quotes and comments make it only an
    // estimate, which is all a reservation needs.
    qsizetype TokensAhead() const {
        const auto isSign = [](QChar c) {
            switch (c.unicode()) {
                case u'>': case u'<': case u'=': case u'(': case u')': case u',': case u'/': case u'*':
                case u':': case u'?': case u'|': case u'!': case u'+': case u'-':
                    return true;
                default:
                    return false;
            }
        };
        qsizetype count = 0;
        bool after = true;  // after white space or a sign
        for (qsizetype i = I, n = S.size(); i < n; ++i) {
            const QChar c = S[i];
            if (c == u';') break;
            if (IsWhite(c)) {
                after = true;
                continue;
            }
            const bool sign = isSign(c);
            if (after || sign) ++count;
            after = sign;
        }
        return count;
    }

    // The text of S from Start: a sign or other single character of ASCII is shared, not copied,
    // and a name or number written again in the text shares the string of an earlier writing.
    QString Slice(qsizetype Start, qsizetype Length) {
        const QStringView text = QStringView(S).mid(Start, Length);
        if (Length == 1 && text.front().unicode() < 128) return SingleAscii(text.front().unicode());
        for (const QString& kept : Kept)
            if (kept.size() == Length && QStringView(kept) == text) return kept;
        QString made = text.toString();
        Kept[KeptNext] = made;
        KeptNext = (KeptNext + 1) % Kept.size();
        return made;
    }

    // A string of the one character C, over a table that lives as long as the process (each text
    // ends in a zero, as the text of any other string does).
    static QString SingleAscii(char16_t C) {
        static constexpr std::array<char16_t, 256> texts = [] {
            std::array<char16_t, 256> all{};
            for (char16_t c = 0; c < 128; ++c) all[2 * c] = c;
            return all;
        }();
        return QString::fromRawData(reinterpret_cast<const QChar*>(&texts[2 * size_t(C)]), 1);
    }

    TZORLexer& L;
    const QString& S;
    qsizetype I = 0;
    TToken Tok;
    // The unquoted token open: its text is S[SliceStart, SliceEnd); -1 for a token whose text is
    // collected in Tok.Text.
    qsizetype SliceStart = -1;
    qsizetype SliceEnd = 0;
    bool Open = false;
    bool Backquoted = false;
    bool InCommand = false;
    qint32 Depth = 0;
    qint32 Line = 1, Column = 1;
    QChar Prev = u' ';
    qint32 Positional = 0;
    qint32 LeftLine = 0, LeftColumn = 0, RightLine = 0, RightColumn = 0;
    bool Unterminated = false;
    qint32 UnterminatedLine = 0, UnterminatedColumn = 0;
    // The last texts Slice made, for a name written again (as a table's name before each column).
    std::array<QString, 8> Kept;
    size_t KeptNext = 0;
};

// ---- lexer ----------------------------------------------------------------------------------------

namespace {

// The token lists of lexers gone, emptied, for the next lexers of the same thread: a statement is
// lexed each time it runs, and a list taken anew costs an allocation, and one of more than a
// kilobyte (a statement of some twenty tokens) makes the allocator tidy all its free lists first.
// A few lists of everyday sizes are kept; longer ones are freed.
class TSpareTokenLists {
public:
    std::vector<TToken> Take() {
        if (FLists.empty()) return {};
        std::vector<TToken> list = std::move(FLists.back());
        FLists.pop_back();
        return list;
    }
    void Give(std::vector<TToken>&& List) {
        if (FLists.size() >= KeptLists || List.capacity() == 0 || List.capacity() > KeptCapacity) return;
        List.clear();
        FLists.push_back(std::move(List));
    }

private:
    static constexpr size_t KeptLists = 8;
    static constexpr size_t KeptCapacity = 256;
    std::vector<std::vector<TToken>> FLists;
};

TSpareTokenLists& SpareTokenLists() {
    thread_local TSpareTokenLists spare;
    return spare;
}

}  // namespace

TZORLexer::TZORLexer(const QString& SQL, TZORSQLParams* SQLParams, bool NoParams)
    : FSQL(SQL), FSQLParams(SQLParams), FNoParams(NoParams) {
    Parse();
    FCurrentCommandNo = -1;
    for (TSQLCommand& c : FCommands) c.CurrentTokenNo = 0;
}

TZORLexer::~TZORLexer() {
    TSpareTokenLists& spare = SpareTokenLists();
    for (TSQLCommand& c : FCommands) spare.Give(std::move(c.Tokens));
}

void TZORLexer::Parse() {
    FCommands.clear();
    FNumCommands = 0;
    FParamValues.clear();
    TZORTokeniser(*this).Run();
}

bool TZORLexer::GetNextCommand() {
    ++FCurrentCommandNo;
    return FCurrentCommandNo < FNumCommands;
}

bool TZORLexer::GetCurrentToken(TToken& Token) const {
    const TSQLCommand* c = CurrentCommand();
    if (c && c->CurrentTokenNo >= 0 && c->CurrentTokenNo < c->NumTokens) {
        Token = c->Tokens[size_t(c->CurrentTokenNo)];
        return true;
    }
    Token = TToken();
    return false;
}

bool TZORLexer::LookNextToken(TToken& Token) const {
    const TSQLCommand* c = CurrentCommand();
    if (c && c->CurrentTokenNo + 1 >= 0 && c->CurrentTokenNo + 1 < c->NumTokens) {
        Token = c->Tokens[size_t(c->CurrentTokenNo + 1)];
        return true;
    }
    Token = TToken();
    return false;
}

bool TZORLexer::GetNextToken(TToken& Token) {
    const bool found = LookNextToken(Token);
    if (TSQLCommand* c = CurrentCommand()) ++c->CurrentTokenNo;
    return found;
}

bool TZORLexer::SetCurrentTokenNo(qint32 TokenNo, TToken& Token) {
    if (TSQLCommand* c = CurrentCommand()) c->CurrentTokenNo = TokenNo;
    return GetCurrentToken(Token);
}

bool TZORLexer::SetCurrentTokenNo(qint32 TokenNo) {
    TSQLCommand* c = CurrentCommand();
    if (!c) return false;
    c->CurrentTokenNo = TokenNo;
    return TokenNo < c->NumTokens;
}

void TZORLexer::AddCommand() {
    FCommands.emplace_back();
    FCommands.back().Tokens = SpareTokenLists().Take();
    FNumCommands = qint32(FCommands.size());
    FCurrentCommandNo = FNumCommands - 1;
}

void TZORLexer::AddToken(const TToken& Token) { AddToken(TToken(Token)); }

void TZORLexer::AddToken(TToken&& Token) {
    TSQLCommand* c = CurrentCommand();
    if (!c) {
        AddCommand();
        c = CurrentCommand();
    }
    c->Tokens.push_back(std::move(Token));
    c->NumTokens = qint32(c->Tokens.size());
    c->CurrentTokenNo = c->NumTokens - 1;
}
