#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "platform/dataset/DBTypes.h"
#include "platform/runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace exception_memory_test {

namespace {

// Runs f and returns the engine exception it raised; fails the test when it raised none.
template <class F>
EZORException Raised(F f) {
    try {
        f();
    } catch (const EZORException& e) {
        return e;
    }
    ADD_FAILURE() << "no EZORException raised";
    return EZORException(0, QString());
}

TEST(EZORExceptionTest, MessageFormats) {
    struct Case {
        EZORException e;
        int code;
        const char* expected;
    } cases[] = {
        {EZORException(30286, "Cannot allocate 0 bytes"), 30286,
         "Cannot allocate 0 bytes - Native error: 30286"},
        {EZORException(2011, "Parse error"), 2011, "Parse error - Native error: 02011"},
        {EZORException(30004, "Memory limit exceeded (Limit = %d bytes)", {qint64(1000)}), 30004,
         "Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004"},
        {EZORException(2011, "Bad token '%s'", {"x"}), 2011, "Bad token 'x' - Native error:  2011"},
        // A format that does not fit its arguments keeps the raw text.
        {EZORException(30113, "Unsupported Variant Type %d", {"abc"}), 30113,
         "Unsupported Variant Type %d Arguments are invalid! - Native error: 30113"},
        {EZORException(30050, "Unknown DataType: '%s'", {}), 30050,
         "Unknown DataType: '%s' Arguments are invalid! - Native error: 30050"},
        {EZORException(10146, "Pos %d size %5d %-3s|", {7, 42, "ab"}), 10146,
         "Pos 7 size    42 ab | - Native error: 10146"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.Message(), QString::fromUtf8(c.expected));
        EXPECT_EQ(c.e.NativeError, c.code);
        EXPECT_STREQ(c.e.what(), c.expected);
    }
}

class MemoryManagerTest : public ::testing::Test {
protected:
    TZORMemoryManager mm;
};

// Whatever a lower layer raises leaves the engine as an EZORException with the boundary's code and
// the lower layer's words; an engine error raised further down keeps its own code.
TEST(EZORExceptionTest, ForeignExceptionsBecomeEngineErrors) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString context;
        int code;
        QString message;
    };
    const std::vector<Case> cases = {
        {"runtime", [] { throw kv::rt::EConvertError(QStringLiteral("'x' is not a valid integer value")); },
         QString(), 30051, QStringLiteral("'x' is not a valid integer value - Native error: 30051")},
        {"os", [] { throw kv::rt::EOSError(QStringLiteral("Disk full"), 28); }, QStringLiteral("Write"), 10400,
         QStringLiteral("Write: Disk full - Native error: 10400")},
        {"data set", [] { throw EDatabaseError(QStringLiteral("Field 'Name' not found")); }, QString(), 30052,
         QStringLiteral("Field 'Name' not found - Native error: 30052")},
        {"standard", [] { throw std::out_of_range("index 7"); }, QString(), 30053,
         QStringLiteral("index 7 - Native error: 30053")},
        {"memory", [] { throw std::bad_alloc(); }, QString(), 30054,
         QStringLiteral("Out of memory - Native error: 30054")},
        {"unknown", [] { throw 42; }, QString(), 30055, QStringLiteral("Unknown error - Native error: 30055")},
        {"engine", [] { throw EZORException(20237, QStringLiteral("Invalid database format")); }, QStringLiteral("Outer"),
         20237, QStringLiteral("Invalid database format - Native error: 20237")},
    };
    for (const Case& c : cases) {
        try {
            try {
                c.raise();
            } catch (...) {
                ZORRaiseAsEngineError(c.code == 20237 ? 10000 : c.code, c.context);
            }
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EZORException& e) {
            EXPECT_EQ(e.NativeError, c.code) << c.name;
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

TEST_F(MemoryManagerTest, OverrunIsReportedAfterRelease) {
    void* p = mm.GetMem(16);
    static_cast<char*>(p)[16] = 'x';  // one byte past the end lands on the tail guard
    const EZORException e = Raised([&] { mm.FreeAndNillMem(p); });
    EXPECT_EQ(e.NativeError, 30137);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST_F(MemoryManagerTest, ForeignPointerIsRefusedAndKept) {
    alignas(8) char foreign[64] = {};
    void* p = foreign + 16;
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(p); }).NativeError, 30001);
    EXPECT_EQ(p, foreign + 16);
    EXPECT_EQ(Raised([&] { mm.GetMemoryBufferSize(p); }).NativeError, 30005);
    const EZORException e = Raised([&] { mm.ReallocMem(p, 10, false); });
    EXPECT_EQ(e.NativeError, 30014);
    EXPECT_TRUE(e.Message().contains("Invalid pointer - Native error: 30002")) << e.Message().toStdString();
}

