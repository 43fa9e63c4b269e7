/*
 * Builds the one table of whole installation runs and the helpers each platform uses to check its
 * results against it. run_cases assembles a fixed list once, then appends generated cases whose
 * destination is the source and whose entries lead outside. Expected output is pieced together
 * from constant message texts and copy_lines, which leaves kCopiedMark where each platform later
 * puts its interpreter's line through with_copied_lines. table_name and table_tree turn a drive
 * listing into the same name-to-content map that c_before and c_after use, so a run on any
 * platform compares as two plain maps.
 */
#include "tests/run_cases.h"

#include <cctype>

namespace {

// Every expected output that gets past reading the list file starts with this text; the list-file
// errors at the head of the table do not.
const char kPrompt[] = "\n\n";
const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
// Expected when an entry names DISK2.TXT, a file that run_case_disk does not hold.
const char kDiskPrompt[] =
    "A:\\ does not contain DISK2.TXT. \nPlease change disks and strike any key; or ^C to cancel.\n";
const char kSecondProduct[] = "\n\nRun SETUP.exe, then use DRUV.bat to start 1 DRUV.\n";
const char kSameDirectory[] = "\nSource directory and Destination directory are the same.\n";
const char kNoDrive[] = "\nYou must indicate which drive.\n";
const char kNoBackslash[] = "\nYou must include the leading \\ (backslash).\n";
const char kNoInterpreter[] = "COMMAND.com not found. Check your COMSPEC setting.\n";

// The expected output for one copied entry: the echoed copy command, then the mark. For example,
// copy_lines("C:\\QM", "OLD.TXT") gives "copy A:\OLD.TXT C:\QM\OLD.TXT\n" followed by kCopiedMark.
// The source is written as the root of A:.
std::string copy_lines(const std::string& directory, const std::string& name) {
  return "copy A:\\" + name + " " + directory + "\\" + name + "\n" + kCopiedMark;
}

// A refused list entry, followed by the list file's name. For example, refused("More than 15
// entries") gives the prompt and then "More than 15 entries in file: A:\INSTALL.LST\n".
std::string refused(const std::string& why) {
  return std::string(kPrompt) + why + " in file: A:\\INSTALL.LST\n";
}

// An entry that names a file outside the destination, or on the disk
// outside the source, is refused before anything is done; a subfolder of
// the destination is allowed.
void add_entries_leading_outside(std::vector<RunCase>* cases) {
  // The same map serves as both c_before and c_after for the refused entries, which states that a
  // refusal changes nothing on C:. QM\SUB\IN.TXT makes the subfolder exist.
  const std::map<std::string, std::string> c = {{"KEEP.TXT", "beside the destination"},
                                                {"QM\\SUB\\IN.TXT", "kept"}};
  // Entries of each sign that leave the destination by "..", by a drive letter, or by a leading
  // backslash or slash. "SUB\..\..\X" first goes down and still ends outside.
  for (const char* entry : {"-..\\KEEP.TXT", "+..\\..\\O.TXT", "-C:KEEP.TXT", "+A:O.TXT",
                            "-\\KEEP.TXT", "+/KEEP.TXT", "*SUB\\..\\..\\X", "-SUB/../..", "+..",
                            "-S\\..\\..\\K.T"}) {
    // Every one of these is expected to end with status 255, even though +OLD.TXT comes before the
    // bad entry and would otherwise be copied.
    cases->push_back({std::string("an entry leading outside, ") + entry, true,
                      "Q\nC:\\QM\n+OLD.TXT\n" + std::string(entry) + "\n", "\n", c,
                      refused("Entry " + std::string(entry) + " leads outside its directory"), 255,
                      c});
  }
  // Here "-SUB\IN.TXT" deletes the only file in SUB. SUB is left empty, so it appears in c_after
  // as "QM\SUB\". KEEP.TXT outside QM is untouched.
  cases->push_back({"an entry in a subfolder of the destination", true,
                    "Q\nC:\\QM\n+OLD.TXT\n-SUB\\IN.TXT\n", "\n", c,
                    kPrompt + copy_lines("C:\\QM", "OLD.TXT") + kFirstProduct, 1,
                    {{"KEEP.TXT", "beside the destination"},
                     {"QM\\OLD.TXT", "on the disk"},
                     {"QM\\SUB\\", ""}}});
}

// The destination may not be the source directory, however it is typed.
void add_sources_as_destination(std::vector<RunCase>* cases) {
  // With an empty source field, the root of A: is the source, typed in lower case or with a
  // trailing ".".
  for (const char* typed : {"a:\\", "A:\\."}) {
    cases->push_back({std::string("the source as destination, ") + typed, true,
                      "Q\nC:\\QM\n-README.TXT\n", std::string(typed) + "\n", {},
                      kPrompt + std::string(kSameDirectory), 255, {}});
  }
  // With source "DISK1", each spelling resolves to A:\DISK1: letter case, a trailing backslash,
  // ".", or ".." that steps out and back in.
  for (const char* typed : {"A:\\DISK1", "a:\\disk1\\", "A:\\DISK1\\.", "A:\\DISK1\\SUB\\..",
                            "A:\\DISK1\\..\\DISK1"}) {
    cases->push_back({std::string("the source folder as destination, ") + typed, true,
                      "Q\nC:\\QM\n-README.TXT\n", std::string(typed) + "\n", {},
                      kPrompt + std::string(kSameDirectory), 255, {}, "DISK1"});
  }
}

}  // namespace

