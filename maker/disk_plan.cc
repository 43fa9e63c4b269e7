// The plan of a disk set (maker/disk_plan.h).
#include "maker/disk_plan.h"

#include <algorithm>
#include <map>

#include "archive/dos/member_names.h"
#include "archive/dos/zip_members.h"
#include "rules/dos_name.h"

namespace {

// Sets `error` and returns false, so a check can end with `return fail(...)`.
bool fail(const std::string& why, std::string* error) {
  *error = why;
  return false;
}

// ASCII letters only, in either case; the drive of a destination is checked with it.
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Why the product's item would not arrive as it is, or empty: the DOS
// extractor's own rule for its name.
std::string name_fault(const ProductItem& item) {
  const std::string too_long =
      "is a path longer than the DOS extractor takes (" + std::to_string(kMaxZipName) + " characters)";
  // A folder counts one byte more, for the backslash its path gets, so a name at the limit passes
  // as a file but not as a folder.
  if (item.name.size() + (item.folder ? 1 : 0) > static_cast<size_t>(kMaxZipName)) return too_long;
  // Room for a folder's trailing backslash too.
  std::vector<char> path(item.name.size() + 2);
  // The buffer holds the name, a folder's backslash and the terminating zero; the refusal that
  // dos_member_path returns picks the message.
  switch (dos_member_path(item.name.c_str(), item.folder, path.data(), static_cast<int>(path.size()))) {
    case NameRefusal::kNone:
      return "";
    case NameRefusal::kNotDosName:
      return "is no DOS name (8.3)";
    case NameRefusal::kTooLong:
      return too_long;
    case NameRefusal::kLeadsOutside:
      // Breaks out so that this refusal, and any value not listed, gives the message below the
      // switch.
      break;
  }
  return "leads outside the folder it is unpacked into";
}

// The bytes an archive of `members` bytes of members takes; none without them.
uint64_t archive_size(const SetRoom& room, uint64_t members) {
  // A disk without members gets no archive at all, so neither the stub nor the ZIP's end is
  // counted.
  return members == 0 ? 0 : room.archive_fixed + members;
}

// One disk while the plan fills it.
struct OpenDisk {
  uint64_t fixed = 0;    // bytes of the files beside the archive, in clusters
  uint64_t members = 0;  // bytes of the archive's members
  PlannedDisk plan;
};

// Whether `bytes` more of members fit the disk's archive.
bool fits(const SetRoom& room, const OpenDisk& disk, size_t index, uint64_t bytes) {
  // A disk that make_set has not yet shrunk, as a new one is, leaves nothing unused.
  const uint64_t shrink = index < room.shrink.size() ? room.shrink[index] : 0;
  const uint64_t archive = archive_size(room, disk.members + bytes);
  // The archive takes whole clusters: with 512-byte clusters, a 1000-byte archive takes 1024.
  const uint64_t clusters = (archive + room.cluster_bytes - 1) / room.cluster_bytes * room.cluster_bytes;
  // The shrink only ever grows, so an archive that came out larger than planned gets less room in
  // the next round.
  return disk.fixed + clusters + shrink <= room.disk_bytes;
}

// Rounds up the same way as fits, for the installer, the list and the main program.
uint64_t in_clusters(const SetRoom& room, uint64_t bytes) {
  return (bytes + room.cluster_bytes - 1) / room.cluster_bytes * room.cluster_bytes;
}

std::string disk_room_text(const SetRoom& room) {
  return std::to_string(room.disk_bytes) + " bytes on an empty disk";
}

}  // namespace

// Only a to z change; digits, punctuation and other bytes stay as they are.
std::string dos_capitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool read_set_head(const std::string& title, const std::string& destination, SetHead* head,
                   std::string* error) {
  if (title.size() > kMaxTitle) {
    return fail("the title \"" + title + "\" is longer than " + std::to_string(kMaxTitle) +
                    " characters",
                error);
  }
  for (const char c : title) {
    // Printable ASCII is the blank up to the tilde, so tabs and bytes above 127 are refused.
    if (c < ' ' || c > '~') {
      return fail("the title \"" + title + "\" holds a character other than printable ASCII",
                  error);
    }
  }
  // The part after the drive, colon and backslash: "C:\QM" gives "QM".
  const std::string folder = destination.size() > 3 ? destination.substr(3) : "";
  // A size below 4 leaves no folder, and a dot would be an extension the main program's name could
  // not carry.
  if (destination.size() < 4 || !is_drive_letter(destination[0]) || destination[1] != ':' ||
      destination[2] != '\\' || folder.find('.') != std::string::npos ||
      !is_dos_name(folder.data(), static_cast<int>(folder.size()))) {
    return fail("the destination " + destination +
                    " is no drive and one folder below its root (C:\\QM): the installer names "
                    "the main program after that folder (QM.EXE)",
                error);
  }
  head->title = title;
  head->destination = dos_capitals(destination);
  // "c:\qm" is stored as "C:\QM", and its folder gives "QM.EXE".
  head->main_program = dos_capitals(folder) + ".EXE";
  // A destination such as C:\INSTALL would name the main program after the installer.
  if (head->main_program == kInstallerName) {
    return fail("the destination " + destination + " names the main program " + kInstallerName +
                    ", which is the installer's own name",
                error);
  }
  return true;
}

