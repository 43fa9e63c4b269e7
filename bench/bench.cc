// bench: times an installation against the plain copies a user would make.
//   bench [RUNS_LARGE] [RUNS_SMALL] [WORK_FOLDER] [PART]
// For 15 files of 64 MiB and 15 files of 4 KiB, it alternates, run after
// run: (1) INSTALL with 15 copy entries through command.com, unattended;
// (2) one cp process per file; (3) one cp of all 15 files. It prints the
// medians, the ratios 1/2 and 1/3, the overhead per entry, and the peak
// resident memory of the installer (with its children) and of the
// interpreter alone. Then it installs the sample product, alternating, from
// its two floppy images and from its two folders (RUNS_SMALL runs each),
// and prints the medians and their ratio. Then it extracts a ZIP
// self-extractor natively through command.com and with bsdtar -xf,
// alternating (RUNS_LARGE runs each), and prints the medians and their
// ratio. Last, it does the same with ZIP self-extractors of 1,000 and of
// 20,000 members of 1 KiB in one folder. Then the DOS self-extractor: the
// stub's size, what mksfx appends against zip -9 of the same files,
// and extraction in DOSBox, deflated against stored. Then the images read
// in place: a CD image of 3 GiB (sparse) from which one small file is
// installed, against the same files as a folder, and the bytes left in
// $TMPDIR; and COPY of one file of 200 MiB from a FAT16 hard-disk image
// against from a folder. Then it makes the disk set of a product of 10 MB
// (text and noise) onto 1.44 MB images with mkdisks and sets the disks used
// against the bound of the shipped bytes over a disk's room, plus one; and
// it checks that set with INSTALL --check against installing it,
// alternating. PART runs one of these alone: copy, sample, zip, members,
// dossize, dosbox, cd, hdcopy, mkdisks or check.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 15;

