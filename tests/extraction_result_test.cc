// The typed results of extraction and of finding its target, the one table
// of lines they are printed with, the progress an extraction reports, and
// what the target's kept folder names make of a disk that another program
// changes while the extraction runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "archive/extractor.h"
#include "command/host/drive_target.h"
#include "drives/drives.h"
#include "tests/harness.h"
#include "tests/images.h"

namespace {

class FixedTarget : public Target {
 public:
  std::string dos_path() const override { return "C:\\QM"; }
  bool resolve(const std::vector<std::string>&, std::string*) const override { return false; }
};

struct MessageCase {
  ExtractionResult result;
  const char* line;
};

TEST(ExtractionResultTest, EveryOutcomeHasItsLine) {
  const FixedTarget target;
  Extraction extraction;
  extraction.target = &target;
  extraction.program = "A:\\QM.EXE";
  using O = ExtractionOutcome;
  const MessageCase cases[] = {
      {{O::kExtracted, "", "", 0}, ""},
      {{O::kDamaged, "", "ZIP bad CRC", 0}, "Damaged archive A:\\QM.EXE: ZIP bad CRC"},
      {{O::kNotFileOrFolder, "LINK", "", 0}, "Refused LINK: it is not a file or folder"},
      {{O::kLeadsOutside, "../UP.TXT", "", 0}, "Refused ../UP.TXT: it leads outside C:\\QM"},
      {{O::kDiskFull, "", "", 0}, "Insufficient disk space"},
      {{O::kCannotWrite, "SUB/A.TXT", "", EACCES}, "Cannot extract SUB/A.TXT: Permission denied"},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(extraction_message(c.result, extraction), c.line);
    // Only a whole extraction, the one without a line, ends in success.
    EXPECT_EQ(extraction_status(c.result), *c.line == '\0' ? 0 : kExtractionFailed) << c.line;
  }
  EXPECT_EQ(extracted_file_line("C:\\QM\\A.TXT"), "  Extracting C:\\QM\\A.TXT");
}

TEST(ExtractionResultTest, EveryTargetStatusHasItsLine) {
  const std::pair<TargetResult, const char*> cases[] = {
      {{TargetStatus::kFound, "C:\\QM"}, ""},
      {{TargetStatus::kInvalidParameter, "/x"}, "Invalid parameter - /x"},
      {{TargetStatus::kInvalidDrive, "Q:\\QM"}, "Invalid drive specification - Q:\\QM"},
      {{TargetStatus::kInvalidDirectory, "C:\\NONE"}, "Invalid directory - C:\\NONE"},
      {{TargetStatus::kAccessDenied, "A:\\"}, "Access denied - A:\\"},
  };
  for (const auto& [result, line] : cases) EXPECT_EQ(target_message(result), line);
}

// Members held in memory; a member with a `damage` reason fails as its data
// is read, as a wrong checksum does. `as_read` runs as the member's data is
// first read, when the member is put in place: another program at work on
// the disk meanwhile.
struct StoredMember {
  Member member;
  std::string data;
  std::string damage;
  std::function<void()> as_read;
};

class MemoryMembers : public MemberReader {
 public:
  explicit MemoryMembers(const std::vector<StoredMember>& members) : members_(members) {}

  Next next(Member* member, std::string*) override {
    if (++current_ >= members_.size()) return Next::kEnd;
    *member = members_[current_].member;
    sent_ = false;
    return Next::kMember;
  }
  long read(const char** block, std::string* reason) override {
    const StoredMember& stored = members_[current_];
    if (!sent_ && stored.as_read) stored.as_read();
    if (!stored.damage.empty()) {
      *reason = stored.damage;
      return -1;
    }
    if (sent_) return 0;
    sent_ = true;
    *block = stored.data.data();
    return static_cast<long>(stored.data.size());
  }
  bool skip(std::string*) override { return true; }

 private:
  const std::vector<StoredMember>& members_;
  size_t current_ = static_cast<size_t>(-1);
  bool sent_ = false;
};

StoredMember file(const std::string& name, const std::string& data, const std::string& damage = "") {
  Member member;
  member.name = name;
  member.kind = Member::Kind::kFile;
  return {member, data, damage, nullptr};
}

StoredMember of_kind(const std::string& name, Member::Kind kind) {
  Member member;
  member.name = name;
  member.kind = kind;
  return {member, "", "", nullptr};
}

class ExtractionTest : public testing::Test {
 protected:
  void SetUp() override {
    drive_layer().map_drive('C', {sandbox_.folder("c")});
    ASSERT_TRUE(drive_layer().set_current_drive('C'));
    sandbox_.folder("c/QM");
  }

