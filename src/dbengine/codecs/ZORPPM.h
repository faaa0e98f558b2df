#pragma once

// The PPM compressor of BLOB blocks: prediction by partial matching (variant G frame: a model of
// contexts and symbol statistics carved from a sub-allocator of 12-byte units in 38 size classes,
// binary-context and escape estimation, a carry-less range coder).
//
// Compressed block layout (after the block header of the compressed BLOB stream):
//   offset 0, 4 bytes little-endian: parameter word
//       bits 0-3   model order - 1
//       bits 4-11  model memory in MiB - 1
//       bits 12-15 variant, 6 ("G" - "A")
//       bits 16-31 0
//   offset 4: range-coder output: the block's bytes, the end-of-data symbol (an escape through
//       every order), then the coder's 4 flush bytes, most significant first.
// The decoder takes order and memory from the parameter word, never from the level.

#include "dbengine/core/ZORTypes.h"

#include <QByteArray>
#include <QtGlobal>

// Model order and memory (MiB) of a compression level; levels below 1 count as 1, above 9 as 9.
struct TZORPPMParams {
    int Order;
    int MemoryMiB;
};
TZORPPMParams PPMLevelParams(int Level);
quint32 PPMParameterWord(int Order, int MemoryMiB);

// The unlocked coders: the number of bytes produced, 0 on any failure (no model memory, output
// that would pass OutSize, a block that is not variant G, or damaged data).
qint64 PPMCompressBuffer(const char* In, qint64 InSize, char* Out, qint64 OutSize, int Order, int MemoryMiB);
qint64 PPMDecompressBuffer(const char* In, qint64 InSize, char* Out, qint64 OutSize);

// All PPM work in the process is serialised: the model is large and lives only for one call.
void LockForPPMCompression();
void UnlockForPPMCompression();

// Compresses under the lock into Out (count + count div 20 + 50 bytes at most) and stores the
// produced size in the header. Raises a general exception "PPM Compression error" on failure.
void PPMCompressBuf(const char* In, qint64 InSize, QByteArray& Out, TZORCompressedStreamBlockHeader& Header,
                    int Level);
// OutSize carries the expected size in and the produced size out. Raises "PPM DecpmpressBuf:
// OutSize must be set" for a non-positive expectation and "PPM Decompression error" on failure.
void PPMDecompressBuf(const char* In, qint64 InSize, QByteArray& Out, qint64& OutSize);