// A function-local static, built on the first call, so the returned reference stays valid for the
// whole program.
const std::map<std::string, std::string>& run_case_disk() {
  static const std::map<std::string, std::string> disk = {
      {"README.TXT", "read me\r\n"}, {"QM.EXE", "main program"}, {"OLD.TXT", "on the disk"}};
  return disk;
}

// These locals are built on every call, but only the first call's lambda reads them, because the
// table is static.
const std::vector<RunCase>& run_cases() {
  const std::string product = "Quelmara\nC:\\QM\n+README.TXT\n+QM.EXE\n";
  const std::string no_entries = "Q\nC:\\QM\n";
  // QM.EXE's content is expected under the name MSDOS.EXE and not as QM.EXE. The drive-root case
  // shows the same thing with C:\QM.EXE becoming C:\MSDOS.EXE.
  const std::map<std::string, std::string> installed = {{"QM\\README.TXT", "read me\r\n"},
                                                        {"QM\\MSDOS.EXE", "main program"}};
  const std::map<std::string, std::string> empty_qm = {{"QM\\", ""}};
  // The lambda captures the locals above by reference. This is sound only because it runs at once,
  // while they still exist.
  static const std::vector<RunCase> cases = [&] {
    // Each brace follows RunCase's member order: what, has_list, list, answers, c_before, out,
    // status, c_after, then source and machine. The last two keep their defaults when left out. A
    // finished install expects status 1 and a refusal expects 255.
    std::vector<RunCase> table = {
        {"no list file", false, "", "\n", {}, "Unable to find file: A:\\INSTALL.LST\n", 255, {}},
        {"empty list file", true, "\x1a", "\n", {}, "Empty list file: A:\\INSTALL.LST\n", 255, {}},
        {"title only", true, "Quelmara\n", "\n", {},
         "Missing default destination directory in file: A:\\INSTALL.LST\n", 255, {}},
        {"no COMSPEC", true, no_entries, "\n", {}, kNoInterpreter, 255, {}, "",
         Machine::kNoComspec},
        {"COMSPEC naming no file", true, no_entries, "\n", {}, kNoInterpreter, 255, {}, "",
         Machine::kComspecNamesNoFile},
        {"a DOS older than 3.0", true, no_entries, "\n", {},
         "This program requires DOS 3.0 or above.\n", 255, {}, "", Machine::kDos2},
        {"the road of one installation", true, product, "\n", {},
         kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "QM.EXE") +
             kFirstProduct,
         1, installed},
        {"a typed destination, whose product is still the default's", true, product,
         "C:\\GAMES\n", {},
         kPrompt + copy_lines("C:\\GAMES", "README.TXT") + copy_lines("C:\\GAMES", "QM.EXE") +
             kFirstProduct,
         1, {{"GAMES\\README.TXT", "read me\r\n"}, {"GAMES\\MSDOS.EXE", "main program"}}},
        {"the second product", true, "Druv\nC:\\DRUV\n+README.TXT\n", "\n", {},
         kPrompt + copy_lines("C:\\DRUV", "README.TXT") + kSecondProduct, 1,
         {{"DRUV\\README.TXT", "read me\r\n"}}},
        {"a list without entries makes the destination", true, no_entries, "\n", {},
         kPrompt + std::string(kFirstProduct), 1, empty_qm},
        {"blank lines are no entries", true, "Q\nC:\\QM\n\n   \n\n", "\n", {},
         kPrompt + std::string(kFirstProduct), 1, empty_qm},
        {"a default destination in lower case", true, "Q\nc:\\qm\n", "\n", {},
         kPrompt + std::string(kFirstProduct), 1, empty_qm},
        {"no answer at all keeps the default destination", true, no_entries, "", {},
         kPrompt + std::string(kFirstProduct), 1, empty_qm},
        {"a title over 38 characters does not spill into the destination", true,
         std::string(38, 'T') + "EXTRA\nC:\\QM\n", "\n", {}, kPrompt + std::string(kFirstProduct),
         1, empty_qm},
        {"deletions and copies in list order", true,
         "Q\nC:\\QM\n-OLD.TXT\n+README.TXT\n-README.TXT\n+OLD.TXT\n", "\n",
         {{"QM\\OLD.TXT", "old"}},
         kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "OLD.TXT") +
             kFirstProduct,
         1, {{"QM\\OLD.TXT", "on the disk"}}},
        {"an old msdos.exe is replaced", true, product, "\n", {{"QM\\MSDOS.EXE", "old program"}},
         kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "QM.EXE") +
             kFirstProduct,
         1, installed},
        {"without a new main program the old msdos.exe stays", true, no_entries, "\n",
         {{"QM\\MSDOS.EXE", "old program"}}, kPrompt + std::string(kFirstProduct), 1,
         {{"QM\\MSDOS.EXE", "old program"}}},
        {"the root of a drive as destination", true, no_entries, "C:\\\n",
         {{"QM.EXE", "program"}}, kPrompt + std::string(kFirstProduct), 1,
         {{"MSDOS.EXE", "program"}}},
        {"older files are replaced, and a file under the first aside name stays", true, product,
         "\n", {{"QM\\README.TXT", "older"}, {"QM\\README.~00", "not ours"}, {"QM\\QM.EXE", "old"}},
         kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "QM.EXE") +
             kFirstProduct,
         1, {{"QM\\README.TXT", "read me\r\n"}, {"QM\\README.~00", "not ours"},
             {"QM\\MSDOS.EXE", "main program"}}},
        {"destination without drive", true, product, "\\QM\n", {}, kPrompt + std::string(kNoDrive),
         255, {}},
        {"destination typed without drive", true, product, "QM\n", {},
         kPrompt + std::string(kNoDrive), 255, {}},
        {"destination typed after a blank", true, product, " C:\\QM\n", {},
         kPrompt + std::string(kNoDrive), 255, {}},
        {"destination without backslash", true, product, "C:\n", {},
         kPrompt + std::string(kNoBackslash), 255, {}},
        {"destination typed with a slash", true, product, "C:/QM\n", {},
         kPrompt + std::string(kNoBackslash), 255, {}},
        {"invalid destination", true, product, "C:\\NEW\\SUB\n", {},
         std::string(kPrompt) + "Invalid destination. Cannot install there.\n", 255, {}},
        {"an entry longer than 12 characters, after one that fits", true,
         "Q\nC:\\QM\n+README.TXT\n+LONGERNAME.TXT\n", "\n", {},
         refused("Entry +LONGERNAME.... longer than 12 characters"), 255, {}},
        {"more than 15 entries", true,
         "Q\nC:\\QM\n+A\n+B\n+C\n+D\n+E\n+F\n+G\n+H\n+I\n+J\n+K\n+L\n+M\n+N\n+O\n+P\n", "\n", {},
         refused("More than 15 entries"), 255, {}},
        {"a destination over 142 characters", true, "Q\nC:\\" + std::string(140, 'D') + "\n",
         "\n", {},
         "Default destination directory longer than 142 characters in file: A:\\INSTALL.LST\n",
         255, {}},
        {"end of input at the disk prompt ends the pass", true,
         "Q\nC:\\QM\n+DISK2.TXT\n+README.TXT\n", "\n", {},
         std::string(kPrompt) + kDiskPrompt + "\nNo more input: installation cancelled.\n", 255,
         empty_qm},
        // The byte of Ctrl-C in the answers is a break, as a typed Ctrl-C is:
        // nothing after it is taken.
        {"a Ctrl-C byte in the typed destination", true, product, "C:\\Q\x03X\n", {}, "",
         kEndedByBreak, {}},
        {"a Ctrl-C byte at the disk prompt", true, "Q\nC:\\QM\n+DISK2.TXT\n", "\n\x03x", {},
         std::string(kPrompt) + kDiskPrompt, kEndedByBreak, empty_qm},
        // A typed name is made, and found, as DOS makes it: cut to 8.3, or refused.
        {"a typed name with a character DOS refuses", true, product, "C:\\BAD|NAME\n", {},
         std::string(kPrompt) + "Invalid destination. Cannot install there.\n", 255, {}},
        {"a typed name longer than 8.3", true, product, "C:\\LONGERNAME.DIRX\n", {},
         kPrompt + copy_lines("C:\\LONGERNA.DIR", "README.TXT") +
             copy_lines("C:\\LONGERNA.DIR", "QM.EXE") + kFirstProduct,
         1,
         {{"LONGERNA.DIR\\README.TXT", "read me\r\n"},
          {"LONGERNA.DIR\\MSDOS.EXE", "main program"}}},
        {"a typed folder longer than 8.3 on the way", true, product, "C:\\LONGERNAME.DIRX\\SUB\n",
         {{"LONGERNA.DIR\\OLD.TXT", "old"}},
         kPrompt + copy_lines("C:\\LONGERNAME.DIRX\\SUB", "README.TXT") +
             copy_lines("C:\\LONGERNAME.DIRX\\SUB", "QM.EXE") + kFirstProduct,
         1,
         {{"LONGERNA.DIR\\OLD.TXT", "old"},
          {"LONGERNA.DIR\\SUB\\README.TXT", "read me\r\n"},
          {"LONGERNA.DIR\\SUB\\MSDOS.EXE", "main program"}}},
    };
    // The generated cases are appended after the fixed ones, so the fixed cases keep their places
    // at the front of the table.
    add_sources_as_destination(&table);
    add_entries_leading_outside(&table);
    return table;
  }();
  return cases;
}

