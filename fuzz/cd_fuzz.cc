// Fuzz target for the CD reader: any bytes as the sectors of an ISO 9660
// image from its volume descriptors on (the 16 sectors before them are
// zeros), read as a drive reads an image it is given. Whatever the input,
// the reading must end, give plain names in folders at most 32 deep, give
// each file's data within the image and no byte of it to two files but as
// a second name of one, report every failure with a message, and succeed
// only on what holds a volume descriptor.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drives/cd_image.h"
#include "fuzz/tree_checks.h"

namespace {

constexpr char kReader[] = "CD";
constexpr size_t kSystemArea = 16 * 2048;

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

class CheckingVisitor : public CheckedTree {
 public:
  CheckingVisitor() : CheckedTree(kReader, is_plain_name, "a name that is no plain name") {}
  bool add_image_data(const ByteSource& image, uint64_t offset, size_t size) override {
    expect(open(), "data outside a file");
    expect(offset <= image.size() && size <= image.size() - offset, "data past the image's end");
    const auto next = taken_.lower_bound(offset);
    expect(next == taken_.end() || next->first >= offset + size, "data given to two files");
    expect(next == taken_.begin() || std::prev(next)->second <= offset, "data given to two files");
    taken_[offset] = offset + size;
    return true;
  }
  bool end_file(time_t modified) override {
    files_.insert(path());
    return CheckedTree::end_file(modified);
  }
  bool add_link(const std::string& path, const std::string& target) override {
    expect(!open(), "a link inside a file");
    check_path(path);
    expect(files_.count(target) == 1, "a link to no file given before");
    return true;
  }

 private:
  std::map<uint64_t, uint64_t> taken_;  // data given, by its start: its end
  std::set<std::string> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(kSystemArea + size, 0);
  if (size > 0) std::memcpy(bytes.data() + kSystemArea, data, size);
  const MemoryBytes image(bytes.data(), bytes.size());
  CheckingVisitor visitor;
  std::string label;
  std::string error;
  const bool read = read_cd_image(image, &visitor, &label, &error);
  check(!read || (size > 6 && std::memcmp(data + 1, "CD001", 5) == 0), kReader,
        "read what is no CD");
  check(read || !error.empty(), kReader, "a failure without a message");
  check(!read || !visitor.open(), kReader, "a file left open");
  check(label.size() <= 32, kReader, "a label longer than 32 characters");
  return 0;
}
