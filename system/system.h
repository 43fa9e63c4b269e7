// The operations the installer takes from the system: paths, the command
// interpreter, files and directories, the list file's text reading, standard
// output and the console. This is the installer's only view of the platform,
// implemented on a Linux host (system/host/, over the emulated DOS machine of
// drives/, where drive letters map to folders and disk images), on DOS
// itself (system/dos/) and in memory for tests (system/memory/). Every path
// handed in is a DOS path.
#ifndef SYSTEM_SYSTEM_H_
#define SYSTEM_SYSTEM_H_

#include <memory>
#include <string>

// ---- Start-up --------------------------------------------------------------

// Makes the system ready and takes the program's own path from
// `argument_zero` (on DOS, from the environment block). On a host it opens
// /dev/null on standard descriptors left closed, sets SIGCHLD to its default
// action, maps the drives from the environment, restores the current drive
// and directories handed down by a parent, and installs the break handling
// that restores the terminal. Returns false, after writing a message, when
// no drive can be mapped or a mapped disk cannot be used (a file that is no
// disk image, an image that cannot be read).
bool start_system(const char* argument_zero);

// What the installer's command line asks for (see start_with_command_line).
enum class Startup {
  kInstall,  // the system is ready: run the installation
  kHelp,     // show the help and do nothing else (on a host: --help, -h)
  kVersion,  // show the version and do nothing else (on a host: --version)
  kCheck,    // check the disk set in the program's drive and install nothing
             // (on a host: --check DISK...)
  kRefused,  // a wrong command line, or drives it names that cannot be used;
             // a message was written
};

// Starts the system for the installer, whose command line is `arguments`
// (`count` of them, argument zero first, as main takes them); "/?", every
// platform's, is the installer's own and never reaches here. On a host it
// reads the options --help, -h, --version and [--into FOLDER] [--] DISK...
// before anything else: kHelp and kVersion come back with nothing done,
// and a wrong command line (an unknown option, --into without its folder or
// twice, an empty word, --check without DISK or with --into) is kRefused
// after a message on standard error. "--check DISK..." maps the DISKs as
// below, without C:, and comes back as kCheck. With
// DISK or --into the drives are the command line's alone, and no state
// handed down by a parent is taken: the DISKs, in order, make one disk
// changer, drive D: when the first is a CD image and A: otherwise, from
// which the program is taken to start ("A:\INSTALL.EXE": its own name when
// that is a DOS name, with .EXE when it has no extension, else INSTALL.EXE);
// without DISK, A: is the program's folder; C: is the folder of --into (an
// existing folder) or the current folder; and an unset COMSPEC becomes the
// command.com beside the program's file, when there is one. Without them,
// as start_system. On DOS and in memory the arguments after argument zero
// are not read: start_system, then kInstall or kRefused.
Startup start_with_command_line(int count, char** arguments);

// The lines of the installer's help that are the platform's, each ended by
// "\n": the usage and options, and on a host the variables that map the
// drives.
std::string describe_command_line();

// The program's own path as a DOS path ("A:\INSTALL.EXE"), or its bare name
// when no drive holds it. Empty before start_system.
const std::string& program_path();

// The major version number of the system. A host reports 5, or the major
// part of DOS_VERSION when that is set (DOS_VERSION=2.11 gives 2); a
// DOS_VERSION that is not a version, or too large for one, gives 0.
int system_major_version();

// ---- Paths -----------------------------------------------------------------

struct PathParts {
  std::string drive;      // "A:" or empty
  std::string directory;  // up to and including the last separator, <= 129
  std::string name;       // <= 8 characters
  std::string extension;  // "." and up to 3 characters, or empty
};

// Splits a path by the fixed DOS rules; overlong parts are cut, never
// rejected.
PathParts split_path(const std::string& path);

// Joins parts: a drive's first letter and a colon, the directory with a
// backslash added unless it ends in one (or a slash), the name, and the
// extension with a dot added unless it starts with one. Empty parts are
// left out.
std::string merge_path(const std::string& drive, const std::string& directory,
                       const std::string& name, const std::string& extension);

// True when the two texts are equal without regard to (ASCII) letter case,
// as DOS compares names.
bool same_ignoring_case(const std::string& a, const std::string& b);