  // Extracts `members` into C:\QM, recording the files reported in place.
  ExtractionResult extract(const std::vector<StoredMember>& members) {
    const TargetResult found = find_target({"/eC:\\QM"}, &target_);
    EXPECT_TRUE(found.found()) << target_message(found);
    Extraction extraction;
    extraction.target = &target_;
    extraction.program = "A:\\QM.EXE";
    extraction.on_file = [this](const std::string& file) {
      reported_.push_back(file);
      // The file is in place, under its name, as it is reported.
      reported_present_.push_back(sandbox_.exists(in_sandbox(file)));
    };
    return extract_members([&](std::string*) { return std::make_unique<MemoryMembers>(members); },
                           extraction);
  }

  // The sandbox's path of a DOS path on drive C.
  static std::string in_sandbox(const std::string& dos_path) {
    std::string path = "c/" + dos_path.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }

  Sandbox sandbox_;
  DriveTarget target_;
  std::vector<std::string> reported_;
  std::vector<bool> reported_present_;
};

TEST_F(ExtractionTest, ReportsEachFileOnceInPlaceAndNoFolder) {
  const ExtractionResult result = extract({of_kind("SUB", Member::Kind::kFolder),
                                           file("SUB/A.TXT", "a"), file("B.TXT", "b"),
                                           of_kind("EMPTY/", Member::Kind::kFolder)});
  EXPECT_EQ(result.outcome, ExtractionOutcome::kExtracted);
  EXPECT_EQ(reported_, (std::vector<std::string>{"C:\\QM\\SUB\\A.TXT", "C:\\QM\\B.TXT"}));
  EXPECT_EQ(reported_present_, (std::vector<bool>{true, true}));
  EXPECT_EQ(sandbox_.tree("c/QM"),
            (std::map<std::string, std::string>{{"SUB/A.TXT", "a"}, {"B.TXT", "b"}}));
}

TEST_F(ExtractionTest, RefusedMemberReportsNothingAndWritesNothing) {
  struct Case {
    StoredMember refused;
    ExtractionOutcome outcome;
  };
  const Case cases[] = {
      {of_kind("LINK", Member::Kind::kOther), ExtractionOutcome::kNotFileOrFolder},
      {file("../UP.TXT", "up"), ExtractionOutcome::kLeadsOutside},
      {file("C:\\ABS.TXT", "abs"), ExtractionOutcome::kLeadsOutside},
      {file("/ABS.TXT", "abs"), ExtractionOutcome::kLeadsOutside},
      {file(".", "no name"), ExtractionOutcome::kLeadsOutside},
  };
  for (const Case& c : cases) {
    reported_.clear();
    const ExtractionResult result = extract({file("GOOD.TXT", "good"), c.refused});
    EXPECT_EQ(result.outcome, c.outcome) << c.refused.member.name;
    EXPECT_EQ(result.member, c.refused.member.name);
    EXPECT_TRUE(reported_.empty()) << c.refused.member.name;
    EXPECT_TRUE(sandbox_.tree("c").empty()) << c.refused.member.name;
  }
}

// A member found damaged as it is written leaves nothing: not the files
// before it, nor their temporary files, nor a folder made for them, and an
// older file stays as it was.
TEST_F(ExtractionTest, DamagedDataLeavesNothingBehind) {
  sandbox_.write("c/QM/ONE.TXT", "older");
  const ExtractionResult result =
      extract({file("ONE.TXT", "1"), file("NEW/IN.TXT", "in"),
               file("TWO.TXT", "2", "CRC error in TWO.TXT"), file("THREE.TXT", "3")});
  EXPECT_EQ(result.outcome, ExtractionOutcome::kDamaged);
  EXPECT_EQ(result.reason, "CRC error in TWO.TXT");
  EXPECT_TRUE(reported_.empty());
  EXPECT_EQ(sandbox_.tree("c/QM"), (std::map<std::string, std::string>{{"ONE.TXT", "older"}}));
  EXPECT_FALSE(sandbox_.exists("c/QM/NEW"));
}

TEST_F(ExtractionTest, FileInPlaceOfAFolderCannotBeWritten) {
  sandbox_.write("c/QM/A.TXT", "a file");
  const ExtractionResult result = extract({file("A.TXT/B.TXT", "b")});
  EXPECT_EQ(result.outcome, ExtractionOutcome::kCannotWrite);
  EXPECT_EQ(result.member, "A.TXT/B.TXT");
  EXPECT_EQ(result.error, ENOTDIR);
  EXPECT_TRUE(reported_.empty());
  EXPECT_EQ(sandbox_.read("c/QM/A.TXT"), "a file");
}

TEST_F(ExtractionTest, ArchiveThatCannotBeOpenedIsDamaged) {
  Extraction extraction;
  extraction.target = &target_;
  bool reported = false;
  extraction.on_file = [&](const std::string&) { reported = true; };
  const ExtractionResult result = extract_members(
      [](std::string* reason) -> std::unique_ptr<MemberReader> {
        *reason = "out of memory";
        return nullptr;
      },
      extraction);
  EXPECT_EQ(result.outcome, ExtractionOutcome::kDamaged);
  EXPECT_EQ(result.reason, "out of memory");
  EXPECT_FALSE(reported);
}

struct TargetCase {
  std::vector<std::string> arguments;
  TargetStatus status;
  std::string subject;
  std::string target;  // the DOS path of the target found
};

TEST_F(ExtractionTest, FindTargetSaysWhyNot) {
  sandbox_.write("c/FILE.TXT", "not a folder");
  ASSERT_EQ(symlink("/tmp", sandbox_.path("c/OUT").c_str()), 0);
  const TargetCase cases[] = {
      {{}, TargetStatus::kFound, "C:\\", "C:\\"},
      {{"/eC:\\qm"}, TargetStatus::kFound, "C:\\qm", "C:\\QM"},
      {{"/Eqm"}, TargetStatus::kFound, "qm", "C:\\QM"},
      {{"/eC:\\NONE", "/eC:\\QM"}, TargetStatus::kFound, "C:\\QM", "C:\\QM"},
      {{"/eC:\\QM", "/x"}, TargetStatus::kInvalidParameter, "/x", ""},
      {{"QM"}, TargetStatus::kInvalidParameter, "QM", ""},
      {{"/eC:\\NONE"}, TargetStatus::kInvalidDirectory, "C:\\NONE", ""},
      {{"/eC:\\FILE.TXT"}, TargetStatus::kInvalidDirectory, "C:\\FILE.TXT", ""},
      {{"/eQ:\\"}, TargetStatus::kInvalidDrive, "Q:\\", ""},
      {{"/eC:\\OUT"}, TargetStatus::kInvalidDrive, "C:\\OUT", ""},
      {{std::string("/eC:\\Q\0M", 8)}, TargetStatus::kInvalidDrive, std::string("C:\\Q\0M", 6), ""},
  };
  for (const TargetCase& c : cases) {
    DriveTarget target;
    const TargetResult result = find_target(c.arguments, &target);
    EXPECT_EQ(result.status, c.status) << c.subject;
    EXPECT_EQ(result.subject, c.subject);
    // The target is set only when found.
    if (result.found()) {
      EXPECT_EQ(target.dos_path(), c.target);
    } else {
      EXPECT_EQ(target.folder().drive, 0) << c.subject;
    }
  }
}

TEST_F(ExtractionTest, WriteProtectedDiskIsNoTarget) {
  std::string error;
  const std::string image = sandbox_.path("a.img");
  ASSERT_TRUE(make_fat_image(sandbox_, image, {"-f", "1440"}, "", {{"SUB/X.TXT", "x"}}, &error))
      << error;
  drive_layer().map_drive('A', {image});
  ASSERT_TRUE(drive_layer().insert_disks());
  DriveTarget target;
  const TargetResult result = open_target("A:\\SUB", &target);
  EXPECT_EQ(result.status, TargetStatus::kAccessDenied);
  EXPECT_EQ(target_message(result), "Access denied - A:\\SUB");
  drive_layer().map_drive('A', {});
}

// What is on the host, below the sandbox, of any kind: "LINK -> TARGET" for
// a symbolic link, "NAME/" for a folder, "NAME = CONTENT" for a file.
std::set<std::string> host_entries(const std::string& folder) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      entries.insert(name + " -> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      entries.insert(name + "/");
    } else {
      entries.insert(name + " = " + read_file(entry.path().string()));
    }
  }
  return entries;
}

