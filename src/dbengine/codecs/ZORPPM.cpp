/*
 * Compresses and expands byte blocks with an adaptive context model (PPM) that feeds a range
 * coder. PPMCompressBuf and PPMDecompressBuf take a process-wide lock and call the buffer
 * functions, which put a parameter word in front of the data, build a fresh Model and code one
 * symbol at a time up to an end-of-data escape. Encoder and decoder change their models by the
 * same update methods after each symbol, so both must reach identical states: a different
 * rounding, allocation order or restart point makes existing data unreadable. Contexts, statistics
 * and recent text share one heap and refer to each other by 32-bit offsets from FBase.
 */
#include "dbengine/codecs/ZORPPM.h"

#include "platform/runtime/Exceptions.h"

#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr int MaxOrder = 64;
constexpr int UnitSize = 12;
// The classes hold 1 to 4 units in steps of 1, 6 to 12 in steps of 2, 15 to 24 in steps of 3 and
// 28 to 128 in steps of 4. The largest holds 256 states of 6 bytes, a full alphabet.
constexpr int NumIndexes = 38;  // 4 + 4 + 4 + 26 size classes
constexpr int IntBits = 7;
constexpr int PeriodBits = 7;
constexpr int BinScale = 1 << (IntBits + PeriodBits);
// A count above this triggers Rescale, which keeps additions of 4 within the 8-bit Freq.
constexpr int MaxFreq = 124;
constexpr quint32 Top = 1u << 24;
constexpr quint32 Bot = 1u << 15;
constexpr int VariantG = 6;

const quint16 InitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by the top four bits of a binary probability. The likelier the lone symbol was, the
// smaller the escape share a context gets when it gains its second symbol.
const quint8 ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

#pragma pack(push, 1)
// The successor is split into halves so that a state takes 6 bytes: two fill one unit, and one
// fits inside a Context.
struct State {
    quint8 Symbol;
    quint8 Freq;
    quint16 SuccessorLow;
    quint16 SuccessorHigh;
};
// With NumStats of 1 there is no table: the lone State lies over SummFreq and Stats, so neither of
// those may be read then.
struct Context {
    quint16 NumStats;
    quint16 SummFreq;
    quint32 Stats;
    quint32 Suffix;
};
// A free block while free blocks are glued together.
struct Node {
    // Zero marks a free block. Blocks in use have something else here: NumStats of a context, or
    // Symbol and Freq of a first state.
    quint16 Stamp;
    quint16 NU;
    quint32 Next;
    quint32 Prev;
};
#pragma pack(pop)
static_assert(sizeof(State) == 6 && sizeof(Context) == UnitSize && sizeof(Node) == UnitSize);

// A running estimate of the escape count: Summ holds it scaled up by Shift bits.
struct See {
    quint16 Summ;
    quint8 Shift;
    quint8 Count;
    void Update() {
        // Doubling Summ while raising Shift keeps the estimate and makes it adapt more slowly.
        // From Shift 3 and Count 4 the changes come after 4, 24, 48 and 96 updates, and at Shift 7
        // they stop.
        if (Shift < PeriodBits && --Count == 0) {
            Summ = quint16(Summ << 1);
            Count = quint8(3 << Shift++);
        }
    }
};

// An offset of 0 means no successor. Otherwise it points either into the text area, where no
// context has been built yet, or to a Context, which lies above the text.
inline quint32 GetSuccessor(const State* s) { return quint32(s->SuccessorLow) | (quint32(s->SuccessorHigh) << 16); }
inline void SetSuccessor(State* s, quint32 v) {
    s->SuccessorLow = quint16(v);
    s->SuccessorHigh = quint16(v >> 16);
}

// Static tables shared by every model.
struct Tables {
    quint8 Indx2Units[NumIndexes];
    quint8 Units2Indx[128];
    quint8 NS2Indx[256];
    quint8 NS2BSIndx[256];
    quint8 HB2Flag[256];
    Tables() {
        for (int i = 0, k = 0; i < NumIndexes; ++i) {
            // Each class covers the sizes up to its own: class 4 gets the entries for 5 and 6
            // units and is recorded as 6, so a request for 5 units is rounded up to 6.
            int step = i >= 12 ? 4 : (i >> 2) + 1;
            do {
                Units2Indx[k++] = quint8(i);
            } while (--step);
            Indx2Units[i] = quint8(k);
        }
        NS2BSIndx[0] = 0 << 1;
        NS2BSIndx[1] = 1 << 1;
        std::memset(NS2BSIndx + 2, 2 << 1, 9);
        std::memset(NS2BSIndx + 11, 3 << 1, 256 - 11);
        int i = 0;
        for (; i < 3; ++i) NS2Indx[i] = quint8(i);
        // After 0, 1 and 2 the runs grow by one: 3 once, 4 twice, 5 three times. The last run ends
        // exactly at entry 255 with the value 24, which is why FSee has 25 rows.
        for (int m = i, k = 1; i < 256; ++i) {
            NS2Indx[i] = quint8(m);
            if (--k == 0) k = (++m) - 2;
        }
        std::memset(HB2Flag, 0, 0x40);
        std::memset(HB2Flag + 0x40, 8, 0x100 - 0x40);
    }
};

const Tables& T() {
    static const Tables t;
    return t;
}

// ---- range coder (carry-less) -------------------------------------------------------------------

