// The list file: line 1 the title, line 2 the default destination, then one
// entry per line. Lines are read character by character so that a long line
// costs no memory and cannot spill into the next one.
#include <string>

#include "install/install.h"

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool is_control(int c) { return c < 0x20 || c == 0x7f; }

// What reading one line came to.
enum class Line { kRead, kEnd, kError };

// Reads to the end of the line that `c` is in; says how that line ended.
Line skip_line(TextFile* file, int c) {
  while (c >= 0 && c != '\n') c = file->read_char();
  return c == TextFile::kError ? Line::kError : Line::kRead;
}

// Reads one line, keeping its first `limit` characters and dropping the
// rest and the line feed. kEnd at the end of the file when nothing was
// read; `too_long` tells whether characters were dropped.
Line read_line(TextFile* file, size_t limit, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c = file->read_char();
  if (c == TextFile::kEnd) return Line::kEnd;
  for (; c >= 0 && c != '\n'; c = file->read_char()) {
    if (line->size() < limit) {
      *line += static_cast<char>(c);
    } else {
      *too_long = true;
    }
  }
  return c == TextFile::kError ? Line::kError : Line::kRead;
}

int refuse(const std::string& why, const ListFile& list) {
  write_text(why + " in file: " + list.path + "\n");
  return -1;
}

// A read error is reported as the list file's failure to open: either way
// the list cannot be had.
void report_read_error(const ListFile& list) {
  write_text("Error opening file: " + list.path + "\n");
}

enum class Word { kNone, kFound, kTooLong, kBadCharacter, kEndOfFile, kReadError };

// The first word of the next line; the rest of the line is skipped.
Word read_first_word(TextFile* file, std::string* word) {
  word->clear();
  int c = file->read_char();
  if (c == TextFile::kEnd) return Word::kEndOfFile;
  while (is_blank(c)) c = file->read_char();
  Word result = Word::kNone;
  for (; c >= 0 && c != '\n' && !is_blank(c); c = file->read_char()) {
    if (is_control(c)) result = Word::kBadCharacter;
    if (word->size() == kMaxEntry && result != Word::kBadCharacter) result = Word::kTooLong;
    if (word->size() < kMaxEntry) *word += static_cast<char>(c);
    if (result == Word::kNone) result = Word::kFound;
  }
  return skip_line(file, c) == Line::kError ? Word::kReadError : result;
}

}  // namespace

Source find_source_dir(const std::string& installer_path) {
  const PathParts parts = split_path(installer_path);
  return Source{parts.drive + parts.directory, parts.name};
}

bool open_list_file(const Source& source, ListFile* list) {
  list->path = merge_path("", source.directory, source.installer_name, "LST");
  if (!file_exists(list->path)) {
    write_text("Unable to find file: " + list->path + "\n");
    explain_missing_file(list->path);
    return false;
  }
  list->file = open_text_file(list->path);
  if (!list->file) {
    write_text("Error opening file: " + list->path + "\n");
    return false;
  }
  return true;
}

bool read_title(ListFile* list) {
  bool too_long;
  switch (read_line(list->file.get(), kMaxTitle, &list->title, &too_long)) {
    case Line::kEnd:
      write_text("Empty list file: " + list->path + "\n");
      return false;
    case Line::kError:
      report_read_error(*list);
      return false;
    case Line::kRead:
      return true;
  }
  return false;
}

bool read_default_destination(ListFile* list, std::string* destination) {
  bool too_long;
  switch (read_line(list->file.get(), kMaxDestination, destination, &too_long)) {
    case Line::kEnd:
      write_text("Missing default destination directory in file: " + list->path + "\n");
      return false;
    case Line::kError:
      report_read_error(*list);
      return false;
    case Line::kRead:
      break;
  }
  if (too_long) {
    refuse("Default destination directory longer than " + std::to_string(kMaxDestination) +
               " characters",
           *list);
    return false;
  }
  return true;
}

int read_entries(ListFile* list) {
  list->entries.clear();
  std::string word;
  for (;;) {
    switch (read_first_word(list->file.get(), &word)) {
      case Word::kEndOfFile:
        return static_cast<int>(list->entries.size());
      case Word::kReadError:
        report_read_error(*list);
        return -1;
      case Word::kNone:
        continue;
      case Word::kTooLong:
        return refuse("Entry " + word + "... longer than " + std::to_string(kMaxEntry) +
                          " characters",
                      *list);
      case Word::kBadCharacter:
        return refuse("Control character in an entry", *list);
      case Word::kFound:
        break;
    }
    if (word.size() < 2) return refuse("Entry " + word + " without a file name", *list);
    if (leaves_directory(word.substr(1))) {
      return refuse("Entry " + word + " leads outside its directory", *list);
    }
    if (list->entries.size() == kMaxEntries) {
      return refuse("More than " + std::to_string(kMaxEntries) + " entries", *list);
    }
    list->entries.push_back(word);
  }
}