TEST_F(MemoryManagerTest, ReallocKeepsDataAndClearsTail) {
    auto* p = static_cast<unsigned char*>(mm.GetMem(10));
    for (int i = 0; i < 10; ++i) p[i] = quint8(i + 1);
    mm.ReallocMemAndClearTail(p, 20);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(p[i], i < 10 ? i + 1 : 0) << i;
    mm.ReallocMem(p, 4, true);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], i + 1);
    EXPECT_EQ(mm.TotalMemAllocated(), 4);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST_F(MemoryManagerTest, ReallocReportsOverrunAndLimitAsBefore) {
    // A damaged tail is found when the block is resized, and the block is released with it.
    char* p = static_cast<char*>(mm.GetMem(16));
    p[16] = 'x';
    EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 64, false); }).Message(),
              "ReallocMem error: Memory overrun detected - Native error: 30137 - Native error: 30014");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
    // The new size is counted beside the old one, as when a second block is taken: the block stays.
    mm.SetMaxMemorySize(1000);
    p = static_cast<char*>(mm.GetMem(600));
    std::memset(p, 7, 600);
    EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 500, false); }).NativeError, 30014);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 600);
    EXPECT_EQ(mm.TotalMemAllocated(), 600);
    mm.ReallocMem(p, 400, false);
    EXPECT_EQ(mm.TotalMemAllocated(), 400);
    EXPECT_EQ(p[399], 7);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST_F(MemoryManagerTest, LimitAllowsExactlyTheLimit) {
    mm.SetMaxMemorySize(1000);
    void* a = mm.GetMem(900);
    void* b = mm.GetMem(100);
    const EZORException e = Raised([&] { mm.GetMem(1); });
    EXPECT_EQ(e.NativeError, 30004);
    EXPECT_TRUE(e.Message().contains("Limit = 1000 bytes"));
    mm.FreeAndNillMem(b);
    EXPECT_EQ(Raised([&] { mm.GetMem(101); }).NativeError, 30004);
    EXPECT_EQ(mm.TotalMemAllocated(), 900);
    EXPECT_LE(mm.GetFreeMemorySize(), 1000);
    mm.FreeAndNillMem(a);
}