class Encoder {
public:
    Encoder(char* out, qint64 cap) : FOut(reinterpret_cast<quint8*>(out)), FCap(cap) {}
    // Narrows the range to the part from start to start + size out of total. Normalize leaves at
    // least Bot in FRange, so totals up to 32768 do not divide it down to 0. The result covers
    // earlier calls too, as FOk is not set back.
    bool Encode(quint32 start, quint32 size, quint32 total) {
        FRange /= total;
        if (FRange == 0) return FOk = false;
        FLow += start * FRange;
        FRange *= size;
        Normalize();
        return FOk;
    }
    void Flush() {
        // Four bytes bring out all of FLow, matching the four the Decoder loads at its start.
        for (int i = 0; i < 4; ++i) {
            Put(quint8(FLow >> 24));
            FLow <<= 8;
        }
    }
    bool Ok() const { return FOk; }
    qint64 Size() const { return FPos; }

private:
    void Put(quint8 b) {
        if (FPos >= FCap) {
            FOk = false;
            return;
        }
        FOut[FPos++] = b;
    }
    void Normalize() {
        // A byte leaves once it is the same at both ends of the range. If the range gets small
        // while the top bytes still differ, it is cut at the next multiple of Bot, so that no
        // carry can reach bytes already written. With FLow 0x12FFFFF0 and FRange 0x100 the range
        // shrinks to 0x10, ends at 0x13000000, and 0x12 can go out.
        while ((FLow ^ (FLow + FRange)) < Top || (FRange < Bot && ((FRange = (0u - FLow) & (Bot - 1)), true))) {
            Put(quint8(FLow >> 24));
            FLow <<= 8;
            FRange <<= 8;
        }
    }
    quint8* FOut;
    qint64 FCap;
    qint64 FPos = 0;
    quint32 FLow = 0;
    quint32 FRange = 0xFFFFFFFFu;
    bool FOk = true;
};

class Decoder {
public:
    Decoder(const char* in, qint64 size) : FIn(reinterpret_cast<const quint8*>(in)), FSize(size) {
        for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | Next();
    }
    // The count of the next symbol under total; false when the data cannot be right.
    bool Threshold(quint32 total, quint32& count) {
        FRange /= total;
        if (FRange == 0) return false;
        // FRange now holds the width of one count, and Decode continues from there, so each Decode
        // needs a Threshold with the same total before it.
        count = (FCode - FLow) / FRange;
        return count < total;
    }
    void Decode(quint32 start, quint32 size) {
        FLow += start * FRange;
        FRange *= size;
        // The loop has to match Encoder::Normalize step for step, or the decoder loses its place
        // in the stream.
        while ((FLow ^ (FLow + FRange)) < Top || (FRange < Bot && ((FRange = (0u - FLow) & (Bot - 1)), true))) {
            FCode = (FCode << 8) | Next();
            FRange <<= 8;
            FLow <<= 8;
        }
    }

private:
    // Past the end the input reads as -1, which sets every bit it reaches.
    quint32 Next() { return FPos < FSize ? FIn[FPos++] : 0xFFFFFFFFu; }
    const quint8* FIn;
    qint64 FSize;
    qint64 FPos = 0;
    quint32 FLow = 0;
    quint32 FCode = 0;
    quint32 FRange = 0xFFFFFFFFu;
};

// ---- the model ----------------------------------------------------------------------------------

class Model {
public:
    ~Model() { std::free(FBase); }

    bool Alloc(quint32 size) {
        // Between 1 and 4 bytes, and 4 for whole mebibytes. Nothing in the heap then has offset 0,
        // which stands for "none" in successors, suffixes and free lists.
        FAlignOffset = 4 - (size & 3);
        // One unit more than the heap: the sentinel node when free blocks are glued.
        FBase = static_cast<quint8*>(std::malloc(size_t(FAlignOffset) + size + UnitSize));
        FSize = size;
        return FBase != nullptr;
    }

    void Init(int maxOrder) {
        FMaxOrder = maxOrder;
        RestartModel();
        // With Shift at PeriodBits, Update leaves this entry alone. MakeEscFreq returns it with a
        // fixed escape count of 1, so its Summ is not used.
        FDummySee.Shift = PeriodBits;
        FDummySee.Summ = 0;
        FDummySee.Count = 64;
    }

    bool EncodeSymbol(Encoder& rc, int symbol);
    // The next byte, -1 at the end of data, -2 for damaged data.
    int DecodeSymbol(Decoder& rc);

private:
    quint8* Ptr(quint32 ref) const { return FBase + ref; }
    quint32 Ref(const void* p) const { return quint32(static_cast<const quint8*>(p) - FBase); }
    Context* Ctx(quint32 ref) const { return reinterpret_cast<Context*>(FBase + ref); }
    State* Stats(const Context* c) const { return reinterpret_cast<State*>(FBase + c->Stats); }
    static State* OneState(Context* c) { return reinterpret_cast<State*>(&c->SummFreq); }
    Context* Suffix(const Context* c) const { return c->Suffix ? Ctx(c->Suffix) : nullptr; }
    Node* NodeAt(quint32 ref) const { return reinterpret_cast<Node*>(FBase + ref); }
    int I2U(int indx) const { return T().Indx2Units[indx]; }
    // Rounds up to the smallest class that holds nu units; nu must be 1 to 128.
    int U2I(int nu) const { return T().Units2Indx[nu - 1]; }
    static quint32 U2B(int nu) { return quint32(nu) * UnitSize; }

