#include "tests/run_cases.h"

#include <cctype>

namespace {

const char kPrompt[] = "\n\n";
const char kFirstProduct[] = "\n\nRun SETUP.exe, then use QM.bat to start Quelmara.\n";
const char kDiskPrompt[] =
    "A:\\ does not contain DISK2.TXT. \nPlease change disks and strike any key; or ^C to cancel.\n";
const char kSecondProduct[] = "\n\nRun SETUP.exe, then use DRUV.bat to start 1 DRUV.\n";

std::string copy_lines(const std::string& directory, const std::string& name) {
  return "copy A:\\" + name + " " + directory + "\\" + name + "\n" + kCopiedMark;
}

std::string refused(const std::string& why) {
  return std::string(kPrompt) + why + " in file: A:\\INSTALL.LST\n";
}

}  // namespace

const std::map<std::string, std::string>& run_case_disk() {
  static const std::map<std::string, std::string> disk = {
      {"README.TXT", "read me\r\n"}, {"QM.EXE", "main program"}, {"OLD.TXT", "on the disk"}};
  return disk;
}

const std::vector<RunCase>& run_cases() {
  const std::string product = "Quelmara\nC:\\QM\n+README.TXT\n+QM.EXE\n";
  const std::map<std::string, std::string> installed = {{"QM\\README.TXT", "read me\r\n"},
                                                        {"QM\\MSDOS.EXE", "main program"}};
  static const std::vector<RunCase> cases = {
      {"no list file", false, "", "\n", {}, "Unable to find file: A:\\INSTALL.LST\n", 255, {}},
      {"empty list file", true, "\x1a", "\n", {}, "Empty list file: A:\\INSTALL.LST\n", 255, {}},
      {"title only", true, "Quelmara\n", "\n", {},
       "Missing default destination directory in file: A:\\INSTALL.LST\n", 255, {}},
      {"the road of one installation", true, product, "\n", {},
       kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "QM.EXE") +
           kFirstProduct,
       1, installed},
      {"a typed destination", true, product, "C:\\GAMES\n", {},
       kPrompt + copy_lines("C:\\GAMES", "README.TXT") + copy_lines("C:\\GAMES", "QM.EXE") +
           kFirstProduct,
       1, {{"GAMES\\README.TXT", "read me\r\n"}, {"GAMES\\MSDOS.EXE", "main program"}}},
      {"the second product", true, "Druv\nC:\\DRUV\n+README.TXT\n", "\n", {},
       kPrompt + copy_lines("C:\\DRUV", "README.TXT") + kSecondProduct, 1,
       {{"DRUV\\README.TXT", "read me\r\n"}}},
      {"deletions in list order", true, "Q\nC:\\QM\n+README.TXT\n-README.TXT\n-OLD.TXT\n", "\n",
       {{"QM\\OLD.TXT", "old"}}, kPrompt + copy_lines("C:\\QM", "README.TXT") + kFirstProduct, 1,
       {}},
      {"an old msdos.exe is replaced", true, product, "\n", {{"QM\\MSDOS.EXE", "old program"}},
       kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "QM.EXE") +
           kFirstProduct,
       1, installed},
      {"older files are replaced, and a file under the first aside name stays", true, product,
       "\n", {{"QM\\README.TXT", "older"}, {"QM\\README.~00", "not ours"}, {"QM\\QM.EXE", "old"}},
       kPrompt + copy_lines("C:\\QM", "README.TXT") + copy_lines("C:\\QM", "QM.EXE") +
           kFirstProduct,
       1, {{"QM\\README.TXT", "read me\r\n"}, {"QM\\README.~00", "not ours"},
           {"QM\\MSDOS.EXE", "main program"}}},
      {"destination is the source", true, product, "a:\\\n", {},
       std::string(kPrompt) + "\nSource directory and Destination directory are the same.\n", 255,
       {}},
      {"destination without drive", true, product, "\\QM\n", {},
       std::string(kPrompt) + "\nYou must indicate which drive.\n", 255, {}},
      {"destination without backslash", true, product, "C:\n", {},
       std::string(kPrompt) + "\nYou must include the leading \\ (backslash).\n", 255, {}},
      {"invalid destination", true, product, "C:\\NEW\\SUB\n", {},
       std::string(kPrompt) + "Invalid destination. Cannot install there.\n", 255, {}},
      {"an entry longer than 12 characters", true, "Q\nC:\\QM\n+LONGERNAME.TXT\n", "\n", {},
       refused("Entry +LONGERNAME.... longer than 12 characters"), 255, {}},
      {"more than 15 entries", true,
       "Q\nC:\\QM\n+A\n+B\n+C\n+D\n+E\n+F\n+G\n+H\n+I\n+J\n+K\n+L\n+M\n+N\n+O\n+P\n", "\n", {},
       refused("More than 15 entries"), 255, {}},
      {"an entry leading outside", true, "Q\nC:\\QM\n-..\\KEEP.TXT\n", "\n",
       {{"KEEP.TXT", "kept"}}, refused("Entry -..\\KEEP.TXT leads outside its directory"), 255,
       {{"KEEP.TXT", "kept"}}},
      {"a destination over 142 characters", true, "Q\nC:\\" + std::string(140, 'D') + "\n", "\n",
       {}, "Default destination directory longer than 142 characters in file: A:\\INSTALL.LST\n",
       255, {}},
      {"end of input at the disk prompt", true, "Q\nC:\\QM\n+DISK2.TXT\n", "\n", {},
       std::string(kPrompt) +
           kDiskPrompt + "\nNo more input: installation cancelled.\n",
       255, {}},
      // The byte of Ctrl-C in the answers is a break, as a typed Ctrl-C is:
      // nothing after it is taken.
      {"a Ctrl-C byte in the typed destination", true, product, "C:\\Q\x03X\n", {}, "",
       kEndedByBreak, {}},
      {"a Ctrl-C byte at the disk prompt", true, "Q\nC:\\QM\n+DISK2.TXT\n", "\n\x03x", {},
       std::string(kPrompt) + kDiskPrompt, kEndedByBreak, {}},
  };
  return cases;
}

std::string with_copied_lines(const std::string& out, const std::string& copied) {
  std::string result = out;
  const std::string mark = kCopiedMark;
  for (size_t at; (at = result.find(mark)) != std::string::npos;) result.replace(at, mark.size(), copied);
  return result;
}

std::string table_name(const std::string& path) {
  std::string name = path;
  for (char& c : name) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}
