// The FAT12 floppy writer: boot sector with its BPB, two FATs, the fixed
// root folder and the data clusters.
#include "maker/floppy_image.h"

#include <strings.h>

#include <cstring>

#include "rules/dos_name.h"

namespace {

constexpr int kReservedSectors = 1;
constexpr int kFatCount = 2;
constexpr size_t kEntryBytes = 32;
constexpr uint8_t kArchiveBit = 0x20;
constexpr uint8_t kVolumeLabelBit = 0x08;
constexpr uint32_t kEndOfChain = 0xFFF;

const FloppyFormat kFormats[] = {
    {"160K", 320, 1, 64, 1, 0xFE, 8, 1},   {"180K", 360, 1, 64, 2, 0xFC, 9, 1},
    {"320K", 640, 2, 112, 1, 0xFF, 8, 2},  {"360K", 720, 2, 112, 2, 0xFD, 9, 2},
    {"720K", 1440, 2, 112, 3, 0xF9, 9, 2}, {"1.2M", 2400, 1, 224, 7, 0xF9, 15, 2},
    {"1.44M", 2880, 1, 224, 9, 0xF0, 18, 2}, {"2.88M", 5760, 2, 240, 9, 0xF0, 36, 2},
};

// What a PC shows when it is started from the disk: the code prints the
// message that follows it, waits for a key and asks the BIOS to boot again.
const uint8_t kBootCode[] = {
    0x0E, 0x1F,              // push cs; pop ds
    0xBE, 0x5B, 0x7C,        // mov si, message
    0xAC,                    // next: lodsb
    0x22, 0xC0,              // and al, al
    0x74, 0x0B,              // jz key
    0x56,                    // push si
    0xB4, 0x0E,              // mov ah, 0Eh (teletype)
    0xBB, 0x07, 0x00,        // mov bx, 7
    0xCD, 0x10,              // int 10h
    0x5E,                    // pop si
    0xEB, 0xF0,              // jmp next
    0x32, 0xE4,              // key: xor ah, ah
    0xCD, 0x16,              // int 16h
    0xCD, 0x19,              // int 19h
    0xEB, 0xFE,              // jmp $
};
constexpr size_t kBootCodeAt = 0x3E;  // where the jump at the start leads
const char kBootMessage[] =
    "This disk holds a product to install: start DOS from another disk,\r\n"
    "then type A:\\INSTALL. Strike a key to try again.\r\n";

void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

// A field of `size` bytes holding `text` in capitals, padded with blanks.
void put_padded(uint8_t* at, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    at[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
}

// The 11 bytes of a directory entry's name: 8 for the name, 3 for the
// extension.
void put_entry_name(uint8_t* at, const std::string& name) {
  const size_t dot = name.find('.');
  put_padded(at, name.substr(0, dot), 8);
  put_padded(at + 8, dot == std::string::npos ? "" : name.substr(dot + 1), 3);
}

// The time and date fields of a directory entry (local time, two-second
// steps, 1980 to 2107).
void put_time(uint8_t* entry, time_t when) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    local = tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  }
  if (local.tm_year > 207) local.tm_year = 207;
  put16(entry + 22, static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2));
  put16(entry + 24, static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                          local.tm_mday));
}

}  // namespace

const FloppyFormat* find_floppy_format(const std::string& name) {
  for (const FloppyFormat& format : kFormats) {
    if (strcasecmp(format.name, name.c_str()) == 0) return &format;
  }
  return nullptr;
}

std::string floppy_format_names() {
  std::string names;
  for (const FloppyFormat& format : kFormats) {
    names += (names.empty() ? "" : ", ") + std::string(format.name);
  }
  return names;
}

FloppyImage::FloppyImage(const FloppyFormat& format, const std::string& label, uint32_t serial)
    : format_(format), bytes_(size_t{format.total_sectors} * kSectorBytes, 0) {
  const uint32_t root_sectors = format.root_entries * kEntryBytes / kSectorBytes;
  const uint32_t first_data = kReservedSectors + kFatCount * format.sectors_per_fat + root_sectors;
  clusters_ = (format.total_sectors - first_data) / format.sectors_per_cluster;
  fat_offset_ = uint64_t{kReservedSectors} * kSectorBytes;
  root_offset_ = fat_offset_ + uint64_t{kFatCount} * format.sectors_per_fat * kSectorBytes;
  data_offset_ = uint64_t{first_data} * kSectorBytes;
  write_boot_sector(label, serial);
  set_fat_entry(0, 0xF00u | format.media);
  set_fat_entry(1, kEndOfChain);
  if (!label.empty()) {
    uint8_t* entry = root_entry(next_entry_++);
    put_padded(entry, label, 11);
    entry[11] = kVolumeLabelBit;
    put_time(entry, 0);  // 1980-01-01: the same set makes the same images
  }
}

