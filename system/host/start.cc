// Start-up: the drive map (from the command line, the variables or by
// default), the current drive and the program's own DOS path; and what the
// drive map tells of a file that was not found.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "drives/disk_image.h"
#include "drives/drives.h"
#include "drives/host_folders.h"
#include "hostio/file_io.h"
#include "rules/dos_name.h"
#include "system/host/breaks.h"
#include "system/host/command_line.h"
#include "system/system.h"

namespace {

std::string g_program_path;

constexpr char kNoVariable[] = ", as no DOS_DRIVE_* variable is set";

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

// The host path of the running program's file; empty when it cannot be told.
std::string running_image() {
  char image[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", image, sizeof image - 1);
  return length > 0 ? std::string(image, static_cast<size_t>(length)) : "";
}

// The program's own folder, for the default drive A:. A name without a slash
// was found through PATH, so the running image tells where it lies.
std::string program_folder(const std::string& argument_zero) {
  if (argument_zero.find('/') != std::string::npos) return folder_of(absolute_program(argument_zero));
  const std::string image = running_image();
  return image.empty() ? "." : folder_of(image);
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

// What every host program does before its drives are mapped.
void prepare_process() {
  fill_standard_descriptors();
  default_child_signal();
  install_break_handling();
}

// The drives the variables name, else A: the program's folder and C: the
// current folder.
void map_drives_by_default(DriveLayer& layer, const std::string& zero) {
  if (layer.map_drives_from_environment()) return;
  layer.map_drive('A', {program_folder(zero)}, std::string("the program's folder") + kNoVariable);
  layer.map_drive('C', {host_current_folder()}, std::string("the current folder") + kNoVariable);
}

// The program's name on the first disk of the command line: its own, as a
// link to it keeps its own list file on a folder too, when DOS can keep it
// (with .EXE when it has no extension), else INSTALL.EXE.
std::string program_name_on_disk(const std::string& zero) {
  std::string name = zero.substr(zero.find_last_of("/\\") + 1);
  if (name.find('.') == std::string::npos) name += ".EXE";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return is_dos_name(name.data(), static_cast<int>(name.size())) ? name : "INSTALL.EXE";
}

// The drives of the command line, and no other: the DISKs in one changer,
// at D: when the first is a CD image, as a DOS machine's CD drive, else at
// A:, with the program on the first; without DISK, A: the program's folder.
// C: is the folder of --into, else the current folder; a check, which
// writes nothing, has no C:.
void map_command_line_drives(DriveLayer& layer, const HostCommandLine& line,
                             const std::string& zero) {
  if (line.request != Startup::kCheck) {
    layer.map_drive('C', {line.into.empty() ? host_current_folder() : line.into},
                    line.into.empty() ? "the current folder" : "named by --into");
  }
  if (line.disks.empty()) {
    layer.map_drive('A', {program_folder(zero)}, "the program's folder");
    g_program_path = dos_program_path(layer, zero);
    return;
  }
  const char letter = find_disk_kind(line.disks[0]) == DiskKind::kCdImage ? 'D' : 'A';
  layer.map_drive(letter, line.disks, "named on the command line");
  g_program_path = std::string{letter, ':', '\\'} + program_name_on_disk(zero);
}

// The folder of --into must be one: an image there would be a
// write-protected disk, and anything else no disk. A missing one is the
// drive layer's to refuse, as for every drive.
bool into_can_be_a_folder(const std::string& into) {
  struct stat info;
  if (into.empty() || stat(into.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
  write_all(2, "Cannot use " + absolute_host_path(into) +
                   " as drive C: it is no folder (named by --into).\n");
  return false;
}

// With the drives of the command line, the interpreter is the command.com
// that lies beside the program's file, unless COMSPEC names one.
void default_interpreter() {
  const char* comspec = getenv("COMSPEC");
  const std::string image = running_image();
  if ((comspec != nullptr && *comspec != '\0') || image.empty()) return;
  const std::string folder = folder_of(image);
  const std::string interpreter = folder + "/" + find_host_entry(folder, "command.com");
  struct stat info;
  if (stat(interpreter.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    setenv("COMSPEC", interpreter.c_str(), 1);
  }
}

// Once the drives are mapped: the state a parent handed down when
// `take_state`, the disks read, and a current drive.
bool finish_start(DriveLayer& layer, bool take_state) {
  const bool inherited = take_state && layer.load_state_environment();
  if (!layer.insert_disks()) return false;
  if (!inherited) choose_current_drive(layer);
  if (layer.current_drive() == 0) {
    write_all(2, "No DOS drive is mapped: set DOS_DRIVE_A to DOS_DRIVE_Z.\n");
    return false;
  }
  return true;
}

// " (how drive `letter` came to be mapped)", or nothing when that is not told.
std::string origin_note(const DriveLayer& layer, char letter) {
  const std::string origin = layer.origin(letter);
  return origin.empty() ? "" : " (" + origin + ")";
}

}  // namespace

bool start_system(const char* argument_zero) {
  prepare_process();
  const std::string zero = argument_zero != nullptr ? argument_zero : "";
  DriveLayer& layer = drive_layer();
  map_drives_by_default(layer, zero);
  g_program_path = dos_program_path(layer, zero);
  return finish_start(layer, true);
}

Startup start_with_command_line(int count, char** arguments) {
  const char* zero = count > 0 ? arguments[0] : nullptr;
  const std::vector<std::string> words(arguments + (count > 1 ? 1 : 0),
                                       arguments + (count > 1 ? count : 0));
  const HostCommandLine line = read_host_command_line(words);
  if (line.request == Startup::kRefused) write_all(2, describe_command_line_error(line));
  if (line.request != Startup::kInstall && line.request != Startup::kCheck) return line.request;
  if (!line.names_drives()) return start_system(zero) ? Startup::kInstall : Startup::kRefused;
  prepare_process();
  if (!into_can_be_a_folder(line.into)) return Startup::kRefused;
  DriveLayer& layer = drive_layer();
  map_command_line_drives(layer, line, zero != nullptr ? zero : "");
  default_interpreter();
  return finish_start(layer, false) ? line.request : Startup::kRefused;
}

std::string describe_command_line() {
  return "Usage: INSTALL [--into FOLDER] [--] DISK...\n"
         "       INSTALL [--into FOLDER]\n"
         "       INSTALL --check [--] DISK...\n"
         "       INSTALL --help | -h | /?\n"
         "       INSTALL --version\n"
         "\n"
         "  DISK           a disk of the product, in their order: a folder, or a FAT\n"
         "                 floppy, FAT hard-disk or CD image. The DISKs make one disk\n"
         "                 changer: drive A:, or D: when the first is a CD image; the\n"
         "                 program starts from the first, as A:\\INSTALL.EXE (or\n"
         "                 D:\\INSTALL.EXE), and reads INSTALL.LST there.\n"
         "  --into FOLDER  the existing folder that becomes drive C:, the hard disk;\n"
         "                 the current folder without it.\n"
         "  --check        check the set of DISKs and install nothing, writing\n"
         "                 nothing anywhere: which disk holds each entry of the list,\n"
         "                 which are missing, whether each archive is intact, and\n"
         "                 how many bytes the installation needs. Status 0 when the\n"
         "                 set would install from the DISKs in their order, else 255.\n"
         "  --             ends the options: a DISK after it may start with '-'.\n"
         "\n"
         "With DISK or --into the drives are those alone, and COMSPEC, when unset, is\n"
         "the command.com beside INSTALL. Without them the variables DOS_DRIVE_A to\n"
         "DOS_DRIVE_Z map the drives, and without any, A: is INSTALL's folder and C:\n"
         "the current folder. The variables (names in capitals):\n"
         "  DOS_DRIVE_A to DOS_DRIVE_Z\n"
         "                       the disk of a drive, a folder or an image; several,\n"
         "                       separated by ':', make a disk changer\n"
         "  COMSPEC              the command interpreter, command.com\n"
         "  DOS_HOST_PROGRAMS=1  lets host programs on the disks run as such\n"
         "  DOS_PROGRAM_TIMEOUT  the seconds a DOS program may run in DOSBox (120)\n"
         "  DOS_VERSION          the DOS version reported (5)\n"
         "The programs INSTALL starts see the same drives.\n";
}

void explain_missing_file(const std::string& path) {
  const DriveLayer& layer = drive_layer();
  ResolvedPath place;
  std::string where;
  if (!layer.resolve(path, &place)) {
    where = path + " was not looked for: its drive is not mapped, or it leads out of its folder.";
  } else {
    // A path without a drive was the current directory's: the program lay
    // on no drive.
    const std::string named = has_drive_letter(path) ? path : path + " (" + place.dos() + ")";
    const std::string origin = origin_note(layer, place.drive);
    where = place.read_only ? named + " was looked for on the disk image " +
                                  layer.source(place.drive) + " in drive " + place.drive + ":" +
                                  origin + "."
                            : named + " was looked for as " + place.host + ": drive " +
                                  place.drive + ": is " + layer.root(place.drive) + origin + ".";
  }
  write_all(2, where + "\nName the disks to install from: INSTALL [--into FOLDER] DISK...; or map "
                       "the drives with DOS_DRIVE_A to DOS_DRIVE_Z, in capitals. INSTALL --help "
                       "tells more.\n");
}

const std::string& program_path() { return g_program_path; }

int system_major_version() {
  const char* version = getenv("DOS_VERSION");
  if (version == nullptr || *version == '\0') return 5;
  // A version that cannot be read is none the installer accepts.
  const int major = parse_major_version(version);
  return major < 0 ? 0 : major;
}