TEST_F(MemoryManagerTest, BadSizesAreRefused) {
    EXPECT_EQ(Raised([&] { mm.GetMem(0); }).NativeError, 30286);
    EXPECT_EQ(Raised([&] { mm.AllocMem(0); }).NativeError, 30286);
    // The 32-bit size header cannot describe these; they must not be framed wrongly.
    EXPECT_EQ(Raised([&] { mm.GetMem(-5); }).NativeError, 30015);
    EXPECT_EQ(Raised([&] { mm.GetMem(qint64(1) << 32); }).NativeError, 30015);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST_F(MemoryManagerTest, AllocMemZeroesAndNullIsHarmless) {
    auto* p = static_cast<unsigned char*>(mm.AllocMem(33));
    for (int i = 0; i < 33; ++i) ASSERT_EQ(p[i], 0);
    mm.FreeAndNillMem(p);
    void* none = nullptr;
    mm.FreeAndNillMem(none);
    EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
}

TEST_F(MemoryManagerTest, ConcurrentAllocationsNeverPassTheLimit) {
    mm.SetMaxMemorySize(64 * 100);
    std::vector<std::thread> threads;
    std::atomic<int> granted{0};
    std::mutex keep;
    std::vector<void*> blocks;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                try {
                    void* p = mm.GetMem(64);
                    ++granted;
                    std::lock_guard<std::mutex> g(keep);
                    blocks.push_back(p);
                } catch (const EZORException&) {
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(granted.load(), 100);
    EXPECT_EQ(mm.TotalMemAllocated(), 6400);
    for (void* p : blocks) mm.FreeAndNillMem(p);
}

// Page blocks come from slabs of several hundred blocks each: blocks spread over several slabs,
// released in an order that empties whole slabs while others still hold live blocks, must keep
// every live block's bytes, come back zeroed, and be booked like any other block.
TEST_F(MemoryManagerTest, PageBlocksSurviveSlabsBeingEmptiedAroundThem) {
    constexpr int PageSize = 4096;
    constexpr int Count = 1500;  // about three slabs of 4 KB blocks
    std::vector<unsigned char*> blocks(Count, nullptr);
    auto fill = [&](int i) {
        for (int k = 0; k < PageSize; k += 512) blocks[size_t(i)][k] = quint8(i * 7 + k / 512);
        blocks[size_t(i)][PageSize - 1] = quint8(i);
    };
    auto intact = [&](int i) {
        for (int k = 0; k < PageSize; k += 512)
            if (blocks[size_t(i)][k] != quint8(i * 7 + k / 512)) return false;
        return blocks[size_t(i)][PageSize - 1] == quint8(i);
    };
    auto zeroed = [&](const unsigned char* p) {
        for (int k = 0; k < PageSize; ++k)
            if (p[k] != 0) return false;
        return true;
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < Count; ++i) {
            if (blocks[size_t(i)]) continue;
            blocks[size_t(i)] = static_cast<unsigned char*>(mm.AllocPageMem(PageSize));
            ASSERT_TRUE(zeroed(blocks[size_t(i)])) << "round " << round << ", block " << i;
            ASSERT_EQ(mm.GetMemoryBufferSize(blocks[size_t(i)]), PageSize);
            fill(i);
        }
        EXPECT_EQ(mm.TotalMemAllocated(), qint64(Count) * PageSize);
        // The middle third goes entirely, the rest every other block.
        for (int i = 0; i < Count; ++i)
            if ((i >= Count / 3 && i < 2 * Count / 3) || i % 2 == 1) mm.FreeAndNillMem(blocks[size_t(i)]);
        for (int i = 0; i < Count; ++i) {
            if (blocks[size_t(i)]) {
                ASSERT_TRUE(intact(i)) << "round " << round << ", block " << i;
            }
        }
    }
    for (auto& p : blocks) mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST_F(MemoryManagerTest, PageBlocksAreCheckedResizedAndLimitedAsOtherBlocks) {
    // An overrun of a page block is reported when it is released, and the block is gone.
    char* p = static_cast<char*>(mm.AllocPageMem(4096));
    p[4096] = 'x';
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(p); }).NativeError, 30137);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);

    // Resizing keeps the bytes both ways and clears what it adds.
    auto* q = static_cast<unsigned char*>(mm.AllocPageMem(4096));
    for (int i = 0; i < 4096; ++i) q[i] = quint8(i % 251 + 1);
    mm.ReallocMemAndClearTail(q, 9000);
    EXPECT_EQ(mm.GetMemoryBufferSize(q), 9000);
    for (int i = 0; i < 9000; ++i) ASSERT_EQ(q[i], i < 4096 ? i % 251 + 1 : 0) << i;
    EXPECT_EQ(mm.TotalMemAllocated(), 9000);
    mm.FreeAndNillMem(q);
    q = static_cast<unsigned char*>(mm.AllocPageMem(4096));
    for (int i = 0; i < 4096; ++i) q[i] = quint8(i % 13);
    mm.ReallocMem(q, 100, false);
    EXPECT_EQ(mm.GetMemoryBufferSize(q), 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i % 13) << i;
    q[100] = 'x';  // the tail guard of the resized block is where its new size ends
    EXPECT_EQ(Raised([&] { mm.FreeAndNillMem(q); }).NativeError, 30137);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);

    // The limit counts page blocks; a refused one books nothing.
    mm.SetMaxMemorySize(10000);
    void* a = mm.AllocPageMem(4096);
    void* b = mm.AllocPageMem(4096);
    EXPECT_EQ(Raised([&] { mm.AllocPageMem(4096); }).NativeError, 30004);
    EXPECT_EQ(mm.TotalMemAllocated(), 8192);
    mm.FreeAndNillMem(a);
    mm.FreeAndNillMem(b);
    // Sizes the slabs do not serve come from the heap and behave the same.
    void* big = nullptr;
    mm.SetMaxMemorySize(0);
    big = mm.AllocPageMem(1 << 20);
    EXPECT_EQ(mm.GetMemoryBufferSize(big), 1 << 20);
    mm.FreeAndNillMem(big);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST_F(MemoryManagerTest, PageBlocksFromSeveralThreadsStayApart) {
    std::vector<std::thread> threads;
    std::atomic<int> damaged{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < 3000; ++i) {
                auto* p = static_cast<unsigned char*>(mm.AllocPageMem(4096));
                std::memset(p, t + 1, 4096);
                mine.push_back(p);
                if (i % 3 == 2) {
                    // Release an older block now and then, so that blocks move between threads.
                    unsigned char* old = mine[mine.size() / 2];
                    if (old[0] != t + 1 || old[4095] != t + 1) ++damaged;
                    mm.FreeAndNillMem(old);
                    mine.erase(mine.begin() + std::ptrdiff_t(mine.size() / 2));
                }
            }
            for (unsigned char*& p : mine) {
                if (p[0] != t + 1 || p[2048] != t + 1 || p[4095] != t + 1) ++damaged;
                mm.FreeAndNillMem(p);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ZORMoveTest, OverlappingRanges) {
    for (int shift : {-3, -1, 1, 2, 3, 8}) {
        char buf[32];
        for (int i = 0; i < 32; ++i) buf[i] = char('a' + i % 26);
        char expected[32];
        std::memcpy(expected, buf, 32);
        std::memmove(expected + 8 + shift, expected + 8, 12);
        ZORMove(buf + 8, buf + 8 + shift, 12);
        EXPECT_EQ(std::memcmp(buf, expected, 32), 0) << shift;
    }
}

TEST(ScopeGuardTest, CleanUpRunsAsTheScopeIsLeft) {
    // Each case: whether the body throws, whether the undo itself fails; the steps seen and the
    // error that comes out.
    struct {
        bool bodyThrows;
        bool undoFails;
        std::string steps;
        std::string error;
    } cases[] = {
        {false, false, "body finally ", ""},
        {true, false, "undo finally ", "body"},
        // While the body's error unwinds the stack, a failing undo is dropped: the first error wins.
        {true, true, "finally ", "body"},
    };
    for (const auto& c : cases) {
        std::string steps, error;
        try {
            const auto finally = ZORFinally([&] { steps += "finally "; });
            const auto undo = ZOROnThrow([&] {
                if (c.undoFails) throw std::runtime_error("undo");
                steps += "undo ";
            });
            steps += "body ";
            if (c.bodyThrows) {
                steps.clear();
                throw std::runtime_error("body");
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(steps, c.steps) << c.bodyThrows << c.undoFails;
        EXPECT_EQ(error, c.error) << c.bodyThrows << c.undoFails;
    }
    // Left normally, a clean-up that fails reports its error as code after the block would.
    std::string error;
    try {
        const auto finally = ZORFinally([] { throw std::runtime_error("clean-up"); });
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "clean-up");
}

}  // namespace

}  // namespace exception_memory_test
