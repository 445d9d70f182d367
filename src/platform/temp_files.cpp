#include "platform/temp_files.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace platform::temp_files {
namespace {

using PathView = std::basic_string_view<PathChar>;
constexpr std::string_view kSuffix = ".tmp";

// Each converter has at most one document open; a few slots are plenty.
// The handler reads them, so they hold plain C texts owned here. A text
// that left its slot is kept, not freed: a handler running on another
// thread may still be reading it.
std::atomic<PathChar*> g_slots[8];
std::mutex g_slots_mutex;                 // between converters' threads
// Every text a slot was given, kept to the end for the same reason. A lock
// of its own: nothing allocates under the slots' lock.
std::mutex g_texts_mutex;
std::vector<std::unique_ptr<PathChar[]>> g_texts;

std::size_t name_start(PathView path) {
  const PathChar separators[] = {kPathSeparator, '/', 0};
  std::size_t slash = path.find_last_of(separators);
  return slash == PathView::npos ? 0 : slash + 1;
}

}  // namespace

Path name_for(const Path& target, unsigned long pid, const Path& document) {
  Path name = target;
  name.push_back('.');
  name += path_from_ascii(std::to_string(pid));
  const PathView document_name = PathView(document).substr(name_start(document));
  if (document_name != PathView(target).substr(name_start(target))) {
    name.push_back('.');
    name.append(document_name);
  }
  return name + path_from_ascii(kSuffix);
}

unsigned long owner_of(PathView entry, PathView document_name) {
  if (entry.size() <= document_name.size() + 1 + kSuffix.size() ||
      entry.substr(0, document_name.size()) != document_name ||
      entry[document_name.size()] != '.' ||
      entry.substr(entry.size() - kSuffix.size()) != path_from_ascii(kSuffix)) {
    return 0;
  }
  PathView digits = entry.substr(document_name.size() + 1);
  digits.remove_suffix(kSuffix.size());
  // The pid, then nothing or the name of the document that led here.
  digits = digits.substr(0, digits.find('.'));
  if (digits.empty() || digits.size() > 10) return 0;
  unsigned long pid = 0;
  for (PathChar c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + static_cast<unsigned long>(c - '0');
  }
  return pid;
}

SlotsLock::SlotsLock() : lock_(g_slots_mutex) {}

bool track(const Path& path) {
  auto copy = std::make_unique<PathChar[]>(path.size() + 1);
  std::copy(path.c_str(), path.c_str() + path.size() + 1, copy.get());
  PathChar* const text = copy.get();
  {
    std::lock_guard<std::mutex> lock(g_texts_mutex);
    g_texts.push_back(std::move(copy));
  }
  SlotsLock lock;
  for (std::atomic<PathChar*>& slot : g_slots) {
    PathChar* expected = nullptr;
    if (slot.compare_exchange_strong(expected, text)) return true;
  }
  return false;
}

void untrack(const Path& path) {
  SlotsLock lock;
  for (std::atomic<PathChar*>& slot : g_slots) {
    PathChar* held = slot.load();
    if (held != nullptr && path == held) {
      slot.store(nullptr);
      return;
    }
  }
}

bool is_tracked(const Path& path) {
  SlotsLock lock;
  for (std::atomic<PathChar*>& slot : g_slots) {
    PathChar* held = slot.load();
    if (held != nullptr && path == held) return true;
  }
  return false;
}

void remove_all(int (*remove)(const PathChar*)) {
  for (std::atomic<PathChar*>& slot : g_slots) {
    if (PathChar* held = slot.load()) remove(held);
  }
}

OutputOpen cannot_open(int error) {
  return is_resource_shortage(error) ? OutputOpen::kShortOfResources : OutputOpen::kCannotOpen;
}

bool TempDocument::commit() {
  if (in_place_ || written_.empty()) return true;
  const bool replaced = replace_document(written_, document_);
  written_.clear();
  return replaced;
}

void TempDocument::discard() {
  close();
  if (in_place_ || written_.empty()) return;
  remove_temp_file(written_);
  written_.clear();
}

}  // namespace platform::temp_files
