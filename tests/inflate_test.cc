// The DOS extractor's inflater, on the host: streams that zlib deflates, at
// every level and strategy, and streams made bit by bit to break each rule
// of RFC 1951, which zlib must refuse too.
#include "archive/dos/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "tests/zlib_streams.h"

namespace {

// Gives its bytes `chunk` at most at a time, then the end; -1 once
// `fail_at` bytes have been given.
class ChunkSource : public InflateSource {
 public:
  ChunkSource(std::string bytes, size_t chunk, size_t fail_at = std::string::npos)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}
  int read(void* buffer, uint16_t size) override {
    EXPECT_GT(size, 0);
    if (at_ >= fail_at_) return -1;
    const size_t count = std::min({static_cast<size_t>(size), chunk_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t fail_at_;
  size_t at_ = 0;
};

// Keeps what it is given and its CRC-32, as the extractor's file would;
// refuses the write that would take it beyond `refuse_beyond` bytes.
class CrcSink : public InflateSink {
 public:
  explicit CrcSink(size_t refuse_beyond = std::string::npos) : refuse_beyond_(refuse_beyond) {}
  bool write(const void* data, uint16_t size) override {
    EXPECT_GT(size, 0);
    EXPECT_LE(size, InflateMemory::kWindow);
    if (bytes.size() + size > refuse_beyond_) return false;
    bytes.append(static_cast<const char*>(data), size);
    crc = crc32_update(crc, data, size);
    return true;
  }
  std::string bytes;
  uint32_t crc = 0;

 private:
  size_t refuse_beyond_;
};

bool zlib_inflates(const std::string& stream, size_t size, std::string* out) {
  return ::zlib_inflates(stream.data(), stream.size(), size, out);
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Text: words of a small vocabulary, with numbers.
std::string text(size_t size) {
  const char* const words[] = {"install", "the ", "disk ", "A:\\", "DATA.EXE ", "maps ",
                               "sounds ", "\r\n", "copy ", "to ",  "C:\\GAME "};
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) {
    out += words[random() % 11];
    if (random() % 5 == 0) out += std::to_string(random() % 1000);
  }
  out.resize(size);
  return out;
}

// Long runs of one byte, and one block of random bytes repeated, far apart.
std::string runs(size_t size) {
  const std::string block = random_bytes(1000, 3);
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    out += std::string(static_cast<size_t>(i % 7 * 300 + 1), static_cast<char>('a' + i % 26));
    if (i % 10 == 0) out += block;
  }
  out.resize(size);
  return out;
}

// ---- Streams made bit by bit ---------------------------------------------------

// A canonical Huffman code from its lengths, as RFC 1951 3.2.2 makes it.
struct Code {
  explicit Code(std::vector<int> lengths_by_symbol) : lengths(std::move(lengths_by_symbol)) {
    std::vector<uint32_t> count(16, 0);
    for (int length : lengths) ++count[static_cast<size_t>(length)];
    count[0] = 0;
    std::vector<uint32_t> next(16, 0);
    uint32_t code = 0;
    for (size_t bits = 1; bits < 16; ++bits) {
      code = (code + count[bits - 1]) << 1;
      next[bits] = code;
    }
    for (int length : lengths)
      codes.push_back(length == 0 ? 0 : next[static_cast<size_t>(length)]++);
  }
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
};

// The lengths of a code of `count` symbols, zero but for `given`.
std::vector<int> lengths_of(int count, const std::vector<std::pair<int, int>>& given) {
  std::vector<int> lengths(static_cast<size_t>(count), 0);
  for (const auto& [symbol, length] : given) lengths[static_cast<size_t>(symbol)] = length;
  return lengths;
}

const Code& fixed_literals() {
  static const Code code([] {
    std::vector<int> lengths(288, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    return lengths;
  }());
  return code;
}

const Code& fixed_distances() {
  static const Code code(std::vector<int>(32, 5));
  return code;
}

const int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The code of `value` in a table of bases: the last base not above it.
int code_of(const int* bases, int count, int value) {
  int code = 0;
  while (code + 1 < count && bases[code + 1] <= value) ++code;
  return code;
}

// A code-length code with every symbol, complete: 13 of 4 bits, 6 of 5.
const std::vector<int> kEveryCodeLength = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};

// One symbol of the code-length code, with the value of its extra bits.
struct Item {
  int symbol;
  int extra = 0;
};

class Bits {
 public:
  // The `count` low bits of `value`, the lowest first: header fields and
  // extra bits.
  Bits& put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1);
    return *this;
  }
  // Zeros to the next byte, then `bytes`.
  Bits& bytes(const std::string& bytes) {
    used_ = 0;
    bytes_ += bytes;
    return *this;
  }
  // The code of `symbol`, its highest bit first.
  Bits& symbol(const Code& code, int symbol) {
    const int length = code.lengths[static_cast<size_t>(symbol)];
    EXPECT_NE(length, 0) << "symbol " << symbol << " has no code";
    for (int i = length - 1; i >= 0; --i) bit((code.codes[static_cast<size_t>(symbol)] >> i) & 1);
    return *this;
  }
  // The literals of `text` in the fixed code.
  Bits& text(const std::string& text) {
    for (char c : text) symbol(fixed_literals(), static_cast<unsigned char>(c));
    return *this;
  }
  Bits& match(const Code& literals, const Code& distances, int length, int distance) {
    const int l = code_of(kLengthBase, 29, length);
    symbol(literals, 257 + l).put(static_cast<uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    const int d = code_of(kDistanceBase, 30, distance);
    return symbol(distances, d)
        .put(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
  }
  Bits& fixed_match(int length, int distance) {
    return match(fixed_literals(), fixed_distances(), length, distance);
  }
  // A dynamic block's header: the bits of its type, `literals` and
  // `distances` code lengths sent as `items` in the code-length code whose
  // lengths by symbol are `code_lengths`.
  Bits& dynamic(bool last, int literals, int distances, const std::vector<int>& code_lengths,
                const std::vector<Item>& items) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    put(last ? 1 : 0, 1).put(2, 2).put(static_cast<uint32_t>(literals - 257), 5);
    put(static_cast<uint32_t>(distances - 1), 5).put(15, 4);
    for (int s : order) put(static_cast<uint32_t>(code_lengths[static_cast<size_t>(s)]), 3);
    const Code code(code_lengths);
    for (const Item& item : items) {
      symbol(code, item.symbol);
      if (item.symbol >= 16) {
        put(static_cast<uint32_t>(item.extra), item.symbol == 16 ? 2 : item.symbol == 17 ? 3 : 7);
      }
    }
    return *this;
  }
  // The header of a last dynamic block of the codes `literals` and
  // `distances`, each length sent as itself.
  Bits& dynamic(const Code& literals, const Code& distances) {
    std::vector<Item> items;
    for (int length : literals.lengths) items.push_back({length});
    for (int length : distances.lengths) items.push_back({length});
    return dynamic(true, static_cast<int>(literals.lengths.size()),
                   static_cast<int>(distances.lengths.size()), kEveryCodeLength, items);
  }
  std::string str() const { return bytes_; }

 private:
  void bit(uint32_t bit) {
    if (used_ == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(bytes_.back() | bit << used_);
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// A last block of the fixed codes begun.
Bits fixed() { return Bits().put(1, 1).put(1, 2); }

// The first bytes of a stored block of `size` bytes.
std::string stored_header(size_t size) {
  return {static_cast<char>(size & 0xff), static_cast<char>(size >> 8 & 0xff),
          static_cast<char>(~size & 0xff), static_cast<char>(~size >> 8 & 0xff)};
}

// ---- The tests --------------------------------------------------------------------

class Inflate : public ::testing::Test {
 protected:
  InflateError run(const std::string& stream, uint32_t size, CrcSink* sink, size_t chunk = 4096) {
    ChunkSource source(stream, chunk);
    return inflate(memory_.get(), &source, sink, size);
  }

  // The memory serves every stream of a test in turn, as in the extractor.
  std::unique_ptr<InflateMemory> memory_ = std::make_unique<InflateMemory>();
};

TEST_F(Inflate, InflatesWhatZlibDeflates) {
  struct Data {
    const char* what;
    std::string bytes;
  };
  const std::vector<Data> data = {{"nothing", ""},
                                  {"one byte", "x"},
                                  {"random bytes", random_bytes(300 << 10, 1)},
                                  {"text", text(300 << 10)},
                                  {"runs", runs(200 << 10)}};
  struct Way {
    int level;
    int strategy;
  };
  const Way ways[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY},
                      {9, Z_DEFAULT_STRATEGY}, {9, Z_FIXED},
                      {6, Z_HUFFMAN_ONLY},     {6, Z_RLE}};
  for (const Data& d : data) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(d.what) + ", level " + std::to_string(way.level) + ", strategy " +
                   std::to_string(way.strategy));
      CrcSink sink;
      ASSERT_EQ(run(deflate_raw(d.bytes, way.level, way.strategy),
                    static_cast<uint32_t>(d.bytes.size()), &sink),
                InflateError::kNone);
      EXPECT_TRUE(sink.bytes == d.bytes);
      EXPECT_EQ(sink.crc, zlib_crc(d.bytes));
    }
  }
}

