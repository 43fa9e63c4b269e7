// ZIP archives patched byte by byte for the tests, into what the archive
// library will not write.
#ifndef TESTS_ZIP_BYTES_H_
#define TESTS_ZIP_BYTES_H_

#include <sys/types.h>

#include <string>
#include <vector>

// The offset of each central header of the ZIP that ends `bytes`, in the
// order of the central directory. The offsets of the ZIP must count from
// the start of `bytes`: a ZIP alone, or a program of ours, whose offsets
// count from the start of the program.
std::vector<size_t> zip_central_headers(const std::string& bytes);

// `bytes` with the file type of the Unix mode that the `index`th central
// header keeps set to `type` (S_IFIFO, S_IFCHR...): the archive library
// writes no devices or FIFOs into a ZIP, but a hostile ZIP may hold them.
std::string with_zip_member_type(std::string bytes, size_t index, mode_t type);

#endif  // TESTS_ZIP_BYTES_H_
