// The rule by which the DOS extractor takes a member's name, and the DOS
// path it gives it; mksfx applies the same rule before it writes a DOS
// program, so that no archive it makes is refused. Plain C++ over fixed
// buffers, without the string library, for a small DOS program.
#ifndef ARCHIVE_DOS_MEMBER_NAMES_H_
#define ARCHIVE_DOS_MEMBER_NAMES_H_

// Why a member's name may not be extracted, in the order its faults are
// judged. Members go below the target: a name with a drive, a leading
// separator or a ".." leads outside it, as does a file's name without any
// name in it; a name that DOS would not keep as it is (longer than 8.3,
// characters DOS does not allow in names, a device's name) is no DOS name;
// a path longer than the room for it is too long. Both slashes separate
// names.
enum class NameRefusal { kNone, kLeadsOutside, kNotDosName, kTooLong };

// Judges the NUL-terminated `name` of a member, a folder's or a file's,
// and writes its path below the target in DOS's spelling into `path`
// (`size` bytes, at least 1): backslashes, with "." and empty names dropped
// ("DOCS\READ.ME" for "./DOCS//READ.ME"). The first fault of its names
// counts; on a refusal `path` holds no path. One walk over the name, for
// both the check and the path: the DOS program has no room for two.
NameRefusal dos_member_path(const char* name, bool folder, char* path, int size);

#endif  // ARCHIVE_DOS_MEMBER_NAMES_H_
