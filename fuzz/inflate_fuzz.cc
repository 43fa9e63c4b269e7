// Fuzz target for the DOS extractor's inflater: the first byte sets how
// many bytes each read of the source gives, the next three the member's
// size (below 1 MiB), the rest is a raw DEFLATE stream. Whatever the input,
// inflation must end, hand the sink at most the size in writes of 1 to
// 32,768 bytes, and agree with zlib: it succeeds exactly when zlib inflates
// the stream to its end into exactly the size, with the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/dos/inflate.h"
#include "tests/zlib_streams.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "inflater invariant broken: %s\n", what);
    abort();
  }
}

class Source : public InflateSource {
 public:
  Source(const uint8_t* data, size_t size, size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}
  int read(void* buffer, uint16_t size) override {
    check(size > 0, "a read of nothing");
    size_t count = size < chunk_ ? size : chunk_;
    if (count > size_ - at_) count = size_ - at_;
    std::memcpy(buffer, data_ + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
  size_t at_ = 0;
};

class Sink : public InflateSink {
 public:
  bool write(const void* data, uint16_t size) override {
    check(size > 0 && size <= InflateMemory::kWindow, "a write of a wrong size");
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static InflateMemory memory;
  const size_t chunk = data[0] + 1u;
  const uint32_t expected = (data[1] | data[2] << 8 | data[3] << 16) & 0xfffff;
  Source source(data + 4, size - 4, chunk);
  Sink sink;
  const InflateError error = inflate(&memory, &source, &sink, expected);
  check(sink.bytes.size() <= expected, "more bytes than the size");
  check(error != InflateError::kNone || sink.bytes.size() == expected, "success short of the size");
  check(inflate_error_text(error)[0] != '\0', "an error without words");
  std::string by_zlib;
  const bool zlib_ok = zlib_inflates(data + 4, size - 4, expected, &by_zlib);
  check(zlib_ok == (error == InflateError::kNone), "a verdict other than zlib's");
  check(!zlib_ok || by_zlib == sink.bytes, "bytes other than zlib's");
  return 0;
}
