// The check of a disk set: the installation's pass over the entries, made
// without a destination. Each entry is looked for as the installation looks
// for it, on the disk in the drive and then on the next ones in turn, and
// the archives are tested rather than run.
#include <string>
#include <vector>

#include "install/install.h"

namespace {

constexpr int kWouldInstall = 0;
constexpr int kWouldNotInstall = 255;

// The disks of the source drive, in their order, and the one in it now.
class DiskRound {
 public:
  explicit DiskRound(const std::string& directory) : directory_(directory) {
    const int count = disk_count(directory);
    for (int i = 0; i < count; ++i) {
      names_.push_back(disk_name(directory));
      change_disks();
    }
  }
  size_t count() const { return names_.size(); }
  size_t current() const { return current_; }
  const std::string& name(size_t index) const { return names_[index]; }

  // Puts in the next disks until one holds `name` (the one in the drive
  // first); false, after a whole round, when none does. `wrapped` tells
  // whether the search passed from the last disk to the first.
  bool find(const std::string& name, bool* wrapped) {
    *wrapped = false;
    for (size_t tried = 0; tried < names_.size(); ++tried) {
      if (has_file(directory_, name)) return true;
      change_disks();
      current_ = (current_ + 1) % names_.size();
      *wrapped = *wrapped || current_ == 0;
    }
    return false;
  }

 private:
  std::string directory_;
  std::vector<std::string> names_;
  size_t current_ = 0;
};

// What the check found, gathered for the closing lines.
struct Findings {
  unsigned long bytes = 0;  // 32 bits on DOS, which divides no wider
  int missing = 0;
  int damaged = 0;
  int untested = 0;
  bool out_of_order = false;
  std::vector<size_t> order;  // the disks in the order the entries take them
};

void note_use(Findings* findings, size_t disk) {
  for (const size_t used : findings->order) {
    if (used == disk) return;
  }
  findings->order.push_back(disk);
}

// The entry's name padded to line the columns up.
std::string entry_column(const std::string& entry) {
  return "  " + entry + std::string(entry.size() < kMaxEntry ? kMaxEntry - entry.size() : 0, ' ') +
         "  ";
}

// What the archive `path` holds, as a line's end, counted into `findings`.
std::string check_archive(const std::string& path, Findings* findings) {
  const ArchiveReport report = test_archive(path);
  switch (report.outcome) {
    case ArchiveTest::kIntact:
      findings->bytes += static_cast<unsigned long>(report.unpacked_bytes);
      return "intact, " + std::to_string(static_cast<unsigned long>(report.unpacked_bytes)) +
             " bytes unpacked";
    case ArchiveTest::kDamaged:
      ++findings->damaged;
      return "DAMAGED: " + report.detail;
    case ArchiveTest::kUnreadable:
      break;
  }
  ++findings->untested;
  return "not tested: no archive INSTALL reads (ours, ZIP or LZH)";
}

// Checks one entry, writing its line.
void check_entry(const std::string& entry, const std::string& directory, DiskRound* disks,
                 Findings* findings) {
  const std::string name = entry.substr(1);
  if (entry[0] == '-') {
    write_line(entry_column(entry) + "deleted from the destination");
    return;
  }
  bool wrapped;
  if (!disks->find(name, &wrapped)) {
    ++findings->missing;
    write_line(entry_column(entry) + "MISSING: on no disk");
    return;
  }
  findings->out_of_order = findings->out_of_order || wrapped;
  note_use(findings, disks->current());
  const std::string path = merge_path("", directory, name, "");
  std::string what;
  if (entry[0] == '*') {
    what = check_archive(path, findings);
  } else {
    long long size = 0;
    file_size(path, &size);
    findings->bytes += static_cast<unsigned long>(size);
    what = std::to_string(static_cast<unsigned long>(size)) + " bytes";
  }
  write_line(entry_column(entry) + disks->name(disks->current()) + ": " + what);
}

// Finds the disk that holds the list file, the first one when it is
// there; false when none holds it.
bool find_list_disk(const Source& source, DiskRound* disks, Findings* findings) {
  bool wrapped;
  const std::string list = source.installer_name + ".LST";
  if (!disks->find(list, &wrapped)) return false;
  findings->out_of_order = disks->current() != 0;
  note_use(findings, disks->current());
  return true;
}

std::string disk_order(const DiskRound& disks, Findings findings) {
  for (size_t i = 0; i < disks.count(); ++i) note_use(&findings, i);
  std::string names;
  for (const size_t disk : findings.order) names += " " + disks.name(disk);
  return names;
}

// The closing lines; the exit status.
int conclude(const DiskRound& disks, const Findings& findings) {
  write_line("The installation needs " + std::to_string(findings.bytes) + " bytes.");
  std::string faults;
  const auto add = [&faults](int count, const std::string& what) {
    if (count != 0) faults += (faults.empty() ? ": " : ", ") + std::to_string(count) + " " + what;
  };
  add(findings.missing, findings.missing == 1 ? "entry missing" : "entries missing");
  add(findings.damaged, findings.damaged == 1 ? "archive damaged" : "archives damaged");
  add(findings.untested, findings.untested == 1 ? "archive not tested" : "archives not tested");
  if (findings.out_of_order) {
    faults += (faults.empty() ? ": " : ", ") + std::string("the disks are out of order; give them as") +
              disk_order(disks, findings);
  }
  if (faults.empty()) {
    write_line("The set would install.");
    return kWouldInstall;
  }
  write_line("The set would not install" + faults + ".");
  return kWouldNotInstall;
}

}  // namespace

int check_disk_set(const std::string& installer_path) {
  const Source source = find_source_dir(installer_path);
  DiskRound disks(source.directory);
  Findings findings;
  if (disks.count() == 0 || !find_list_disk(source, &disks, &findings)) {
    ListFile missing;
    open_list_file(source, &missing);
    return kWouldNotInstall;
  }
  ListFile list;
  std::string destination;
  if (!open_list_file(source, &list) || !read_title(&list) ||
      !read_default_destination(&list, &destination) || read_entries(&list) < 0) {
    return kWouldNotInstall;
  }
  list.file.reset();
  write_line(list.title + ", into " + destination + ", from " + std::to_string(disks.count()) +
             (disks.count() == 1 ? " disk:" : " disks:"));
  for (const std::string& entry : list.entries) {
    check_entry(entry, source.directory, &disks, &findings);
  }
  return conclude(disks, findings);
}