struct Measure {
  double seconds;
  long peak_kib;
};

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs a program (`program`, else the first argument) with standard input
// from `input` and its standard output into `output` (discarded by
// default); exits the benchmark when it ends with a status other than
// `expected`.
Measure run(const std::vector<std::string>& arguments, const std::string& input, int expected,
            const std::string& program = "", const std::string& output = "/dev/null") {
  std::vector<std::string> strings = arguments;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no terminal: console to stderr
  const double start = now();
  pid_t child;
  const char* path = program.empty() ? argv[0] : program.c_str();
  if (posix_spawn(&child, path, &actions, &attributes, argv.data(), environ) != 0) {
    std::fprintf(stderr, "bench: cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  const double seconds = now() - start;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
    std::fprintf(stderr, "bench: %s ended with status %d\n", argv[0], status);
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Written a block at a time: the benchmark's own memory stays small, and
// with it the peak that its children inherit from it in ru_maxrss.
void write_random_file(const fs::path& path, size_t size, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned> block(4096);
  for (size_t written = 0; written < size; written += block.size() * sizeof(unsigned)) {
    for (unsigned& word : block) word = seed = seed * 1103515245u + 12345u;
    const size_t part = std::min(size - written, block.size() * sizeof(unsigned));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(part));
  }
}

struct Product {
  fs::path disk;
  fs::path hard_disk;
  std::vector<std::string> names;
};

Product make_product(const fs::path& root, size_t size) {
  Product product{root / "a", root / "c", {}};
  fs::remove_all(root);
  fs::create_directories(product.disk);
  fs::create_directories(product.hard_disk);
  std::ofstream list(product.disk / "INSTALL.LST");
  list << "Benchmark product\nC:\\BENCH\n";
  for (int i = 0; i < kFiles; ++i) {
    product.names.push_back("FILE" + std::to_string(i) + ".DAT");
    write_random_file(product.disk / product.names.back(), size, 7u + static_cast<unsigned>(i));
    list << "+" << product.names.back() << "\n";
  }
  std::ofstream(root / "answers") << "\n";
  return product;
}

void report_size(const std::string& label, const fs::path& bin, const fs::path& root,
                 size_t size, int runs) {
  const Product product = make_product(root, size);
  const fs::path target = product.hard_disk / "BENCH";
  const std::string answers = (root / "answers").string();
  setenv("DOS_DRIVE_A", product.disk.c_str(), 1);
  setenv("DOS_DRIVE_C", product.hard_disk.c_str(), 1);
  setenv("COMSPEC", (bin / "command.com").c_str(), 1);

  std::vector<double> installer, per_file, all_at_once;
  long installer_peak = 0;
  for (int run_number = 0; run_number < runs; ++run_number) {
    // Alternate which method goes first, so none always meets a warmer cache.
    for (int turn = 0; turn < 3; ++turn) {
      const int method = (turn + run_number) % 3;
      fs::remove_all(target);
      // Each method starts with no dirty pages of another one to write back.
      sync();
      if (method == 0) {
        const Measure m = run({"A:\\INSTALL.EXE"}, answers, 1, (bin / "INSTALL").string());
        installer.push_back(m.seconds);
        installer_peak = std::max(installer_peak, m.peak_kib);
      } else if (method == 1) {
        fs::create_directories(target);
        const double start = now();
        for (const std::string& name : product.names) {
          run({"/bin/cp", (product.disk / name).string(), (target / name).string()}, "/dev/null", 0);
        }
        per_file.push_back(now() - start);
      } else {
        fs::create_directories(target);
        std::vector<std::string> arguments{"/bin/cp"};
        for (const std::string& name : product.names) arguments.push_back((product.disk / name).string());
        arguments.push_back(target.string());
        all_at_once.push_back(run(arguments, "/dev/null", 0).seconds);
      }
    }
  }
  fs::create_directories(target);
  const Measure interpreter =
      run({(bin / "command.com").string(), "/c",
           "copy A:\\" + product.names[0] + " C:\\BENCH\\" + product.names[0]},
          "/dev/null", 0);

  const double install = median(installer);
  const double cp_each = median(per_file);
  const double cp_all = median(all_at_once);
  const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("%s, %d runs: median (fastest)\n", label.c_str(), runs);
  std::printf("  1 INSTALL through command.com  %9.4f s (%.4f)\n", install, fastest(installer));
  std::printf("  2 cp, one process per file     %9.4f s (%.4f)\n", cp_each, fastest(per_file));
  std::printf("  3 cp, one process for all      %9.4f s (%.4f)\n", cp_all, fastest(all_at_once));
  std::printf("  ratio 1/2 %.3f   ratio 1/3 %.3f   overhead per entry against 2: %+.2f ms\n",
              install / cp_each, install / cp_all, (install - cp_each) / kFiles * 1000);
  struct rusage own;
  getrusage(RUSAGE_SELF, &own);
  std::printf("  peak resident memory: INSTALL with its children %ld KiB, command.com alone %ld KiB"
              " (bench itself %ld KiB)\n",
              installer_peak, interpreter.peak_kib, own.ru_maxrss);
  fs::remove_all(root);
}

// The sample product installed from its floppy images and from its folders,
// the installer started as A:\INSTALL.EXE. The images are read in place;
// the installation goes into the work folder.
void report_sample(const fs::path& bin, const fs::path& root, int runs) {
  const fs::path disks = bin.parent_path() / "disks";
  const fs::path hard_disk = root / "c";
  fs::remove_all(root);
  fs::create_directories(hard_disk);
  const std::string answers = (root / "answers").string();
  std::ofstream(answers) << "\nx";
  setenv("DOS_DRIVE_C", hard_disk.c_str(), 1);
  setenv("COMSPEC", (bin / "command.com").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  const std::string images = (disks / "DISK1.IMG").string() + ":" + (disks / "DISK2.IMG").string();
  const std::string folders = (disks / "disk1").string() + ":" + (disks / "disk2").string();

  std::vector<double> from_images, from_folders;
  for (int run_number = 0; run_number < runs; ++run_number) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool images_now = (turn + run_number) % 2 == 0;
      fs::remove_all(hard_disk / "QM");
      sync();
      setenv("DOS_DRIVE_A", (images_now ? images : folders).c_str(), 1);
      const Measure m = run({"A:\\INSTALL.EXE"}, answers, 1, (bin / "INSTALL").string());
      (images_now ? from_images : from_folders).push_back(m.seconds);
    }
  }
  const double image = median(from_images);
  const double folder = median(from_folders);
  const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("the sample product (2 disks, 7 files), %d runs: median (fastest)\n", runs);
  std::printf("  1 from its 1.44 MB images      %9.4f s (%.4f)\n", image, fastest(from_images));
  std::printf("  2 from its folders             %9.4f s (%.4f)\n", folder, fastest(from_folders));
  std::printf("  ratio 1/2 %.3f   images cost %+.2f ms\n", image / folder, (image - folder) * 1000);
  fs::remove_all(root);
}

// Text of words from a small vocabulary: it deflates about as well as the
// text and programs of a distribution disk.
void write_text_file(const fs::path& path, size_t size, unsigned seed) {
  static const char* const words[] = {"disk ", "install ", "the ", "of ", "Quelmara ", "islands ",
                                      "map ", "sea\r\n", "north ", "harbour ", "ship ", "to "};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % (sizeof words / sizeof words[0])];
  }
  text.resize(size);
  std::ofstream(path, std::ios::binary) << text;
}

