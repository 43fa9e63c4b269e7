// Running the real programs in a sandbox of temporary drive folders.
#ifndef TESTS_HARNESS_H_
#define TESTS_HARNESS_H_

#include <map>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;        // exit status, or 128 + signal
  bool timed_out = false;
  double seconds = 0;
  std::string out;        // standard output
  std::string err;        // standard error: the console when there is no terminal
};

// A temporary folder that holds the drives of one test; removed afterwards.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The host path of `relative` inside the sandbox.
  std::string path(const std::string& relative) const;
  // Creates the folder (and its parents) and returns its host path.
  std::string folder(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Every file below `relative`, as relative paths with their contents.
  std::map<std::string, std::string> tree(const std::string& relative) const;

  // Environment of the programs run: these entries, with a plain PATH
  // unless they set one.
  std::map<std::string, std::string> env;
  // Runs programs with standard input closed instead of reading `input`.
  bool stdin_closed = false;

  // Runs `program` with `arguments` (argument zero first) in a new session,
  // so that it has no terminal, with `input` as standard input and `cwd` as
  // its folder (the sandbox when empty). Kills it after `timeout` seconds.
  RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input = "", const std::string& cwd = "",
                double timeout = 20) const;

 private:
  std::string root_;
};

// Seconds on the monotonic clock.
double monotonic_seconds();

// The environment of a program under test: `env`, with a plain PATH unless
// it sets one.
std::vector<std::string> test_environment(const std::map<std::string, std::string>& env);

// A null-terminated vector of pointers into `strings`, for exec.
std::vector<char*> exec_vector(std::vector<std::string>& strings);

// The whole content of a host file; empty when it cannot be read.
std::string read_file(const std::string& host_path);

// The programs under test.
std::string installer_binary();
std::string interpreter_binary();

#endif  // TESTS_HARNESS_H_