// Refilling its input at every point of a stream changes nothing.
TEST_F(Inflate, ReadsItsInputInAnyPieces) {
  const std::string data = text(100 << 10);
  const std::string stream = deflate_raw(data, 9, Z_DEFAULT_STRATEGY);
  for (size_t chunk : {1, 3, 511, 513}) {
    SCOPED_TRACE(chunk);
    CrcSink sink;
    ASSERT_EQ(run(stream, static_cast<uint32_t>(data.size()), &sink, chunk), InflateError::kNone);
    EXPECT_TRUE(sink.bytes == data);
  }
}

// Matches of 258 bytes from 32,768 back, the most of both, before and after
// the window wraps, and runs of one byte copied onto themselves.
TEST_F(Inflate, MatchesReachBackTheWholeWindow) {
  for (size_t stored : {32768, 40000}) {
    SCOPED_TRACE(stored);
    const std::string data = random_bytes(stored, 5);
    Bits bits;
    bits.put(0, 1).put(0, 2).bytes(stored_header(stored) + data);
    bits.put(1, 1).put(1, 2).fixed_match(258, 32768).text("z").fixed_match(258, 1);
    bits.symbol(fixed_literals(), 256);
    const std::string expected = data + data.substr(stored - 32768, 258) + std::string(259, 'z');
    std::string by_zlib;
    ASSERT_TRUE(zlib_inflates(bits.str(), expected.size(), &by_zlib));
    ASSERT_TRUE(by_zlib == expected);
    CrcSink sink;
    ASSERT_EQ(run(bits.str(), static_cast<uint32_t>(expected.size()), &sink), InflateError::kNone);
    EXPECT_TRUE(sink.bytes == expected);
  }
}