// Writes the self-extractor `program`: our DOS stub (or a bare MZ header
// without the DOS build) followed by the ZIP archive `zip`.
void write_zip_self_extractor(const fs::path& bin, const fs::path& zip, const fs::path& program) {
  const fs::path stub = bin.parent_path() / "dos_programs" / "STUB.EXE";
  std::ofstream out(program, std::ios::binary);
  if (fs::exists(stub)) {
    out << std::ifstream(stub, std::ios::binary).rdbuf();
  } else {
    out << std::string("MZ") + std::string(30, '\0');
  }
  out << std::ifstream(zip, std::ios::binary).rdbuf();
}

// Extracts the self-extractor C:\DATA.EXE of `hard_disk` into a fresh C:\OUT
// natively through command.com and with bsdtar -xf, alternating, `runs`
// times each, and prints the medians and their ratio under `label`.
void compare_with_bsdtar(const fs::path& bin, const fs::path& bsdtar, const fs::path& hard_disk,
                         const std::string& label, int runs) {
  setenv("DOS_DRIVE_C", hard_disk.c_str(), 1);
  unsetenv("DOS_DRIVE_A");
  setenv("COMSPEC", (bin / "command.com").c_str(), 1);
  std::vector<double> native, by_bsdtar;
  for (int run_number = 0; run_number < runs; ++run_number) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool native_now = (turn + run_number) % 2 == 0;
      const fs::path target = hard_disk / "OUT";
      fs::remove_all(target);
      fs::create_directories(target);
      sync();
      if (native_now) {
        native.push_back(
            run({(bin / "command.com").string(), "/c", "C:\\DATA.EXE /eC:\\OUT"}, "/dev/null", 0)
                .seconds);
      } else {
        by_bsdtar.push_back(run({bsdtar.string(), "-x", "-f", (hard_disk / "DATA.EXE").string(), "-C",
                                 target.string()},
                                "/dev/null", 0)
                                .seconds);
      }
    }
  }
  const double ours = median(native);
  const double theirs = median(by_bsdtar);
  const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("%s, %.1f MiB, %d runs: median (fastest)\n", label.c_str(),
              static_cast<double>(fs::file_size(hard_disk / "DATA.EXE")) / (1 << 20), runs);
  std::printf("  1 command.com, natively        %9.4f s (%.4f)\n", ours, fastest(native));
  std::printf("  2 bsdtar -xf                   %9.4f s (%.4f)\n", theirs, fastest(by_bsdtar));
  std::printf("  ratio 1/2 %.3f\n", ours / theirs);
}

// Zips the files of ROOT/source named by `names` with bsdtar into the
// self-extractor C:\DATA.EXE of the hard disk ROOT/c, compares the two
// extractions of it under `label`, and removes ROOT.
void compare_zip(const fs::path& bin, const fs::path& bsdtar, const fs::path& root,
                 const std::vector<std::string>& names, const std::string& label, int runs) {
  const fs::path hard_disk = root / "c";
  fs::create_directories(hard_disk);
  std::vector<std::string> arguments{bsdtar.string(), "-c", "-f", (root / "DATA.ZIP").string(),
                                     "--format", "zip", "-C", (root / "source").string()};
  arguments.insert(arguments.end(), names.begin(), names.end());
  run(arguments, "/dev/null", 0);
  write_zip_self_extractor(bin, root / "DATA.ZIP", hard_disk / "DATA.EXE");
  compare_with_bsdtar(bin, bsdtar, hard_disk, label, runs);
  fs::remove_all(root);
}

// bsdtar, or empty after a line saying that `what` is skipped.
fs::path find_bsdtar(const char* what) {
  const fs::path bsdtar = "/usr/bin/bsdtar";
  if (fs::exists(bsdtar)) return bsdtar;
  std::printf("%s skipped: bsdtar is missing (scripts/setup installs it)\n", what);
  return "";
}

// A fresh ROOT/source, for the files to zip.
fs::path fresh_source(const fs::path& root) {
  fs::remove_all(root);
  fs::create_directories(root / "source");
  return root / "source";
}

