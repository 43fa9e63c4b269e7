// Fuzz target for the drive layer's resolver: any bytes as a current
// directory and a DOS path (split at the first line feed), on drives whose
// folders hold host symbolic links that stay inside, links that leave,
// dangling links and a loop. Whatever resolves must name its drive's folder
// or a place below it once the host's links are followed, spelled as plain
// names: never "", "." or "..". Through folder names kept across every
// input, as an extraction keeps them, each path resolves as without them:
// the tree never changes, so what is kept is what is there.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "drives/drives.h"
#include "drives/folder_names.h"

namespace {

void check(bool condition, const char* what, const std::string& detail) {
  if (!condition) {
    std::fprintf(stderr, "resolver invariant broken: %s: %s\n", what, detail.c_str());
    abort();
  }
}

std::string g_base;

void remove_base() {
  std::error_code ignored;
  std::filesystem::remove_all(g_base, ignored);
}

void make_link(const std::string& target, const std::string& relative) {
  check(symlink(target.c_str(), (g_base + "/" + relative).c_str()) == 0, "symlink", relative);
}

// The fixed tree, made once and removed at exit:
//   drive/          A:, and B: through the link "drive-link"
//   drive/SUB       C:, a drive inside another's folder
//   outside/        the folder beside them that no drive holds
void make_tree() {
  char pattern[] = "/tmp/resolve-fuzz-XXXXXX";
  check(mkdtemp(pattern) != nullptr, "temporary folder", pattern);
  g_base = pattern;
  std::atexit(remove_base);
  namespace fs = std::filesystem;
  fs::create_directories(g_base + "/drive/SUB/DEEP");
  fs::create_directories(g_base + "/outside/DIR");
  for (const char* file : {"drive/SUB/DEEP/FILE.TXT", "drive/README.TXT", "outside/SECRET"}) {
    FILE* created = std::fopen((g_base + "/" + file).c_str(), "w");
    check(created != nullptr, "file", file);
    std::fclose(created);
  }
  make_link("..", "drive/SUB/UP");
  make_link("../..", "drive/SUB/UPUP");
  make_link("SUB", "drive/IN");
  make_link(g_base + "/drive/SUB", "drive/ABSIN");
  make_link("README.TXT", "drive/DOCS.TXT");
  make_link("../outside", "drive/OUT");
  make_link(g_base + "/outside", "drive/ABSOUT");
  make_link("../outside/SECRET", "drive/SECRET.TXT");
  make_link("../outside/NONE", "drive/DANGLE");
  make_link("SUB/NONE", "drive/DANGLEIN");
  make_link(".", "drive/a");
  make_link("a/..", "drive/b");
  make_link("LOOP", "drive/LOOP");
  make_link("drive", "drive-link");
}

// Where `path` leads with the host's links followed, found by opening it and
// asking the kernel for the descriptor's path: another road than the
// resolver's realpath. Empty when it cannot be opened.
std::string opened_location(const std::string& path) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[PATH_MAX];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  close(fd);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
}

bool is_within(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// The resolved names are plain and spell the host path below the drive's
// folder; the longest part of that path that opens leads into the folder,
// and the part after it does not exist, not even as a dangling link.
void check_resolved(const DriveLayer& layer, const ResolvedPath& resolved) {
  check(layer.is_mapped(resolved.drive), "drive not mapped", std::string{resolved.drive});
  const std::string root = layer.root(resolved.drive);
  std::string host = root;
  for (const std::string& name : resolved.names) {
    check(!name.empty() && name != "." && name != "..", "name", resolved.dos());
    check(name.find_first_of(std::string("/\\\0", 3)) == std::string::npos, "separator in name",
          resolved.dos());
    host += "/" + name;
  }
  check(host == resolved.host, "host path is not root plus names", resolved.host);

  const std::string real_root = opened_location(root);
  check(!real_root.empty(), "drive folder", root);
  std::string existing = root;
  std::string location = real_root;
  for (const std::string& name : resolved.names) {
    const std::string next = existing + "/" + name;
    const std::string next_location = opened_location(next);
    if (next_location.empty()) {
      struct stat info;
      check(lstat(next.c_str(), &info) != 0, "a dangling link or a loop is followed", next);
      break;
    }
    existing = next;
    location = next_location;
  }
  check(is_within(location, real_root), "leaves the drive", existing + " -> " + location);
}

bool is_directory(const std::string& host) {
  struct stat info;
  return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_base.empty()) make_tree();
  DriveLayer layer;
  layer.map_drive('A', {g_base + "/drive"});
  layer.map_drive('B', {g_base + "/drive-link"});
  layer.map_drive('C', {g_base + "/drive/SUB"});
  layer.set_current_drive('A');

  std::string path(reinterpret_cast<const char*>(data), size);
  const size_t line_feed = path.find('\n');
  if (line_feed != std::string::npos) {
    ResolvedPath here;
    if (layer.resolve(path.substr(0, line_feed), &here)) {
      check_resolved(layer, here);
      if (is_directory(here.host)) {
        layer.set_current_drive(here.drive);
        layer.set_current_directory(here);
      }
    }
    path.erase(0, line_feed + 1);
  }
  check_resolved(layer, layer.current_directory());
  ResolvedPath resolved;
  const bool found = layer.resolve(path, &resolved);
  if (found) check_resolved(layer, resolved);
  static FolderNames kept;
  ResolvedPath through_kept;
  const bool found_through_kept = layer.resolve(path, &through_kept, &kept);
  check(found_through_kept == found && through_kept.host == resolved.host &&
            through_kept.names == resolved.names,
        "kept folder names resolve otherwise", path + " gave " + through_kept.host);
  return 0;
}
