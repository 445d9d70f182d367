// The process, the console and paths: the operating system as the program
// sees it beside its files (file_system.h). posix.cpp and win32.cpp each
// implement both; nothing else touches OS headers.
#ifndef GAUGE2XML_PLATFORM_PLATFORM_H_
#define GAUGE2XML_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

#ifdef _WIN32
using PathChar = wchar_t;
constexpr PathChar kPathSeparator = L'\\';
// No Windows name holds a double quote: one in the root path is the
// command line's \" artefact, and the root is cut there.
constexpr bool kRootCutAtQuote = true;
// The error number a missing folder gives (ERROR_PATH_NOT_FOUND).
constexpr int kMissingFolderError = 3;
// The error number of a full descriptor table (ERROR_TOO_MANY_OPEN_FILES).
constexpr int kTooManyOpenFiles = 4;
#else
using PathChar = char;
constexpr PathChar kPathSeparator = '/';
constexpr bool kRootCutAtQuote = false;
constexpr int kMissingFolderError = 2;  // ENOENT
constexpr int kTooManyOpenFiles = 24;   // EMFILE
#endif

/// A file-system path in the system's own encoding (UTF-16 on Windows).
using Path = std::basic_string<PathChar>;

/// Widens an ASCII literal into a Path (file names known at compile time).
Path path_from_ascii(std::string_view ascii);

/// What a system call gave: its value, or the system's error number.
template <typename T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  static Outcome failure(int error) {
    Outcome outcome;
    outcome.error_ = error;
    return outcome;
  }
  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  /// The system's error number; only for a failure.
  int error() const { return error_; }

 private:
  Outcome() = default;
  std::optional<T> value_;
  int error_ = 0;
};

// ---- process ---------------------------------------------------------------

/// Sets the process up for a run: standard descriptors that are closed are
/// opened on the null device (so no file the program opens takes their
/// number), a closed standard output or a file-size limit never stops it
/// (writes that fail are dropped or reported), and an interrupt or
/// termination removes the temporary documents before the process ends.
/// Call first, on the main thread, before any other thread starts.
void start_process();

/// How many processors the process may run on (its affinity), at least 1.
unsigned usable_cores();

/// A thread started by start_thread. Must be joined before it goes.
class Thread {
 public:
  virtual ~Thread() = default;
  /// Waits for the thread's work to end.
  virtual void join() = 0;
};

/// Runs `work` on a new thread whose stack reserves `stack_bytes` (the
/// default would reserve far more address space than a converter uses).
/// Nothing when the thread cannot start.
std::unique_ptr<Thread> start_thread(std::function<void()> work, std::size_t stack_bytes);

/// Whether an error number this layer reported for a failed open or lookup
/// means the process ran short of descriptors or memory: a limit of this
/// run, not a fault of the file.
bool is_resource_shortage(int error);

// ---- console ---------------------------------------------------------------

/// Where the program's messages go. Code that prints takes the console it
/// prints to; the process has one on standard output, tests record theirs.
class Console {
 public:
  virtual ~Console() = default;
  /// Appends text; kept in order.
  virtual void write(std::string_view text) = 0;
  /// Pushes out what is buffered, so that text on another console that
  /// follows appears after it.
  virtual void flush() {}
  /// printf-style output. Only %s, %d, %u and %lu-like conversions are used
  /// by the program; floating point is formatted by the program itself.
  void printf(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
};

/// Keeps everything written to it.
class RecordingConsole : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

/// Standard output through stdio (text mode on Windows). Writes from several
/// threads must be ordered by the caller. Failed writes are dropped.
Console& standard_output();

/// Standard error, unbuffered, for the person at the console: the usage
/// hint, warnings and the closing summary. Its text is UTF-8; a Windows
/// console window shows it as such.
Console& standard_error();

/// Pushes buffered standard output out.
void console_flush();

/// Gives standard output a large buffer, so that console text into a file
/// or a pipe goes out in large writes. For start_process, before any
/// output, where standard output is no terminal.
void buffer_standard_output();

// ---- paths -----------------------------------------------------------------

/// Converts a path to narrow text in the thread's ANSI code page (identity
/// on POSIX), for messages and batch names; nothing when the conversion
/// fails. Documents are never opened through it.
std::optional<std::string> wide_to_narrow(const Path& wide);

/// A path as UTF-8 text for standard error (the bytes as they are on
/// POSIX), so that no name is lost to a code page.
std::string display_path(const Path& path);

/// The per-user application-data folder, as the environment (Linux:
/// XDG_DATA_HOME, else HOME/.local/share) or the system (Windows: the
/// roaming AppData folder, created when missing) names it; nothing when
/// there is none. The entry point asks once and passes it down.
std::optional<Path> application_data_folder();

}  // namespace platform

#endif  // GAUGE2XML_PLATFORM_PLATFORM_H_
