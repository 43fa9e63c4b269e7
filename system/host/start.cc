// Start-up: the drive map, the current drive and the program's own DOS path.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "drives/drives.h"
#include "system/host/breaks.h"
#include "hostio/file_io.h"
#include "system/system.h"

namespace {

std::string g_program_path;

std::string folder_of(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

std::string base_name(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// The folder's real path joined with the name as invoked, so that a symlink
// to the program keeps its own name (and with it its own list file).
std::string absolute_program(const std::string& host_path) {
  char folder[PATH_MAX];
  if (realpath(folder_of(host_path).c_str(), folder) == nullptr) return host_path;
  const std::string joined = folder;
  return (joined == "/" ? "" : joined) + "/" + base_name(host_path);
}

// The program's own folder, for the default drive A:. A name without a slash
// was found through PATH, so the running image tells where it lies.
std::string program_folder(const std::string& argument_zero) {
  if (argument_zero.find('/') != std::string::npos) return folder_of(absolute_program(argument_zero));
  char image[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", image, sizeof image - 1);
  if (length <= 0) return ".";
  return folder_of(std::string(image, static_cast<size_t>(length)));
}

std::string host_current_folder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

// The current drive is the one holding the host's current folder, else the
// program's own drive, else the first mapped one.
void choose_current_drive(DriveLayer& layer) {
  std::string dos;
  ResolvedPath here;
  if (layer.to_dos_path(host_current_folder(), &dos) && layer.set_current_drive(dos[0]) &&
      layer.resolve(dos, &here)) {
    layer.set_current_directory(here);
    return;
  }
  if (has_drive_letter(g_program_path) && layer.set_current_drive(g_program_path[0])) return;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (layer.set_current_drive(letter)) return;
  }
}

std::string dos_program_path(const DriveLayer& layer, const std::string& argument_zero) {
  if (has_drive_letter(argument_zero)) return argument_zero;
  if (argument_zero.find('/') == std::string::npos) return argument_zero;
  const std::string host = absolute_program(argument_zero);
  std::string dos;
  return layer.to_dos_path(host, &dos) ? dos : base_name(host);
}

// Opens /dev/null on each standard descriptor the caller left closed, so
// that the next file opened does not take its place: the list file read as
// typed input, or a message written into an extracted file.
void fill_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// A SIGCHLD ignored by the caller would be inherited, and then the kernel
// reaps our children itself and every wait for one fails.
void default_child_signal() {
  signal(SIGCHLD, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &child, nullptr);
}

// The major part of a version such as "3.30": digits up to a dot or the
// end, without overflow. -1 for anything else.
int parse_major_version(const char* text) {
  int major = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (major > (INT_MAX - (*c - '0')) / 10) return -1;
    major = major * 10 + (*c - '0');
  }
  return c != text && (*c == '\0' || *c == '.') ? major : -1;
}

}  // namespace

bool start_system(const char* argument_zero) {
  fill_standard_descriptors();
  default_child_signal();
  install_break_handling();
  const std::string zero = argument_zero != nullptr ? argument_zero : "";
  DriveLayer& layer = drive_layer();
  if (!layer.map_drives_from_environment()) {
    layer.map_drive('A', {program_folder(zero)});
    layer.map_drive('C', {host_current_folder()});
  }
  g_program_path = dos_program_path(layer, zero);
  const bool inherited = layer.load_state_environment();
  if (!layer.insert_disks()) return false;
  if (!inherited) choose_current_drive(layer);
  if (layer.current_drive() == 0) {
    write_all(2, "No DOS drive is mapped: set DOS_DRIVE_A to DOS_DRIVE_Z.\n");
    return false;
  }
  return true;
}

const std::string& program_path() { return g_program_path; }

int system_major_version() {
  const char* version = getenv("DOS_VERSION");
  if (version == nullptr || *version == '\0') return 5;
  // A version that cannot be read is none the installer accepts.
  const int major = parse_major_version(version);
  return major < 0 ? 0 : major;
}
