// The CD image reader on libarchive, opened seekable through callbacks that
// read the data sectors of either layout.
#include "drives/cd_image.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kDataBytes = 2048;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kMode1Header = 16;
constexpr uint32_t kMode2Header = 24;  // sync, address, mode and the subheader
constexpr uint64_t kFirstDescriptor = 16 * uint64_t{kDataBytes};
constexpr uint64_t kVolumeLabel = 0x8028;
constexpr size_t kLabelBytes = 32;
constexpr size_t kReadBytes = size_t{64} << 10;

// The data sectors of a CD image, one after another.
class DataSectors : public ByteSource {
 public:
  DataSectors(const ByteSource& image, const CdLayout& layout) : image_(image), layout_(layout) {}
  uint64_t size() const override { return image_.size() / layout_.sector_bytes * kDataBytes; }
  bool read(uint64_t offset, void* out, size_t count) const override {
    if (offset > size() || count > size() - offset) return false;
    if (layout_.sector_bytes == kDataBytes) return image_.read(offset, out, count);
    char* to = static_cast<char*>(out);
    while (count > 0) {
      const uint64_t sector = offset / kDataBytes;
      const uint32_t within = static_cast<uint32_t>(offset % kDataBytes);
      const size_t piece = std::min<size_t>(count, kDataBytes - within);
      if (!image_.read(sector * layout_.sector_bytes + layout_.header_bytes + within, to, piece)) {
        return false;
      }
      to += piece;
      offset += piece;
      count -= piece;
    }
    return true;
  }

 private:
  const ByteSource& image_;
  CdLayout layout_;
};

// The position libarchive reads at.
struct Cursor {
  const ByteSource* source;
  uint64_t position = 0;
  std::vector<char> buffer;
};

la_ssize_t read_callback(struct archive* handle, void* data, const void** out) {
  Cursor* cursor = static_cast<Cursor*>(data);
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(kReadBytes, cursor->source->size() - cursor->position));
  cursor->buffer.resize(count);
  if (!cursor->source->read(cursor->position, cursor->buffer.data(), count)) {
    archive_set_error(handle, EIO, "the image cannot be read");
    return ARCHIVE_FATAL;
  }
  cursor->position += count;
  *out = cursor->buffer.data();
  return static_cast<la_ssize_t>(count);
}

la_int64_t seek_callback(struct archive*, void* data, la_int64_t offset, int whence) {
  Cursor* cursor = static_cast<Cursor*>(data);
  const int64_t size = static_cast<int64_t>(cursor->source->size());
  const int64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(cursor->position)
                                            : size;
  if (offset < -base || offset > size - base) return ARCHIVE_FATAL;
  cursor->position = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(cursor->position);
}

la_int64_t skip_callback(struct archive*, void* data, la_int64_t request) {
  Cursor* cursor = static_cast<Cursor*>(data);
  const uint64_t left = cursor->source->size() - cursor->position;
  const uint64_t skipped = request > 0 ? std::min<uint64_t>(left, static_cast<uint64_t>(request)) : 0;
  cursor->position += skipped;
  return static_cast<la_int64_t>(skipped);
}

bool has_descriptor_at(const ByteSource& image, uint64_t offset) {
  char magic[5];
  return image.read(offset + 1, magic, sizeof magic) && memcmp(magic, "CD001", 5) == 0;
}

// A name as DOS shows it: without the version suffix (";1") and without a
// trailing dot, folder by folder.
std::string dos_name(const char* recorded) {
  std::string result;
  std::string rest = recorded;
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(start, end - start);
    const size_t version = name.rfind(';');
    if (version != std::string::npos &&
        name.find_first_not_of("0123456789", version + 1) == std::string::npos) {
      name.erase(version);
    }
    if (!name.empty() && name.back() == '.') name.pop_back();
    result += (result.empty() ? "" : "/") + name;
    start = end + 1;
  }
  return result;
}

std::string error_of(struct archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "the image cannot be read";
}

