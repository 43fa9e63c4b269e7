// The search for the command interpreter over a platform whose files,
// environment and starts are a table: the order of the places tried, where
// the search stops, and the limit of a command.
#include "rules/interpreter_search.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The fake platform's state: an interpreter that is not in `files` is not
// found; one that is starts as its entry says, with status 10 + its place
// in `tried` when it starts.
struct FakePlatform {
  // Variables the search reads by name; fake_environment_value answers only from here, so a key
  // missing from this map is an unset variable.
  std::map<std::string, std::string> environment;
  // Interpreter paths that exist, each mapped to how its start goes; fake_file_exists and
  // fake_run_interpreter both look here, and a path absent from it starts as kNotFound.
  std::map<std::string, InterpreterStart> files;
  // Each interpreter handed to fake_run_interpreter, in call order; its size right after the push
  // sets the returned status.
  std::vector<std::string> tried;
  std::vector<std::string> commands;
};
// The platform's functions take no state argument, so they reach the current test's FakePlatform
// through this pointer, which the fixture sets before each test and clears after it.
FakePlatform* g_fake = nullptr;

bool fake_environment_value(const char* name, std::string* value) {
  const auto found = g_fake->environment.find(name);
  if (found == g_fake->environment.end()) return false;
  *value = found->second;
  return true;
}

bool fake_file_exists(const std::string& path) { return g_fake->files.count(path) != 0; }

// The current folder's candidate therefore appears as HERE\COMMAND.COM in the expected tried
// lists.
std::string fake_current_folder() { return "HERE"; }

// A folder called EMPTY is one the platform knows holds no interpreter.
std::string fake_interpreter_in(const std::string& folder) {
  // An empty name means the folder holds no interpreter; the "EMPTY;B" row shows that no start is
  // attempted there.
  return folder == "EMPTY" ? "" : folder + "\\COMMAND.COM";
}

int fake_run_interpreter(const std::string& interpreter, const std::string& command,
                         InterpreterStart* start) {
  g_fake->tried.push_back(interpreter);
  g_fake->commands.push_back(command);
  const auto found = g_fake->files.find(interpreter);
  *start = found == g_fake->files.end() ? InterpreterStart::kNotFound : found->second;
  // Worked example: if the third attempt starts, the result is 10 + 3 = 13. kFailed and kNotFound
  // both give -1, so a status above 10 shows which attempt succeeded.
  return *start == InterpreterStart::kStarted ? 10 + static_cast<int>(g_fake->tried.size()) : -1;
}

// Only the separator and search_past_failures vary between cases; the fake functions are the same
// for every platform built here.
InterpreterPlatform platform(char separator, bool search_past_failures) {
  return {separator,           search_past_failures, fake_environment_value, fake_file_exists,
          fake_current_folder, fake_interpreter_in,  fake_run_interpreter};
}

constexpr InterpreterStart kStarted = InterpreterStart::kStarted;
constexpr InterpreterStart kFailed = InterpreterStart::kFailed;

class InterpreterSearchTest : public testing::Test {
 protected:
  void SetUp() override { g_fake = &fake_; }
  void TearDown() override { g_fake = nullptr; }
  FakePlatform fake_;
};

