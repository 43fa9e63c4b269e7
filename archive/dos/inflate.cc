#include "archive/dos/inflate.h"

namespace {

constexpr int kMaxBits = 15;
constexpr int kEndOfBlock = 256;
// The symbols of the fixed codes, two more of each than a stream may use.
constexpr int kFixedLiterals = 288;
constexpr int kFixedDistances = 32;
// The most a dynamic block may declare, and the length codes it may use.
constexpr int kMaxLiterals = 286;
constexpr int kMaxDistances = 30;
constexpr int kLengthCodes = 29;
constexpr int kCodeLengthSymbols = 19;
// A dynamic block's header gives the code-length code's lengths in this
// order, the likely ones first, so that the unused ones at the end can be
// left out.
const uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Every function below works on the memory `m` of one member's inflation.

// Only the first fault counts: those after it come of the zeros that
// next_byte gives once it has failed.
void fail(InflateMemory& m, InflateError error) {
  if (m.error == InflateError::kNone) m.error = error;
}

void start(InflateMemory& m, InflateSource* source, InflateSink* sink, uint32_t size) {
  m.source = source;
  m.sink = sink;
  m.error = InflateError::kNone;
  m.size = size;
  m.produced = 0;
  m.position = 0;
  m.bit_buffer = 0;
  m.bit_count = 0;
  m.input_at = 0;
  m.input_end = 0;
}

// After a fault, next_byte reads nothing more and gives zeros, so that the
// loops need not test every bit they take: each of them is bounded, and
// tests m.error where a zero could lead it astray.
uint8_t next_byte(InflateMemory& m) {
  if (m.input_at == m.input_end) {
    if (m.error != InflateError::kNone) return 0;
    const int got = m.source->read(m.input, InflateMemory::kInput);
    if (got <= 0 || got > InflateMemory::kInput) {
      fail(m, got == 0 ? InflateError::kEndsEarly : InflateError::kUnreadable);
      return 0;
    }
    m.input_at = 0;
    m.input_end = static_cast<uint16_t>(got);
  }
  return m.input[m.input_at++];
}

// The next `count` (0 to 16) bits, the first one lowest. Whole bytes are
// taken only as needed, so fewer than 8 bits wait afterwards: those of the
// byte begun.
uint16_t bits(InflateMemory& m, int count) {
  while (m.bit_count < count) {
    m.bit_buffer |= static_cast<uint32_t>(next_byte(m)) << m.bit_count;
    m.bit_count += 8;
  }
  const uint16_t value = static_cast<uint16_t>(m.bit_buffer & ((1u << count) - 1));
  m.bit_buffer >>= count;
  m.bit_count -= count;
  return value;
}

// Hands the window's bytes before `end` to the sink, unless a fault came
// first: then they may hold bytes of the zeros after it.
void flush(InflateMemory& m, uint16_t end) {
  if (end > 0 && m.error == InflateError::kNone && !m.sink->write(m.window, end)) {
    fail(m, InflateError::kUnwritable);
  }
}

void put(InflateMemory& m, uint8_t byte) {
  if (m.produced == m.size) return fail(m, InflateError::kTooLong);
  m.window[m.position] = byte;
  m.position = static_cast<uint16_t>((m.position + 1) & (InflateMemory::kWindow - 1));
  ++m.produced;
  if (m.position == 0) flush(m, InflateMemory::kWindow);
}

InflateError finish(InflateMemory& m) {
  flush(m, m.position);
  if (m.produced != m.size) fail(m, InflateError::kTooShort);
  return m.error;
}

void copy_input(InflateMemory& m, uint32_t count) {
  for (; count > 0 && m.error == InflateError::kNone; --count) put(m, next_byte(m));
}

void copy_match(InflateMemory& m, uint16_t length, uint16_t distance) {
  if (distance > m.produced) return fail(m, InflateError::kTooFarBack);
  for (; length > 0 && m.error == InflateError::kNone; --length) {
    put(m, m.window[static_cast<uint16_t>(m.position - distance) & (InflateMemory::kWindow - 1)]);
  }
}

// Makes `code` of the lengths of its `symbols` symbols, 0 for a symbol
// without a code. Fails with kBadCode when the lengths ask for more codes of
// a length than are left (over-subscribed), or leave codes unused
// (incomplete): that is allowed, where `may_be_incomplete`, only for a code
// of one symbol of one bit or of none at all, as a block's distance code of
// one distance, or of none in a block of literals alone.
void make_code(InflateMemory& m, uint16_t* code, const uint8_t* lengths, int symbols,
               bool may_be_incomplete) {
  uint16_t* const count = code;
  uint16_t* const symbol = code + 16;
  for (int length = 0; length <= kMaxBits; ++length) count[length] = 0;
  for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
  int32_t left = 1;  // the codes of the current length not yet taken
  for (int length = 1; length <= kMaxBits; ++length) {
    left = left * 2 - count[length];
    if (left < 0) return fail(m, InflateError::kBadCode);
  }
  const int used = symbols - count[0];
  if (left > 0 && !(may_be_incomplete && used == count[1] && used <= 1)) {
    return fail(m, InflateError::kBadCode);
  }
  // Where the symbols of each length begin.
  uint16_t at[kMaxBits + 1];
  at[1] = 0;
  for (int length = 1; length < kMaxBits; ++length) {
    at[length + 1] = static_cast<uint16_t>(at[length] + count[length]);
  }
  for (int s = 0; s < symbols; ++s) {
    if (lengths[s] != 0) symbol[at[lengths[s]]++] = static_cast<uint16_t>(s);
  }
}

// The next symbol of `code`, read a bit at a time, or -1 after failing with
// kBadSymbol when the bits lead to no code. The codes of `length` bits are
// the numbers from `first` on, one per symbol of that length.
int decode(InflateMemory& m, const uint16_t* code) {
  int value = 0;
  int first = 0;
  int index = 0;  // the first symbol of the current length
  for (int length = 1; length <= kMaxBits; ++length) {
    value |= bits(m, 1);
    const int count = code[length];
    if (value - first < count) return code[16 + index + value - first];
    index += count;
    first = (first + count) * 2;
    value *= 2;
  }
  fail(m, InflateError::kBadSymbol);
  return -1;
}

// Length and distance codes count in groups of 2 to the `shift`: the first
// group is the values from `least` on, and each group after it has one
// more extra bit than the one before, starting where that one ends. Only
// the length code 28 breaks the pattern.
uint16_t length_or_distance(InflateMemory& m, int code, int shift, uint16_t least) {
  const int step = 1 << shift;
  if (code < step) return static_cast<uint16_t>(least + code);
  const int extra = (code >> shift) - 1;
  return static_cast<uint16_t>(least + ((step | (code & (step - 1))) << extra) + bits(m, extra));
}

void stored_block(InflateMemory& m) {
  // Its length starts at the next byte.
  m.bit_buffer = 0;
  m.bit_count = 0;
  const uint16_t length = bits(m, 16);
  const uint16_t complement = bits(m, 16);
  if (length != static_cast<uint16_t>(~complement)) return fail(m, InflateError::kStoredLength);
  copy_input(m, length);
}

void make_block_codes(InflateMemory& m, int literals, int distances) {
  make_code(m, m.literals, m.lengths, literals, true);
  make_code(m, m.distances, m.lengths + literals, distances, true);
}

void fixed_codes(InflateMemory& m) {
  for (int s = 0; s < kFixedLiterals; ++s) {
    m.lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  }
  for (int s = 0; s < kFixedDistances; ++s) m.lengths[kFixedLiterals + s] = 5;
  make_block_codes(m, kFixedLiterals, kFixedDistances);
}

// The `symbols` code lengths of a dynamic block, in the code-length code:
// 0 to 15 are lengths, 16 repeats the last one 3 to 6 times, 17 and 18 give
// 3 to 10 and 11 to 138 zeros.
void read_lengths(InflateMemory& m, int symbols) {
  for (int i = 0; i < symbols;) {
    const int symbol = decode(m, m.distances);
    if (m.error != InflateError::kNone) return;
    if (symbol < 16) {
      m.lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 16 && i == 0) return fail(m, InflateError::kCodeLengths);
    const uint8_t value = symbol == 16 ? m.lengths[i - 1] : 0;
    int repeat = symbol == 16 ? 3 + bits(m, 2) : symbol == 17 ? 3 + bits(m, 3) : 11 + bits(m, 7);
    if (repeat > symbols - i) return fail(m, InflateError::kCodeLengths);
    while (repeat-- > 0) m.lengths[i++] = value;
  }
}

void dynamic_codes(InflateMemory& m) {
  const int literals = bits(m, 5) + 257;
  const int distances = bits(m, 5) + 1;
  const int code_lengths = bits(m, 4) + 4;
  if (literals > kMaxLiterals || distances > kMaxDistances) {
    return fail(m, InflateError::kCodeCounts);
  }
  for (int i = 0; i < kCodeLengthSymbols; ++i) {
    m.lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(i < code_lengths ? bits(m, 3) : 0);
  }
  make_code(m, m.distances, m.lengths, kCodeLengthSymbols, false);
  if (m.error != InflateError::kNone) return;
  read_lengths(m, literals + distances);
  if (m.lengths[kEndOfBlock] == 0) return fail(m, InflateError::kCodeLengths);
  make_block_codes(m, literals, distances);
}

void compressed_block(InflateMemory& m) {
  while (m.error == InflateError::kNone) {
    const int symbol = decode(m, m.literals);
    if (m.error != InflateError::kNone || symbol == kEndOfBlock) return;
    if (symbol < kEndOfBlock) {
      put(m, static_cast<uint8_t>(symbol));
      continue;
    }
    const int code = symbol - kEndOfBlock - 1;
    if (code >= kLengthCodes) return fail(m, InflateError::kBadSymbol);
    const uint16_t length = code == kLengthCodes - 1 ? 258 : length_or_distance(m, code, 2, 3);
    const int distance = decode(m, m.distances);
    if (distance >= kMaxDistances) return fail(m, InflateError::kBadSymbol);
    if (m.error != InflateError::kNone) return;
    copy_match(m, length, length_or_distance(m, distance, 1, 1));
  }
}

}  // namespace

