// DOS programs on the host: MZ executables and .COM images. Most on
// distribution disks are self-extracting archives, a DOS extractor with an
// archive appended; the host reads the archives it can (ZIP, LZH) itself,
// by the rules of archive/extractor.h, and runs any other program in
// DOSBox. Internal to the system layer.
#ifndef COMMAND_HOST_DOS_PROGRAM_H_
#define COMMAND_HOST_DOS_PROGRAM_H_

#include <functional>
#include <string>
#include <vector>

#include "archive/extractor.h"
#include "command/host/drive_target.h"
#include "drives/drives.h"
#include "hostio/byte_source.h"

// True when the file at `program` is a DOS program: it starts with the
// "MZ" signature (or "ZM", which DOS takes too), or its name ends in .COM
// and it is no host program (an ELF file or a script).
bool is_dos_program(const ResolvedPath& program);

// Extracts the archive appended to `program` natively, when it carries one
// that can be read whole, by the first road that serves:
//  1. a ZIP archive whose every member can be decoded: behind our own DOS
//     stub (the programs that mksfx makes, is_zip_program), run as
//     our archive programs run it ("/eDIR", "/l", "/t", "/?"); behind
//     another's stub, extracted into the target named by "/eDIR", "-d DIR"
//     or a bare path (the current directory without one), and
//  2. an LZH archive whose every member can be decoded: extracted into the
//     target named as a foreign ZIP's is.
// A foreign self-extractor asked exactly "/l", "/t" or "/?" is left to
// itself: its switches are its maker's, which our answers would hide, and
// an extraction in their place would write what was not asked for; but
// where no program may run (`foreign_switches` kAnsweredHere), its ZIP or
// LZH archive is listed, tested or described as ours are.
// `arguments` has argument zero first. Writes what our archive programs
// write: for an extraction, a line as each file is in place, and the line
// of a failure.
// Returns true, with `status` set to 0 or kExtractionFailed, when the file
// carries such an archive and the road serves; false, with nothing done,
// otherwise. Nothing of the file is run.
enum class ForeignSwitches { kLeftToItself, kAnsweredHere };
bool extract_appended_archive(const ResolvedPath& program, const std::vector<std::string>& arguments,
                              int* status,
                              ForeignSwitches foreign_switches = ForeignSwitches::kLeftToItself);

// Extracts with `extract` into the target of `arguments` (argument zero
// first), found by `find`, writing a line as each file is in place and the
// line of any failure, as our archive programs do; `program` is the DOS
// path the messages name. Returns 0 or kExtractionFailed.
int extract_into_target(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::function<TargetResult(const std::vector<std::string>&, DriveTarget*)>& find,
    const std::function<ExtractionResult(const Extraction&)>& extract);

// ---- The roads, each in a file of its own -----------------------------------

// The name in UTF-8, from code page 437, the character set of DOS; as it is
// when it cannot be converted.
std::string from_code_page_437(const std::string& name);

// True when `file` ends with a ZIP archive (behind any program) whose
// members are all stored or deflated, and none encrypted: the methods of
// PKZIP 2 that the archive library decodes.
bool has_readable_zip(const ByteSource& file);

// Extracts the ZIP archive appended to the program `file`, with its names
// read in code page 437, in one pass over the members' data: a damaged
// member fails it with nothing written, and so does a member whose central
// header gives it a Unix file type that is neither a file's nor a
// folder's (kNotFileOrFolder), as in the DOS stub. Returns what
// extract_members returns (kDamaged when the archive cannot be opened).
ExtractionResult extract_zip(const ByteSource& file, const Extraction& extraction);

// Lists or tests the ZIP archive appended to the program `file` as
// survey_members does, names read as extract_zip reads them; a test
// refuses what extract_zip refuses.
ExtractionResult survey_zip(const ByteSource& file, const Extraction& extraction, Survey survey,
                            const std::function<void(const MemberSummary&)>& on_member);

// True when `file` holds an LZH archive (behind a self-extractor of up to
// 64 KiB) whose every member the LZH library decodes.
bool has_readable_lzh(const ByteSource& file);

// Extracts the LZH archive of `file`: each member's length and CRC-16 are
// checked, names are read in code page 437, and names that the archive
// holds in capitals come out in capitals. Returns what extract_members
// returns (kDamaged when the archive cannot be opened or is cut short).
ExtractionResult extract_lzh(const ByteSource& file, const Extraction& extraction);

// Lists or tests the LZH archive of `file` as survey_members does, names
// read as extract_lzh reads them.
ExtractionResult survey_lzh(const ByteSource& file, const Extraction& extraction, Survey survey,
                            const std::function<void(const MemberSummary&)>& on_member);

// Runs `program` in DOSBox with every mapped drive mounted at its letter,
// in the current drive and directory, with the rest of our standard input
// as its input when that is no terminal, copying its standard output to
// ours. Stopped after DOS_PROGRAM_TIMEOUT seconds (120 without it), which
// is a failure. Returns its exit status, 1 when it did not end by itself,
// or -1 when DOSBox is not installed or cannot be started, after a line on
// standard error.
int run_in_dosbox(const ResolvedPath& program, const std::vector<std::string>& arguments);

#endif  // COMMAND_HOST_DOS_PROGRAM_H_