// Every mark is replaced, one for each copy_lines in the expected output. An output with two
// copies therefore gets `copied` twice.
std::string with_copied_lines(const std::string& out, const std::string& copied) {
  std::string result = out;
  const std::string mark = kCopiedMark;
  // After each replacement, the search starts again from the beginning of the result.
  for (size_t at; (at = result.find(mark)) != std::string::npos;) result.replace(at, mark.size(), copied);
  return result;
}

std::string table_name(const std::string& path) {
  std::string name = path;
  // '/' becomes '\', and every other character is upper-cased through unsigned char, since
  // std::toupper is undefined for negative char values. For example, "qm/sub/in.txt" becomes
  // "QM\SUB\IN.TXT".
  for (char& c : name) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::map<std::string, std::string> table_tree(const std::vector<DriveEntry>& entries) {
  std::map<std::string, std::string> tree;
  // Counts every table name, files and folders alike. The second pass also uses it as a sorted set
  // of all names.
  std::map<std::string, int> seen;
  for (const DriveEntry& entry : entries) {
    const std::string name = table_name(entry.path);
    // Only the second sighting adds the ", twice" key, so three entries of one name still add a
    // single key.
    if (++seen[name] == 2) tree[name + ", twice"] = "";
  }
  for (const DriveEntry& entry : entries) {
    const std::string name = table_name(entry.path);
    if (!entry.folder) {
      // If two files share a table name, the later entry's content is the one kept.
      tree[name] = entry.content;
      continue;
    }
    // A folder is named when nothing lies below it.
    const std::string below = name + "\\";
    // Because seen is sorted, the first name at or after "NAME\" is the only one that needs
    // checking for the prefix. For example, with folders QM and QM\SUB, "QM\" finds "QM\SUB", so
    // QM is left unnamed. "QM\SUB\" finds nothing below it, so it is added with empty content.
    const auto next = seen.lower_bound(below);
    const bool holds = next != seen.end() && next->first.compare(0, below.size(), below) == 0;
    if (!holds) tree[below] = "";
  }
  return tree;
}