// True when the relative name `name` reaches outside the directory it is
// joined to: it names a drive, starts at the root, or climbs above the
// directory with "..".
bool leaves_directory(const std::string& name);

// ---- Command interpreter ---------------------------------------------------

// True when COMSPEC is set and names an existing file.
bool command_interpreter_present();

// Runs `command` through the interpreter (COMSPEC, else "command.com" from
// the current directory and then PATH) with the arguments "/c" and the
// command, in the current DOS directory, and waits for it. Returns the
// interpreter's exit status, or -1 when nothing was started, which includes
// a command longer than 121 characters. A drive change ("X:") that succeeds
// becomes the current drive here too. An interpreter ended by Ctrl-C ends
// this program the same way.
int run_command(const std::string& command);

// Runs `program` (a path) with the command tail `arguments`, in the current
// DOS directory, and waits for it. Returns the program's exit status, or -1
// when nothing was started, which includes a command line ("PROGRAM
// ARGUMENTS") longer than 121 characters. On DOS a .COM or .EXE program is
// started itself (EXEC), since DOS's COMMAND.COM /C hands back no status;
// anything else there (a batch file), and every program on a host and in
// memory, is run as run_command("PROGRAM ARGUMENTS") runs it, with the
// interpreter's status: on a host the interpreter is what runs DOS programs,
// and hands their status back.
int execute_program(const std::string& program, const std::string& arguments);

// ---- Files and directories -------------------------------------------------

// True for an existing file or directory.
bool file_exists(const std::string& path);

// Creates a directory under the name DOS makes of the path's last name:
// blanks at its end dropped, cut to 8.3 ("C:\LONGERNAME.DIRX" makes
// LONGERNA.DIR). As on DOS, a name that nothing has in its folder is looked
// up as that made name by every operation. False when the directory exists,
// its parent is missing, its drive is not mapped, or DOS refuses the name (a
// control character or one of "*+,/:;<=>?[\]|).
bool make_directory(const std::string& path);

// Makes an existing directory the current directory of the drive it names
// (of the current drive when none), without changing the current drive.
bool change_directory(const std::string& path);

// The current drive and its current directory: "A:\" at the root, "A:\DISK1"
// below it.
std::string current_directory();

// Deletes a file (never a directory); false when there is none.
bool delete_file(const std::string& path);

// Renames a file; false when the old one is missing or the new name exists.
bool rename_file(const std::string& old_path, const std::string& new_path);

// Renames a file over `new_path`, replacing a file of that name (in any
// letter case) in one step, so that one of the two is always there. False,
// with both left as they were, when the old file is missing or the rename
// fails.
bool replace_file(const std::string& old_path, const std::string& new_path);

// Renames the existing file `path` to `aside`, a name no file has yet in
// its folder, so that a new file can be made under `path` while the older
// one stays whole; false, with both as they were, when the rename fails.
// Until release_file_set_aside, a break or signal that ends the program on
// a host first renames the older file back to `path`, over whatever is
// there then. On DOS and in memory it is the rename alone: the memory
// system has no signals, and on DOS a Ctrl-C goes to the program that runs
// (COPY), since the installer makes no console call until the older file is
// back or removed (with BREAK ON, DOS could still end it at one of its file
// calls in between; that is not guarded). One file at a time.
bool set_file_aside(const std::string& path, const std::string& aside);

// Ends the guard of set_file_aside, once the older file has been put back
// or removed, or is left under its aside name on purpose.
void release_file_set_aside();

// The size in bytes of an existing file; false when there is none.
bool file_size(const std::string& path, long long* size);

// True when both paths name the same existing directory once resolved, for
// example "A:\DISK1", "a:\disk1\" and "A:\DISK1\." do.
bool same_directory(const std::string& a, const std::string& b);

// A file open for reading as DOS text: a carriage return before a line feed
// is dropped and a Ctrl-Z byte ends the file.
class TextFile {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kError = -2;
  virtual ~TextFile() = default;
  // The next character (0 to 255), kEnd at the end of the file, or kError
  // when the file could not be read; after kEnd or kError, the same again.
  virtual int read_char() = 0;
};

// Opens a regular file for text reading; null when it cannot be opened or
// is anything else (a folder, a device, a pipe).
std::unique_ptr<TextFile> open_text_file(const std::string& path);