bool check_product_names(const SetHead& head, const std::vector<ProductItem>& items,
                         std::string* error) {
  // The first item of each name is kept, so the message can name both host files.
  std::map<std::string, const ProductItem*> names;
  bool main_found = false;
  for (const ProductItem& item : items) {
    const std::string fault = name_fault(item);
    if (!fault.empty()) return fail(item.host_path + " " + fault, error);
    // Names are compared exactly, so two names differ only in letter case after the caller has put
    // both in capitals.
    const auto [at, added] = names.emplace(item.name, &item);
    if (!added) {
      return fail(at->second->host_path + " and " + item.host_path +
                      " have one DOS name: " + item.name,
                  error);
    }
    // The main program's name holds no '/', so only a file at the top can match it.
    main_found = main_found || (!item.folder && item.name == head.main_program);
    // Allowed when the destination is C:\MSDOS, since the main program then already has that name.
    if (!item.folder && item.name == kRenamedProgram && head.main_program != kRenamedProgram) {
      return fail(item.host_path + " would be replaced by the main program " + head.main_program +
                      ", which the installer renames " + kRenamedProgram,
                  error);
    }
  }
  if (!main_found) {
    return fail("the product has no main program " + head.main_program + " at its top (named by " +
                    head.destination + ")",
                error);
  }
  return true;
}

bool plan_disks(const std::vector<ProductItem>& items, size_t main_item, const SetRoom& room,
                std::vector<PlannedDisk>* disks, std::string* error) {
  std::vector<OpenDisk> open(1);
  // Disk 1 starts with the installer and the list at its largest size, each in whole clusters.
  open[0].fixed = in_clusters(room, room.installer) + in_clusters(room, room.list);
  if (open[0].fixed > room.disk_bytes) {
    return fail(std::string(kInstallerName) + " and its list do not fit one disk: " +
                    disk_room_text(room),
                error);
  }
  const ProductItem& main = items[main_item];
  const uint64_t main_bytes = in_clusters(room, main.size);
  if (main_bytes > room.disk_bytes) {
    return fail(main.host_path + ", the main program, is copied as it is and does not fit one disk: " +
                    std::to_string(main.size) + " bytes, " + disk_room_text(room),
                error);
  }
  // When disk 1 has no room left for the main program, it starts a second disk of its own.
  if (open[0].fixed + main_bytes > room.disk_bytes) open.emplace_back();
  open.back().fixed += main_bytes;
  open.back().plan.main_program = true;

  std::vector<size_t> order;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != main_item) order.push_back(i);
  }
  // Largest first; the stable sort keeps the names' order among items of one size.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return items[a].packed > items[b].packed; });
  for (const size_t i : order) {
    const ProductItem& item = items[i];
    size_t disk = 0;
    while (disk < open.size() && !fits(room, open[disk], disk, item.packed)) ++disk;
    if (disk == open.size()) {
      open.emplace_back();
      // A new disk has no fixed files, so an item that does not fit there fits no disk.
      if (!fits(room, open[disk], disk, item.packed)) {
        return fail(item.host_path + " does not fit one disk compressed: " +
                        std::to_string(item.packed) + " bytes in its archive, " +
                        disk_room_text(room),
                    error);
      }
    }
    open[disk].members += item.packed;
    open[disk].plan.members.push_back(i);
  }
  size_t entries = 0;
  disks->clear();
  for (OpenDisk& disk : open) {
    disk.plan.archive_bytes = archive_size(room, disk.members);
    // One list line for the main program's copy and one for the archive, as make_list_file writes
    // them.
    entries += (disk.plan.main_program ? 1 : 0) + (disk.plan.members.empty() ? 0 : 1);
    // The archive's members in the product's order, which is the names'.
    std::sort(disk.plan.members.begin(), disk.plan.members.end());
    disks->push_back(disk.plan);
  }
  // With two lines a disk, even a set of few disks can pass kMaxEntries.
  if (entries > kMaxEntries) {
    return fail("the product needs " + std::to_string(entries) + " entries in the list file (" +
                    std::to_string(disks->size()) + " disks), more than " +
                    std::to_string(kMaxEntries) + ": choose a larger format",
                error);
  }
  return true;
}

std::string archive_name(size_t index, const std::string& main_program) {
  const std::string number = std::to_string(index + 1);
  const std::string name = "DATA" + number + ".EXE";
  // Disk 0 gives "DATA1.EXE", or "PART1.EXE" when the main program is DATA1.EXE.
  return name != main_program ? name : "PART" + number + ".EXE";
}

std::string make_list_file(const SetHead& head, const std::vector<PlannedDisk>& disks) {
  std::string list = head.title + "\r\n" + head.destination + "\r\n";
  for (size_t i = 0; i < disks.size(); ++i) {
    // A '+' line is a file copied as it is, a '*' line an archive; disks follow in order.
    if (disks[i].main_program) list += "+" + head.main_program + "\r\n";
    if (!disks[i].members.empty()) list += "*" + archive_name(i, head.main_program) + "\r\n";
  }
  return list;
}