// A ZIP self-extractor of 15 files of 8 MiB of text and 40 of 4 KiB in a
// folder, extracted by command.com against bsdtar.
void report_zip_self_extractor(const fs::path& bin, const fs::path& root, int runs) {
  const fs::path bsdtar = find_bsdtar("ZIP self-extractor");
  if (bsdtar.empty()) return;
  const fs::path source = fresh_source(root);
  fs::create_directories(source / "SUB");
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("FILE" + std::to_string(i) + ".TXT");
    write_text_file(source / names.back(), 8u << 20, 11u + static_cast<unsigned>(i));
  }
  for (int i = 0; i < 40; ++i) {
    write_text_file(source / "SUB" / ("SMALL" + std::to_string(i) + ".TXT"), 4u << 10,
                    101u + static_cast<unsigned>(i));
  }
  names.push_back("SUB");
  compare_zip(bin, bsdtar, root, names,
              "a ZIP self-extractor (" + std::to_string(kFiles) +
                  " files of 8 MiB of text, 40 of 4 KiB)",
              runs);
}

// ZIP self-extractors of `count` members of 1 KiB each, all in the target
// folder: each new name is looked up in a folder that grows with every
// member, so a lookup that read the folder each time would make the
// extraction quadratic in the members.
void report_many_members(const fs::path& bin, const fs::path& root, int count, int runs) {
  const fs::path bsdtar = find_bsdtar("ZIP self-extractor of many members");
  if (bsdtar.empty()) return;
  const fs::path source = fresh_source(root);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%05d.TXT", i);
    names.push_back(name);
    write_text_file(source / name, 1u << 10, 1009u + static_cast<unsigned>(i));
  }
  compare_zip(bin, bsdtar, root, names,
              "a ZIP self-extractor of " + std::to_string(count) + " members of 1 KiB in one folder",
              runs);
}

// The size of `path`, or 0 when it is missing.
uint64_t size_of(const fs::path& path) {
  std::error_code error;
  const uint64_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The DOS stub's size against its budget, and for each set of files the
// size of what mksfx appends to the stub (a deflated ZIP) against
// "zip -9" of the same files.
void report_dos_sizes(const fs::path& bin, const fs::path& root) {
  const fs::path stub = bin.parent_path() / "libexec" / "mksfx" / "SFXSTUB.EXE";
  if (!fs::exists(stub) || !fs::exists("/usr/bin/zip")) {
    std::printf("DOS self-extractor sizes skipped: no DOS stub, or no zip (scripts/setup)\n");
    return;
  }
  const uint64_t stub_size = size_of(stub);
  std::printf("the DOS stub SFXSTUB.EXE: %llu bytes, %.3f of its 16 KiB\n",
              static_cast<unsigned long long>(stub_size), static_cast<double>(stub_size) / 16384);
  const fs::path sample = SAMPLE_PRODUCT_DIR;
  struct Set {
    std::string label;
    std::vector<fs::path> files;
  };
  const fs::path source = fresh_source(root);
  write_text_file(source / "TEXT.TXT", 1u << 20, 3u);
  write_random_file(source / "RANDOM.BIN", 256u << 10, 5u);
  const Set sets[] = {
      {"the sample's MAPS.DAT, SOUNDS.DAT, HELP.TXT",
       {sample / "MAPS.DAT", sample / "SOUNDS.DAT", sample / "HELP.TXT"}},
      {"1 MiB of text", {source / "TEXT.TXT"}},
      {"1 MiB of text and 256 KiB of random bytes", {source / "TEXT.TXT", source / "RANDOM.BIN"}},
  };
  std::printf("%-44s %12s %12s %8s\n", "what mksfx appends, against zip -9", "mksfx",
              "zip -9", "ratio");
  for (const Set& set : sets) {
    std::vector<std::string> made{(bin / "mksfx").string(), "--force",
                                  (root / "OUT.EXE").string()};
    std::vector<std::string> zipped{"/usr/bin/zip", "-9", "-q", "-j", (root / "OUT.ZIP").string()};
    for (const fs::path& file : set.files) {
      made.push_back(file.string());
      zipped.push_back(file.string());
    }
    fs::remove(root / "OUT.ZIP");
    run(made, "/dev/null", 0);
    run(zipped, "/dev/null", 0);
    const double ours = static_cast<double>(size_of(root / "OUT.EXE") - stub_size);
    const double theirs = static_cast<double>(size_of(root / "OUT.ZIP"));
    std::printf("%-44s %12.0f %12.0f %8.4f\n", set.label.c_str(), ours, theirs, ours / theirs);
  }
  fs::remove_all(root);
}

// The seconds DOSBox takes, without a screen, to run the batch file
// `batch` from drive C: (the folder `hard_disk`), `runs` times: the median.
double dosbox_seconds(const fs::path& root, const fs::path& hard_disk, const std::string& batch,
                      int runs, const std::function<void()>& before_each) {
  std::ofstream(hard_disk / "RUN.BAT", std::ios::binary) << batch;
  std::ofstream(root / "dosbox.conf") << "[sdl]\noutput=surface\n[cpu]\ncycles=max\n";
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    before_each();
    seconds.push_back(run({"/usr/bin/timeout", "120", "/usr/bin/dosbox", "-conf",
                           (root / "dosbox.conf").string(), "-noconsole", "-c",
                           "mount c " + hard_disk.string(), "-c", "c:", "-c", "call RUN.BAT", "-c",
                           "exit"},
                          "/dev/null", 0)
                          .seconds);
  }
  return median(seconds);
}

