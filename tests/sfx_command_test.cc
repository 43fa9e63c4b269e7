// The command line of our archive programs and the lines they write for
// /l, /t and /?, which command.com and the DOS stub share.
#include "archive/sfx_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

SfxCommand parse(const std::vector<const char*>& arguments) {
  return parse_sfx_command(static_cast<int>(arguments.size()), arguments.data());
}

TEST(SfxCommand, ReadsSwitchesAloneAndExtractionArguments) {
  const struct {
    std::vector<const char*> arguments;
    SfxAction action;
    int target;
    int invalid;
  } cases[] = {
      {{}, SfxAction::kExtract, -1, -1},
      {{"/eC:\\QM"}, SfxAction::kExtract, 0, -1},
      {{"/EC:\\QM", "/e"}, SfxAction::kExtract, 1, -1},
      {{"/l"}, SfxAction::kList, -1, 0},
      {{"/L"}, SfxAction::kList, -1, 0},
      {{"/t"}, SfxAction::kTest, -1, 0},
      {{"/T"}, SfxAction::kTest, -1, 0},
      {{"/?"}, SfxAction::kHelp, -1, 0},
      // Help wins wherever it stands, over anything else.
      {{"/x", "/eC:\\QM", "/?"}, SfxAction::kHelp, 1, 0},
      // /l and /t stand alone: beside another argument they are
      // extraction's, which refuses them, as it always did.
      {{"/l", "/eC:\\QM"}, SfxAction::kInvalid, 1, 0},
      {{"/eC:\\QM", "/t"}, SfxAction::kInvalid, 0, 1},
      {{"/l", "/l"}, SfxAction::kInvalid, -1, 0},
      {{"/l", "/t"}, SfxAction::kInvalid, -1, 0},
      {{"/lx"}, SfxAction::kInvalid, -1, 0},
      {{"/"}, SfxAction::kInvalid, -1, 0},
      {{""}, SfxAction::kInvalid, -1, 0},
      {{"-l"}, SfxAction::kInvalid, -1, 0},
      {{"QM"}, SfxAction::kInvalid, -1, 0},
      {{"/eC:\\QM", "/x", "/y"}, SfxAction::kInvalid, 0, 1},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* argument : c.arguments) line += std::string(argument) + " ";
    SCOPED_TRACE(line);
    const SfxCommand command = parse(c.arguments);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.target, c.target);
    EXPECT_EQ(command.invalid, c.invalid);
  }
}

TEST(SfxCommand, MemberLinesAlignSizesAndChecksums) {
  EXPECT_EQ(sfx_member_line(9, 0xCBF43926u, false, "CHECK.TXT"),
            "         9  CBF43926  CHECK.TXT");
  EXPECT_EQ(sfx_member_line(0, 0, false, "EMPTY"), "         0  00000000  EMPTY");
  EXPECT_EQ(sfx_member_line(4294967295u, 0x0000ABCDu, false, "GFX/SUB/BIG.DAT"),
            "4294967295  0000ABCD  GFX\\SUB\\BIG.DAT");
  EXPECT_EQ(sfx_member_line(0, 0x12345678u, true, "GFX/"), "     <DIR>            GFX\\");
  // On the host a size may pass 32 bits: the column widens, nothing is cut.
  EXPECT_EQ(sfx_member_line(18446744073709551615ul, 1, false, "HUGE"),
            "18446744073709551615  00000001  HUGE");
  const std::string long_name(400, 'N');
  EXPECT_EQ(sfx_member_line(1, 1, false, long_name.c_str()), "         1  00000001  " + long_name);
}

// The help names the switches and the exit statuses, and fits an 80-column
// screen for a program named as DOS names programs on a distribution disk.
TEST(SfxCommand, HelpFitsTheScreen) {
  const std::string help = std::string("Usage: A:\\12345678.EXE") + kSfxHelp;
  for (const char* text : {"/eDIR", "/l", "/t", "/?", "Exit status: 0", "1 failed"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
  EXPECT_NE(help.back(), '\n') << "the programs end the last line themselves";
}

}  // namespace