// Names that stood in the target before the extraction are judged as the
// drive layer judges them, also where the kept names find them in another
// letter case: a link that leads out refuses the archive before anything
// is written.
TEST_F(ExtractionTest, LinksInTheTargetRefuseTheArchiveInAnyLetterCase) {
  sandbox_.folder("outside");
  ASSERT_EQ(symlink("../../outside/NEW.TXT", sandbox_.path("c/QM/dangle.txt").c_str()), 0);
  ASSERT_EQ(symlink("../../outside", sandbox_.path("c/QM/Out").c_str()), 0);
  ASSERT_EQ(symlink("../../outside/NEW.TXT", sandbox_.path("c/QM/EXACT.TXT").c_str()), 0);
  for (const char* refused : {"DANGLE.TXT", "OUT/NEW.TXT", "out/sub/NEW.TXT", "EXACT.TXT"}) {
    reported_.clear();
    const ExtractionResult result = extract({file("GOOD.TXT", "good"), file(refused, "new")});
    EXPECT_EQ(result.outcome, ExtractionOutcome::kLeadsOutside) << refused;
    EXPECT_EQ(result.member, refused);
    EXPECT_TRUE(reported_.empty()) << refused;
    EXPECT_FALSE(sandbox_.exists("c/QM/GOOD.TXT")) << refused;
    EXPECT_TRUE(sandbox_.tree("outside").empty()) << refused;
  }
}