// Extraction in DOSBox by our DOS stub: the sample's DATA.EXE and one of
// 1 MiB of text, each deflated (as mksfx makes them) and stored (the
// same files in a ZIP of stored members behind the same stub, which the
// stub copies rather than inflates), against DOSBox starting and ending
// with an empty batch file.
void report_dosbox_extraction(const fs::path& bin, const fs::path& root, int runs) {
  const fs::path stub = bin.parent_path() / "libexec" / "mksfx" / "SFXSTUB.EXE";
  if (!fs::exists(stub) || !fs::exists("/usr/bin/dosbox") || !fs::exists("/usr/bin/zip")) {
    std::printf("extraction in DOSBox skipped: no DOS stub, dosbox or zip (scripts/setup)\n");
    return;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const fs::path source = fresh_source(root);
  const fs::path hard_disk = root / "c";
  fs::create_directories(hard_disk);
  write_text_file(source / "TEXT.TXT", 1u << 20, 3u);
  const fs::path sample = SAMPLE_PRODUCT_DIR;
  const std::vector<std::pair<std::string, std::vector<fs::path>>> sets = {
      {"the sample's DATA.EXE", {sample / "MAPS.DAT", sample / "SOUNDS.DAT", sample / "HELP.TXT"}},
      {"1 MiB of text", {source / "TEXT.TXT"}},
  };
  const auto fresh_out = [&] {
    fs::remove_all(hard_disk / "OUT");
    fs::create_directories(hard_disk / "OUT");
  };
  const double empty = dosbox_seconds(root, hard_disk, "@echo off\r\n", runs, fresh_out);
  std::printf("DOSBox (cycles=max, no screen) started and ended: %.3f s (median of %d)\n", empty,
              runs);
  std::printf("%-24s %14s %14s %10s\n", "extracted in DOSBox", "deflated", "stored", "ratio");
  for (const auto& [label, files] : sets) {
    std::vector<std::string> made{(bin / "mksfx").string(), "--force",
                                  (hard_disk / "DEFLATED.EXE").string()};
    std::vector<std::string> zipped{"/usr/bin/zip", "-0", "-q", "-j", (root / "STORED.ZIP").string()};
    for (const fs::path& file : files) {
      made.push_back(file.string());
      zipped.push_back(file.string());
    }
    fs::remove(root / "STORED.ZIP");
    run(made, "/dev/null", 0);
    run(zipped, "/dev/null", 0);
    {
      std::ofstream out(hard_disk / "STORED.EXE", std::ios::binary);
      out << std::ifstream(stub, std::ios::binary).rdbuf()
          << std::ifstream(root / "STORED.ZIP", std::ios::binary).rdbuf();
    }
    run({"/usr/bin/zip", "-A", "-q", (hard_disk / "STORED.EXE").string()}, "/dev/null", 0);
    const double deflated =
        dosbox_seconds(root, hard_disk, "@echo off\r\nDEFLATED /eC:\\OUT\r\n", runs, fresh_out);
    const double stored =
        dosbox_seconds(root, hard_disk, "@echo off\r\nSTORED /eC:\\OUT\r\n", runs, fresh_out);
    std::printf("%-24s %8.3f s (+%.3f) %8.3f s (+%.3f) %10.3f\n", label.c_str(), deflated,
                deflated - empty, stored, stored - empty, (deflated - empty) / (stored - empty));
  }
  fs::remove_all(root);
}

// The times of `first` and `second`, run alternately `runs` times each, so
// that neither always meets a warmer cache.
std::pair<std::vector<double>, std::vector<double>> alternate(int runs,
                                                              const std::function<double()>& first,
                                                              const std::function<double()>& second) {
  std::pair<std::vector<double>, std::vector<double>> times;
  for (int run_number = 0; run_number < runs; ++run_number) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn + run_number) % 2 == 0) {
        times.first.push_back(first());
      } else {
        times.second.push_back(second());
      }
    }
  }
  return times;
}

