#include "writers/set_elements.h"

#include <cstddef>
#include <string>

#include "reader/header.h"
#include "reader/tables.h"

namespace g2x {

namespace {

// Holds what it is given, up to a bound; past it, gives what it held and
// all that follows to `out`.
class HeldUpTo : public platform::Console {
 public:
  HeldUpTo(platform::Console& out, std::size_t most) : out_(out), most_(most) {}
  void write(std::string_view more) override {
    if (!passing_ && more.size() <= most_ - held_.size()) {
      held_.append(more);
      return;
    }
    if (!passing_) {
      passing_ = true;
      out_.write(held_);
      std::string().swap(held_);
    }
    out_.write(more);
  }
  // What it holds: everything it was given, unless it passed it on.
  const std::string* held() const { return passing_ ? nullptr : &held_; }

 private:
  platform::Console& out_;
  const std::size_t most_;
  std::string held_;
  bool passing_ = false;
};

}  // namespace

std::vector<std::int32_t> list_batch_sets(platform::Console& console,
                                          std::string_view statistics) {
  // The two passes print the same: the first one's text is printed twice
  // where it is small enough to hold, rather than the text read twice.
  constexpr std::size_t kMostHeld = std::size_t{256} << 10;
  HeldUpTo first(console, kMostHeld);
  std::vector<std::int32_t> sets = get_sets_list(first, statistics);
  const std::string* printed = first.held();
  if (printed == nullptr) return get_sets_list(console, statistics);
  console.write(*printed);
  console.write(*printed);
  return sets;
}

namespace {

// Takes in what it is given and keeps none of it.
class Unheard : public platform::Console {
 public:
  void write(std::string_view) override {}
};

}  // namespace

bool lists_a_set(std::string_view statistics) {
  Unheard unheard;
  return !get_sets_list(unheard, statistics).empty();
}

std::string make_batch_name(std::string_view folder_name) {
  // Without an underscore find gives npos and the whole name stays; "AB_1_x" gives "AB" and "_x"
  // an empty name.
  return std::string(folder_name.substr(0, folder_name.find('_')));
}

void write_header_value(const SetJob& job, std::string_view tag, std::string_view key) {
  job.doc.element(tag, parse_header_data(job.batch.texts.header, key));
}

void write_statistics_value(const SetJob& job, std::string_view tag,
                            std::string_view column) {
  job.doc.element(tag, job.batch.statistics.value(job.console, column, job.set_number));
}

}  // namespace g2x
