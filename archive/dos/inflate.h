// A raw DEFLATE decoder (RFC 1951), for the deflated members of the DOS
// extractor's ZIP archives. Plain C++ over a byte source and a byte sink,
// without the string library and without allocation beyond the memory the
// caller hands in, so that the same code runs in a small DOS program and in
// host tests.
//
// Huffman codes are decoded by counting: a code's tables are only how many
// codes each length has and the symbols in canonical order (about 700
// bytes for all), and a symbol is found one bit at a time. That is slower
// than lookup tables, and far smaller, which a DOS program of one 64 KiB
// segment needs more.
#ifndef ARCHIVE_DOS_INFLATE_H_
#define ARCHIVE_DOS_INFLATE_H_

#include <stdint.h>

// Where the deflated bytes come from, in order.
class InflateSource {
 public:
  // Reads up to `size` (at least 1) bytes into `buffer`: returns how many,
  // 0 at the end of the stream, or -1 when they cannot be read.
  virtual int read(void* buffer, uint16_t size) = 0;

 protected:
  ~InflateSource() = default;
};

// Where the inflated bytes go, in order.
class InflateSink {
 public:
  // Takes the `size` (1 to 32,768) bytes at `data`; false when they cannot be
  // written.
  virtual bool write(const void* data, uint16_t size) = 0;

 protected:
  ~InflateSink() = default;
};

// Why a stream was not inflated. Every malformed stream ends in one of
// these, never in a read or write outside the decoder's buffers nor in an
// endless loop: each step takes input or makes output, and both are
// bounded.
enum class InflateError : uint8_t {
  kNone,
  kUnreadable,    // the source failed
  kUnwritable,    // the sink failed
  kEndsEarly,     // the input ends before the last block does
  kBlockType,     // a block of the reserved type 3
  kStoredLength,  // a stored block's length and its complement disagree
  kCodeCounts,    // more than 286 literal and length codes, or more than 30 distance codes
  // Code lengths that repeat the one before the first, run past the last,
  // or give the end of block none.
  kCodeLengths,
  kBadCode,     // a Huffman code over-subscribed, or incomplete where that is not allowed
  kBadSymbol,   // bits that lead to no symbol, or the fixed code's 286, 287, 30 and 31
  kTooFarBack,  // a distance beyond the bytes inflated so far
  kTooLong,     // more bytes than the member's size
  kTooShort,    // fewer bytes than the member's size
};

// The error in words ("a distance points before the start"), for messages.
const char* inflate_error_text(InflateError error);

// The memory of inflation, 34,340 bytes for DOS, which the caller provides
// (a DOS program in its BSS) and which serves any number of members in
// turn. Its fields are inflate.cc's working state, for no one else: a
// struct rather than a class with private members, so that the functions
// working on it can be internal ones, to which the compiler passes
// arguments in registers, which makes the code for real mode a tenth
// smaller.
struct InflateMemory {
  // The window of the last 32 KiB that a match may copy from; it doubles as
  // the output buffer, handed to the sink whenever it fills and at the end.
  static constexpr uint16_t kWindow = 32768;
  // The input is read in blocks of this many bytes.
  static constexpr uint16_t kInput = 512;

  InflateSource* source;
  InflateSink* sink;
  InflateError error;   // the first fault; after it the source and the sink see no more calls
  uint32_t size;        // the bytes to produce
  uint32_t produced;    // the bytes produced so far
  uint16_t position;    // where the next byte goes in the window
  uint32_t bit_buffer;  // input bits not yet used, the next one lowest
  int bit_count;
  uint16_t input_at;   // the bytes of `input` not yet used lie from here
  uint16_t input_end;  // to here
  // Two canonical Huffman codes, each as how many codes each length 0 to
  // 15 has, then its symbols in the order of their codes: the literals,
  // end of block and lengths, and the distances (while a block's codes are
  // read, the code-length code).
  uint16_t literals[16 + 288];
  uint16_t distances[16 + 32];
  uint8_t lengths[288 + 32];  // the code lengths of a block's two codes, one after the other
  uint8_t input[kInput];
  uint8_t window[kWindow];
};

// Inflates the raw DEFLATE stream of `source` into `sink`, which must come
// to exactly `size` bytes. Stops at the first fault: kTooLong as soon as a
// byte beyond `size` is produced, before it reaches the sink; the bytes the
// sink took before a fault stay there. Input after the last block is not
// read, or read and ignored.
InflateError inflate(InflateMemory* memory, InflateSource* source, InflateSink* sink,
                     uint32_t size);

// Copies the first `size` bytes of `source` into `sink`, as a stored member
// needs, through the same window: a DOS program has no room for a second
// buffer. kEndsEarly when the source has fewer.
InflateError copy_stored(InflateMemory* memory, InflateSource* source, InflateSink* sink,
                         uint32_t size);

#endif  // ARCHIVE_DOS_INFLATE_H_
