// The system's operations on the in-memory machine. Paths are resolved as
// the host's drive layer resolves them: a drive letter, the drive's current
// directory, `\` and `/`, "." and ".." by name and never above the root.
#include "system/memory/memory_system.h"

#include <algorithm>
#include <cctype>

#include "command/interpreter.h"
#include "rules/dos_path.h"
#include "rules/interpreter_search.h"
#include "rules/line_editor.h"
#include "rules/path_names.h"
#include "rules/text_mode.h"
#include "system/system.h"

namespace {

// Upper-cases through unsigned char, since std::toupper on a negative char is undefined; the
// result gives the case-blind keys Place::key builds.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Returns the upper-cased letter only when the path starts with a letter that passes
// is_drive_letter and then a colon: "a:\x" gives 'A', while "\x" and "a" give 0.
char drive_letter(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !is_drive_letter(path[0])) {
    return 0;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

// Joins with backslashes and no leading one: {"QM", "README.TXT"} gives "QM\README.TXT", and an
// empty list gives "", the root's key.
std::string join(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "\\") + name;
  return path;
}

// Every operation below works on the one machine that memory_system() keeps.
MemorySystem& machine() { return memory_system(); }

// Leaves `value` untouched and returns false when the name is not in the machine's environment.
bool memory_environment_value(const char* name, std::string* value) {
  const auto found = machine().environment.find(name);
  if (found == machine().environment.end()) return false;
  *value = found->second;
  return true;
}

std::string memory_interpreter_in(const std::string& folder) {
  return merge_path("", folder, "command.com", "");
}

// A file named as the interpreter stands for it: the real interpreter runs
// in-process, over this machine's platform (memory_programs.cc).
int run_memory_interpreter(const std::string& interpreter, const std::string& command,
                           InterpreterStart* start) {
  *start = file_exists(interpreter) ? InterpreterStart::kStarted : InterpreterStart::kNotFound;
  // A missing interpreter file gives kNotFound and -1, and execute_command is not reached.
  return *start == InterpreterStart::kStarted ? execute_command(command) : -1;
}

// The platform handed to interpreter_named and run_through_interpreter, built from this machine's
// environment lookup, file test, current directory, interpreter path and in-process runner.
constexpr InterpreterPlatform kMemory = {';', false, memory_environment_value, file_exists,
                                         current_directory, memory_interpreter_in,
                                         run_memory_interpreter};

// Moves the file at `from` to `to`, named as `to` spells it; both on the
// disk in one drive.
bool move_file(const MemorySystem::Place& from, const MemorySystem::Place& to) {
  // Fails for a missing source, a folder, a move across drives, or a `to` whose parent is no
  // folder; a `to` with no names (the root) fails through folder_exists.
  MemorySystem& m = machine();
  const MemorySystem::Node* node = m.find(from);
  if (node == nullptr || node->folder || from.drive != to.drive || !m.folder_exists(to)) {
    return false;
  }
  // Copied before the erase, because `node` points into the map entry that the erase destroys.
  MemorySystem::Node moved = *node;
  moved.name = to.names.back();
  MemorySystem::Disk& d = *m.disk(from.drive);
  d.erase(from.key());
  // Assigns over any node already at that key, which replace_file relies on to overwrite its
  // target in one step.
  d[to.key()] = moved;
  return true;
}

// Hands out one byte a read, so that a read failure can be planned for any
// character.
class MemoryTextFile : public TextModeFile {
 public:
  // Holds its own copy of the content, so later writes to the file do not change what this reader
  // returns.
  explicit MemoryTextFile(std::string content) : content_(std::move(content)) {}

 protected:
  // The planned failure is checked before the end test, so the read that meets the end of the
  // content also counts towards a kReadText countdown.
  int read_block(unsigned char* buffer, int /*size*/) override {
    if (machine().fails(Operation::kReadText)) return -1;
    if (position_ >= content_.size()) return 0;
    buffer[0] = static_cast<unsigned char>(content_[position_++]);
    return 1;
  }

 private:
  std::string content_;
  size_t position_ = 0;
};

}  // namespace

// ---- The machine -------------------------------------------------------------

