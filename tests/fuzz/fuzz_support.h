// Helpers shared by the fuzz harnesses: cutting one input into parts and
// stopping on a broken invariant. The program's console output goes to a
// platform::RecordingConsole of each input's own.
#ifndef GAUGE2XML_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define GAUGE2XML_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace g2x_fuzz {

/// The input cut at NUL bytes into at most `count` parts; the last part keeps
/// any further NULs, missing parts are empty. A NUL is the natural separator:
/// the program sees its texts as NUL-terminated anyway.
inline std::vector<std::string> split_input(const std::uint8_t* data,
                                            std::size_t size,
                                            std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  parts.emplace_back(rest);
  parts.resize(count);
  return parts;
}

/// Reports a broken invariant and stops, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

}  // namespace g2x_fuzz

#endif  // GAUGE2XML_TESTS_FUZZ_FUZZ_SUPPORT_H_