    // The link to the next free block goes into the first four bytes, so the old content must have
    // been copied out before.
    void InsertNode(void* node, int indx) {
        *static_cast<quint32*>(node) = FFreeList[indx];
        FFreeList[indx] = Ref(node);
    }
    // The list must not be empty; callers test FFreeList first.
    void* RemoveNode(int indx) {
        quint32* node = reinterpret_cast<quint32*>(Ptr(FFreeList[indx]));
        FFreeList[indx] = *node;
        return node;
    }
    void SplitBlock(void* ptr, int oldIndx, int newIndx) {
        const int nu = I2U(oldIndx) - I2U(newIndx);
        quint8* p = static_cast<quint8*>(ptr) + U2B(I2U(newIndx));
        // The part cut off may match no class and then becomes two blocks. Taking 1 unit from 24
        // leaves 23, which is stored as 21 and 2.
        int i = U2I(nu);
        if (I2U(i) != nu) {
            const int k = I2U(--i);
            InsertNode(p + U2B(k), nu - k - 1);
        }
        InsertNode(p, i);
    }
    void GlueFreeBlocks();
    void* AllocUnitsRare(int indx);
    void* AllocUnits(int indx) {
        // A block of the right class comes first, then the unused gap, then the slow search. A
        // null result means the heap is full, and the caller restarts the model.
        if (FFreeList[indx] != 0) return RemoveNode(indx);
        const quint32 numBytes = U2B(I2U(indx));
        if (numBytes <= quint32(FHiUnit - FLoUnit)) {
            void* r = FLoUnit;
            FLoUnit += numBytes;
            return r;
        }
        return AllocUnitsRare(indx);
    }
    void* ShrinkUnits(void* oldPtr, int oldNU, int newNU) {
        const int i0 = U2I(oldNU), i1 = U2I(newNU);
        if (i0 == i1) return oldPtr;
        // Moving into a free block of the right class avoids splitting the old one, so the states
        // may change their address and the caller must store the result.
        if (FFreeList[i1] != 0) {
            void* ptr = RemoveNode(i1);
            std::memcpy(ptr, oldPtr, U2B(newNU));
            InsertNode(oldPtr, i0);
            return ptr;
        }
        SplitBlock(oldPtr, i0, i1);
        return oldPtr;
    }

    void RestartModel();
    Context* CreateSuccessors(bool skip);
    void UpdateModel();
    void Rescale();
    See* MakeEscFreq(int numMasked, quint32& escFreq);
    void NextContext() {
        Context* c = Ctx(GetSuccessor(FFoundState));
        // At full order with a successor above the text, the next context exists and can be
        // entered directly. Otherwise UpdateModel has to create or extend contexts.
        if (FOrderFall == 0 && reinterpret_cast<quint8*>(c) > FText) {
            FMinContext = FMaxContext = c;
        } else {
            UpdateModel();
        }
    }
    void Update1() {
        State* s = FFoundState;
        s->Freq = quint8(s->Freq + 4);
        FMinContext->SummFreq = quint16(FMinContext->SummFreq + 4);
        // Keeps frequent symbols near the front. The found state must not be the first one. A
        // count above MaxFreq exceeds that of its neighbour, so testing for Rescale inside the
        // swap is enough.
        if (s[0].Freq > s[-1].Freq) {
            std::swap(s[0], s[-1]);
            FFoundState = --s;
            if (s->Freq > MaxFreq) Rescale();
        }
        NextContext();
    }
    void Update1_0() {
        // Success means that the first symbol holds more than half of the total: a count of 10 out
        // of 18 qualifies, 9 out of 18 does not.
        FPrevSuccess = 2 * FFoundState->Freq > FMinContext->SummFreq;
        FRunLength += FPrevSuccess;
        FMinContext->SummFreq = quint16(FMinContext->SummFreq + 4);
        if ((FFoundState->Freq = quint8(FFoundState->Freq + 4)) > MaxFreq) Rescale();
        NextContext();
    }
    void UpdateBin() {
        // Stops at 128 because Freq - 1 selects one of the 128 rows of FBinSumm.
        FFoundState->Freq = quint8(FFoundState->Freq + (FFoundState->Freq < 128 ? 1 : 0));
        FPrevSuccess = 1;
        ++FRunLength;
        NextContext();
    }
    void Update2() {
        FMinContext->SummFreq = quint16(FMinContext->SummFreq + 4);
        if ((FFoundState->Freq = quint8(FFoundState->Freq + 4)) > MaxFreq) Rescale();
        FRunLength = FInitRL;
        // The symbol was found after an escape, so the longer contexts that lacked it must learn
        // it now.
        UpdateModel();
    }
    quint16* BinSumm() {
        State* one = OneState(FMinContext);
        FHiBitsFlag = T().HB2Flag[FFoundState->Symbol];
        // The column is put together from bits: 1 for the previous success, 2 and 4 for the
        // suffix's symbol count, 8 and 16 for the previous and the lone symbol being 0x40 or
        // above, and 32 while FRunLength is negative. Together they reach at most 63. The context
        // needs a suffix.
        return &FBinSumm[one->Freq - 1][FPrevSuccess + T().NS2BSIndx[Suffix(FMinContext)->NumStats - 1] + FHiBitsFlag +
                                        2 * T().HB2Flag[one->Symbol] + ((FRunLength >> 26) & 0x20)];
    }

    quint8* FBase = nullptr;
    quint32 FSize = 0;
    quint32 FAlignOffset = 0;
    // Unused space lies between FLoUnit and FHiUnit: statistics are taken from its lower end and
    // contexts from its upper end.
    quint8* FLoUnit = nullptr;
    quint8* FHiUnit = nullptr;
    // Recent symbols are stored from here upwards, towards FUnitsStart.
    quint8* FText = nullptr;
    quint8* FUnitsStart = nullptr;
    quint32 FGlueCount = 0;
    quint32 FFreeList[NumIndexes] = {};

    Context* FMinContext = nullptr;
    Context* FMaxContext = nullptr;
    State* FFoundState = nullptr;
    // FOrderFall counts how many orders the current context is below the maximum; each escape to a
    // suffix adds one.
    int FOrderFall = 0, FInitEsc = 0, FPrevSuccess = 0, FMaxOrder = 0, FHiBitsFlag = 0;
    qint32 FRunLength = 0, FInitRL = 0;
    See FDummySee{};
    See FSee[25][16]{};
    quint16 FBinSumm[128][64]{};
};

