// Which road a DOS program takes on the host.
#include "command/host/dos_program.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "archive/sfx.h"
#include "command/host/drive_target.h"
#include "system/system.h"

namespace {

// The target of another maker's extractor: "/eDIR" as ours take it, "-d
// DIR", or a bare path. Other options ("-o", "/y") are that extractor's
// own ways of asking what ours always do, and are passed over.
std::string foreign_target(const std::vector<std::string>& arguments) {
  std::string directory;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() >= 2 && argument[0] == '/' && (argument[1] == 'e' || argument[1] == 'E')) {
      directory = argument.substr(2);
    } else if (argument == "-d" && i + 1 < arguments.size()) {
      directory = arguments[++i];
    } else if (!argument.empty() && argument[0] != '-' && argument[0] != '/') {
      directory = argument;
    }
  }
  return directory;
}

TargetResult find_foreign_target(const std::vector<std::string>& options, DriveTarget* target) {
  return open_target(foreign_target(options), target);
}

// The arguments after argument zero.
std::vector<std::string> options_of(const std::vector<std::string>& arguments) {
  return std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
}

// Writes the line; 0, or kExtractionFailed when it cannot be written: a
// list or a help that no one sees is no success.
int say(const std::string& line) { return write_line(line) == 0 ? 0 : kExtractionFailed; }

// Lists or tests an archive with a Survey (a ZIP's, an LZH's), called
// with the extraction and `on_member`.
using SurveyArchive = std::function<ExtractionResult(
    const Extraction&, Survey, const std::function<void(const MemberSummary&)>&)>;

// Lists or tests the archive with `survey_archive`, a line per member; a
// test ends with the line that the archive is intact. Member names are
// judged as extraction into the current directory would judge them,
// without its disk.
int survey_archive_lines(const std::string& program, Survey survey,
                         const SurveyArchive& survey_archive) {
  const NamesOnlyTarget target(drive_layer().current_directory().dos());
  Extraction extraction;
  extraction.target = &target;
  extraction.program = program;
  int status = 0;
  const ExtractionResult result =
      survey_archive(extraction, survey, [&status](const MemberSummary& member) {
        status |= say(sfx_member_line(member.size, member.checksum,
                                      member.kind == Member::Kind::kFolder, member.name.c_str()));
      });
  if (!result.extracted()) {
    write_line(extraction_message(result, extraction));
    return extraction_status(result);
  }
  if (survey == Survey::kTest) status |= say(kSfxIntact);
  return status;
}

// Runs the archive as our archive programs do for `arguments` (argument
// zero first): "/?" writes the help, "/l" and "/t" survey it, any other
// arguments extract it into the target that `find` reads from them.
int run_archive_command(
    const std::string& program, const std::vector<std::string>& arguments,
    const SurveyArchive& survey_archive,
    const std::function<TargetResult(const std::vector<std::string>&, DriveTarget*)>& find,
    const std::function<ExtractionResult(const Extraction&)>& extract) {
  switch (read_sfx_command(options_of(arguments)).action) {
    case SfxAction::kHelp:
      return say("Usage: " + program + kSfxHelp);
    case SfxAction::kList:
      return survey_archive_lines(program, Survey::kList, survey_archive);
    case SfxAction::kTest:
      return survey_archive_lines(program, Survey::kTest, survey_archive);
    case SfxAction::kExtract:
    case SfxAction::kInvalid:
      break;
  }
  return extract_into_target(program, arguments, find, extract);
}

// Whether the arguments (argument zero first) are exactly one of our
// archive programs' switches that extract nothing: "/l", "/t" or "/?".
bool asks_its_own_switch(const std::vector<std::string>& arguments) {
  const SfxAction action = read_sfx_command(options_of(arguments)).action;
  return action == SfxAction::kList || action == SfxAction::kTest || action == SfxAction::kHelp;
}

bool starts_with(const char* bytes, size_t size, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return size >= length && std::memcmp(bytes, prefix, length) == 0;
}

}  // namespace

int extract_into_target(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::function<TargetResult(const std::vector<std::string>&, DriveTarget*)>& find,
    const std::function<ExtractionResult(const Extraction&)>& extract) {
  DriveTarget target;
  const TargetResult found = find(options_of(arguments), &target);
  if (!found.found()) {
    write_line(target_message(found));
    return kExtractionFailed;
  }
  Extraction extraction;
  extraction.target = &target;
  extraction.program = program;
  extraction.umask = process_umask();
  // The files are renamed into place together at the end: their lines go
  // out then, in one write rather than one a file.
  std::string lines;
  extraction.on_file = [&lines](const std::string& file) {
    lines += extracted_file_line(file) + "\n";
  };
  const ExtractionResult result = extract(extraction);
  if (!lines.empty()) write_text(lines);
  if (!result.extracted()) write_line(extraction_message(result, extraction));
  return extraction_status(result);
}

std::string from_code_page_437(const std::string& name) {
  if (std::none_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) return name;
  const iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return name;
  std::string in = name;
  std::string out(name.size() * 3, '\0');
  char* in_at = &in[0];
  size_t in_left = in.size();
  char* out_at = &out[0];
  size_t out_left = out.size();
  const bool converted = iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!converted) return name;
  out.resize(out.size() - out_left);
  return out;
}

bool is_dos_program(const ResolvedPath& program) {
  const std::unique_ptr<ByteSource> file = program.open();
  if (file == nullptr) return false;
  char head[4];
  const size_t size = static_cast<size_t>(std::min<uint64_t>(file->size(), sizeof head));
  if (!file->read(0, head, size)) return false;
  if (starts_with(head, size, "MZ") || starts_with(head, size, "ZM")) return true;
  const std::string& name = program.names.empty() ? "" : program.names.back();
  const size_t dot = name.rfind('.');
  const bool com_name = dot != std::string::npos && same_ignoring_case(name.substr(dot), ".com");
  return com_name && !starts_with(head, size, "\x7f" "ELF") && !starts_with(head, size, "#!");
}

bool extract_appended_archive(const ResolvedPath& program, const std::vector<std::string>& arguments,
                              int* status, ForeignSwitches foreign_switches) {
  const std::unique_ptr<ByteSource> file = program.open();
  if (file == nullptr) return false;
  const SurveyArchive survey_zip_archive = [&](const Extraction& extraction, Survey survey,
                                               const std::function<void(const MemberSummary&)>& on_member) {
    return survey_zip(*file, extraction, survey, on_member);
  };
  const auto extract_zip_archive = [&](const Extraction& extraction) {
    return extract_zip(*file, extraction);
  };
  if (const bool zip = has_readable_zip(*file); zip && is_zip_program(*file)) {
    *status = run_archive_command(program.dos(), arguments, survey_zip_archive, find_target,
                                  extract_zip_archive);
  } else if (asks_its_own_switch(arguments) && foreign_switches == ForeignSwitches::kLeftToItself) {
    return false;
  } else if (zip) {
    *status = run_archive_command(program.dos(), arguments, survey_zip_archive, find_foreign_target,
                                  extract_zip_archive);
  } else if (has_readable_lzh(*file)) {
    *status = run_archive_command(
        program.dos(), arguments,
        [&](const Extraction& extraction, Survey survey,
            const std::function<void(const MemberSummary&)>& on_member) {
          return survey_lzh(*file, extraction, survey, on_member);
        },
        find_foreign_target, [&](const Extraction& extraction) { return extract_lzh(*file, extraction); });
  } else {
    return false;
  }
  return true;
}
