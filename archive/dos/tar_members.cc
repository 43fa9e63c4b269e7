#include "archive/dos/tar_members.h"

#include "rules/dos_name.h"
#include "rules/path_names.h"

namespace {

constexpr uint16_t kBlock = 512;
// The fields of a tar header, by their offsets and lengths.
constexpr int kName = 0;
constexpr int kNameLength = 100;
constexpr int kSize = 124;
constexpr int kTime = 136;
constexpr int kNumberLength = 12;
constexpr int kChecksum = 148;
constexpr int kChecksumLength = 8;
constexpr int kType = 156;
constexpr int kMagic = 257;
constexpr int kPrefix = 345;
constexpr int kPrefixLength = 155;

const char kDamagedHeader[] = "a header is damaged";
const char kDamagedExtendedHeader[] = "an extended header is damaged";
const char kEndsEarly[] = "it ends early";
const char kUnreadable[] = "cannot read the archive";

// An octal number field: spaces, digits, then a space or NUL. False for
// anything else, base-256 numbers included, and for values beyond 32 bits.
bool parse_octal(const unsigned char* field, int length, uint32_t* value) {
  int i = 0;
  while (i < length && field[i] == ' ') ++i;
  uint32_t result = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (result > 0x1fffffffu) return false;
    result = result << 3 | static_cast<uint32_t>(field[i] - '0');
  }
  if (i < length && field[i] != ' ' && field[i] != '\0') return false;
  *value = result;
  return true;
}

// The decimal number of [text, end); false when it is empty, holds anything
// else, or is beyond 32 bits.
bool parse_decimal(const char* text, const char* end, uint32_t* value) {
  if (text == end) return false;
  uint32_t result = 0;
  for (; text < end; ++text) {
    if (*text < '0' || *text > '9' || result > (0xffffffffu - 9) / 10) return false;
    result = result * 10 + static_cast<uint32_t>(*text - '0');
  }
  *value = result;
  return true;
}

bool is_zero_block(const unsigned char* block) {
  for (uint16_t i = 0; i < kBlock; ++i) {
    if (block[i] != 0) return false;
  }
  return true;
}

// The header's checksum: the sum of its bytes, the checksum field counted
// as spaces.
bool checksum_matches(const unsigned char* block) {
  uint32_t stored;
  if (!parse_octal(block + kChecksum, kChecksumLength, &stored)) return false;
  uint32_t sum = 0;
  for (uint16_t i = 0; i < kBlock; ++i) {
    sum += i >= kChecksum && i < kChecksum + kChecksumLength ? ' ' : block[i];
  }
  return sum == stored;
}

// Appends [text, text + length) to the member's name, cut at its limit.
void add_to_name(TarMember* member, const char* text, int length) {
  int size = 0;
  while (member->name[size] != '\0') ++size;
  for (int i = 0; i < length; ++i) {
    if (size == kMaxTarName) {
      member->name_cut = true;
      break;
    }
    member->name[size++] = text[i];
  }
  member->name[size] = '\0';
}

// A NUL-terminated field's length, which is the field's when it has none.
int field_length(const unsigned char* field, int length) {
  int size = 0;
  while (size < length && field[size] != '\0') ++size;
  return size;
}

// The name of a ustar header: its prefix, a slash and its name field.
void set_header_name(const unsigned char* block, TarMember* member) {
  const bool ustar = field_length(block + kMagic, 5) == 5 && block[kMagic] == 'u' &&
                     block[kMagic + 1] == 's' && block[kMagic + 2] == 't' &&
                     block[kMagic + 3] == 'a' && block[kMagic + 4] == 'r';
  const int prefix = ustar ? field_length(block + kPrefix, kPrefixLength) : 0;
  member->name[0] = '\0';
  member->name_cut = false;
  if (prefix > 0) {
    add_to_name(member, reinterpret_cast<const char*>(block + kPrefix), prefix);
    add_to_name(member, "/", 1);
  }
  add_to_name(member, reinterpret_cast<const char*>(block + kName),
              field_length(block + kName, kNameLength));
}

int name_length(const TarMember& member) {
  int length = 0;
  while (member.name[length] != '\0') ++length;
  return length;
}

TarMember::Kind kind_of(char type, const TarMember& member) {
  const int length = name_length(member);
  // Before ustar, a folder was a file whose name ends in a slash.
  const bool old_folder = length > 0 && member.name[length - 1] == '/';
  if (type == '5' || ((type == '0' || type == '\0') && old_folder)) {
    return TarMember::Kind::kFolder;
  }
  if (type == '0' || type == '\0' || type == '7') return TarMember::Kind::kFile;
  return TarMember::Kind::kOther;
}

}  // namespace

