/*
 * Tests the reading of the installer's list file. open_list_file finds the file from the installer
 * path, and then read_title, read_default_destination and read_entries each read on from where the
 * one before stopped, so they run in that order on one ListFile. read_list runs this chain on a
 * file in a sandbox mapped as drive A, and turns the outcome and any captured stdout into one
 * comparable string. FailingTextFile replaces the file's reader to inject a read error at a chosen
 * position.
 */
#include <gtest/gtest.h>

#include "install/install.h"
#include "drives/drives.h"
#include "tests/harness.h"

namespace {

// Reads a list file the way the run does and describes what came of it:
// the title, the destination, the entries or the refusal, and the output.
std::string read_list(const std::string& content) {
  Sandbox sandbox;
  sandbox.write("a/INSTALL.LST", content);
  // Maps drive A to the sandbox folder holding the list and makes A current, so messages name the
  // file as A:\INSTALL.LST.
  drive_layer().map_drive('A', {sandbox.path("a")});
  drive_layer().set_current_drive('A');

  testing::internal::CaptureStdout();
  std::string result;
  ListFile list;
  std::string destination;
  // Each step runs only if the one before it succeeded; a failing step prints its reason on
  // stdout, which is appended after " | ".
  if (!open_list_file(find_source_dir("A:\\INSTALL.EXE"), &list)) {
    result = "unopened";
  } else if (!read_title(&list)) {
    result = "no title";
  } else if (!read_default_destination(&list, &destination)) {
    result = "title=" + list.title + " no destination";
  } else {
    result = "title=" + list.title + " destination=" + destination;
    const int count = read_entries(&list);
    // A negative count means the entries were refused; otherwise the entries are listed in file
    // order.
    if (count < 0) {
      result += " refused";
    } else {
      result += " entries=" + std::to_string(count);
      for (const std::string& entry : list.entries) result += " " + entry;
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();
  return out.empty() ? result : result + " | " + out;
}

std::string lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

struct ListCase {
  std::string content;
  std::string expected;
};

TEST(ListFile, ReadsTable) {
  // A title of 38 characters is kept whole; the 41-character title with "XYZ" is cut back to these
  // 38.
  const std::string title38(38, 'T');
  // The three characters of "C:\" plus 139 more make 142, the longest destination accepted; one
  // more character is refused.
  const std::string destination142 = "C:\\" + std::string(139, 'D');
  // The table shows these rules. CR LF or LF ends a line, and a lone CR stays in the title. A
  // Ctrl-Z byte ends the file, so "+B.TXT" after it is never read. Blank lines and leading blanks
  // are skipped, and words after an entry's first word are dropped. An entry, prefix included, may
  // have 12 characters, and a longer one is quoted in the refusal as its first 12 plus "...". At
  // most 15 entries are allowed.
  const ListCase cases[] = {
      {"Quelmara 2\r\nC:\\QM\r\n+README.TXT\r\n*DATA.EXE\r\n-OLD.DAT\r\n",
       "title=Quelmara 2 destination=C:\\QM entries=3 +README.TXT *DATA.EXE -OLD.DAT"},
      {"T\nC:\\QM\n+A.TXT\n\x1a+B.TXT\n", "title=T destination=C:\\QM entries=1 +A.TXT"},
      {"T\nC:\\QM\n+A.TXT", "title=T destination=C:\\QM entries=1 +A.TXT"},
      {"T\nC:\\QM", "title=T destination=C:\\QM entries=0"},
      {"T\nC:\\QM\r\n", "title=T destination=C:\\QM entries=0"},
      {"T\rX\nC:\\QM\n", "title=T\rX destination=C:\\QM entries=0"},
      {"\nC:\\QM\n", "title= destination=C:\\QM entries=0"},
      {"", "no title | Empty list file: A:\\INSTALL.LST\n"},
      {"\x1aTitle\n", "no title | Empty list file: A:\\INSTALL.LST\n"},
      {"Title", "title=Title no destination | Missing default destination directory in file: "
                "A:\\INSTALL.LST\n"},
      {"Title\n", "title=Title no destination | Missing default destination directory in file: "
                  "A:\\INSTALL.LST\n"},
      {title38 + "\nC:\\QM\n", "title=" + title38 + " destination=C:\\QM entries=0"},
      {title38 + "XYZ\nC:\\QM\n", "title=" + title38 + " destination=C:\\QM entries=0"},
      {"T\n" + destination142 + "\n", "title=T destination=" + destination142 + " entries=0"},
      {"T\n" + destination142 + "X\n",
       "title=T no destination | Default destination directory longer than 142 characters in "
       "file: A:\\INSTALL.LST\n"},
      {"T\nC:\\QM\n\n   \n+A.TXT\n\t+B.TXT  more words\n\n",
       "title=T destination=C:\\QM entries=2 +A.TXT +B.TXT"},
      {"T\nC:\\QM\n+ABCDEFG.TXT\n", "title=T destination=C:\\QM entries=1 +ABCDEFG.TXT"},
      {"T\nC:\\QM\n+ABCDEFGH.TXT\n",
       "title=T destination=C:\\QM refused | Entry +ABCDEFGH.TX... longer than 12 characters in "
       "file: A:\\INSTALL.LST\n"},
      {"T\nC:\\QM\n" + lines("+A.TXT\n", 15),
       "title=T destination=C:\\QM entries=15" + lines(" +A.TXT", 15)},
      {"T\nC:\\QM\n" + lines("+A.TXT\n", 16),
       "title=T destination=C:\\QM refused | More than 15 entries in file: A:\\INSTALL.LST\n"},
      {"T\nC:\\QM\n*\n",
       "title=T destination=C:\\QM refused | Entry * without a file name in file: "
       "A:\\INSTALL.LST\n"},
      {std::string("T\nC:\\QM\n+A\0B\n", 13),
       "title=T destination=C:\\QM refused | Control character in an entry in file: "
       "A:\\INSTALL.LST\n"},
  };
  // The entry with a NUL byte is built with an explicit length of 13, so the byte survives instead
  // of ending the literal.
  for (const ListCase& c : cases) EXPECT_EQ(read_list(c.content), c.expected) << c.content;
}

// A list file whose reading fails after `good` characters.
class FailingTextFile : public TextFile {
 public:
  FailingTextFile(std::string text, size_t good) : text_(std::move(text)), good_(good) {}
  int read_char() override {
    // The error check comes before the end check, so with good equal to the text size the reader
    // fails exactly where it would have returned kEnd.
    if (position_ >= good_) return kError;
    // Bytes come back as unsigned values, and the position stops advancing at the end, so kEnd
    // repeats.
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : kEnd;
  }

 private:
  std::string text_;
  size_t good_;
  size_t position_ = 0;
};

// A read error is never taken for the end of the list: wherever it comes,
// the list is refused as one that cannot be opened.
TEST(ListFile, ReadErrorIsNotTheEnd) {
  const std::string text = "T\nC:\\QM\n+A.TXT\n+B.TXT\n";
  // In text, good 1 fails after "T" before its newline, 2 at the first byte of the destination, 5
  // inside "C:\QM", 14 in place of the newline after "+A.TXT", 16 after the "+" of the second
  // entry, and text.size() in place of the end.
  const struct {
    size_t good;
    const char* stops_at;
  } cases[] = {{0, "title"}, {1, "title"}, {2, "destination"}, {5, "destination"},
               {14, "entries"}, {16, "entries"}, {text.size(), "entries"}};
  for (const auto& c : cases) {
    ListFile list;
    // The ListFile is filled by hand with a path and the failing reader, skipping open_list_file;
    // the path is what the error line names.
    list.path = "A:\\INSTALL.LST";
    list.file = std::make_unique<FailingTextFile>(text, c.good);
    std::string destination;
    testing::internal::CaptureStdout();
    const bool title = read_title(&list);
    // Short-circuiting mirrors read_list: a later step runs only after the earlier ones succeed,
    // and -1 stands for entries never read.
    const bool read = title && read_default_destination(&list, &destination);
    const int count = read ? read_entries(&list) : -1;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error opening file: A:\\INSTALL.LST\n") << c.good;
    EXPECT_EQ(count, -1) << c.good;
    const std::string stopped = !title ? "title" : !read ? "destination" : "entries";
    EXPECT_EQ(stopped, c.stops_at) << c.good;
  }
}

TEST(ListFile, EntriesMustStayInTheirDirectory) {
  // Either separator is accepted, and ".." counts only as a whole component, so "A..B" and "..."
  // are plain names; a ".." component, a drive letter or a leading slash is refused.
  const ListCase cases[] = {
      {"T\nC:\\QM\n+SUB\\A.TXT\n-SUB/B.TXT\n+A..B\n+...\n",
       "title=T destination=C:\\QM entries=4 +SUB\\A.TXT -SUB/B.TXT +A..B +..."},
      {"T\nC:\\QM\n-..\\KEEP.TXT\n",
       "title=T destination=C:\\QM refused | Entry -..\\KEEP.TXT leads outside its directory in "
       "file: A:\\INSTALL.LST\n"},
      {"T\nC:\\QM\n+SUB\\..\n", "title=T destination=C:\\QM refused | Entry +SUB\\.. leads "
                                  "outside its directory in file: A:\\INSTALL.LST\n"},
      {"T\nC:\\QM\n*D:X.EXE\n", "title=T destination=C:\\QM refused | Entry *D:X.EXE leads "
                                 "outside its directory in file: A:\\INSTALL.LST\n"},
      {"T\nC:\\QM\n+/ETC\n", "title=T destination=C:\\QM refused | Entry +/ETC leads outside its "
                              "directory in file: A:\\INSTALL.LST\n"},
  };
  for (const ListCase& c : cases) EXPECT_EQ(read_list(c.content), c.expected) << c.content;
}

TEST(ListFile, MissingFileIsReportedWithItsPath) {
  Sandbox sandbox;
  // Folder a is created empty, so no list file exists there.
  drive_layer().map_drive('A', {sandbox.folder("a")});
  testing::internal::CaptureStdout();
  ListFile list;
  // The list file takes the installer's name with .LST in place of its extension, so SETUP2.EXE
  // looks for SETUP2.LST.
  EXPECT_FALSE(open_list_file(find_source_dir("A:\\SETUP2.EXE"), &list));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to find file: A:\\SETUP2.LST\n");
}

TEST(ListFile, SourceDirectoryComesFromTheInstallerPath) {
  // The directory keeps its trailing backslash, and a path with no backslash gives an empty
  // directory.
  EXPECT_EQ(find_source_dir("A:\\INSTALL.EXE").directory, "A:\\");
  EXPECT_EQ(find_source_dir("A:\\INSTALL.EXE").installer_name, "INSTALL");
  EXPECT_EQ(find_source_dir("A:\\DISK1\\SETUP2.EXE").directory, "A:\\DISK1\\");
  EXPECT_EQ(find_source_dir("INSTALL").directory, "");
}

}  // namespace
