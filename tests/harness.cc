/*
 * Runs programs under test in a temporary folder and reads back what they print. A Sandbox makes a
 * fresh folder when it is built and removes it, with everything in it, when it is destroyed, so
 * each path it hands out lasts only as long as the object. run builds the child's environment and
 * argument vectors with test_environment and exec_vector. It sends standard input, output and
 * error through numbered files inside the sandbox and starts the program in its own session. It
 * then polls the child until it exits or until the timeout kills its whole session.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::string> test_environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries;
  // PATH is added only when env lacks it, so an entry given by the test always wins and there is
  // never a second PATH.
  if (env.count("PATH") == 0) entries.push_back("PATH=/usr/bin:/bin");
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into the strings' own buffers, so `strings` must stay alive and unchanged
// until exec has used them; run keeps both vectors in scope across posix_spawn.
std::vector<char*> exec_vector(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

std::string read_file(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string installer_binary() { return TEST_BIN_DIR "/INSTALL"; }
std::string interpreter_binary() { return TEST_BIN_DIR "/command.com"; }

Sandbox::Sandbox() {
  // mkdtemp overwrites the XXXXXX in place, so `pattern` becomes the name of the folder it
  // actually made.
  std::string pattern = (fs::temp_directory_path() / "install-test-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

Sandbox::~Sandbox() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Sandbox::path(const std::string& relative) const {
  // An empty path gives the root itself rather than the root with a trailing slash.
  return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string Sandbox::folder(const std::string& relative) const {
  fs::create_directories(path(relative));
  return path(relative);
}

void Sandbox::write(const std::string& relative, const std::string& content) const {
  fs::create_directories(fs::path(path(relative)).parent_path());
  std::ofstream(path(relative), std::ios::binary) << content;
}

std::string Sandbox::read(const std::string& relative) const { return read_file(path(relative)); }

bool Sandbox::exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status makes a dangling link count as existing, where plain status would follow it and
  // report nothing.
  return fs::exists(fs::symlink_status(path(relative), ignored));
}

std::map<std::string, std::string> Sandbox::tree(const std::string& relative) const {
  std::map<std::string, std::string> files;
  const fs::path base = path(relative);
  // A missing folder yields an empty map instead of letting the directory iterator throw.
  if (!fs::exists(base)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), base).string()] = read_file(entry.path().string());
    }
  }
  return files;
}

RunResult Sandbox::run(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& input, const std::string& cwd, double timeout) const {
  // The counter is shared by every Sandbox, so the files of successive runs (.run1.in, .run2.in,
  // ...) never overwrite one another.
  static int serial = 0;
  const std::string stem = root_ + "/.run" + std::to_string(++serial);
  std::ofstream(stem + ".in", std::ios::binary) << input;

  std::vector<std::string> env_strings = test_environment(env);
  std::vector<char*> envp = exec_vector(env_strings);
  std::vector<std::string> argv_strings = arguments;
  std::vector<char*> argv = exec_vector(argv_strings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_closed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, (stem + ".in").c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, (stem + ".out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (stem + ".err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, (cwd.empty() ? root_ : cwd).c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With a new session the child's process group id equals its pid, which is what lets
  // kill(-child) below reach every process it started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  RunResult result;
  const double start = monotonic_seconds();
  pid_t child;
  if (posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  // Polls every 2 ms (usleep counts microseconds); with the default timeout of 20, a child still
  // running after 20 s gets SIGKILL and is then reaped.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (monotonic_seconds() - start > timeout) {
      result.timed_out = true;
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    usleep(2000);
  }
  result.seconds = monotonic_seconds() - start;
  // A normal exit of 3 gives 3; a child killed by SIGKILL (signal 9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The output files are read only after the child has been reaped, so they hold everything it
  // wrote.
  result.out = read_file(stem + ".out");
  result.err = read_file(stem + ".err");
  return result;
}
