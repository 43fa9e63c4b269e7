// What every image reader's fuzz target checks of the tree it is given: a
// visitor that aborts, naming the reader, when a folder or file comes inside
// a file, a file ends twice, or a path breaks the reader's rule for names
// or lies more than 32 folders deep.
#ifndef FUZZ_TREE_CHECKS_H_
#define FUZZ_TREE_CHECKS_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drives/disk_image.h"

// Aborts, naming `reader` and `what`, unless `condition` holds.
inline void check(bool condition, const char* reader, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s reader invariant broken: %s\n", reader, what);
    abort();
  }
}

class CheckedTree : public DiskVisitor {
 public:
  // `reader` names the reader in messages; `is_name` is its rule for a name,
  // which `rule` tells.
  CheckedTree(const char* reader, bool (*is_name)(const std::string&), const char* rule)
      : reader_(reader), is_name_(is_name), rule_(rule) {}

  bool add_folder(const std::string& path) override {
    expect(!open_, "a folder inside a file");
    check_path(path);
    return true;
  }
  bool begin_file(const std::string& path) override {
    expect(!open_, "a file begun inside a file");
    check_path(path);
    open_ = true;
    path_ = path;
    return true;
  }
  bool end_file(time_t) override {
    expect(open_, "a file ended twice");
    open_ = false;
    return true;
  }
  bool open() const { return open_; }

 protected:
  void expect(bool condition, const char* what) const { check(condition, reader_, what); }

  void check_path(const std::string& path) const {
    size_t names = 0;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      expect(is_name_(path.substr(start, end - start)), rule_);
      ++names;
      start = end + 1;
    }
    expect(names <= 33, "folders nested deeper than 32");
  }

  const std::string& path() const { return path_; }  // of the file begun last

 private:
  const char* reader_;
  bool (*is_name_)(const std::string&);
  const char* rule_;
  bool open_ = false;
  std::string path_;
};

#endif  // FUZZ_TREE_CHECKS_H_
