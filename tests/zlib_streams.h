// zlib's raw DEFLATE streams and CRC-32, which the DOS extractor's inflater
// and ZIP reader are measured against in their tests and fuzz targets.
#ifndef TESTS_ZLIB_STREAMS_H_
#define TESTS_ZLIB_STREAMS_H_

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// `data` deflated by zlib at `level` with `strategy`, without zlib's header
// and trailer, as ZIP members hold it.
inline std::string deflate_raw(const std::string& data, int level,
                               int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) abort();
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Whether zlib inflates the raw stream of `length` bytes at `stream` to its
// end, into exactly `size` bytes, which it leaves in `out` (what it made,
// one byte beyond `size` at most, when it does not).
inline bool zlib_inflates(const void* stream, size_t length, size_t size, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) abort();
  out->assign(size + 1, '\0');
  z.next_in = static_cast<Bytef*>(const_cast<void*>(stream));
  z.avail_in = static_cast<uInt>(length);
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  const int result = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  inflateEnd(&z);
  return result == Z_STREAM_END && out->size() == size;
}

inline uint32_t zlib_crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

#endif  // TESTS_ZLIB_STREAMS_H_
