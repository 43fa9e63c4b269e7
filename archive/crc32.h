// The CRC-32 of our archive programs' payloads (archive/sfx.h), the same in
// the host's programs and in the DOS extractor.
#ifndef ARCHIVE_CRC32_H_
#define ARCHIVE_CRC32_H_

#include <stddef.h>
#include <stdint.h>

// Continues the CRC-32 (the polynomial of zip and gzip) `crc` of earlier
// bytes over `size` bytes at `data`; start with 0. crc32_update(0, "123456789",
// 9) is 0xCBF43926.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

#endif  // ARCHIVE_CRC32_H_
