// The plan of a disk set: which disk holds what, within the limits of the
// installer's list file. Pure logic over sizes, so that every rule and
// refusal is seen without a file being written.
#ifndef MAKER_DISK_PLAN_H_
#define MAKER_DISK_PLAN_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "install/list_limits.h"

// The installer and its list, on disk 1.
constexpr char kInstallerName[] = "INSTALL.EXE";
constexpr char kListName[] = "INSTALL.LST";
// The name the installer gives the main program once all is installed.
constexpr char kRenamedProgram[] = "MSDOS.EXE";

// `text` with its ASCII letters in capitals, as DOS stores names.
std::string dos_capitals(std::string text);

// What a maker asks for, checked: the title above the destination prompt
// and the default destination ("C:\QM"), which names the main program.
struct SetHead {
  std::string title;
  std::string destination;
  std::string main_program;  // "QM.EXE"
};

// Reads the title and destination of the command line into `head`. False,
// with `error` set, for a title longer than 38 characters or holding
// anything but printable ASCII, and for a destination that is not a drive,
// ":\" and one DOS name without extension: the installer names the main
// program by the default destination's part after "C:\" with ".EXE", which
// only then is a file's name, and not the installer's own.
bool read_set_head(const std::string& title, const std::string& destination, SetHead* head,
                   std::string* error);

// One file or folder of the product, as a member of an archive.
struct ProductItem {
  std::string host_path;
  std::string name;  // as stored: capitals, '/' between names ("GFX/TILES.PIC")
  bool folder = false;
  uint64_t size = 0;    // of a file's data
  uint64_t packed = 0;  // the bytes it adds to an archive: compressed data and headers
  int64_t modified = 0;
};

// Checks the product's names: each a path of DOS names (8.3) that the DOS
// extractor takes, no two the same
// in any letter case, the main program a file at the top, and no file at
// the top named MSDOS.EXE unless it is the main program (the installer
// would replace it). False, with `error` naming the file, at the first
// fault.
bool check_product_names(const SetHead& head, const std::vector<ProductItem>& items,
                         std::string* error);

// The room of a disk format and what the set puts on every disk besides the
// product.
struct SetRoom {
  uint64_t disk_bytes = 0;     // the clusters of an empty disk
  uint64_t cluster_bytes = 0;  // the unit every file takes room in
  uint64_t installer = 0;      // INSTALL.EXE's size
  uint64_t list = 0;           // the list file's largest size
  uint64_t archive_fixed = 0;  // an archive's bytes without members: the stub and the ZIP's end
  std::vector<uint64_t> shrink;  // per disk, bytes its archive must leave unused
};

// One disk of the plan.
struct PlannedDisk {
  bool main_program = false;    // the main program's copy is here
  std::vector<size_t> members;  // indices into the items: this disk's archive
  uint64_t archive_bytes = 0;   // the archive's size as planned (0 without one)
};

// Places the product on as few disks as it can: disk 1 holds INSTALL.EXE
// and the list; the main program (`main_item`, copied as it is) goes on the
// first disk with room for it; every other item goes, largest first, into
// the archive of the first disk with room for it, one archive a disk. False,
// with `error` set, when an item does not fit an empty disk, or when the
// list would need more than 15 entries.
bool plan_disks(const std::vector<ProductItem>& items, size_t main_item, const SetRoom& room,
                std::vector<PlannedDisk>* disks, std::string* error);

// The name of disk `index`'s archive ("DATA1.EXE" for the first), other
// than the main program's.
std::string archive_name(size_t index, const std::string& main_program);

// The list file of the plan, lines ended by CR LF: the title, the
// destination, then for each disk the main program's copy ("+QM.EXE") when
// it is there and its archive ("*DATA1.EXE").
std::string make_list_file(const SetHead& head, const std::vector<PlannedDisk>& disks);

#endif  // MAKER_DISK_PLAN_H_