void Model::GlueFreeBlocks() {
    const quint32 head = FAlignOffset + FSize;
    quint32 n = head;
    // The next merge waits until 255 requests have found no larger free block, as walking all
    // lists is costly.
    FGlueCount = 255;
    // A doubly linked list of every free block.
    for (int i = 0; i < NumIndexes; ++i) {
        const quint16 nu = quint16(I2U(i));
        quint32 next = FFreeList[i];
        FFreeList[i] = 0;
        while (next != 0) {
            Node* node = NodeAt(next);
            node->Next = n;
            NodeAt(n)->Prev = next;
            n = next;
            // The old link shares its bytes with Stamp and NU, so it must be read before those two
            // are written.
            next = *reinterpret_cast<const quint32*>(node);
            node->Stamp = 0;
            node->NU = nu;
        }
    }
    NodeAt(head)->Stamp = 1;
    NodeAt(head)->Next = n;
    NodeAt(n)->Prev = head;
    // The unused gap belongs to no list. A non-zero stamp keeps a free block that ends there from
    // merging with it.
    if (FLoUnit != FHiUnit) reinterpret_cast<Node*>(FLoUnit)->Stamp = 1;
    // Neighbouring free blocks become one.
    while (n != head) {
        Node* node = NodeAt(n);
        quint32 nu = node->NU;
        for (;;) {
            Node* node2 = NodeAt(n) + nu;
            nu += node2->NU;
            // Stops at a block in use, at the gap or at the sentinel, and before the size would
            // overflow the 16-bit NU.
            if (node2->Stamp != 0 || nu >= 0x10000) break;
            NodeAt(node2->Prev)->Next = node2->Next;
            NodeAt(node2->Next)->Prev = node2->Prev;
            node->NU = quint16(nu);
        }
        n = node->Next;
    }
    // Back into the size classes.
    for (n = NodeAt(head)->Next; n != head;) {
        Node* node = NodeAt(n);
        const quint32 next = node->Next;
        // InsertNode overwrites NU with its link, so the size is taken first. Pieces of 128 units
        // are split off until the rest fits a class.
        int nu = node->NU;
        for (; nu > 128; nu -= 128, node += 128) InsertNode(node, NumIndexes - 1);
        int i = U2I(nu);
        if (I2U(i) != nu) {
            const int k = I2U(--i);
            InsertNode(node + k, nu - k - 1);
        }
        InsertNode(node, i);
        n = next;
    }
}

void* Model::AllocUnitsRare(int indx) {
    if (FGlueCount == 0) {
        GlueFreeBlocks();
        if (FFreeList[indx] != 0) return RemoveNode(indx);
    }
    int i = indx;
    do {
        // Looks for a larger block to split. When there is none, units are taken from the top of
        // the text area as long as they stay clear of the text already written.
        if (++i == NumIndexes) {
            const quint32 numBytes = U2B(I2U(indx));
            --FGlueCount;
            if (quint32(FUnitsStart - FText) > numBytes) {
                FUnitsStart -= numBytes;
                return FUnitsStart;
            }
            return nullptr;
        }
    } while (FFreeList[i] == 0);
    void* r = RemoveNode(i);
    SplitBlock(r, i, indx);
    return r;
}

void Model::RestartModel() {
    std::memset(FFreeList, 0, sizeof(FFreeList));
    FText = FBase + FAlignOffset;
    FHiUnit = FText + FSize;
    // About one eighth of the heap goes to text and the rest to whole units. For 1 MiB that is
    // 76454 units, or 917448 bytes, and leaves 131128 for text.
    FLoUnit = FUnitsStart = FHiUnit - FSize / 8 / UnitSize * 7 * UnitSize;
    FGlueCount = 0;

    FOrderFall = FMaxOrder;
    FRunLength = FInitRL = -(FMaxOrder < 12 ? FMaxOrder : 12) - 1;
    FPrevSuccess = 0;

    FHiUnit -= UnitSize;
    FMinContext = FMaxContext = reinterpret_cast<Context*>(FHiUnit);
    FMinContext->Suffix = 0;
    FMinContext->NumStats = 256;
    // All 256 symbols start with a count of 1, and the extra 1 is the escape share. Escaping from
    // this context, which has no suffix, means end of data.
    FMinContext->SummFreq = 256 + 1;
    // Also gives the first symbol a valid predecessor, as FFoundState is read for the high-bits
    // flag before anything has been coded.
    FFoundState = reinterpret_cast<State*>(FLoUnit);
    FLoUnit += U2B(256 / 2);
    FMinContext->Stats = Ref(FFoundState);
    for (int i = 0; i < 256; ++i) {
        State* s = &FFoundState[i];
        s->Symbol = quint8(i);
        s->Freq = 1;
        SetSuccessor(s, 0);
    }
    for (int i = 0; i < 128; ++i) {
        for (int k = 0; k < 8; ++k) {
            // The start value depends on the count and the low three column bits, and is repeated
            // for all eight groups of the others. For i = 0 and k = 0 it is 16384 - 15581 / 2 =
            // 8594.
            const quint16 val = quint16(BinScale - InitBinEsc[k] / (i + 2));
            for (int m = 0; m < 64; m += 8) FBinSumm[i][k + m] = val;
        }
    }
    for (int i = 0; i < 25; ++i) {
        for (See& s : FSee[i]) {
            // The shift is set within the expression, so Summ >> Shift starts at 5 * i + 10: 10 in
            // the first row and 130 in the last.
            s.Summ = quint16((5 * i + 10) << (s.Shift = PeriodBits - 4));
            s.Count = 4;
        }
    }
}

