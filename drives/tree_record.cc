// A record is lines of text, none of which can hold a line break: the
// identity, the kind ("fat" or "cd"), the label (control bytes are never
// kept in one), then
//   d PATH                         a folder
//   f TIME OFFSET+LENGTH,... PATH  a file ("-" for no pieces)
// where PATH is the names from the root joined by '/' and comes last, since
// a DOS name may hold a blank but no '/'.
#include "drives/tree_record.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>

#include "drives/image_disk.h"
#include "rules/dos_path.h"

namespace {

constexpr char kFat[] = "fat";
constexpr char kCd[] = "cd";

// Appends the lines of the entries below `folder`, at `path`, to `record`;
// false as soon as the record is too long or a file's data are unknown.
bool record_entries(const ImageEntry& folder, const std::string& path, std::string* record) {
  for (const auto& entry : folder.children) {
    const std::string below = path.empty() ? entry->name : path + "/" + entry->name;
    if (entry->folder) {
      *record += "d " + below + "\n";
      if (!record_entries(*entry, below, record)) return false;
    } else {
      if (entry->chain_unread) return false;
      *record += "f " + std::to_string(entry->modified) + " ";
      if (entry->extents.empty()) *record += "-";
      for (size_t i = 0; i < entry->extents.size(); ++i) {
        *record += (i > 0 ? "," : "") + std::to_string(entry->extents[i].first) + "+" +
                   std::to_string(entry->extents[i].second);
      }
      *record += " " + below + "\n";
    }
    if (record->size() > kMaxTreeRecord) return false;
  }
  return true;
}

// The line of `text` that starts at `*at`, without its line break; moves
// `*at` past it. False when no line break ends it.
bool take_line(const std::string& text, size_t* at, std::string* line) {
  const size_t end = text.find('\n', *at);
  if (end == std::string::npos) return false;
  line->assign(text, *at, end - *at);
  *at = end + 1;
  return true;
}

// The decimal number at `*at` of `line`, ended by `stop`; moves `*at` past
// the stop. Only the digits record_tree writes: no sign but an optional
// '-' where `negative` allows it, no blanks, no overflow.
bool take_number(const std::string& line, size_t* at, char stop, bool negative, int64_t* out) {
  const size_t end = line.find(stop, *at);
  if (end == std::string::npos || end == *at) return false;
  const std::string digits = line.substr(*at, end - *at);
  if (digits.find_first_not_of(negative ? "-0123456789" : "0123456789") != std::string::npos ||
      digits.find('-', 1) != std::string::npos) {
    return false;
  }
  char* rest = nullptr;
  errno = 0;
  const long long value = strtoll(digits.c_str(), &rest, 10);
  if (errno != 0 || *rest != '\0') return false;
  *out = value;
  *at = end + 1;
  return true;
}

// True when every name of `path` is one DOS keeps as it is, as the names
// the readers give are.
bool is_dos_path(const std::string& path) {
  size_t start = 0;
  while (true) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    std::string made;
    if (!make_dos_name(name, &made) || made != name) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// Replays the file line `line`: its path a DOS path, its pieces each
// within `data`.
bool replay_file(const std::string& line, const ByteSource& data, DiskVisitor* visitor) {
  size_t at = 2;
  int64_t modified;
  if (!take_number(line, &at, ' ', true, &modified) || modified < -1) return false;
  const size_t path_at = line.find(' ', at);
  if (path_at == std::string::npos || !is_dos_path(line.substr(path_at + 1)) ||
      !visitor->begin_file(line.substr(path_at + 1))) {
    return false;
  }
  if (line.compare(at, path_at - at, "-") != 0) {
    const std::string pieces = line.substr(at, path_at - at) + ",";
    for (size_t piece = 0; piece < pieces.size();) {
      int64_t offset, length;
      if (!take_number(pieces, &piece, '+', false, &offset) ||
          !take_number(pieces, &piece, ',', false, &length) || length == 0 ||
          static_cast<uint64_t>(offset) > data.size() ||
          static_cast<uint64_t>(length) > data.size() - static_cast<uint64_t>(offset) ||
          !visitor->add_image_data(data, static_cast<uint64_t>(offset),
                                   static_cast<size_t>(length))) {
        return false;
      }
    }
  }
  return visitor->end_file(static_cast<time_t>(modified));
}

}  // namespace

std::string record_tree(const std::string& identity, DiskKind kind, const std::string& label,
                        const ImageEntry& root) {
  std::string record = identity + "\n" + (kind == DiskKind::kCdImage ? kCd : kFat) + "\n" + label +
                       "\n";
  return record_entries(root, "", &record) ? record : "";
}

bool read_tree_header(const std::string& record, TreeHeader* header) {
  size_t at = 0;
  std::string kind;
  if (!take_line(record, &at, &header->identity) || !take_line(record, &at, &kind) ||
      !take_line(record, &at, &header->label)) {
    return false;
  }
  header->kind = kind == kFat ? DiskKind::kFatImage
                 : kind == kCd ? DiskKind::kCdImage
                               : DiskKind::kUnknown;
  header->entries_at = at;
  return header->kind != DiskKind::kUnknown;
}

bool replay_tree(const std::string& record, const TreeHeader& header, const ByteSource& data,
                 DiskVisitor* visitor) {
  size_t at = header.entries_at;
  std::string line;
  while (at < record.size()) {
    if (!take_line(record, &at, &line) || line.size() < 3 || line[1] != ' ') return false;
    if (line[0] == 'd') {
      if (!is_dos_path(line.substr(2)) || !visitor->add_folder(line.substr(2))) return false;
    } else if (line[0] != 'f' || !replay_file(line, data, visitor)) {
      return false;
    }
  }
  return true;
}
