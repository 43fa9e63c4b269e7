// Fuzz target for the FAT reader: any bytes as a disk image, read as a drive
// reads an image it is given. Whatever the input, the reading must end, give
// each byte of the image at most once as file data, give only 8.3 names in
// folders at most 32 deep, report every failure with a message, and succeed
// only on what it takes for a FAT image.
#include <cstdint>
#include <string>

#include "drives/fat_image.h"
#include "fuzz/tree_checks.h"

namespace {

constexpr char kReader[] = "FAT";

// True for "NAME.EXT" of at most 8 and 3 characters.
bool is_short_name(const std::string& name) {
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  return base >= 1 && base <= 8 &&
         (dot == std::string::npos || (name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= 3 &&
                                       name.find('.', dot + 1) == std::string::npos));
}

class CheckingVisitor : public CheckedTree {
 public:
  explicit CheckingVisitor(size_t image_size)
      : CheckedTree(kReader, is_short_name, "a name that is no 8.3 name"), left_(image_size) {}
  bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) override {
    expect(open(), "data outside a file");
    expect(offset <= image.size() && size <= image.size() - offset, "data past the image's end");
    expect(size <= left_, "more file data than the image holds");
    left_ -= size;
    return true;
  }
  bool add_link(const std::string&, const std::string&) override {
    expect(false, "a link on a FAT disk");
    return false;
  }

 private:
  size_t left_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryBytes image(data, size);
  CheckingVisitor visitor(size);
  std::string label;
  std::string error;
  const bool fat = is_fat_image(image);
  const bool read = read_fat_image(image, &visitor, &label, &error);
  check(!read || fat, kReader, "read what is no FAT image");
  check(read || !error.empty(), kReader, "a failure without a message");
  check(!read || !visitor.open(), kReader, "a file left open");
  check(label.size() <= 11, kReader, "a label longer than 11 characters");
  return 0;
}