std::string MemorySystem::Place::key() const {
  // Place{'A', {"qm", "readme.txt"}} gives "QM\README.TXT"; a place with no names gives "", the
  // root.
  std::vector<std::string> keys;
  for (const std::string& name : names) keys.push_back(upper(name));
  return join(keys);
}

// Assigning a fresh object restores every member's default, the private failure plan included.
void MemorySystem::reset() { *this = MemorySystem(); }

// Any disks already in the drive are replaced by `disks` copies of a disk that holds only the root
// folder under key "". The drive's current directory is kept. The first drive ever mapped becomes
// the current drive.
void MemorySystem::map_drive(char letter, int disks) {
  Drive& drive = drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))];
  drive.disks.assign(static_cast<size_t>(disks), Disk{{"", Node{true, "", ""}}});
  if (current_drive == 0) current_drive = static_cast<char>(std::toupper(letter));
}

// A negative index takes the disk now in the drive; any other index goes through at(), which
// throws when it is out of range.
MemorySystem::Disk* MemorySystem::make_folders(const std::string& path, int disk_index,
                                               Place* place) {
  if (!resolve(path, place)) return nullptr;
  Disk* target = disk_index < 0 ? disk(place->drive)
                                : &drives[place->drive].disks.at(static_cast<size_t>(disk_index));
  Place folder{place->drive, {}};
  // Every name but the last gets a folder node: "A:\QM\DOC\X.TXT" makes QM and QM\DOC. emplace
  // leaves an existing node as it is, a file included.
  for (size_t i = 0; i + 1 < place->names.size(); ++i) {
    folder.names.push_back(place->names[i]);
    target->emplace(folder.key(), Node{true, place->names[i], ""});
  }
  return target;
}

// Replaces any node at the key, a folder too, and takes the new spelling. A path naming the root
// writes nothing.
void MemorySystem::write_file(const std::string& path, const std::string& content, int disk_index) {
  Place place;
  Disk* target = make_folders(path, disk_index, &place);
  if (target != nullptr && !place.names.empty()) {
    (*target)[place.key()] = Node{false, place.names.back(), content};
  }
}

// Any file at the key becomes an empty folder. Nodes below the key are stored under their own keys
// and stay.
void MemorySystem::make_folder(const std::string& path, int disk_index) {
  Place place;
  Disk* target = make_folders(path, disk_index, &place);
  if (target != nullptr && !place.names.empty()) {
    (*target)[place.key()] = Node{true, place.names.back(), ""};
  }
}

bool MemorySystem::read_file(const std::string& path, std::string* content) const {
  Place place;
  if (!resolve(path, &place)) return false;
  const Disk* d = disk(place.drive);
  const auto found = d->find(place.key());
  // A folder at the path reads as missing.
  if (found == d->end() || found->second.folder) return false;
  *content = found->second.content;
  return true;
}

std::map<std::string, std::string> MemorySystem::files(char letter) const {
  std::map<std::string, std::string> result;
  const Disk* d = disk(letter);
  if (d == nullptr) return result;
  // The map runs in upper-case key order, so folders come back with their files.
  for (const auto& [key, node] : *d) {
    if (node.folder) continue;
    // The spelling of each folder on the way, then the file's own.
    std::string path;
    size_t start = 0;
    // Each backslash ends an ancestor's key, and that ancestor's node gives its spelling. at()
    // throws when an ancestor has no node of its own, which cannot happen for files made through
    // make_folders.
    for (size_t end; (end = key.find('\\', start)) != std::string::npos; start = end + 1) {
      path += d->at(key.substr(0, end)).name + "\\";
    }
    result[path + node.name] = node.content;
  }
  return result;
}

// Countdowns are kept per operation, and several may be pending at once.
void MemorySystem::fail(Operation operation, int nth) { planned_[operation].push_back(nth); }