// Another program changes the target while the members go in, after the
// target's names were read. Nothing is ever written through a link: one
// put under a member's own name is replaced whole by the member, one under
// another letter case stays beside it, and one that a member's folder would
// go through refuses that member. A file put there in another letter case
// stays beside the member's; a spelling read that has since gone is looked
// for again.
TEST_F(ExtractionTest, NamesAddedBehindTheExtractionAreNeverGoneThrough) {
  sandbox_.folder("outside/DIR");
  sandbox_.write("c/QM/Gone.txt", "older");
  const auto plant = [this] {
    ASSERT_EQ(symlink("../../outside/X.TXT", sandbox_.path("c/QM/LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("../../outside/Y.TXT", sandbox_.path("c/QM/evil.txt").c_str()), 0);
    ASSERT_EQ(symlink("../../outside/DIR", sandbox_.path("c/QM/OUTDIR").c_str()), 0);
    sandbox_.write("c/QM/late.txt", "planted");
    ASSERT_EQ(rename(sandbox_.path("c/QM/Gone.txt").c_str(), sandbox_.path("c/QM/gone.TXT").c_str()),
              0);
  };
  StoredMember first = file("FIRST.TXT", "1");
  first.as_read = plant;
  const ExtractionResult result =
      extract({first, file("LINK.TXT", "link"), file("EVIL.TXT", "evil"), file("LATE.TXT", "late"),
               file("GONE.TXT", "gone")});
  EXPECT_TRUE(result.extracted());
  EXPECT_EQ(reported_, (std::vector<std::string>{"C:\\QM\\FIRST.TXT", "C:\\QM\\LINK.TXT",
                                                 "C:\\QM\\EVIL.TXT", "C:\\QM\\LATE.TXT",
                                                 "C:\\QM\\GONE.TXT"}));
  EXPECT_EQ(host_entries(sandbox_.path("c/QM")),
            (std::set<std::string>{"FIRST.TXT = 1", "LINK.TXT = link", "EVIL.TXT = evil",
                                   "evil.txt -> ../../outside/Y.TXT", "LATE.TXT = late",
                                   "late.txt = planted", "gone.TXT = gone",
                                   "OUTDIR -> ../../outside/DIR"}));
  EXPECT_EQ(host_entries(sandbox_.path("outside")), std::set<std::string>{"DIR/"});
}

// A folder link planted while the extraction runs is not gone through: the
// member below it is refused, and with it the whole archive.
TEST_F(ExtractionTest, AFolderLinkAddedBehindTheExtractionIsNeverGoneThrough) {
  sandbox_.folder("outside/DIR");
  StoredMember first = file("FIRST.TXT", "1");
  first.as_read = [this] {
    ASSERT_EQ(symlink("../../outside/DIR", sandbox_.path("c/QM/OUTDIR").c_str()), 0);
  };
  const ExtractionResult result = extract({first, file("OUTDIR/Z.TXT", "z")});
  EXPECT_EQ(result.outcome, ExtractionOutcome::kLeadsOutside);
  EXPECT_EQ(result.member, "OUTDIR/Z.TXT");
  EXPECT_TRUE(reported_.empty());
  EXPECT_EQ(host_entries(sandbox_.path("c/QM")),
            std::set<std::string>{"OUTDIR -> ../../outside/DIR"});
  EXPECT_EQ(host_entries(sandbox_.path("outside")), std::set<std::string>{"DIR/"});
}


}  // namespace
