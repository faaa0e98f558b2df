// Writing and reading a 20 MB BLOB through the compressed BLOB stream at each compression level,
// next to plain zlib and plain bzip2 compressing and inflating the same bytes in the same block sizes.
// The value is made once, before any timed loop.
#include "dbengine/codecs/ZORCompression.h"

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <random>

namespace {

constexpr qint64 ValueSize = 20 * 1000 * 1000;

// Text-like bytes: words with some noise, so that levels differ as they do on real memos.
const QByteArray& Value() {
    static const QByteArray value = [] {
        static const char* words[] = {"coding ", "segment ",  "interview ", "memo ", "case ",       "the ",
                                      "of ",     "variable ", "document ",  "and ",  "respondent ", "theme "};
        std::mt19937 rng(42);
        QByteArray b;
        b.reserve(ValueSize);
        while (b.size() < ValueSize) {
            b += words[rng() % 12];
            if (rng() % 16 == 0) b += char('0' + rng() % 10);
        }
        b.resize(ValueSize);
        return b;
    }();
    return value;
}

TZORBLOBDescriptor Descriptor(TZORCompressionAlgorithm alg, quint8 mode) {
    TZORBLOBDescriptor d;
    d.CompressionAlgorithm = alg;
    d.CompressionMode = mode;
    return d;  // block size 0: the default of the mode
}

void Write(TZORMemoryStream& container, TZORBLOBDescriptor& d) {
    TZORCompressedBLOBStream s(&container, d, true, false);
    const QByteArray& v = Value();
    for (qint64 at = 0; at < v.size(); at += 65536)
        s.Write(v.constData() + at, qMin<qint64>(65536, v.size() - at));
    d = s.BLOBDescriptor();
}

void BM_BlobWrite(benchmark::State& state) {
    const auto alg = TZORCompressionAlgorithm(state.range(0));
    const auto mode = quint8(state.range(1));
    {
        // Once before the timed loop, so that no iteration pays for memory the process never used.
        TZORMemoryStream container;
        TZORBLOBDescriptor d = Descriptor(alg, mode);
        Write(container, d);
    }
    double rate = 0;
    for (auto _ : state) {
        TZORMemoryStream container;
        TZORBLOBDescriptor d = Descriptor(alg, mode);
        Write(container, d);
        rate = 100.0 * double(container.GetSize()) / double(ValueSize);
    }
    state.SetBytesProcessed(state.iterations() * ValueSize);
    state.counters["stored_%"] = rate;
}

// The same writes into one container filled once before the timed loop, as a temporary stream
// that is refilled: what the stream and the codec cost without the first touch of 20 MB of memory
// the process never used before (which, on a virtual machine, can cost more than the writing).
void BM_BlobWriteReused(benchmark::State& state) {
    const auto alg = TZORCompressionAlgorithm(state.range(0));
    const auto mode = quint8(state.range(1));
    TZORMemoryStream container;
    TZORBLOBDescriptor first = Descriptor(alg, mode);
    Write(container, first);
    for (auto _ : state) {
        container.SetPosition(0);
        TZORBLOBDescriptor d = Descriptor(alg, mode);
        Write(container, d);
    }
    state.SetBytesProcessed(state.iterations() * ValueSize);
}

void BM_BlobRead4K(benchmark::State& state) {
    const auto alg = TZORCompressionAlgorithm(state.range(0));
    const auto mode = quint8(state.range(1));
    TZORMemoryStream container;
    TZORBLOBDescriptor d = Descriptor(alg, mode);
    Write(container, d);
    char piece[4096];
    for (auto _ : state) {
        TZORCompressedBLOBStream s(&container, d, false, false);
        qint64 total = 0, n;
        while ((n = s.Read(piece, sizeof piece)) > 0) total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * ValueSize);
}

// Plain zlib on the same bytes in the same 1 MiB blocks (the default block of modes 4 to 6; 512 KiB for
// 1 to 3, 1.5 MiB for 7 to 9, 100 KiB for 0).
void BM_PlainZlibCompress(benchmark::State& state) {
    const int level = int(state.range(0));
    const qint64 block = ZORDefaultBlockSize(quint8(level));
    const QByteArray& v = Value();
    QByteArray out(qsizetype(compressBound(uLong(block))), Qt::Uninitialized);
    for (auto _ : state) {
        for (qint64 at = 0; at < v.size(); at += block) {
            uLongf n = uLongf(out.size());
            compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                      reinterpret_cast<const Bytef*>(v.constData() + at), uLong(qMin(block, v.size() - at)),
                      level);
        }
    }
    state.SetBytesProcessed(state.iterations() * ValueSize);
}

void BM_PlainZlibUncompress(benchmark::State& state) {
    const int level = int(state.range(0));
    const qint64 block = ZORDefaultBlockSize(quint8(level));
    const QByteArray& v = Value();
    std::vector<QByteArray> packed;
    for (qint64 at = 0; at < v.size(); at += block) {
        QByteArray out(qsizetype(compressBound(uLong(block))), Qt::Uninitialized);
        uLongf n = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                  reinterpret_cast<const Bytef*>(v.constData() + at), uLong(qMin(block, v.size() - at)),
                  level);
        out.resize(qsizetype(n));
        packed.push_back(out);
    }
    QByteArray plain(qsizetype(block), Qt::Uninitialized);
    for (auto _ : state) {
        for (const QByteArray& p : packed) {
            uLongf n = uLongf(plain.size());
            uncompress(reinterpret_cast<Bytef*>(plain.data()), &n,
                       reinterpret_cast<const Bytef*>(p.constData()), uLong(p.size()));
        }
    }
    state.SetBytesProcessed(state.iterations() * ValueSize);
}

// Plain bzip2 on the same bytes in the same blocks, block size 100k times the level, as the stream
// asks of it.
void BM_PlainBzip2Compress(benchmark::State& state) {
    const int level = int(state.range(0));
    const qint64 block = ZORDefaultBlockSize(quint8(level));
    const QByteArray& v = Value();
    QByteArray out(qsizetype(block + block / 100 + 600), Qt::Uninitialized);
    for (auto _ : state) {
        for (qint64 at = 0; at < v.size(); at += block) {
            unsigned n = unsigned(out.size());
            BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(v.constData() + at),
                                     unsigned(qMin(block, v.size() - at)), level, 0, 0);
        }
    }
    state.SetBytesProcessed(state.iterations() * ValueSize);
}

void Levels(benchmark::internal::Benchmark* b) {
    for (int level : {0, 1, 6, 9}) b->Args({acaZLIB, level});
    for (int level : {1, 9}) b->Args({acaBZIP, level});
    b->Args({acaNone, 0});
}

BENCHMARK(BM_BlobWrite)->Apply(Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteReused)->Apply(Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobRead4K)->Apply(Levels)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainZlibCompress)->Arg(0)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBzip2Compress)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainZlibUncompress)
    ->Arg(0)
    ->Arg(1)
    ->Arg(6)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
