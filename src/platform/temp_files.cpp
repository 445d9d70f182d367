#include "platform/temp_files.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace platform::temp_files {
namespace {

constexpr std::string_view kSuffix = ".tmp";

// Each converter has at most one document open; a few slots are plenty.
// The handler reads them, so they hold plain C texts owned here. A text
// that left its slot is kept, not freed: a handler running on another
// thread may still be reading it.
std::atomic<char*> g_slots[8];
std::mutex g_slots_mutex;                 // between converters' threads
std::vector<std::unique_ptr<char[]>> g_retired;

}  // namespace

std::string name_for(const std::string& document, unsigned long pid) {
  return document + "." + std::to_string(pid) + std::string(kSuffix);
}

unsigned long owner_of(std::string_view entry, std::string_view document_name) {
  if (entry.size() <= document_name.size() + 1 + kSuffix.size() ||
      entry.substr(0, document_name.size()) != document_name ||
      entry[document_name.size()] != '.' ||
      entry.substr(entry.size() - kSuffix.size()) != kSuffix) {
    return 0;
  }
  std::string_view digits = entry.substr(document_name.size() + 1);
  digits.remove_suffix(kSuffix.size());
  if (digits.size() > 10) return 0;
  unsigned long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + static_cast<unsigned long>(c - '0');
  }
  return pid;
}

bool track(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  char* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  for (std::atomic<char*>& slot : g_slots) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) return true;
  }
  delete[] copy;
  return false;
}

void untrack(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (std::atomic<char*>& slot : g_slots) {
    char* held = slot.load();
    if (held != nullptr && path == held) {
      slot.store(nullptr);
      g_retired.emplace_back(held);
      return;
    }
  }
}

void remove_all(int (*remove)(const char*)) {
  for (std::atomic<char*>& slot : g_slots) {
    if (char* held = slot.load()) remove(held);
  }
}

OutputOpen open_in_place(const std::string& document, OutputFile* out) {
  out->file = std::fopen(document.c_str(), "wb");
  out->path = document;
  out->document = document;
  out->in_place = true;
  return out->file != nullptr ? OutputOpen::kOpened : OutputOpen::kCannotOpen;
}

}  // namespace platform::temp_files

namespace platform {

// Declared in platform.h: plain stdio, the same on both systems.
bool close_output(OutputFile* out) {
  if (out->file == nullptr) return true;
  bool written = std::fflush(out->file) == 0;
  if (std::fclose(out->file) != 0) written = false;
  out->file = nullptr;
  return written;
}

}  // namespace platform