// Each call counts down every pending countdown of the operation. It returns true when any of them
// reaches zero, and that one is then dropped. For example, fail(op, 2) then fail(op, 1) gives {2,
// 1}; the first call leaves {1} and is true, and the second leaves {} and is true.
bool MemorySystem::fails(Operation operation) {
  auto found = planned_.find(operation);
  if (found == planned_.end()) return false;
  bool now = false;
  // The decrement is placed before `|| now`, so every countdown is decremented even after one has
  // already hit zero in this call.
  for (int& countdown : found->second) now = --countdown == 0 || now;
  auto& countdowns = found->second;
  countdowns.erase(std::remove(countdowns.begin(), countdowns.end(), 0), countdowns.end());
  return now;
}

bool MemorySystem::resolve(const std::string& dos_path, Place* place) const {
  // A path with an embedded NUL is refused outright.
  if (dos_path.find('\0') != std::string::npos) return false;
  const char letter = drive_letter(dos_path) != 0 ? drive_letter(dos_path) : current_drive;
  const auto drive = drives.find(letter);
  if (drive == drives.end()) return false;
  // walk_dos_path receives the path without its "X:" and the drive's own current directory, and it
  // does the root and relative walking.
  const size_t start = drive_letter(dos_path) != 0 ? 2 : 0;
  *place = Place{letter, walk_dos_path(dos_path.substr(start), drive->second.directory)};
  // As DOS looks a name up: one that nothing has is looked up as the name
  // DOS makes of it.
  const Disk* d = disk(letter);
  // Resolving succeeds whether or not anything exists; each caller tests existence itself. A drive
  // with no disks keeps the names as walked.
  for (size_t i = 0; d != nullptr && i < place->names.size(); ++i) {
    std::string& name = place->names[i];
    Place made{letter, {place->names.begin(), place->names.begin() + static_cast<long>(i) + 1}};
    // A prefix that exists as written is kept, as is a name that make_dos_name refuses; otherwise
    // the made name replaces it only when a node has that name.
    if (d->count(made.key()) != 0 || !make_dos_name(name, &made.names.back())) continue;
    // `name` refers into place->names, so each later prefix is built on the replaced name. With
    // only LONGERNA.DIR present, "C:\LONGERNAME.DIRX\A" resolves to LONGERNA.DIR\A.
    if (d->count(made.key()) != 0) name = made.names.back();
  }
  return true;
}

// The disk in the drive is disk_changes modulo the disk count: with 3 disks and 4 changes it is
// index 1. The result is null for an unmapped drive or one with no disks.
MemorySystem::Disk* MemorySystem::disk(char letter) {
  const auto drive = drives.find(letter);
  if (drive == drives.end() || drive->second.disks.empty()) return nullptr;
  return &drive->second.disks[static_cast<size_t>(disk_changes) % drive->second.disks.size()];
}

const MemorySystem::Disk* MemorySystem::disk(char letter) const {
  return const_cast<MemorySystem*>(this)->disk(letter);
}

// The pointer stays valid until that entry is erased.
MemorySystem::Node* MemorySystem::find(const Place& place) {
  Disk* d = disk(place.drive);
  if (d == nullptr) return nullptr;
  const auto found = d->find(place.key());
  return found == d->end() ? nullptr : &found->second;
}

// Tests the parent of the place given, not the place itself: {"QM", "X"} asks whether QM is a
// folder, and {"X"} asks about the root. A place with no names gives false.
bool MemorySystem::folder_exists(const Place& parent_of) const {
  if (parent_of.names.empty()) return false;
  Place parent = parent_of;
  parent.names.pop_back();
  const Node* node = const_cast<MemorySystem*>(this)->find(parent);
  return node != nullptr && node->folder;
}

MemorySystem& memory_system() {
  static MemorySystem machine;
  return machine;
}

// ---- The operations of system/system.h ---------------------------------------

bool start_system(const char* argument_zero) {
  // A null argument leaves the program path empty. Startup succeeds once map_drive has set a
  // current drive.
  machine().program = argument_zero != nullptr ? argument_zero : "";
  if (machine().current_drive != 0) return true;
  write_text("No DOS drive is mapped.\n");
  return false;
}

// The machine has no command line of drives.
Startup start_with_command_line(int count, char** arguments) {
  // Only argument zero is read, and with no arguments the program path stays empty.
  return start_system(count > 0 ? arguments[0] : nullptr) ? Startup::kInstall : Startup::kRefused;
}