// Builds the contexts that follow the found symbol. It walks down the suffixes and collects states
// that still point at the same text position, stopping at one that already leads to a context.
// Then it creates one single-symbol context per collected state, shortest first, because each
// needs its suffix. With skip set, the caller links the found state itself. Null means the heap is
// full and leaves the chain half built, so the caller must restart the model.
Context* Model::CreateSuccessors(bool skip) {
    Context* c = FMinContext;
    const quint32 upBranch = GetSuccessor(FFoundState);
    State* ps[MaxOrder];
    int numPs = 0;
    if (!skip) ps[numPs++] = FFoundState;
    while (c->Suffix) {
        c = Suffix(c);
        State* s;
        if (c->NumStats != 1) {
            // The search needs no bound, because a symbol known to a context is also known to its
            // suffix.
            for (s = Stats(c); s->Symbol != FFoundState->Symbol; ++s) {
            }
        } else {
            s = OneState(c);
        }
        const quint32 successor = GetSuccessor(s);
        if (successor != upBranch) {
            c = Ctx(successor);
            // Nothing was collected, so the context found already serves.
            if (numPs == 0) return c;
            break;
        }
        if (numPs >= MaxOrder) return nullptr;
        ps[numPs++] = s;
    }
    State upState;
    // The text position holds the symbol that came next last time; it becomes the only prediction
    // of the new contexts.
    upState.Symbol = *Ptr(upBranch);
    SetSuccessor(&upState, upBranch + 1);
    if (c->NumStats == 1) {
        upState.Freq = OneState(c)->Freq;
    } else {
        State* s;
        for (s = Stats(c); s->Symbol != upState.Symbol; ++s) {
        }
        // The start count is estimated from the symbol's share in the shorter context. With cf = 4
        // and s0 = 10 it is 2; with cf = 10 and s0 = 4 it is 1 + 31 / 8 = 4.
        const quint32 cf = s->Freq - 1u;
        const quint32 s0 = c->SummFreq - c->NumStats - cf;
        upState.Freq = quint8(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }
    do {
        Context* c1;
        if (FHiUnit != FLoUnit) {
            FHiUnit -= UnitSize;
            c1 = reinterpret_cast<Context*>(FHiUnit);
        } else if (FFreeList[0] != 0) {
            c1 = static_cast<Context*>(RemoveNode(0));
        } else {
            c1 = static_cast<Context*>(AllocUnitsRare(0));
            if (!c1) return nullptr;
        }
        c1->NumStats = 1;
        *OneState(c1) = upState;
        c1->Suffix = Ref(c);
        SetSuccessor(ps[--numPs], Ref(c1));
        c = c1;
    } while (numPs != 0);
    return c;
}

void Model::UpdateModel() {
    const quint8 fSymbol = FFoundState->Symbol;
    const quint8 fFreq = FFoundState->Freq;
    quint32 fSuccessor = GetSuccessor(FFoundState);

    // While its count is below 31, the symbol is also strengthened in the next shorter context,
    // which keeps its states roughly sorted by swapping with the neighbour.
    if (FFoundState->Freq < MaxFreq / 4 && FMinContext->Suffix != 0) {
        Context* c = Suffix(FMinContext);
        if (c->NumStats == 1) {
            State* s = OneState(c);
            if (s->Freq < 32) ++s->Freq;
        } else {
            State* s = Stats(c);
            if (s->Symbol != fSymbol) {
                do {
                    ++s;
                } while (s->Symbol != fSymbol);
                if (s[0].Freq >= s[-1].Freq) {
                    std::swap(s[0], s[-1]);
                    --s;
                }
            }
            if (s->Freq < MaxFreq - 9) {
                s->Freq = quint8(s->Freq + 2);
                c->SummFreq = quint16(c->SummFreq + 2);
            }
        }
    }

    // At full order no context lacks the symbol, so only the successor has to be created.
    if (FOrderFall == 0) {
        FMinContext = FMaxContext = CreateSuccessors(true);
        if (!FMinContext) {
            RestartModel();
            return;
        }
        SetSuccessor(FFoundState, Ref(FMinContext));
        return;
    }

    *FText++ = fSymbol;
    // The offset just behind the stored symbol serves as successor until a context is built for
    // it.
    quint32 successor = Ref(FText);
    if (FText >= FUnitsStart) {
        RestartModel();
        return;
    }

    if (fSuccessor) {
        // An offset not above the text end is still a text position and has to be turned into
        // contexts first.
        if (fSuccessor <= successor) {
            Context* cs = CreateSuccessors(false);
            if (!cs) {
                RestartModel();
                return;
            }
            fSuccessor = Ref(cs);
        }
        // Back at full order, the new states can point at the context itself. The text byte is
        // then not needed and is given back if states are about to be added.
        if (--FOrderFall == 0) {
            successor = fSuccessor;
            FText -= (FMaxContext != FMinContext);
        }
    } else {
        // The symbol appears here for the first time, so its successor is the text position, and
        // coding goes on from the same context.
        SetSuccessor(FFoundState, successor);
        fSuccessor = Ref(FMinContext);
    }

    const quint32 ns = FMinContext->NumStats;
    const quint32 s0 = FMinContext->SummFreq - ns - (fFreq - 1u);

    // Adds the symbol to each longer context that had to escape, from the longest down to the one
    // where it was found.
    for (Context* c = FMaxContext; c != FMinContext; c = Suffix(c)) {
        const quint32 ns1 = c->NumStats;
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                // The statistics grow by one unit every second symbol.
                const int oldNU = int(ns1 >> 1);
                // Two states fill a unit, so an even count needs one unit more. Going from 4 to 5
                // units changes the class and moves the table; going from 5 to 6 stays in the same
                // block.
                const int i = U2I(oldNU);
                if (i != U2I(oldNU + 1)) {
                    void* ptr = AllocUnits(i + 1);
                    if (!ptr) {
                        RestartModel();
                        return;
                    }
                    void* oldPtr = Stats(c);
                    std::memcpy(ptr, oldPtr, U2B(oldNU));
                    InsertNode(oldPtr, i);
                    c->Stats = Ref(ptr);
                }
            }
            // Contexts that know far fewer symbols than the shorter one get a larger escape share.
            // With ns1 = 4, ns = 20 and SummFreq = 12 the increase is 3.
            c->SummFreq = quint16(c->SummFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
        } else {
            State* s = static_cast<State*>(AllocUnits(0));
            if (!s) {
                RestartModel();
                return;
            }
            *s = *OneState(c);
            // The lone state lies under Stats and SummFreq, so it had to be copied before either
            // is set.
            c->Stats = Ref(s);
            if (s->Freq < MaxFreq / 4 - 1) {
                s->Freq = quint8(s->Freq << 1);
            } else {
                s->Freq = MaxFreq - 4;
            }
            c->SummFreq = quint16(s->Freq + FInitEsc + (ns > 3));
        }
        // Sets the new symbol's count from 1 to 7 by its weight in the shorter context. With fFreq
        // = 10, SummFreq = 20 and s0 = 30, cf is 520 and sf is 50, which gives 5 and raises
        // SummFreq to 25.
        quint32 cf = 2 * quint32(fFreq) * (c->SummFreq + 6u);
        const quint32 sf = s0 + c->SummFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->SummFreq = quint16(c->SummFreq + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            c->SummFreq = quint16(c->SummFreq + cf);
        }
        State* s = Stats(c) + ns1;
        SetSuccessor(s, successor);
        s->Symbol = fSymbol;
        s->Freq = quint8(cf);
        c->NumStats = quint16(ns1 + 1);
    }
    FMaxContext = FMinContext = Ctx(fSuccessor);
}

