// Fuzz target for the FAT reader: any bytes as a disk image, read as a drive
// reads an image it is given. Whatever the input, the reading must end, give
// each byte of the image at most once as file data, give only 8.3 names in
// folders at most 32 deep, report every failure with a message, and succeed
// only on what it takes for a FAT image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drives/fat_image.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "FAT reader invariant broken: %s\n", what);
    abort();
  }
}

// True for "NAME.EXT" of at most 8 and 3 characters.
bool is_short_name(const std::string& name) {
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  return base >= 1 && base <= 8 &&
         (dot == std::string::npos || (name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= 3 &&
                                       name.find('.', dot + 1) == std::string::npos));
}

void check_path(const std::string& path) {
  size_t names = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    check(is_short_name(path.substr(start, end - start)), "a name that is no 8.3 name");
    ++names;
    start = end + 1;
  }
  check(names <= 33, "folders nested deeper than 32");
}

class CheckingVisitor : public DiskVisitor {
 public:
  explicit CheckingVisitor(size_t image_size) : left_(image_size) {}
  bool add_folder(const std::string& path) override {
    check(!open_, "a folder inside a file");
    check_path(path);
    return true;
  }
  bool begin_file(const std::string& path) override {
    check(!open_, "a file begun inside a file");
    check_path(path);
    open_ = true;
    return true;
  }
  bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) override {
    check(open_, "data outside a file");
    check(offset <= image.size() && size <= image.size() - offset, "data past the image's end");
    check(size <= left_, "more file data than the image holds");
    left_ -= size;
    return true;
  }
  bool end_file(time_t) override {
    check(open_, "a file ended twice");
    open_ = false;
    return true;
  }
  bool add_link(const std::string&, const std::string&) override {
    check(false, "a link on a FAT disk");
    return false;
  }
  bool open() const { return open_; }

 private:
  size_t left_;
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryBytes image(data, size);
  CheckingVisitor visitor(size);
  std::string label;
  std::string error;
  const bool fat = is_fat_image(image);
  const bool read = read_fat_image(image, &visitor, &label, &error);
  check(!read || fat, "read what is no FAT image");
  check(read || !error.empty(), "a failure without a message");
  check(!read || !visitor.open(), "a file left open");
  check(label.size() <= 11, "a label longer than 11 characters");
  return 0;
}