std::string describe_command_line() { return "INSTALL [/?]\n"; }

const std::string& program_path() { return machine().program; }

int system_major_version() { return machine().major_version; }

bool command_interpreter_present() { return interpreter_named(kMemory); }

// Every command is recorded first, failed ones included. A command that command_fits rejects does
// not use up a planned kRunCommand failure.
int run_command(const std::string& command) {
  machine().commands.push_back(command);
  if (command_fits(command) && machine().fails(Operation::kRunCommand)) return -1;
  return run_through_interpreter(command, kMemory);
}

// The machine's interpreter hands every program's status back.
int execute_program(const std::string& program, const std::string& arguments) {
  // Joined by one space, so empty arguments leave a trailing space.
  return run_command(program + " " + arguments);
}

// True for folders too, and for the root itself, whose node has key "".
bool file_exists(const std::string& path) {
  MemorySystem::Place place;
  return machine().resolve(path, &place) && machine().find(place) != nullptr;
}

// The planned failure is consumed before the path is even resolved. The short-circuit order
// matters: a root path is stopped by find or folder_exists before names.back() is reached on an
// empty list.
bool make_directory(const std::string& path) {
  MemorySystem& m = machine();
  MemorySystem::Place place;
  std::string made;
  if (m.fails(Operation::kMakeDirectory) || !m.resolve(path, &place) || m.find(place) != nullptr ||
      !m.folder_exists(place) || !make_dos_name(place.names.back(), &made)) {
    return false;
  }
  // The key is rebuilt from the made name: "C:\LONGERNAME.DIRX" is stored as LONGERNA.DIR.
  place.names.back() = made;
  (*m.disk(place.drive))[place.key()] = MemorySystem::Node{true, made, ""};
  return true;
}

bool change_directory(const std::string& path) {
  MemorySystem& m = machine();
  MemorySystem::Place place;
  if (m.fails(Operation::kChangeDirectory) || !m.resolve(path, &place)) return false;
  const MemorySystem::Node* node = m.find(place);
  if (node == nullptr || !node->folder) return false;
  // Stores the names as the path spelled them after made-name lookup, not the folder's created
  // spelling: changing to "a:\qm" shows as "A:\qm".
  m.drives[place.drive].directory = place.names;
  return true;
}

std::string current_directory() {
  const MemorySystem& m = machine();
  const auto drive = m.drives.find(m.current_drive);
  const std::string below = drive == m.drives.end() ? "" : join(drive->second.directory);
  // {"DISK1"} gives "A:\DISK1"; the root gives "A:\".
  return std::string{m.current_drive, ':', '\\'} + below;
}

bool delete_file(const std::string& path) {
  MemorySystem& m = machine();
  MemorySystem::Place place;
  if (m.fails(Operation::kDeleteFile) || !m.resolve(path, &place)) return false;
  const MemorySystem::Node* node = m.find(place);
  // A folder is never deleted here.
  if (node == nullptr || node->folder) return false;
  m.disk(place.drive)->erase(place.key());
  return true;
}

// Keys are upper-case, so a target differing only in letter case counts as existing, and a rename
// that only changes case fails.
bool rename_file(const std::string& old_path, const std::string& new_path) {
  MemorySystem& m = machine();
  MemorySystem::Place from;
  MemorySystem::Place to;
  return !m.fails(Operation::kRenameFile) && m.resolve(old_path, &from) &&
         m.resolve(new_path, &to) && m.find(to) == nullptr && move_file(from, to);
}

bool replace_file(const std::string& old_path, const std::string& new_path) {
  MemorySystem& m = machine();
  MemorySystem::Place from;
  MemorySystem::Place to;
  if (m.fails(Operation::kReplaceFile) || !m.resolve(old_path, &from) || !m.resolve(new_path, &to)) {
    return false;
  }
  const MemorySystem::Node* there = m.find(to);
  // Only a folder blocks the target; an existing file is overwritten by move_file.
  if (there != nullptr && there->folder) return false;
  // The same file under another spelling succeeds without a move, and the file keeps the spelling
  // it had.
  if (from.drive == to.drive && from.key() == to.key()) return m.find(from) != nullptr;
  return move_file(from, to);
}

