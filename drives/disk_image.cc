// Telling disk images from folders, and opening an image file.
#include "drives/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drives/cd_image.h"
#include "drives/fat_image.h"

namespace {

// What a file that is no image file is, for messages.
std::string kind_of(mode_t mode) {
  // Reached only for a mode that is neither a regular file nor a block device; any kind not named
  // here is reported as "no file".
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no file";
}

}  // namespace

int open_image_file(const std::string& path, uint64_t* size, struct stat* info,
                    std::string* error) {
  // O_NONBLOCK makes the open return at once on a FIFO with no writer, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("open: ") + strerror(errno);
    return -1;
  }
  if (fstat(fd, info) != 0) {
    *error = std::string("fstat: ") + strerror(errno);
  } else if (!S_ISREG(info->st_mode) && !S_ISBLK(info->st_mode)) {
    *error = "it is " + kind_of(info->st_mode);
  } else {
    // The size comes from seeking to the end, which also measures a block device, where st_size
    // need not tell it; a failed seek gives size 0.
    const off_t end = lseek(fd, 0, SEEK_END);
    *size = end > 0 ? static_cast<uint64_t>(end) : 0;
    return fd;
  }
  close(fd);
  return -1;
}


std::string label_text(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // Bytes below 0x20 and 0x7F are dropped, bytes from 0x80 kept: "DISK1\0   " gives "DISK1" once
    // the trailing blanks go.
    if (bytes[i] >= 0x20 && bytes[i] != 0x7F) text += static_cast<char>(bytes[i]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

DiskKind find_disk_kind(const std::string& host_path) {
  struct stat info;
  // A path where stat fails counts as a folder too.
  if (stat(host_path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return DiskKind::kFolder;
  uint64_t size = 0;
  std::string error;
  const int fd = open_image_file(host_path, &size, &info, &error);
  if (fd < 0) return DiskKind::kUnknown;
  const FileBytes bytes(fd, size, true);
  CdLayout layout;
  return find_cd_layout(bytes, &layout) ? DiskKind::kCdImage
         : is_fat_image(bytes)          ? DiskKind::kFatImage
                                        : DiskKind::kUnknown;
}