void FloppyImage::write_boot_sector(const std::string& label, uint32_t serial) {
  uint8_t* boot = bytes_.data();
  boot[0] = 0xEB;  // jmp short to the code, and a nop
  boot[1] = static_cast<uint8_t>(kBootCodeAt - 2);
  boot[2] = 0x90;
  std::memcpy(boot + 3, "MKDISKS ", 8);
  put16(boot + 11, kSectorBytes);
  boot[13] = format_.sectors_per_cluster;
  put16(boot + 14, kReservedSectors);
  boot[16] = kFatCount;
  put16(boot + 17, format_.root_entries);
  put16(boot + 19, format_.total_sectors);
  boot[21] = format_.media;
  put16(boot + 22, format_.sectors_per_fat);
  put16(boot + 24, format_.sectors_per_track);
  put16(boot + 26, format_.heads);
  boot[38] = 0x29;  // the extended BPB follows
  put32(boot + 39, serial);
  put_padded(boot + 43, label.empty() ? "NO NAME" : label, 11);
  std::memcpy(boot + 54, "FAT12   ", 8);
  std::memcpy(boot + kBootCodeAt, kBootCode, sizeof kBootCode);
  std::memcpy(boot + kBootCodeAt + sizeof kBootCode, kBootMessage, sizeof kBootMessage);
  boot[510] = 0x55;
  boot[511] = 0xAA;
}

// Both FATs alike: 12-bit entries, two in three bytes.
void FloppyImage::set_fat_entry(uint32_t cluster, uint32_t value) {
  for (uint64_t copy = 0; copy < kFatCount; ++copy) {
    uint8_t* at = &bytes_[fat_offset_ + copy * format_.sectors_per_fat * kSectorBytes +
                          cluster * 3 / 2];
    if (cluster % 2 == 0) {
      at[0] = static_cast<uint8_t>(value);
      at[1] = static_cast<uint8_t>((at[1] & 0xF0) | (value >> 8 & 0x0F));
    } else {
      at[0] = static_cast<uint8_t>((at[0] & 0x0F) | (value << 4 & 0xF0));
      at[1] = static_cast<uint8_t>(value >> 4);
    }
  }
}

uint8_t* FloppyImage::root_entry(int index) {
  return &bytes_[root_offset_ + static_cast<uint64_t>(index) * kEntryBytes];
}

uint32_t FloppyImage::cluster_bytes() const {
  return uint32_t{format_.sectors_per_cluster} * kSectorBytes;
}

uint64_t FloppyImage::allocation(uint64_t size) const {
  return (size + cluster_bytes() - 1) / cluster_bytes() * cluster_bytes();
}

uint64_t FloppyImage::free_bytes() const {
  return uint64_t{clusters_ + 2 - next_cluster_} * cluster_bytes();
}

uint64_t FloppyImage::capacity() const { return uint64_t{clusters_} * cluster_bytes(); }

bool FloppyImage::add_file(const std::string& name, const std::string& data, time_t modified) {
  if (!is_dos_name(name.data(), static_cast<int>(name.size())) ||
      next_entry_ >= format_.root_entries || allocation(data.size()) > free_bytes()) {
    return false;
  }
  uint8_t wanted[11];
  put_entry_name(wanted, name);
  for (int i = 0; i < next_entry_; ++i) {
    const uint8_t* entry = root_entry(i);
    if ((entry[11] & kVolumeLabelBit) == 0 && std::memcmp(entry, wanted, 11) == 0) return false;
  }
  const uint32_t count = static_cast<uint32_t>(allocation(data.size()) / cluster_bytes());
  const uint32_t first = count == 0 ? 0 : next_cluster_;
  for (uint32_t i = 0; i < count; ++i) {
    set_fat_entry(first + i, i + 1 == count ? kEndOfChain : first + i + 1);
  }
  if (count != 0) {
    std::memcpy(&bytes_[data_offset_ + uint64_t{first - 2} * cluster_bytes()], data.data(),
                data.size());
  }
  next_cluster_ += count;
  uint8_t* entry = root_entry(next_entry_++);
  std::memcpy(entry, wanted, 11);
  entry[11] = kArchiveBit;
  put_time(entry, modified);
  put16(entry + 26, first);
  put32(entry + 28, static_cast<uint32_t>(data.size()));
  return true;
}