// No signal ends the machine's programs: the rename is all there is.
bool set_file_aside(const std::string& path, const std::string& aside) {
  // The planned failures of kRenameFile apply here as well.
  return rename_file(path, aside);
}

void release_file_set_aside() {}

bool file_size(const std::string& path, long long* size) {
  MemorySystem::Place place;
  const MemorySystem::Node* node =
      machine().resolve(path, &place) ? machine().find(place) : nullptr;
  // A folder has no size here.
  if (node == nullptr || node->folder) return false;
  *size = static_cast<long long>(node->content.size());
  return true;
}

bool same_directory(const std::string& a, const std::string& b) {
  MemorySystem& m = machine();
  MemorySystem::Place first;
  MemorySystem::Place second;
  if (!m.resolve(a, &first) || !m.resolve(b, &second)) return false;
  const MemorySystem::Node* one = m.find(first);
  const MemorySystem::Node* other = m.find(second);
  // Keys are upper-case, so "A:\DISK1" and "a:\disk1\" match once both exist as folders on the
  // same drive.
  return one != nullptr && other != nullptr && one->folder && other->folder &&
         first.drive == second.drive && first.key() == second.key();
}

std::unique_ptr<TextFile> open_text_file(const std::string& path) {
  MemorySystem& m = machine();
  MemorySystem::Place place;
  if (m.fails(Operation::kOpenTextFile) || !m.resolve(path, &place)) return nullptr;
  const MemorySystem::Node* node = m.find(place);
  if (node == nullptr || node->folder) return nullptr;
  // The reader gets a copy of the content as it is at open time.
  return std::make_unique<MemoryTextFile>(node->content);
}

// The machine's drives are its own, as DOS's are: nothing more to tell.
void explain_missing_file(const std::string& /*path*/) {}

int write_text(const std::string& text) {
  // On failure nothing is appended. write_line passes its whole line through here, so a single
  // planned failure covers the text and its line feed.
  if (machine().fails(Operation::kWriteOutput)) return -1;
  machine().standard_output += text;
  return 0;
}

int write_line(const std::string& text) { return write_text(text + "\n"); }

void clear_screen() { machine().console.clear(); }

void console_write(const std::string& text) { machine().console += text; }

namespace {

// The next key typed, or kEndOfInput once all have been taken.
int next_key() {
  MemorySystem& m = machine();
  if (m.input.empty()) return kEndOfInput;
  // Read as unsigned char so bytes of 128 and above give 128–255, never a negative value that
  // could be taken for kEndOfInput or kBreak.
  const int key = static_cast<unsigned char>(m.input[0]);
  m.input.erase(0, 1);
  return key;
}

}  // namespace

bool console_read_line(const std::string& prompt, int maximum, std::string* line) {
  // edit_line echoes through console_write, so the prompt and the echoed keys end up in `console`,
  // not in `standard_output`.
  return edit_line(prompt, maximum, next_key, console_write, line);
}

int read_key() { return key_or_break(next_key()); }

int end_by_break() {
  // Nothing is ended here; the caller must itself return the 0 this gives.
  machine().broken = true;
  return 0;
}

// Every drive takes its disk by this counter modulo its own disk count, so all multi-disk drives
// advance and wrap together, while a one-disk drive stays put.
void change_disks() { ++machine().disk_changes; }

int disk_count(const std::string& path) {
  MemorySystem::Place place;
  // 0 when the path's drive is not mapped.
  if (!machine().resolve(path, &place)) return 0;
  const auto drive = machine().drives.find(place.drive);
  return drive == machine().drives.end() ? 0 : static_cast<int>(drive->second.disks.size());
}

// "A: disk 2": the drive and the number of the disk in it.
std::string disk_name(const std::string& path) {
  const int count = disk_count(path);
  MemorySystem::Place place;
  // A count of 0 returns before the modulo below, which would otherwise divide by zero.
  if (count == 0 || !machine().resolve(path, &place)) return "";
  // With 3 disks and 4 changes this gives "A: disk 2".
  return std::string{place.drive, ':'} + " disk " + std::to_string(machine().disk_changes % count + 1);
}