// Prints the medians (and the fastest) of two alternated methods and their
// ratio, under `label`.
void print_pair(const std::string& label, int runs, const char* first_name,
                const std::vector<double>& first, const char* second_name,
                const std::vector<double>& second) {
  const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("%s, %d runs: median (fastest)\n", label.c_str(), runs);
  std::printf("  1 %-28s %9.4f s (%.4f)\n", first_name, median(first), fastest(first));
  std::printf("  2 %-28s %9.4f s (%.4f)\n", second_name, median(second), fastest(second));
  std::printf("  ratio 1/2 %.3f   1 costs %+.2f ms\n", median(first) / median(second),
              (median(first) - median(second)) * 1000);
}

// The bytes of the files below `folder`.
uintmax_t bytes_below(const fs::path& folder) {
  uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// Sets the both-endian 32-bit number at `offset` of the open file `file`.
void put_iso_number(std::fstream& file, uint64_t offset, uint32_t value) {
  char bytes[8];
  for (int i = 0; i < 4; ++i) bytes[i] = bytes[7 - i] = static_cast<char>(value >> (8 * i));
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes, sizeof bytes);
}

// Makes the CD image `image` of the files of `folder`, whose last file in
// the image, `last`, is then made to reach to 3 GiB: the image is grown
// sparse, so that only its folders and small files take room.
void make_large_cd_image(const fs::path& folder, const std::string& last, const fs::path& image) {
  run({"genisoimage", "-quiet", "-V", "BENCHCD", "-o", image.string(), folder.string()},
      "/dev/null", 0, "/usr/bin/genisoimage");
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string name = last + ";1";
  const size_t at = bytes.find(name);
  if (at == std::string::npos || at < 33) {
    std::fprintf(stderr, "bench: %s is not in the CD image\n", name.c_str());
    std::exit(1);
  }
  const size_t entry = at - 33;
  uint32_t extent = 0;
  for (int i = 3; i >= 0; --i) extent = extent << 8 | static_cast<unsigned char>(bytes[entry + 2 + i]);
  const uint64_t size = (uint64_t{3} << 30) - uint64_t{extent} * 2048;
  put_iso_number(file, entry + 10, static_cast<uint32_t>(size));
  file.close();
  fs::resize_file(image, uint64_t{3} << 30);
}

// The places of a comparison of an image with a folder, made afresh below
// ROOT: the folder of the disk's files, the image made of them, and the
// hard disk C:.
struct ImageAndFolder {
  fs::path folder;
  fs::path image;
  fs::path hard_disk;
};
ImageAndFolder fresh_image_and_folder(const fs::path& root, const char* image_name) {
  const ImageAndFolder places{root / "disk", root / image_name, root / "c"};
  fs::remove_all(root);
  fs::create_directories(places.folder);
  fs::create_directories(places.hard_disk);
  return places;
}

