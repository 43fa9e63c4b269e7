// LZH archives appended to DOS programs (LHA's and LHarc's self-extractors,
// .EXE or .COM), read with liblhasa.
#include <lhasa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "command/host/dos_program.h"

namespace {

// Where liblhasa reads: the file from its start, by position, so that the
// reader knows where each header begins.
struct Stream {
  const ByteSource* file;
  uint64_t position;
  uint64_t size;
};

int read_stream(void* handle, void* buffer, size_t size) {
  Stream* stream = static_cast<Stream*>(handle);
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(size, stream->size - std::min(stream->position, stream->size)));
  if (!stream->file->read(stream->position, buffer, count)) return -1;
  stream->position += count;
  return static_cast<int>(count);
}

int skip_stream(void* handle, size_t bytes) {
  Stream* stream = static_cast<Stream*>(handle);
  if (bytes > stream->size - std::min(stream->position, stream->size)) return 0;
  stream->position += bytes;
  return 1;
}

LHAInputStreamType g_stream_type = {read_stream, skip_stream, nullptr};

// The CRC-16 of LZH members (polynomial 0xA001, reflected, starting at 0).
uint16_t crc16_update(uint16_t crc, const char* data, size_t size) {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> entries{};
    for (uint16_t n = 0; n < 256; ++n) {
      uint16_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? static_cast<uint16_t>(0xA001 ^ (c >> 1)) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>(table[(crc ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (crc >> 8));
  }
  return crc;
}

bool is_folder(const LHAFileHeader& header) {
  return std::strcmp(header.compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
}

bool has_decoder(LHAFileHeader* header) {
  return is_folder(*header) || lha_decoder_for_name(header->compress_method) != nullptr;
}

uint32_t little_endian(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = count; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

// A name field's text up to its first NUL byte, where the library ends it
// too, with '/' for `separator`.
std::string name_text(const uint8_t* bytes, size_t size, char separator) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  text.resize(std::min(text.size(), text.find('\0')));
  std::replace(text.begin(), text.end(), separator, '/');
  return text;
}

// A member's name as its header holds it, in two parts: the folders of a
// path header, and the name of the filename field (levels 0 and 1) or of a
// filename header, which may hold folders of its own.
struct StoredName {
  std::string folders;
  std::string name;
};

// Reads the path and filename headers among the extended headers whose
// chain starts at `at` in `raw`: each header's size, `size_bytes` long,
// comes before it. Stops at the end of the chain, or at a size that would
// leave the header, which the library has refused already.
void read_extended_names(const uint8_t* raw, size_t length, size_t at, size_t size_bytes,
                         StoredName* stored) {
  constexpr uint8_t kFilenameHeader = 0x01;
  constexpr uint8_t kPathHeader = 0x02;
  while (at <= length && size_bytes <= length - at) {
    const size_t size = little_endian(raw + at, size_bytes);
    if (size <= size_bytes || size > length - at - size_bytes) return;
    const uint8_t type = raw[at + size_bytes];
    const uint8_t* data = raw + at + size_bytes + 1;
    const size_t data_size = size - size_bytes - 1;
    if (type == kFilenameHeader && data_size > 0) stored->name = name_text(data, data_size, '\\');
    if (type == kPathHeader && data_size > 0) {
      stored->folders = name_text(data, data_size, '\xff');
      std::replace(stored->folders.begin(), stored->folders.end(), '\\', '/');
      if (!stored->folders.empty() && stored->folders.back() != '/') stored->folders += '/';
    }
    at += size;
  }
}

// The member's name as the archive holds it, before the library folds "."
// and "..", lowers names all in capitals, or turns a filename header's '/'
// into '_': the extractor judges and writes what the archive says. '\', '/'
// and a path header's 0xFF all come out as '/'. The folders of a path header
// come before the whole name, with any folders the name holds itself. A
// link's name ends before its target.
std::string stored_name(const LHAFileHeader& header) {
  const uint8_t* raw = header.raw_data;
  const size_t length = header.raw_data_len;
  constexpr size_t kNameField = 22;  // in levels 0 and 1, after its length byte
  StoredName stored;
  if (header.header_level <= 1 && length > kNameField) {
    const size_t field = std::min<size_t>(raw[kNameField - 1], length - kNameField);
    stored.name = name_text(raw + kNameField, field, '\\');
    // A level-1 header's chain starts at the size field that ends its first part.
    if (header.header_level == 1) read_extended_names(raw, length, raw[0], 2, &stored);
  }
  if (header.header_level == 2) read_extended_names(raw, length, 24, 2, &stored);
  if (header.header_level == 3) read_extended_names(raw, length, 28, 4, &stored);
  const std::string name = stored.folders + stored.name;
  return header.symlink_target != nullptr ? name.substr(0, name.find('|')) : name;
}

// The members of an LZH archive. liblhasa cannot tell the end of the
// archive from a header it cannot read; the end is where the last member's
// data stops and the archive's closing zero byte follows.
class LzhMembers : public MemberReader {
 public:
  explicit LzhMembers(const ByteSource& file) {
    stream_state_ = {&file, 0, file.size()};
    stream_ = lha_input_stream_new(&g_stream_type, &stream_state_);
    reader_ = stream_ != nullptr ? lha_reader_new(stream_) : nullptr;
    if (reader_ != nullptr) lha_reader_set_dir_policy(reader_, LHA_READER_DIR_PLAIN);
  }
  ~LzhMembers() override {
    if (reader_ != nullptr) lha_reader_free(reader_);
    if (stream_ != nullptr) lha_input_stream_free(stream_);
  }
  LzhMembers(const LzhMembers&) = delete;
  LzhMembers& operator=(const LzhMembers&) = delete;

  bool opened() const { return reader_ != nullptr; }

  Next next(Member* member, std::string* reason) override {
    header_ = lha_reader_next_file(reader_);
    if (header_ == nullptr) return at_end(reason) ? Next::kEnd : Next::kDamaged;
    ++members_;
    next_header_ = stream_state_.position + header_->compressed_length;
    crc_ = 0;
    length_ = 0;
    name_ = from_code_page_437(stored_name(*header_));
    member->name = name_;
    if (header_->symlink_target != nullptr) {
      member->kind = Member::Kind::kOther;
    } else {
      member->kind = is_folder(*header_) ? Member::Kind::kFolder : Member::Kind::kFile;
    }
    member->perm = LHA_FILE_HAVE_EXTRA(header_, LHA_FILE_UNIX_PERMS) ? header_->unix_perms & 0777 : 0666;
    member->has_time = header_->timestamp != 0;
    member->time = {static_cast<time_t>(header_->timestamp), 0};
    return Next::kMember;
  }

  long read(const char** block, std::string* reason) override {
    const size_t got = lha_reader_read(reader_, buffer_, sizeof buffer_);
    *block = buffer_;
    crc_ = crc16_update(crc_, buffer_, got);
    length_ += got;
    if (length_ > header_->length || (got == 0 && length_ < header_->length)) {
      *reason = name_ + " does not have the length its header gives";
      return -1;
    }
    if (got == 0 && crc_ != header_->crc) {
      *reason = "CRC error in " + name_;
      return -1;
    }
    return static_cast<long>(got);
  }

  // liblhasa passes over the rest of a member's data by itself.
  bool skip(std::string*) override { return true; }

  // The count of members read so far.
  int members() const { return members_; }

  LHAFileHeader* header() const { return header_; }

 private:
  bool at_end(std::string* reason) const {
    if (members_ == 0) {
      *reason = "no LZH header found";
      return false;
    }
    unsigned char closing = 1;
    if (next_header_ >= stream_state_.size ||
        !stream_state_.file->read(next_header_, &closing, 1) || closing != 0) {
      *reason = "damaged or cut short after " + name_;
      return false;
    }
    return true;
  }

  Stream stream_state_{};
  LHAInputStream* stream_ = nullptr;
  LHAReader* reader_ = nullptr;
  LHAFileHeader* header_ = nullptr;
  std::string name_;  // the current member's, or the last one's after the end
  int members_ = 0;
  uint64_t next_header_ = 0;
  uint16_t crc_ = 0;
  size_t length_ = 0;
  char buffer_[1 << 16];  // the block read last
};

}  // namespace

bool has_readable_lzh(const ByteSource& file) {
  LzhMembers members(file);
  if (!members.opened()) return false;
  Member member;
  std::string reason;
  while (members.next(&member, &reason) == MemberReader::Next::kMember) {
    if (!has_decoder(members.header())) return false;
  }
  return members.members() > 0;
}

namespace {

// The members of the LZH archive of `file`, read from its start each time.
MemberReaderSource lzh_members(const ByteSource& file) {
  return [&file](std::string* reason) -> std::unique_ptr<MemberReader> {
    auto members = std::make_unique<LzhMembers>(file);
    if (members->opened()) return members;
    *reason = "out of memory";
    return nullptr;
  };
}

}  // namespace

ExtractionResult extract_lzh(const ByteSource& file, const Extraction& extraction) {
  return extract_members(lzh_members(file), extraction);
}

ExtractionResult survey_lzh(const ByteSource& file, const Extraction& extraction, Survey survey,
                            const std::function<void(const MemberSummary&)>& on_member) {
  return survey_members(lzh_members(file), extraction, survey, on_member);
}