// Each row gives the environment, the files, a separator (';' as on DOS, ':' as on a host), and
// whether a failed start is passed over. The expected result encodes the position of the
// interpreter that started, and tried lists every attempt in order.
TEST_F(InterpreterSearchTest, Table) {
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    std::map<std::string, InterpreterStart> files;
    char separator;
    bool search_past_failures;
    int result;
    std::vector<std::string> tried;
  } cases[] = {
      {"COMSPEC starts", {{"COMSPEC", "C:\\CMD.COM"}, {"PATH", "A"}},
       {{"C:\\CMD.COM", kStarted}, {"HERE\\COMMAND.COM", kStarted}}, ';', false, 11,
       {"C:\\CMD.COM"}},
      {"COMSPEC names no file", {{"COMSPEC", "C:\\NONE.COM"}}, {{"HERE\\COMMAND.COM", kStarted}},
       ';', false, 12, {"C:\\NONE.COM", "HERE\\COMMAND.COM"}},
      {"COMSPEC cannot start: no search, on DOS", {{"COMSPEC", "C:\\BAD.COM"}, {"PATH", "A"}},
       {{"C:\\BAD.COM", kFailed}, {"HERE\\COMMAND.COM", kStarted}}, ';', false, -1,
       {"C:\\BAD.COM"}},
      {"COMSPEC cannot start: no search, on a host", {{"COMSPEC", "/bad"}, {"PATH", "A"}},
       {{"/bad", kFailed}, {"HERE\\COMMAND.COM", kStarted}}, ':', true, -1, {"/bad"}},
      {"empty COMSPEC is none", {{"COMSPEC", ""}},
       {{"", kStarted}, {"HERE\\COMMAND.COM", kStarted}}, ';', false, 11, {"HERE\\COMMAND.COM"}},
      {"PATH in order, empty entries skipped", {{"PATH", ";A;;B;C;"}},
       {{"B\\COMMAND.COM", kStarted}}, ';', false, 13,
       {"HERE\\COMMAND.COM", "A\\COMMAND.COM", "B\\COMMAND.COM"}},
      {"a host's PATH", {{"PATH", "/a::/b;c"}}, {{"/b;c\\COMMAND.COM", kStarted}}, ':', true, 13,
       {"HERE\\COMMAND.COM", "/a\\COMMAND.COM", "/b;c\\COMMAND.COM"}},
      {"a folder known to hold none is not tried", {{"PATH", "EMPTY;B"}},
       {{"B\\COMMAND.COM", kStarted}}, ';', false, 12, {"HERE\\COMMAND.COM", "B\\COMMAND.COM"}},
      {"one that cannot start ends the search on DOS", {{"PATH", "A;B"}},
       {{"A\\COMMAND.COM", kFailed}, {"B\\COMMAND.COM", kStarted}}, ';', false, -1,
       {"HERE\\COMMAND.COM", "A\\COMMAND.COM"}},
      {"one that cannot start is passed over on a host", {{"PATH", "A:B"}},
       {{"HERE\\COMMAND.COM", kFailed}, {"A\\COMMAND.COM", kFailed}, {"B\\COMMAND.COM", kStarted}},
       ':', true, 13, {"HERE\\COMMAND.COM", "A\\COMMAND.COM", "B\\COMMAND.COM"}},
      {"none anywhere", {{"PATH", "A"}}, {}, ';', false, -1,
       {"HERE\\COMMAND.COM", "A\\COMMAND.COM"}},
      {"none, and no PATH", {}, {}, ':', true, -1, {"HERE\\COMMAND.COM"}},
  };
  for (const auto& c : cases) {
    // Replacing the whole fake clears tried and commands, so each case's status counts from 11
    // again.
    fake_ = FakePlatform{c.environment, c.files, {}, {}};
    EXPECT_EQ(run_through_interpreter("copy A B", platform(c.separator, c.search_past_failures)),
              c.result)
        << c.what;
    EXPECT_EQ(fake_.tried, c.tried) << c.what;
    // Every attempt must be handed the same, unchanged command text.
    EXPECT_EQ(fake_.commands, std::vector<std::string>(c.tried.size(), "copy A B")) << c.what;
  }
}

TEST_F(InterpreterSearchTest, CommandsOver121CharactersTryNothing) {
  fake_.environment = {{"COMSPEC", "C:\\CMD.COM"}};
  fake_.files = {{"C:\\CMD.COM", kStarted}};
  // 121 characters is the longest command that fits; one character more is rejected.
  const std::string longest(121, 'x');
  EXPECT_TRUE(command_fits(longest));
  EXPECT_EQ(run_through_interpreter(longest, platform(';', false)), 11);
  EXPECT_FALSE(command_fits(longest + "x"));
  // The over-long command returns -1 before any attempt, so commands holds only the text of the
  // first run.
  EXPECT_EQ(run_through_interpreter(longest + "x", platform(';', false)), -1);
  EXPECT_EQ(fake_.commands, std::vector<std::string>{longest});
}

TEST_F(InterpreterSearchTest, NamedWhenComspecNamesAFile) {
  const struct {
    std::map<std::string, std::string> environment;
    bool named;
  } cases[] = {
      {{{"COMSPEC", "C:\\CMD.COM"}}, true},   {{{"COMSPEC", "C:\\BAD.COM"}}, true},
      {{{"COMSPEC", "C:\\NONE.COM"}}, false}, {{{"COMSPEC", ""}}, false},
      {{{"PATH", "C:\\CMD.COM"}}, false},
  };
  // "" is listed as a file that starts, to show that an empty COMSPEC still does not count as
  // naming one; C:\BAD.COM counts as named even though it fails to start.
  const std::map<std::string, InterpreterStart> files = {
      {"C:\\CMD.COM", kStarted}, {"C:\\BAD.COM", kFailed}, {"", kStarted}};
  for (const auto& c : cases) {
    fake_ = FakePlatform{c.environment, files, {}, {}};
    EXPECT_EQ(interpreter_named(platform(';', false)), c.named)
        << (c.environment.empty() ? "" : c.environment.begin()->second);
    // Deciding whether COMSPEC names a file never starts an interpreter.
    EXPECT_TRUE(fake_.tried.empty());
  }
}

}  // namespace