// Gives the current member's data to the visitor, counting it against
// `budget`, the data the image can hold.
bool copy_data(struct archive* handle, const std::string& path, DiskVisitor* visitor,
               uint64_t* budget, std::string* error) {
  for (;;) {
    const void* block;
    size_t size;
    la_int64_t offset;
    const int status = archive_read_data_block(handle, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) {
      *error = "\\" + path + ": " + error_of(handle);
      return false;
    }
    if (size > *budget) {
      *error = "its files hold more data than the image";
      return false;
    }
    *budget -= size;
    if (!visitor->add_data(static_cast<const char*>(block), size)) {
      *error = visitor->error;
      return false;
    }
  }
}

bool read_member(struct archive* handle, struct archive_entry* entry, DiskVisitor* visitor,
                 uint64_t* budget, std::string* error) {
  const std::string path = dos_name(archive_entry_pathname(entry));
  bool done;
  if (archive_entry_filetype(entry) == AE_IFDIR) {
    if (path.empty()) return true;  // the root, "."
    done = visitor->add_folder(path);
  } else if (archive_entry_filetype(entry) != AE_IFREG) {
    *error = "\\" + path + " is no file or folder";
    return false;
  } else if (archive_entry_hardlink(entry) != nullptr) {
    done = visitor->add_link(path, dos_name(archive_entry_hardlink(entry)));
  } else {
    if (!visitor->begin_file(path) || !copy_data(handle, path, visitor, budget, error)) {
      if (error->empty()) *error = visitor->error;
      return false;
    }
    done = visitor->end_file(archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : -1);
  }
  if (!done) *error = visitor->error;
  return done;
}

}  // namespace

bool find_cd_layout(const ByteSource& image, CdLayout* layout) {
  const CdLayout layouts[] = {{kDataBytes, 0}, {kRawBytes, kMode1Header}, {kRawBytes, kMode2Header}};
  for (const CdLayout& candidate : layouts) {
    if (has_descriptor_at(image, 16 * uint64_t{candidate.sector_bytes} + candidate.header_bytes)) {
      *layout = candidate;
      return true;
    }
  }
  return false;
}

bool read_cd_image(const ByteSource& image, const CdLayout& layout, DiskVisitor* visitor,
                   std::string* label, std::string* error) {
  const DataSectors sectors(image, layout);
  error->clear();
  char label_bytes[kLabelBytes];
  if (!has_descriptor_at(sectors, kFirstDescriptor) ||
      !sectors.read(kVolumeLabel, label_bytes, sizeof label_bytes)) {
    *error = "no ISO 9660 volume";
    return false;
  }
  *label = label_text(reinterpret_cast<const uint8_t*>(label_bytes), sizeof label_bytes);

  std::unique_ptr<struct archive, int (*)(struct archive*)> handle(archive_read_new(),
                                                                    archive_read_free);
  Cursor cursor{&sectors, 0, {}};
  archive_read_support_format_iso9660(handle.get());
  if (archive_read_set_options(handle.get(), "iso9660:!joliet,iso9660:!rockridge") != ARCHIVE_OK ||
      archive_read_set_read_callback(handle.get(), read_callback) != ARCHIVE_OK ||
      archive_read_set_seek_callback(handle.get(), seek_callback) != ARCHIVE_OK ||
      archive_read_set_skip_callback(handle.get(), skip_callback) != ARCHIVE_OK ||
      archive_read_set_callback_data(handle.get(), &cursor) != ARCHIVE_OK ||
      archive_read_open1(handle.get()) != ARCHIVE_OK) {
    *error = error_of(handle.get());
    return false;
  }
  uint64_t budget = sectors.size();
  for (;;) {
    struct archive_entry* entry;
    const int status = archive_read_next_header(handle.get(), &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN || archive_entry_pathname(entry) == nullptr) {
      *error = error_of(handle.get());
      return false;
    }
    if (!read_member(handle.get(), entry, visitor, &budget, error)) return false;
  }
}
