// Splitting and merging DOS paths. The limits are those of the fixed text
// fields DOS programs use (_MAX_DIR and friends); a part that is too long is
// cut, which is what the typed destination and the list file rely on.
#include <cctype>

#include "rules/dos_name.h"
#include "rules/dos_path.h"
#include "rules/path_names.h"
#include "system/system.h"

namespace {

constexpr size_t kMaxDirectory = 129;
constexpr size_t kMaxName = 8;
constexpr size_t kMaxExtension = 4;  // the dot and three characters

}  // namespace

PathParts split_path(const std::string& path) {
  PathParts parts;
  std::string rest = path;
  if (has_drive(rest.data(), static_cast<int>(rest.size()))) {
    parts.drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }
  const size_t last_separator = rest.find_last_of("\\/");
  if (last_separator != std::string::npos) {
    // The directory keeps its trailing separator and is cut to kMaxDirectory characters; a path
    // with no separator leaves it empty.
    parts.directory = rest.substr(0, last_separator + 1).substr(0, kMaxDirectory);
    rest.erase(0, last_separator + 1);
  }
  // The last dot of what remains splits name from extension, so "A.B.C" gives name "A.B" and
  // extension ".C". The name is cut to 8 characters; the extension keeps its dot and is cut to 4,
  // so ".TEXT" becomes ".TEX".
  const size_t last_dot = rest.rfind('.');
  if (last_dot != std::string::npos) {
    parts.name = rest.substr(0, last_dot).substr(0, kMaxName);
    parts.extension = rest.substr(last_dot, kMaxExtension);
  } else {
    parts.name = rest.substr(0, kMaxName);
  }
  return parts;
}

std::string merge_path(const std::string& drive, const std::string& directory,
                       const std::string& name, const std::string& extension) {
  std::string path;
  if (!drive.empty()) {
    // Only the drive's first character is taken and a colon added, so "C" and "C:" both give "C:".
    path += drive[0];
    path += ':';
  }
  if (!directory.empty()) {
    path += directory;
    if (!is_separator(directory.back())) path += '\\';
  }
  path += name;
  if (!extension.empty()) {
    // An extension without its dot gets one, so "TXT" and ".TXT" both give ".TXT".
    if (extension[0] != '.') path += '.';
    path += extension;
  }
  return path;
}

bool leaves_directory(const std::string& name) {
  // Any reach but kBelow counts, so "A\..\B", which ends up below the folder, counts as leaving it
  // too.
  return reach_below_folder(name.data(), static_cast<int>(name.size())) != Reach::kBelow;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> walk_dos_path(const std::string& path, std::vector<std::string> names) {
  // A path that starts at a separator starts again from the root, dropping the names given. A ".."
  // drops the last name and does nothing when none is left, so walking "..\X" from ["A"] gives
  // ["X"], and from no names gives ["X"] too.
  if (!path.empty() && is_separator(path[0])) names.clear();
  for_each_name(path.data(), static_cast<int>(path.size()), [&](const char* name, int size) {
    if (!is_parent_name(name, size)) {
      names.emplace_back(name, static_cast<size_t>(size));
    } else if (!names.empty()) {
      names.pop_back();
    }
    return true;
  });
  return names;
}

bool make_dos_name(const std::string& name, std::string* made) {
  char buffer[kMadeDosNameMaximum];
  const int size = make_dos_name(name.data(), static_cast<int>(name.size()), buffer);
  // A negative size means no DOS name could be made from `name`; `made` is then left unchanged.
  if (size < 0) return false;
  made->assign(buffer, static_cast<size_t>(size));
  return true;
}