const char* inflate_error_text(InflateError error) {
  switch (error) {
    case InflateError::kNone:
      return "no error";
    case InflateError::kUnreadable:
      return "cannot read the archive";
    case InflateError::kUnwritable:
      return "cannot write the data";
    case InflateError::kEndsEarly:
      return "it ends early";
    case InflateError::kBlockType:
      return "a block of an unknown type";
    case InflateError::kStoredLength:
      return "a stored block's length is damaged";
    case InflateError::kCodeCounts:
      return "a block declares too many codes";
    case InflateError::kCodeLengths:
      return "a block's code lengths are damaged";
    case InflateError::kBadCode:
      return "a block's code is damaged";
    case InflateError::kBadSymbol:
      return "an invalid code";
    case InflateError::kTooFarBack:
      return "a distance points before the start";
    case InflateError::kTooLong:
      return "more data than its size";
    case InflateError::kTooShort:
      return "less data than its size";
  }
  return "";
}

InflateError inflate(InflateMemory* memory, InflateSource* source, InflateSink* sink,
                     uint32_t size) {
  InflateMemory& m = *memory;
  start(m, source, sink, size);
  for (bool last = false; !last && m.error == InflateError::kNone;) {
    last = bits(m, 1) == 1;
    switch (bits(m, 2)) {
      case 0:
        stored_block(m);
        break;
      case 1:
        fixed_codes(m);
        compressed_block(m);
        break;
      case 2:
        dynamic_codes(m);
        compressed_block(m);
        break;
      default:
        fail(m, InflateError::kBlockType);
    }
  }
  return finish(m);
}

InflateError copy_stored(InflateMemory* memory, InflateSource* source, InflateSink* sink,
                         uint32_t size) {
  start(*memory, source, sink, size);
  copy_input(*memory, size);
  return finish(*memory);
}