// A literal code of one symbol of one bit, and a distance code of one or of
// none, are the incomplete codes allowed.
TEST_F(Inflate, AcceptsTheIncompleteCodesAllowed) {
  struct Case {
    const char* what;
    std::string stream;
    std::string expected;
  };
  const Code only_end(lengths_of(257, {{256, 1}}));
  const Code none(lengths_of(1, {}));
  const Code literals(lengths_of(258, {{'a', 1}, {256, 2}, {257, 2}}));
  const Code one_distance(lengths_of(1, {{0, 1}}));
  const Case cases[] = {
      {"a block of its end alone", Bits().dynamic(only_end, none).symbol(only_end, 256).str(), ""},
      {"a match in a code of one distance",
       Bits()
           .dynamic(literals, one_distance)
           .symbol(literals, 'a')
           .match(literals, one_distance, 3, 1)
           .symbol(literals, 256)
           .str(),
       "aaaa"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string by_zlib;
    EXPECT_TRUE(zlib_inflates(c.stream, c.expected.size(), &by_zlib));
    CrcSink sink;
    EXPECT_EQ(run(c.stream, static_cast<uint32_t>(c.expected.size()), &sink), InflateError::kNone);
    EXPECT_EQ(sink.bytes, c.expected);
  }
}

// Each stream breaks one rule; zlib refuses it too, which shows the fault is
// the one meant and not the test's.
TEST_F(Inflate, RefusesEveryMalformedStream) {
  struct Case {
    const char* what;
    std::string stream;
    uint32_t size;
    InflateError error;
  };
  const Code& literals = fixed_literals();
  const Code& distances = fixed_distances();
  const Code complete_literals(lengths_of(258, {{'a', 1}, {256, 2}, {257, 2}}));
  const Code only_end(lengths_of(257, {{256, 1}}));
  const Code no_distance(lengths_of(1, {}));
  // A dynamic block's header, then enough zeros for any symbol.
  const auto dynamic = [](const Code& l, const Code& d) {
    return Bits().dynamic(l, d).put(0, 16).str();
  };
  const auto header = [](int literals_count, int distances_count,
                         const std::vector<int>& code_lengths, const std::vector<Item>& items) {
    return Bits()
        .dynamic(true, literals_count, distances_count, code_lengths, items)
        .put(0, 16)
        .str();
  };
  const std::string hello = fixed().text("hello").symbol(literals, 256).str();
  const std::vector<Case> cases = {
      {"no input", "", 0, InflateError::kEndsEarly},
      {"a stored block cut short", Bits().put(1, 1).put(0, 2).bytes(stored_header(5) + "abc").str(),
       5, InflateError::kEndsEarly},
      {"a block that is not the last, then nothing",
       Bits().put(0, 1).put(0, 2).bytes(stored_header(0)).str(), 0, InflateError::kEndsEarly},
      {"a dynamic header cut short", dynamic(complete_literals, no_distance).substr(0, 6), 1,
       InflateError::kEndsEarly},
      {"the reserved block type", Bits().put(1, 1).put(3, 2).put(0, 13).str(), 0,
       InflateError::kBlockType},
      {"a stored length and complement that disagree",
       Bits()
           .put(1, 1)
           .put(0, 2)
           .bytes(std::string("\x05\x00\xfa\xfe"
                              "hello",
                              9))
           .str(),
       5, InflateError::kStoredLength},
      {"the fixed length symbol 286", fixed().text("a").symbol(literals, 286).put(0, 16).str(), 10,
       InflateError::kBadSymbol},
      {"the fixed length symbol 287", fixed().text("a").symbol(literals, 287).put(0, 16).str(), 10,
       InflateError::kBadSymbol},
      {"the fixed distance 30",
       fixed().text("a").symbol(literals, 257).symbol(distances, 30).put(0, 16).str(), 10,
       InflateError::kBadSymbol},
      {"the fixed distance 31",
       fixed().text("a").symbol(literals, 257).symbol(distances, 31).put(0, 16).str(), 10,
       InflateError::kBadSymbol},
      {"a distance beyond the bytes so far", fixed().text("ab").fixed_match(3, 3).put(0, 16).str(),
       10, InflateError::kTooFarBack},
      {"a match before any byte", fixed().fixed_match(3, 1).put(0, 16).str(), 10,
       InflateError::kTooFarBack},
      {"287 literal and length codes", header(287, 1, kEveryCodeLength, {}), 10,
       InflateError::kCodeCounts},
      {"31 distance codes", header(257, 31, kEveryCodeLength, {}), 10, InflateError::kCodeCounts},
      {"an over-subscribed code-length code",
       header(257, 1, lengths_of(19, {{0, 1}, {1, 1}, {8, 1}}), {}), 10, InflateError::kBadCode},
      {"a code-length code of one code", header(257, 1, lengths_of(19, {{0, 1}}), {}), 10,
       InflateError::kBadCode},
      {"an incomplete code-length code", header(257, 1, lengths_of(19, {{0, 2}, {1, 2}}), {}), 10,
       InflateError::kBadCode},
      {"an over-subscribed literal code",
       dynamic(Code(lengths_of(257, {{'a', 1}, {'b', 1}, {256, 1}})), no_distance), 10,
       InflateError::kBadCode},
      {"an incomplete literal code",
       dynamic(Code(lengths_of(257, {{'a', 2}, {256, 2}})), no_distance), 10,
       InflateError::kBadCode},
      {"an incomplete distance code of two codes",
       dynamic(complete_literals, Code(lengths_of(2, {{0, 2}, {1, 2}}))), 10,
       InflateError::kBadCode},
      {"a repeat with nothing before it", header(257, 1, kEveryCodeLength, {{16, 0}}), 10,
       InflateError::kCodeLengths},
      {"zeros past the lengths' end", header(257, 1, kEveryCodeLength, {{18, 127}, {18, 127}}), 10,
       InflateError::kCodeLengths},
      {"a repeat past the lengths' end",
       header(257, 1, kEveryCodeLength, {{18, 127}, {18, 107}, {2}, {16, 3}}), 10,
       InflateError::kCodeLengths},
      {"no end-of-block code", dynamic(Code(lengths_of(257, {{'a', 1}, {'b', 1}})), no_distance),
       10, InflateError::kCodeLengths},
      {"bits that lead to no code",
       Bits().dynamic(only_end, no_distance).put(1, 1).put(0, 16).str(), 10,
       InflateError::kBadSymbol},
      {"a match in a block without distances",
       Bits()
           .dynamic(complete_literals, no_distance)
           .symbol(complete_literals, 'a')
           .symbol(complete_literals, 257)
           .put(0, 16)
           .str(),
       10, InflateError::kBadSymbol},
      {"more bytes than the size", hello, 4, InflateError::kTooLong},
      {"fewer bytes than the size", hello, 6, InflateError::kTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string by_zlib;
    EXPECT_FALSE(zlib_inflates(c.stream, c.size, &by_zlib));
    CrcSink sink;
    EXPECT_EQ(run(c.stream, c.size, &sink), c.error);
    EXPECT_LE(sink.bytes.size(), c.size);
  }
  // The memory that saw them all still inflates.
  CrcSink sink;
  EXPECT_EQ(run(hello, 5, &sink), InflateError::kNone);
  EXPECT_EQ(sink.bytes, "hello");
}

// A stream of more than its size is stopped at the first byte too many: the
// sink sees none of it, only the full windows before.
TEST_F(Inflate, StopsAtTheFirstByteBeyondTheSize) {
  const std::string data = random_bytes(100000, 9);
  CrcSink sink;
  EXPECT_EQ(run(deflate_raw(data, 0, Z_DEFAULT_STRATEGY), 40000, &sink), InflateError::kTooLong);
  EXPECT_TRUE(sink.bytes == data.substr(0, 32768));
}

TEST_F(Inflate, ToldWhenTheSourceOrTheSinkFails) {
  const std::string data = random_bytes(100000, 11);
  const std::string stream = deflate_raw(data, 1, Z_DEFAULT_STRATEGY);
  const uint32_t size = static_cast<uint32_t>(data.size());
  {
    ChunkSource source(stream, 4096, 50000);
    CrcSink sink;
    EXPECT_EQ(inflate(memory_.get(), &source, &sink, size), InflateError::kUnreadable);
  }
  {
    ChunkSource source(stream, 4096);
    CrcSink sink(50000);
    EXPECT_EQ(inflate(memory_.get(), &source, &sink, size), InflateError::kUnwritable);
    EXPECT_EQ(sink.bytes.size(), 32768u);
  }
  // A source that claims more than it was asked for is broken.
  class Overfilling : public InflateSource {
   public:
    int read(void*, uint16_t size) override { return size + 1; }
  } overfilling;
  CrcSink sink;
  EXPECT_EQ(inflate(memory_.get(), &overfilling, &sink, size), InflateError::kUnreadable);
}

TEST_F(Inflate, CopiesStoredData) {
  const std::string data = random_bytes(100000, 13);
  {
    ChunkSource source(data, 700);
    CrcSink sink;
    EXPECT_EQ(copy_stored(memory_.get(), &source, &sink, 100000), InflateError::kNone);
    EXPECT_TRUE(sink.bytes == data);
    EXPECT_EQ(sink.crc, zlib_crc(data));
  }
  {
    ChunkSource source(data, 700);
    CrcSink sink;
    EXPECT_EQ(copy_stored(memory_.get(), &source, &sink, 99999), InflateError::kNone);
    EXPECT_TRUE(sink.bytes == data.substr(0, 99999));
  }
  {
    ChunkSource source(data, 700);
    CrcSink sink;
    EXPECT_EQ(copy_stored(memory_.get(), &source, &sink, 100001), InflateError::kEndsEarly);
    EXPECT_LE(sink.bytes.size(), data.size());
  }
  {
    ChunkSource source("", 700);
    CrcSink sink;
    EXPECT_EQ(copy_stored(memory_.get(), &source, &sink, 0), InflateError::kNone);
    EXPECT_EQ(sink.bytes, "");
  }
}

TEST(InflateErrorText, NamesEachErrorApart) {
  std::vector<std::string> texts;
  for (int e = static_cast<int>(InflateError::kNone);
       e <= static_cast<int>(InflateError::kTooShort); ++e) {
    const std::string text = inflate_error_text(static_cast<InflateError>(e));
    EXPECT_FALSE(text.empty()) << e;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
    texts.push_back(text);
  }
}

}  // namespace