const char* TarReader::apply_extended_header(uint32_t size, TarMember* member, bool* has_path,
                                             uint32_t* data_size, bool* has_size) {
  if (size > kMaxExtendedHeader) return "an extended header is too large";
  if (size > 0 && !source_->read_at(position_ + kBlock, records_, static_cast<uint16_t>(size))) {
    return kUnreadable;
  }
  // Records of "LENGTH KEY=VALUE\n", LENGTH counting the whole record.
  const char* const end = records_ + size;
  for (const char* record = records_; record < end && *record != '\0';) {
    const char* space = record;
    while (space < end && *space != ' ') ++space;
    uint32_t length;
    if (space == end || !parse_decimal(record, space, &length) ||
        length <= static_cast<uint32_t>(space - record) ||
        length > static_cast<uint32_t>(end - record) || record[length - 1] != '\n') {
      return kDamagedExtendedHeader;
    }
    const char* const key = space + 1;
    const char* const value_end = record + length - 1;
    const char* equals = key;
    while (equals < value_end && *equals != '=') ++equals;
    const int key_length = static_cast<int>(equals - key);
    const char* const value = equals < value_end ? equals + 1 : value_end;
    if (key_length == 4 && key[0] == 'p' && key[1] == 'a' && key[2] == 't' && key[3] == 'h') {
      member->name[0] = '\0';
      member->name_cut = false;
      add_to_name(member, value, static_cast<int>(value_end - value));
      *has_path = true;
    } else if (key_length == 4 && key[0] == 's' && key[1] == 'i' && key[2] == 'z' &&
               key[3] == 'e') {
      if (!parse_decimal(value, value_end, data_size)) return kDamagedExtendedHeader;
      *has_size = true;
    }
    record += length;
  }
  return nullptr;
}

TarReader::Next TarReader::next(TarMember* member, const char** reason) {
  // Whether extended headers came before: a member must follow them.
  bool extended = false;
  bool has_path = false;
  uint32_t extended_size = 0;
  bool has_size = false;
  for (;;) {
    if (position_ >= end_ && !extended) return Next::kEnd;
    unsigned char block[kBlock];
    if (end_ - position_ < kBlock) {
      *reason = kEndsEarly;
      return Next::kDamaged;
    }
    if (!source_->read_at(position_, block, kBlock)) {
      *reason = kUnreadable;
      return Next::kDamaged;
    }
    if (is_zero_block(block) && !extended) return Next::kEnd;
    uint32_t size;
    if (!checksum_matches(block) || !parse_octal(block + kSize, kNumberLength, &size)) {
      *reason = kDamagedHeader;
      return Next::kDamaged;
    }
    const char type = static_cast<char>(block[kType]);
    const bool header_only = type == 'x' || type == 'g';
    if (!header_only && has_size) size = extended_size;
    const uint32_t data = position_ + kBlock;
    if (size > end_ - data) {
      *reason = kEndsEarly;
      return Next::kDamaged;
    }
    if (type == 'x') {
      *reason = apply_extended_header(size, member, &has_path, &extended_size, &has_size);
      if (*reason != nullptr) return Next::kDamaged;
    }
    extended = extended || header_only;
    // The data is padded to whole blocks, but for the end of the bytes.
    const uint32_t padding = (kBlock - size % kBlock) % kBlock;
    const uint32_t left = end_ - data - size;
    position_ = data + size + (padding < left ? padding : left);
    if (header_only) continue;
    if (!has_path) set_header_name(block, member);
    member->kind = kind_of(type, *member);
    member->data = data;
    member->size = size;
    member->has_time = parse_octal(block + kTime, kNumberLength, &member->time);
    return Next::kMember;
  }
}

// Each name is judged in order, so a member is refused for its first fault.
TarRefusal tar_refusal(const TarMember& member) {
  if (member.kind == TarMember::Kind::kOther) return TarRefusal::kNotFileOrFolder;
  const int length = name_length(member);
  if (length == 0 || starts_outside(member.name, length)) return TarRefusal::kLeadsOutside;
  TarRefusal refusal = TarRefusal::kNone;
  bool has_names = false;
  for_each_name(member.name, length, [&](const char* part, int size) {
    if (is_parent_name(part, size)) {
      refusal = TarRefusal::kLeadsOutside;
    } else if (member.name_cut || !is_dos_name(part, size)) {
      refusal = TarRefusal::kNotDosName;
    }
    has_names = true;
    return refusal == TarRefusal::kNone;
  });
  if (refusal == TarRefusal::kNone && member.kind == TarMember::Kind::kFile && !has_names) {
    return TarRefusal::kLeadsOutside;
  }
  return refusal;
}

bool tar_dos_path(const TarMember& member, char* path, int size) {
  int used = 0;
  const auto add = [&](const char* part, int length) {
    if (used + (used > 0 ? 1 : 0) + length >= size) return false;
    if (used > 0) path[used++] = '\\';
    for (int i = 0; i < length; ++i) path[used++] = part[i];
    return true;
  };
  const bool fits = for_each_name(member.name, name_length(member), add);
  path[fits ? used : 0] = '\0';
  return fits;
}

bool tar_dos_time(uint32_t seconds, uint16_t* date, uint16_t* time) {
  if (seconds < 315532800) return false;  // 1 January 1980
  // Whole years, then whole months, from 1980. Of the century years, 32
  // bits of seconds reach 2000, a leap year, and 2100, which is none.
  uint32_t days = (seconds - 315532800) / 86400;
  uint32_t year = 1980;
  bool leap;
  for (;; ++year) {
    leap = year % 4 == 0 && year != 2100;
    const uint32_t length = leap ? 366 : 365;
    if (days < length) break;
    days -= length;
  }
  static const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t month = 0;
  for (;; ++month) {
    const uint32_t length = kMonthDays[month] + (month == 1 && leap ? 1 : 0);
    if (days < length) break;
    days -= length;
  }
  const uint32_t of_day = seconds % 86400;
  *date = static_cast<uint16_t>((year - 1980) << 9 | (month + 1) << 5 | (days + 1));
  *time = static_cast<uint16_t>((of_day / 3600) << 11 | (of_day / 60 % 60) << 5 | of_day % 60 / 2);
  return true;
}
