#include "hostio/partial_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstring>

#include "hostio/cleanups.h"

namespace {

// The guarded path in a form the signal handler may use.
char g_partial[PATH_MAX];

void remove_partial() {
  if (g_partial[0] != '\0') unlink(g_partial);
}

// The group's files, newest first, in a list that the signal handler may
// walk at any moment: a node is complete before it is linked, and unlinked
// before it is freed.
struct GroupNode {
  std::string path;
  GroupNode* next;
};
std::atomic<GroupNode*> g_group{nullptr};

void remove_group() {
  for (GroupNode* node = g_group.load(); node != nullptr; node = node->next) {
    unlink(node->path.c_str());
  }
}

// Unlinks the whole list from the handler's sight and frees it, removing
// each file first unless `keep`.
void release_group(bool keep) {
  set_break_cleanup(nullptr);
  GroupNode* node = g_group.exchange(nullptr);
  while (node != nullptr) {
    if (!keep) unlink(node->path.c_str());
    GroupNode* const next = node->next;
    delete node;
    node = next;
  }
}

}  // namespace

PartialFile::PartialFile(std::string pattern) : path_(std::move(pattern)) {
  // A break between creating the file and guarding it would leave it behind.
  const BreaksHeld held;
  fd_ = path_.size() < sizeof g_partial ? mkostemp(&path_[0], O_CLOEXEC) : -1;
  const int error = fd_ < 0 && path_.size() >= sizeof g_partial ? ENAMETOOLONG : errno;
  if (fd_ >= 0) {
    std::memcpy(g_partial, path_.c_str(), path_.size() + 1);
    set_break_cleanup(remove_partial);
  } else {
    path_.clear();
  }
  errno = error;
}

PartialFile::~PartialFile() {
  set_break_cleanup(nullptr);
  g_partial[0] = '\0';
  if (!path_.empty()) unlink(path_.c_str());
}

PartialFiles::~PartialFiles() { release_group(false); }

int PartialFiles::create(const std::string& pattern) {
  // mkostemp writes the name into the node's path before it makes the file.
  auto* node = new GroupNode{pattern, g_group.load()};
  g_group.store(node);
  set_break_cleanup(remove_group);
  const int fd = mkostemp(&node->path[0], O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    g_group.store(node->next);
    delete node;
    errno = error;
    return -1;
  }
  paths_.push_back(&node->path);
  return fd;
}

void PartialFiles::keep_all() {
  release_group(true);
  paths_.clear();
}
