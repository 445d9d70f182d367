#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "memory_file_system.h"
#include "writers/converter_run.h"
#include "writers/families.h"
#include "test_support.h"

namespace g2x {
namespace {

const platform::Path kOut = memory_path("appdata");

// The path of a document in the data folder.
platform::Path in_out(std::string_view name) { return memory_path("appdata/" + std::string(name)); }

// A refused open, injected into every run of a case: of one path, or of
// every open beyond a number open at once.
struct Refusal {
  const char* path;  // below the root, or a document name
  bool document;
  int error;
  std::optional<std::size_t> open_at_once = std::nullopt;
};

struct Result {
  std::string console;
  std::vector<std::string> documents;
};

// The mixed root many times over (so that converters side by side overlap),
// converted with `workers` rendering beside the writing thread (none: the
// converters run alone one after another) and the opens `refused` (if any)
// failing.
Result convert(std::optional<std::size_t> workers, const std::optional<Refusal>& refused) {
  platform::MemoryFileSystem files;
  for (int copy = 0; copy < 40; ++copy) {
    std::string prefix;
    if (copy > 0) prefix.append("B").append(std::to_string(copy)).append("_");
    for (const auto& [path, bytes] : kMixedRoot) {
      std::string below = prefix;
      below.append(path);
      files.add_file(in_root(below), bytes);
    }
  }
  if (refused && refused->open_at_once) files.limit_open_files(*refused->open_at_once);
  if (refused && refused->path != nullptr) {
    platform::Path path = refused->document ? in_out(refused->path) : in_root(refused->path);
    files.fail_opens(path, refused->error);
  }
  Result result;
  platform::RecordingConsole console;
  if (workers) {
    run_converters(console, files, in_root(""), kOut, *workers);
  } else {
    for (const Family& family : families()) {
      run_converter(console, files, in_root(""), kOut, family);
    }
  }
  result.console = console.text();
  for (const Family& family : families()) {
    result.documents.push_back(files.file_bytes(in_out(family.file_name)).value_or("(none)"));
  }
  return result;
}

// Side by side, converters that run short of descriptors or memory run
// again alone: the console and the documents are those of the converters
// run alone one after another under the same refusals, with or without
// workers.
TEST(RunConverters, SideBySideGivesWhatConvertersAloneGiveUnderTheSameRefusals) {
  const std::optional<Refusal> cases[] = {
      std::nullopt,
      Refusal{"", false, EMFILE},                    // the root's listing
      Refusal{"B2/header.txt", false, EMFILE},       // a batch every converter loads
      Refusal{"B7_B3/statistics.txt", false, ENFILE},
      Refusal{"B4/readings.txt", false, ENOMEM},
      Refusal{"download.env.xml", true, EMFILE},     // one converter's document
      Refusal{"download.4172.xml", true, ENOMEM},
      Refusal{"B2/header.txt", false, EACCES},       // no shortage: reported side by side
      // Alone a converter needs two open at once, side by side more.
      Refusal{nullptr, false, 0, 2},
      Refusal{nullptr, false, 0, 3},
      Refusal{nullptr, false, 0, 5},
      // Alone a converter cannot open its document beside the root's listing.
      Refusal{nullptr, false, 0, 1},
  };
  for (const auto& refused : cases) {
    const std::string name = !refused                    ? "nothing refused"
                             : refused->path == nullptr ? "a limit of open files"
                                                        : refused->path;
    const Result alone = convert(std::nullopt, refused);
    for (std::size_t workers : {0, 3}) {
      const Result beside = convert(workers, refused);
      EXPECT_EQ(beside.console, alone.console) << name << ", " << workers << " workers";
      EXPECT_EQ(beside.documents, alone.documents) << name << ", " << workers << " workers";
    }
    if (refused && refused->open_at_once >= 2u) {
      EXPECT_EQ(alone.console, convert(std::nullopt, std::nullopt).console)
          << "alone, two are enough";
    }
  }
}

// The program on the mixed root (one batch folder per family) in memory,
// with `arguments` before the root and `refused` (if any) failing its opens.
struct ProgramRun {
  std::string console;
  std::string hints;
  int status;
  std::vector<std::string> documents;  // in family order, from the data folder
};

ProgramRun run_program_with(std::vector<std::string> arguments, std::string_view root,
                            const std::optional<Refusal>& refused = std::nullopt) {
  platform::MemoryFileSystem files;
  for (const auto& [path, bytes] : kMixedRoot) files.add_file(in_root(path), bytes);
  files.add_folder(memory_path("empty"));
  if (refused) {
    files.fail_opens(refused->document ? in_out(refused->path) : in_root(refused->path),
                     refused->error);
  }
  arguments.insert(arguments.begin(), "gauge2xml");
  if (!root.empty()) arguments.emplace_back(root);
  std::vector<platform::Path> paths;
  for (const std::string& argument : arguments) paths.push_back(platform::path_from_ascii(argument));
  std::vector<const platform::PathChar*> argv;
  for (const platform::Path& path : paths) argv.push_back(path.c_str());
  argv.push_back(nullptr);
  platform::RecordingConsole console;
  platform::RecordingConsole hints;
  ProgramRun run{"", "", 0, {}};
  run.status = run_program(console, hints, files, kOut, static_cast<int>(paths.size()),
                           argv.data());
  run.console = console.text();
  run.hints = hints.text();
  for (const Family& family : families()) {
    run.documents.push_back(files.file_bytes(in_out(family.file_name)).value_or("(none)"));
  }
  return run;
}

// The summary and the warnings go to the hints, never to the console; the
// exit status changes only with --strict.
TEST(RunProgram, SummaryOnTheHintsAndStrictStatus) {
  struct Case {
    const char* name;
    std::string root;
    std::optional<Refusal> refused;
    int status;         // without --strict
    int strict_status;  // with it
    std::vector<std::string> hints;  // lines the summary holds, in this order
  };
  const Case cases[] = {
      {"a root with batches", "root", std::nullopt, 0, 0,
       {"gauge2xml: documents folder appdata\n", "  download.4172.xml  replaced, 1 batch\n",
        "  download.env.xml   replaced, 1 batch\n", "  download.381.xml   replaced, 1 batch\n"}},
      {"a missing root", "nowhere", std::nullopt, 0, 1,
       {"  download.4172.xml  kept: the download folder could not be read\n"}},
      {"a root without batch folders", "empty", std::nullopt, 0, 1,
       {"gauge2xml: warning: \"empty\" holds no batch folder: the documents now hold no "
        "batch\n",
        "  download.wal.xml   replaced, no batch\n"}},
      {"a document refused", "root", Refusal{"download.env.xml", true, EACCES}, 0, 1,
       {"  download.4172.xml  replaced, 1 batch\n",
        "  download.env.xml   kept: it could not be opened for writing\n"}},
      {"a batch folder not loaded", "root", Refusal{"B3/header.txt", false, EACCES}, 0, 1,
       {"  download.4172.xml  replaced, 1 batch (it ends where a batch folder could not be "
        "read)\n"}},
  };
  for (const Case& c : cases) {
    const ProgramRun plain = run_program_with({}, c.root, c.refused);
    const ProgramRun strict = run_program_with({"--strict"}, c.root, c.refused);
    const ProgramRun quiet = run_program_with({"-q"}, c.root, c.refused);
    EXPECT_EQ(plain.status, c.status) << c.name;
    EXPECT_EQ(strict.status, c.strict_status) << c.name;
    EXPECT_EQ(quiet.status, c.status) << c.name;
    std::size_t at = 0;
    for (const std::string& line : c.hints) {
      at = plain.hints.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << line << "in\n" << plain.hints;
    }
    EXPECT_EQ(plain.console.find("gauge2xml:"), std::string::npos) << c.name;
    EXPECT_EQ(strict.console, plain.console) << c.name;
    EXPECT_EQ(quiet.console, plain.console) << c.name;
    EXPECT_EQ(quiet.hints, "") << c.name;
    EXPECT_EQ(strict.documents, plain.documents) << c.name;
  }
}

TEST(RunProgram, OutputFolderAndUsageErrors) {
  const ProgramRun plain = run_program_with({}, "root");
  // Elsewhere the same console; the data folder is left alone.
  const ProgramRun elsewhere = run_program_with({"-o", "elsewhere"}, "root");
  EXPECT_EQ(elsewhere.console, plain.console);
  EXPECT_EQ(elsewhere.documents, std::vector<std::string>(4, "(none)"));
  EXPECT_NE(elsewhere.hints.find("gauge2xml: documents folder elsewhere\n"), std::string::npos);

  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--bogus", "root"}, {"root", "-o"}, {"--strict", "-x", "root"}}) {
    const ProgramRun wrong = run_program_with(arguments, "");
    EXPECT_EQ(wrong.status, -1) << arguments[0];
    EXPECT_EQ(wrong.console, "") << arguments[0];
    EXPECT_NE(wrong.hints.find("usage: gauge2xml"), std::string::npos) << arguments[0];
    EXPECT_EQ(wrong.documents, std::vector<std::string>(4, "(none)")) << arguments[0];
  }

  const ProgramRun extra = run_program_with({"root", "and", "more"}, "");
  EXPECT_EQ(extra.console.substr(extra.console.find('\n') + 1, 7), "[root]\n");
  EXPECT_NE(extra.hints.find("2 more arguments were ignored (put a path with spaces in double "
                             "quotes)"),
            std::string::npos);
}

}  // namespace
}  // namespace g2x