// A 3 GiB CD image (sparse) that holds a list file and one small file,
// drive D: as a DOS machine's CD drive: the whole installation of that
// file, and the insertion alone (command.com changing to D:), from the
// image and from the same files as a folder; then the bytes the runs left
// in $TMPDIR.
void report_large_cd(const fs::path& bin, const fs::path& root, int runs) {
  const auto [folder, image, hard_disk] = fresh_image_and_folder(root, "CD.ISO");
  const fs::path temporary = root / "tmp";
  fs::create_directories(temporary);
  std::ofstream(folder / "INSTALL.LST") << "CD product\r\nC:\\CDP\r\n+SMALL.TXT\r\n";
  write_random_file(folder / "SMALL.TXT", 4u << 10, 3u);
  std::ofstream(folder / "ZBIG.DAT") << "x";
  make_large_cd_image(folder, "ZBIG.DAT", image);
  const std::string answers = (root / "answers").string();
  std::ofstream(answers) << "\n";
  setenv("DOS_DRIVE_C", hard_disk.c_str(), 1);
  unsetenv("DOS_DRIVE_A");
  setenv("COMSPEC", (bin / "command.com").c_str(), 1);
  setenv("TMPDIR", temporary.c_str(), 1);
  const auto install_from = [&](const fs::path& disk) {
    return [&bin, &hard_disk, &answers, disk] {
      fs::remove_all(hard_disk / "CDP");
      setenv("DOS_DRIVE_D", disk.c_str(), 1);
      return run({"D:\\INSTALL.EXE"}, answers, 1, (bin / "INSTALL").string()).seconds;
    };
  };
  const auto insert = [&](const fs::path& disk) {
    return [&bin, disk] {
      setenv("DOS_DRIVE_D", disk.c_str(), 1);
      return run({(bin / "command.com").string(), "/c", "D:"}, "/dev/null", 0).seconds;
    };
  };
  const auto installs = alternate(runs, install_from(image), install_from(folder));
  const std::string label = "a CD image of " + std::to_string(fs::file_size(image) >> 20) +
                            " MiB (sparse), one file of 4 KiB";
  print_pair(label + " installed", runs, "INSTALL from the image", installs.first,
             "INSTALL from its folder", installs.second);
  const auto insertions = alternate(runs, insert(image), insert(folder));
  print_pair("the same disk put into drive D:", runs, "command.com /c D: (image)",
             insertions.first, "command.com /c D: (folder)", insertions.second);
  std::printf("  bytes left in $TMPDIR: %ju\n", bytes_below(temporary));
  fs::remove_all(root);
}

