/*
 * Keeps, for each host folder known by its device and inode, a listing that maps each name to one
 * spelling found on disk, so that a name can be matched to an entry spelled in another case.
 * other_spelling reads a folder's listing once, notes which path led to it, and reads it again
 * only when a spelling it holds has gone. made adds the names the program creates, and lacks
 * answers from the listing alone, without touching the disk.
 */
#include "drives/folder_names.h"

#include <dirent.h>

#include <cctype>
#include <memory>

#include "system/system.h"

size_t FolderNames::FoldedHash::operator()(const std::string& name) const {
  // FNV-1a over the bytes folded as same_ignoring_case folds them, so that
  // names it finds equal hash alike.
  size_t hash = 14695981039346656037u;
  for (const char c : name) {
    hash = (hash ^ static_cast<size_t>(std::tolower(static_cast<unsigned char>(c)))) *
           1099511628211u;
  }
  return hash;
}

bool FolderNames::FoldedEqual::operator()(const std::string& a, const std::string& b) const {
  return same_ignoring_case(a, b);
}

std::string FolderNames::other_spelling(const std::string& folder, const struct stat& folder_info,
                                        const std::string& name, struct stat* info) {
  // Nothing is kept for what is not a folder.
  if (!S_ISDIR(folder_info.st_mode)) return "";
  const Identity identity{folder_info.st_dev, folder_info.st_ino};
  // Lets made() find this folder's listing later without a stat.
  paths_[folder] = identity;
  auto kept = folders_.find(identity);
  if (kept == folders_.end()) kept = folders_.emplace(identity, read_spellings(folder)).first;
  const std::string spelling = found_spelling(folder, kept->second, name, info);
  if (!spelling.empty() || spelling_of(kept->second, name).empty()) return spelling;
  // The entry kept (the name itself, which the caller did not find, or
  // another spelling) has gone behind our back: what was read is out of date.
  kept->second = read_spellings(folder);
  return found_spelling(folder, kept->second, name, info);
}

bool FolderNames::lacks(const struct stat& folder_info, const std::string& name) const {
  const auto kept = folders_.find({folder_info.st_dev, folder_info.st_ino});
  // False for a folder never read: only a listing already kept can say that a name is absent.
  return kept != folders_.end() && spelling_of(kept->second, name).empty();
}

void FolderNames::made(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return;
  // "/a" gives the folder "/" and "a/b" gives "a"; a path without a slash is left alone.
  const std::string folder = slash == 0 ? "/" : host_path.substr(0, slash);
  auto path = paths_.find(folder);
  if (path == paths_.end()) {
    // A folder not met at this path yet, or not read at all.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return;
    path = paths_.emplace(folder, Identity{info.st_dev, info.st_ino}).first;
  }
  const auto kept = folders_.find(path->second);
  // Only a listing already kept is updated; a folder read later lists the new name itself.
  if (kept != folders_.end()) add_spelling(&kept->second, host_path.substr(slash + 1));
}

FolderNames::Spellings FolderNames::read_spellings(const std::string& folder) {
  Spellings spellings;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  // A folder that cannot be opened gives an empty listing, which other_spelling keeps like any
  // other.
  if (!dir) return spellings;
  while (const dirent* entry = readdir(dir.get())) add_spelling(&spellings, entry->d_name);
  return spellings;
}

void FolderNames::add_spelling(Spellings* spellings, const std::string& entry) {
  const auto [kept, added] = spellings->try_emplace(entry, entry);
  // Of two entries that fold alike, such as "Readme" and "README", the byte-wise smaller
  // ("README") is kept, so the choice does not hang on readdir's order.
  if (!added && entry < kept->second) kept->second = entry;
}

std::string FolderNames::found_spelling(const std::string& folder, const Spellings& spellings,
                                        const std::string& name, struct stat* info) {
  const std::string spelling = spelling_of(spellings, name);
  // Keeps a name in the root from becoming "//name".
  const std::string separator = folder == "/" ? "" : "/";
  // The name as the caller spelled it counts as no other spelling.
  const bool found = !spelling.empty() && spelling != name &&
                     lstat((folder + separator + spelling).c_str(), info) == 0;
  return found ? spelling : "";
}

std::string FolderNames::spelling_of(const Spellings& spellings, const std::string& name) {
  const auto kept = spellings.find(name);
  return kept == spellings.end() ? "" : kept->second;
}