// Halves all counts of the current context, keeps them sorted and removes symbols that reach zero.
// The found state goes to the front first, and its count is the highest, so it remains there.
void Model::Rescale() {
    State* stats = Stats(FMinContext);
    State* s = FFoundState;
    {
        const State tmp = *s;
        for (; s != stats; --s) s[0] = s[-1];
        *s = tmp;
    }
    quint32 escFreq = FMinContext->SummFreq - s->Freq;
    s->Freq = quint8(s->Freq + 4);
    // Below full order the halving rounds up and a count of 1 survives; at full order it becomes 0
    // and the symbol is dropped.
    const quint32 adder = FOrderFall != 0;
    s->Freq = quint8((s->Freq + adder) >> 1);
    quint32 sumFreq = s->Freq;

    int i = FMinContext->NumStats - 1;
    do {
        // Subtracts the count before it is halved, so that escFreq ends up as the old escape
        // share.
        escFreq -= (++s)->Freq;
        s->Freq = quint8((s->Freq + adder) >> 1);
        sumFreq += s->Freq;
        if (s[0].Freq > s[-1].Freq) {
            State* s1 = s;
            const State tmp = *s1;
            do {
                s1[0] = s1[-1];
            } while (--s1 != stats && tmp.Freq > s1[-1].Freq);
            *s1 = tmp;
        }
    } while (--i);

    // The states are sorted, so all zero counts stand at the end. Each one removed adds 1 to the
    // escape share.
    if (s->Freq == 0) {
        const int numStats = FMinContext->NumStats;
        int zeros = 0;
        do {
            ++zeros;
        } while ((--s)->Freq == 0);
        escFreq += zeros;
        FMinContext->NumStats = quint16(FMinContext->NumStats - zeros);
        if (FMinContext->NumStats == 1) {
            // The last symbol moves into the context itself. It is copied first, because freeing
            // the table overwrites its start, and its count is halved along with the escape share
            // until that is at most 1.
            State tmp = *stats;
            do {
                tmp.Freq = quint8(tmp.Freq - (tmp.Freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            InsertNode(stats, U2I((numStats + 1) >> 1));
            *(FFoundState = OneState(FMinContext)) = tmp;
            return;
        }
        const int n0 = (numStats + 1) >> 1, n1 = (FMinContext->NumStats + 1) >> 1;
        if (n0 != n1) FMinContext->Stats = Ref(ShrinkUnits(stats, n0, n1));
    }
    // Half of the escape share, rounded up, is kept: 7 becomes 4.
    FMinContext->SummFreq = quint16(sumFreq + escFreq - (escFreq >> 1));
    FFoundState = Stats(FMinContext);
}

See* Model::MakeEscFreq(int numMasked, quint32& escFreq) {
    const int nonMasked = FMinContext->NumStats - numMasked;
    if (FMinContext->NumStats != 256) {
        // The row follows from the number of symbols not yet excluded, the column from four
        // yes-or-no conditions worth 1, 2, 4 and 8. Callers make sure that at least one symbol is
        // left.
        See* see = FSee[T().NS2Indx[nonMasked - 1]] +
                   (nonMasked < int(Suffix(FMinContext)->NumStats) - int(FMinContext->NumStats)) +
                   2 * (FMinContext->SummFreq < 11 * FMinContext->NumStats) + 4 * (numMasked > nonMasked) + FHiBitsFlag;
        const unsigned r = see->Summ >> see->Shift;
        // The estimate is taken out here. If the escape happens, the caller adds the whole total
        // back, so the estimate rises with escapes and falls with hits.
        see->Summ = quint16(see->Summ - r);
        // At least 1, or an escape could not be coded.
        escFreq = r + (r == 0);
        return see;
    }
    escFreq = 1;
    return &FDummySee;
}

// Codes one byte, or the end of data for -1, which matches no symbol and so escapes from every
// order. False means the output is full or the range broke down. DecodeSymbol repeats each step in
// the same order.
bool Model::EncodeSymbol(Encoder& rc, int symbol) {
    quint8 mask[256];
    if (FMinContext->NumStats != 1) {
        State* s = Stats(FMinContext);
        if (s->Symbol == symbol) {
            rc.Encode(0, s->Freq, FMinContext->SummFreq);
            FFoundState = s;
            Update1_0();
            return rc.Ok();
        }
        FPrevSuccess = 0;
        quint32 sum = s->Freq;
        int i = FMinContext->NumStats - 1;
        do {
            if ((++s)->Symbol == symbol) {
                rc.Encode(sum, s->Freq, FMinContext->SummFreq);
                FFoundState = s;
                Update1();
                return rc.Ok();
            }
            sum += s->Freq;
        } while (--i);
        // FFoundState still is the previously coded symbol here. The flag is kept for MakeEscFreq.
        FHiBitsFlag = T().HB2Flag[FFoundState->Symbol];
        // A symbol already ruled out gets mask 0, which removes its count from later totals; 0xFF
        // lets counts through.
        std::memset(mask, 0xFF, sizeof(mask));
        mask[s->Symbol] = 0;
        i = FMinContext->NumStats - 1;
        do {
            mask[(--s)->Symbol] = 0;
        } while (--i);
        if (!rc.Encode(sum, FMinContext->SummFreq - sum, FMinContext->SummFreq)) return false;
    } else {
        quint16* prob = BinSumm();
        State* s = OneState(FMinContext);
        if (s->Symbol == symbol) {
            // The probability is out of 16384 and moves by about 1/128 with each use: 8594 becomes
            // 8655 after a hit and 8527 after an escape.
            rc.Encode(0, *prob, BinScale);
            *prob = quint16(*prob + (1 << IntBits) - ((*prob + (1 << (PeriodBits - 2))) >> PeriodBits));
            FFoundState = s;
            UpdateBin();
            return rc.Ok();
        }
        if (!rc.Encode(*prob, BinScale - *prob, BinScale)) return false;
        *prob = quint16(*prob - ((*prob + (1 << (PeriodBits - 2))) >> PeriodBits));
        FInitEsc = ExpEscape[*prob >> 10];
        std::memset(mask, 0xFF, sizeof(mask));
        mask[s->Symbol] = 0;
        FPrevSuccess = 0;
    }
    for (;;) {
        const int numMasked = FMinContext->NumStats;
        do {
            ++FOrderFall;
            FMinContext = Suffix(FMinContext);
            if (!FMinContext) return rc.Ok();  // only the end-of-data symbol escapes the last order
        } while (FMinContext->NumStats == numMasked);
        // Suffixes with the same number of symbols were passed over without coding anything, since
        // they offer nothing new.
        quint32 escFreq = 0;
        See* see = MakeEscFreq(numMasked, escFreq);
        State* s = Stats(FMinContext);
        quint32 sum = 0;
        int i = FMinContext->NumStats;
        do {
            const int cur = s->Symbol;
            if (cur == symbol) {
                const quint32 low = sum;
                State* s1 = s;
                // The rest is summed as well, because the coder needs the total of all symbols not
                // excluded.
                do {
                    sum += (s->Freq & mask[s->Symbol]);
                    ++s;
                } while (--i);
                if (!rc.Encode(low, s1->Freq, sum + escFreq)) return false;
                see->Update();
                FFoundState = s1;
                Update2();
                return rc.Ok();
            }
            sum += (s->Freq & mask[cur]);
            mask[cur] = 0;
            ++s;
        } while (--i);
        if (!rc.Encode(sum, escFreq, sum + escFreq)) return false;
        see->Summ = quint16(see->Summ + sum + escFreq);
    }
}

int Model::DecodeSymbol(Decoder& rc) {
    quint8 mask[256];
    if (FMinContext->NumStats != 1) {
        State* s = Stats(FMinContext);
        quint32 count = 0;
        if (!rc.Threshold(FMinContext->SummFreq, count)) return -2;
        quint32 hiCnt = s->Freq;
        if (count < hiCnt) {
            rc.Decode(0, s->Freq);
            // Saved before the update, which may swap, move or discard the states.
            const int symbol = s->Symbol;
            FFoundState = s;
            Update1_0();
            return symbol;
        }
        FPrevSuccess = 0;
        int i = FMinContext->NumStats - 1;
        do {
            if ((hiCnt += (++s)->Freq) > count) {
                rc.Decode(hiCnt - s->Freq, s->Freq);
                const int symbol = s->Symbol;
                FFoundState = s;
                Update1();
                return symbol;
            }
        } while (--i);
        FHiBitsFlag = T().HB2Flag[FFoundState->Symbol];
        rc.Decode(hiCnt, FMinContext->SummFreq - hiCnt);
        std::memset(mask, 0xFF, sizeof(mask));
        mask[s->Symbol] = 0;
        i = FMinContext->NumStats - 1;
        do {
            mask[(--s)->Symbol] = 0;
        } while (--i);
    } else {
        quint16* prob = BinSumm();
        quint32 count = 0;
        if (!rc.Threshold(BinScale, count)) return -2;
        if (count < *prob) {
            rc.Decode(0, *prob);
            *prob = quint16(*prob + (1 << IntBits) - ((*prob + (1 << (PeriodBits - 2))) >> PeriodBits));
            const int symbol = (FFoundState = OneState(FMinContext))->Symbol;
            UpdateBin();
            return symbol;
        }
        rc.Decode(*prob, BinScale - *prob);
        *prob = quint16(*prob - ((*prob + (1 << (PeriodBits - 2))) >> PeriodBits));
        FInitEsc = ExpEscape[*prob >> 10];
        std::memset(mask, 0xFF, sizeof(mask));
        mask[OneState(FMinContext)->Symbol] = 0;
        FPrevSuccess = 0;
    }
    for (;;) {
        State* ps[256];
        const int numMasked = FMinContext->NumStats;
        do {
            ++FOrderFall;
            FMinContext = Suffix(FMinContext);
            if (!FMinContext) return -1;
        } while (FMinContext->NumStats == numMasked);
        quint32 hiCnt = 0;
        State* s = Stats(FMinContext);
        int n = 0;
        const int num = FMinContext->NumStats - numMasked;
        // Ends after num hits: the suffix knows every excluded symbol, so exactly that many are
        // left.
        while (n != num) {
            if (mask[s->Symbol]) {
                hiCnt += s->Freq;
                ps[n++] = s;
            }
            ++s;
        }
        quint32 freqSum = 0;
        See* see = MakeEscFreq(numMasked, freqSum);
        freqSum += hiCnt;
        quint32 count = 0;
        if (!rc.Threshold(freqSum, count)) return -2;
        if (count < hiCnt) {
            State** pps = ps;
            for (hiCnt = 0; (hiCnt += (*pps)->Freq) <= count; ++pps) {
            }
            s = *pps;
            rc.Decode(hiCnt - s->Freq, s->Freq);
            see->Update();
            FFoundState = s;
            const int symbol = s->Symbol;
            Update2();
            return symbol;
        }
        rc.Decode(hiCnt, freqSum - hiCnt);
        see->Summ = quint16(see->Summ + freqSum);
        while (n) mask[ps[--n]->Symbol] = 0;
    }
}

std::mutex& PPMLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// ---- entry points -------------------------------------------------------------------------------

TZORPPMParams PPMLevelParams(int Level) {
    // Pairs of model order and memory in MiB for levels 1 to 9. Other levels are clamped, so 0
    // gives the first pair.
    static const TZORPPMParams Table[9] = {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 22}, {8, 25}, {10, 40}, {13, 100}, {16, 100}};
    return Table[qBound(1, Level, 9) - 1];
}

quint32 PPMParameterWord(int Order, int MemoryMiB) {
    // Bits 0 to 3 hold the order less 1, bits 4 to 11 the memory less 1 and bits 12 to 15 the
    // variant. Order 5 with 16 MiB gives 0x60F4.
    return quint32(Order - 1) | (quint32(MemoryMiB - 1) << 4) | (quint32(VariantG) << 12);
}

qint64 PPMCompressBuffer(const char* In, qint64 InSize, char* Out, qint64 OutSize, int Order, int MemoryMiB) {
    // The limits are those the fields of the parameter word can carry. 0 stands for every failure,
    // including output that does not fit.
    if (OutSize < 4 || Order < 2 || Order > 16 || MemoryMiB < 1 || MemoryMiB > 256) return 0;
    qToLittleEndian<quint32>(PPMParameterWord(Order, MemoryMiB), Out);
    auto model = std::unique_ptr<Model>(new (std::nothrow) Model);
    if (!model || !model->Alloc(quint32(MemoryMiB) << 20)) return 0;
    model->Init(Order);
    Encoder rc(Out + 4, OutSize - 4);
    const auto* in = reinterpret_cast<const quint8*>(In);
    for (qint64 i = 0; i < InSize; ++i) {
        if (!model->EncodeSymbol(rc, in[i])) return 0;
    }
    if (!model->EncodeSymbol(rc, -1)) return 0;
    rc.Flush();
    return rc.Ok() ? 4 + rc.Size() : 0;
}

qint64 PPMDecompressBuffer(const char* In, qint64 InSize, char* Out, qint64 OutSize) {
    if (InSize < 4 || OutSize <= 0) return 0;
    const quint32 word = qFromLittleEndian<quint32>(In);
    if (((word >> 12) & 0xF) != quint32(VariantG) || (word >> 16) != 0) return 0;
    const int order = int(word & 0xF) + 1;
    // The decoder must use the same heap size as the encoder, because it determines when the model
    // restarts.
    const int memory = int((word >> 4) & 0xFF) + 1;
    if (order < 2) return 0;
    auto model = std::unique_ptr<Model>(new (std::nothrow) Model);
    if (!model || !model->Alloc(quint32(memory) << 20)) return 0;
    model->Init(order);
    Decoder rc(In + 4, InSize - 4);
    qint64 produced = 0;
    for (;;) {
        const int symbol = model->DecodeSymbol(rc);
        if (symbol == -1) break;
        // Damaged data, or more bytes than the block says it holds.
        if (symbol < 0 || produced >= OutSize) return 0;
        Out[produced++] = char(symbol);
    }
    return produced;
}

// These lock the same mutex as the two functions below. It is not recursive, so a thread that
// holds it must not call them.
void LockForPPMCompression() { PPMLock().lock(); }
void UnlockForPPMCompression() { PPMLock().unlock(); }

void PPMCompressBuf(const char* In, qint64 InSize, QByteArray& Out, TZORCompressedStreamBlockHeader& Header, int Level) {
    const TZORPPMParams params = PPMLevelParams(Level);
    // Leaves 5 percent and 50 bytes for data that does not shrink, so 1000 bytes get room for
    // 1100. A longer result ends in the exception.
    Out.resize(qsizetype(InSize + InSize / 20 + 50));
    qint64 produced = 0;
    {
        std::lock_guard<std::mutex> guard(PPMLock());
        produced = PPMCompressBuffer(In, InSize, Out.data(), Out.size(), params.Order, params.MemoryMiB);
    }
    if (produced <= 0) {
        Out.clear();
        throw kv::rt::Exception(QStringLiteral("PPM Compression error"));
    }
    Out.resize(qsizetype(produced));
    Header.CompressedSize = qint32(produced);
}

// OutSize is the expected size going in and the produced size coming out. A shorter result is
// accepted; an empty or failed one clears Out, sets OutSize to 0 and throws.
void PPMDecompressBuf(const char* In, qint64 InSize, QByteArray& Out, qint64& OutSize) {
    if (OutSize <= 0) throw kv::rt::Exception(QStringLiteral("PPM DecpmpressBuf: OutSize must be set"));
    Out.resize(qsizetype(OutSize));
    qint64 produced = 0;
    {
        std::lock_guard<std::mutex> guard(PPMLock());
        produced = PPMDecompressBuffer(In, InSize, Out.data(), OutSize);
    }
    if (produced <= 0) {
        Out.clear();
        OutSize = 0;
        throw kv::rt::Exception(QStringLiteral("PPM Decompression error"));
    }
    Out.resize(qsizetype(produced));
    OutSize = produced;
}