// COPY of one file of 200 MiB from a FAT16 hard-disk image without a
// partition table (256 MiB, clusters of 8 KiB), against from a folder.
void report_hard_disk_copy(const fs::path& bin, const fs::path& root, int runs) {
  const auto [folder, image, hard_disk] = fresh_image_and_folder(root, "HD.IMG");
  write_random_file(folder / "BIG.DAT", 200u << 20, 5u);
  run({"mformat", "-C", "-i", image.string(), "-T", "524288", "-h", "16", "-s", "63", "-c", "16",
       "::"},
      "/dev/null", 0, "/usr/bin/mformat");
  run({"mcopy", "-i", image.string(), (folder / "BIG.DAT").string(), "::BIG.DAT"}, "/dev/null", 0,
      "/usr/bin/mcopy");
  setenv("DOS_DRIVE_C", hard_disk.c_str(), 1);
  setenv("COMSPEC", (bin / "command.com").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  const auto copy_from = [&](const fs::path& disk) {
    return [&bin, &hard_disk, disk] {
      fs::remove(hard_disk / "BIG.DAT");
      sync();
      setenv("DOS_DRIVE_A", disk.c_str(), 1);
      return run({(bin / "command.com").string(), "/c", "copy A:\\BIG.DAT C:\\BIG.DAT"},
                 "/dev/null", 0)
          .seconds;
    };
  };
  const auto copies = alternate(runs, copy_from(image), copy_from(folder));
  print_pair("COPY of one file of 200 MiB", runs, "from a FAT16 image", copies.first,
             "from a folder", copies.second);
  fs::remove_all(root);
}

// ---- Disk sets --------------------------------------------------------------

// The clusters of an empty 1.44 MB disk of mkdisks.
constexpr double kDiskRoom = 2847 * 512;

// A product of 10 MB for a disk set: the main program, 2.9 MB of text in
// 24 files and 6.9 MB of noise in 18, of assorted sizes, in two folders.
fs::path make_set_product(const fs::path& root) {
  const fs::path product = root / "product";
  fs::remove_all(root);
  fs::create_directories(product / "TEXT");
  fs::create_directories(product / "DATA");
  write_random_file(product / "GAME.EXE", 60000, 3);
  for (unsigned i = 0; i < 24; ++i) {
    write_text_file(product / "TEXT" / ("T" + std::to_string(i) + ".TXT"), 40000 + i * 7000, 31 + i);
  }
  for (unsigned i = 0; i < 18; ++i) {
    write_random_file(product / "DATA" / ("N" + std::to_string(i) + ".DAT"), 300000 + i * 10000, 71 + i);
  }
  return product;
}

// The disks of the set in `out` and the bytes they hold (their room less
// what mkdisks said was free on each).
int read_set_summary(const fs::path& summary, double* used) {
  std::ifstream in(summary);
  std::string line;
  int disks = 0;
  *used = 0;
  while (std::getline(in, line)) {
    const size_t free_at = line.find(" bytes free");
    if (line.rfind("DISK", 0) != 0 || free_at == std::string::npos) continue;
    ++disks;
    *used += kDiskRoom - std::stod(line.substr(line.rfind(' ', free_at - 1) + 1));
  }
  return disks;
}

std::vector<std::string> set_images(const fs::path& out, int disks) {
  std::vector<std::string> images;
  for (int i = 1; i <= disks; ++i) images.push_back((out / ("DISK" + std::to_string(i) + ".IMG")).string());
  return images;
}

// mkdisks of the 10 MB product onto 1.44 MB images, `runs` times; returns
// the set's disks, made in root/set.
int report_mkdisks(const fs::path& bin, const fs::path& root, int runs) {
  const fs::path product = make_set_product(root);
  const fs::path out = root / "set";
  const fs::path summary = root / "summary";
  std::vector<double> times;
  for (int run_number = 0; run_number < runs; ++run_number) {
    fs::remove_all(out);
    times.push_back(run({"mkdisks", "--title", "Bench", "--dest", "C:\\GAME", product.string(), out.string()},
                        "/dev/null", 0, (bin / "mkdisks").string(), summary.string())
                        .seconds);
  }
  double used;
  const int disks = read_set_summary(summary, &used);
  const double bound = used / kDiskRoom + 1;
  std::printf("mkdisks of a 10 MB product (2.9 MB text, 6.9 MB noise) onto 1.44 MB images, %d runs\n", runs);
  std::printf("  disks used %d   shipped %.0f bytes / room %.0f + 1 = %.2f   %s\n", disks, used, kDiskRoom,
              bound, disks <= bound ? "within" : "OVER THE BOUND");
  std::printf("  time: median %.3f s\n", median(times));
  return disks;
}

// INSTALL --check of the set against installing it, alternating.
void report_check(const fs::path& bin, const fs::path& root, int runs) {
  const int disks = report_mkdisks(bin, root, 1);
  const std::vector<std::string> images = set_images(root / "set", disks);
  const fs::path hard_disk = root / "c";
  const std::string answers = (root / "answers").string();
  std::ofstream(answers) << "\n" << std::string(static_cast<size_t>(disks), ' ');
  unsetenv("COMSPEC");
  std::vector<std::string> check = {"INSTALL", "--check"};
  check.insert(check.end(), images.begin(), images.end());
  std::vector<std::string> install = {"INSTALL"};
  install.insert(install.end(), images.begin(), images.end());
  install.insert(install.end(), {"--into", hard_disk.string()});
  const auto times = alternate(
      runs, [&] { return run(check, "/dev/null", 0, (bin / "INSTALL").string()).seconds; },
      [&] {
        fs::remove_all(hard_disk);
        fs::create_directories(hard_disk);
        return run(install, answers, 1, (bin / "INSTALL").string()).seconds;
      });
  print_pair("the " + std::to_string(disks) + "-disk set", runs, "INSTALL --check", times.first,
             "installing it", times.second);
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  const int large_runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int small_runs = argc > 2 ? std::atoi(argv[2]) : 31;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  const fs::path bin = fs::path(std::string(self, static_cast<size_t>(length))).parent_path();
  const fs::path root =
      fs::path(argc > 3 ? argv[3] : bin.parent_path().string()) / "install-bench-work";
  std::printf("work folder %s\n", root.c_str());
  const std::string part = argc > 4 ? argv[4] : "";
  const auto runs_part = [&](const char* name) { return part.empty() || part == name; };
  if (runs_part("copy")) {
    report_size("15 files of 64 MiB", bin, root, 64u << 20, large_runs);
    report_size("15 files of 4 KiB", bin, root, 4u << 10, small_runs);
  }
  if (runs_part("sample")) report_sample(bin, root, small_runs);
  if (runs_part("zip")) report_zip_self_extractor(bin, root, large_runs);
  if (runs_part("members")) {
    report_many_members(bin, root, 1000, large_runs);
    report_many_members(bin, root, 20000, large_runs);
  }
  if (runs_part("dossize")) report_dos_sizes(bin, root);
  if (runs_part("dosbox")) report_dosbox_extraction(bin, root, large_runs);
  if (runs_part("cd")) report_large_cd(bin, root, small_runs);
  if (runs_part("hdcopy")) report_hard_disk_copy(bin, root, large_runs);
  if (runs_part("mkdisks")) report_mkdisks(bin, root, large_runs);
  if (runs_part("check")) report_check(bin, root, large_runs);
  return 0;
}