// Tells where the file `path`, looked for and not found, was looked for,
// where the DOS path alone does not: on a host, a line on standard error
// naming the host path it resolves to (or the disk image, or that its
// drive is not mapped) and how its drive came to be mapped, and one naming
// the ways of mapping drives. Nothing on DOS and in memory, where a drive
// is the machine's own.
void explain_missing_file(const std::string& path);

// ---- Standard output -------------------------------------------------------

// Writes the text and a line feed to standard output before returning.
// Returns 0, or -1 when it could not be written.
int write_line(const std::string& text);

// Writes the text as it is; 0 or -1 as write_line.
int write_text(const std::string& text);

// ---- Console ---------------------------------------------------------------

// Clears the screen and puts the cursor at the top left; on a host, nothing
// when there is no terminal.
void clear_screen();

// Writes straight to the console, untranslated (a line feed moves down
// without returning to the margin), so that it stays on the screen when
// standard output is redirected. On a host without a terminal the text goes
// to standard error, so standard output holds only what is written there.
void console_write(const std::string& text);

// What the console's input gives besides keys: kEndOfInput when the input
// has ended, kBreak for Ctrl-C or its byte in redirected input, from the
// keyboard too as soon as it is typed (on DOS the system may have broken
// off the program first), and kResumed when the program was stopped while
// it waited and has gone on (on a host: Ctrl-Z or a stop signal, then fg;
// never on DOS or in memory), so that the prompt is shown again.
constexpr int kEndOfInput = -1;
constexpr int kBreak = -2;
constexpr int kResumed = -3;

// Shows `prompt` on the console (as console_write), then DOS line input from
// standard input, the same from the keyboard and from redirected input:
// echoes, lets backspace and Left arrow erase and Esc discard the line,
// ignores other keys' escape sequences, accepts at most maximum - 1
// characters (a bell refuses more), ends at Enter (CR or LF; the LF of a CR
// LF pair is not read as a key afterwards) and puts the typed text without
// it into `line`; at the end of the input, the text typed so far (often
// empty). When the program goes on after a stop, the prompt and the text
// typed so far are shown again. Returns false at a break, which the caller
// ends with end_by_break. On a host whose caller ignores Ctrl-C, its byte is
// no key.
bool console_read_line(const std::string& prompt, int maximum, std::string* line);

// Waits for one key without echo. Returns the key, kEndOfInput when the input
// has ended, kBreak, which the caller ends with end_by_break, or kResumed,
// after which the caller shows its prompt again and waits anew. On a host
// whose caller ignores Ctrl-C, its byte is no key.
int read_key();

// Ends the program as a break ends it: on a host by SIGINT, with the
// terminal put back and the break cleanup run; on DOS with "^C" on the
// console and status 0, as DOS's own break. The memory system, which cannot
// end its caller, records the break (MemorySystem::broken) and returns 0,
// the status the caller then ends with.
int end_by_break();

// Puts the next disk into every drive that has several (cyclically), as the
// user does at the disk prompt. On DOS the user changes the floppy: nothing
// is done.
void change_disks();

// ---- Checking a disk set ---------------------------------------------------

// How many disks the drive of `path` holds in turn, change_disks putting in
// the next: on a host the disks of its changer; on DOS 1, the floppy in it.
int disk_count(const std::string& path);

// The disk now in the drive of `path` as the user knows it: on a host the
// folder or image mapped, made absolute; on DOS the drive ("A:").
std::string disk_name(const std::string& path);

// What test_archive found.
enum class ArchiveTest {
  kIntact,      // every member read and checked as extraction would
  kDamaged,     // an archive the system reads, which is not intact
  kUnreadable,  // no archive that the system reads without running a program
};

struct ArchiveReport {
  ArchiveTest outcome = ArchiveTest::kUnreadable;
  long long unpacked_bytes = 0;  // the bytes of its files, when intact
  std::string detail;            // what the test said last, when not intact
};

// Tests the archive program `path` as its "/t" does, writing nothing and
// running nothing from the disk: on a host the interpreter reads our own
// archives, ZIP and LZH archives natively and is told to run no program
// (DOS_ARCHIVES_ONLY=1). DOS reads no archive itself: kUnreadable there.
ArchiveReport test_archive(const std::string& path);

#endif  // SYSTEM_SYSTEM_H_
