#include "driver/converter_lanes.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "driver/fall_back_files.h"
#include "reader/header.h"
#include "text/messages.h"
#include "writers/folder_window.h"
#include "writers/pieces_in_order.h"

namespace g2x {

void LaneConsole::write(std::string_view text) {
  if (direct_) {
    out_.write(text);
    shown_ += text.size();
    return;
  }
  if (text.size() > most_held_ - held_.size()) throw ConsoleHeldFull();
  held_.append(text);
  // Counted a piece at a time: a console is written in many small texts.
  if (held_.size() > memory_.bytes()) {
    memory_.add(budget_.hold(std::max(held_.size() - memory_.bytes(), kCountedPiece)));
  }
}

void LaneConsole::flush() {
  if (direct_) out_.flush();
}

void LaneConsole::show() {
  direct_ = true;
  std::string held = std::move(held_);
  memory_ = MemoryReservation();
  write(held);
}

void LaneConsole::drop() noexcept {
  std::string().swap(held_);
  memory_ = MemoryReservation();
}

namespace {

// Writes to `out`, leaving out the first `skip` bytes: what a converter
// run again alone showed before.
class SkipShown : public platform::Console {
 public:
  SkipShown(platform::Console& out, std::size_t skip) : out_(out), skip_(skip) {}
  void write(std::string_view text) override {
    const std::size_t again = std::min(skip_, text.size());
    skip_ -= again;
    text.remove_prefix(again);
    if (!text.empty()) out_.write(text);
  }
  void flush() override { out_.flush(); }

 private:
  platform::Console& out_;
  std::size_t skip_;
};

// Runs one converter alone, loading its own batch folders. Running out of
// memory ends it as a failed load does: its temporary file is gone by the
// time the message is printed, the old document stays, and the other
// converters go on.
ConverterReport run_alone(platform::Console& console, platform::FileSystem& files,
                          const platform::Path& root,
                          const std::optional<platform::Path>& data_folder,
                          const Family& family) {
  try {
    return run_converter(console, files, root, data_folder, family);
  } catch (const std::bad_alloc&) {
    try {
      console.write(messages::kAllocationFailure);
    } catch (const std::bad_alloc&) {
      // nothing more can be said
    }
  }
  return ConverterReport{.fate = DocumentFate::kOutOfMemory};
}

// One converter of the run.
struct Lane {
  enum class State {
    kWriting,  // at the folder the run is at
    kWaiting,  // given its loads back: goes on from `next` in its turn (no
               // run: from its opening)
    kDone,
  };

  // One converter may hold half the budget of its console text.
  Lane(const Family& lane_family, platform::Console& out, MemoryBudget& budget,
       std::size_t budget_bytes)
      : family(&lane_family), console(out, budget, budget_bytes / 2) {}

  const Family* family;
  LaneConsole console;
  std::unique_ptr<ConverterRun> run;
  State state = State::kWriting;
  std::size_t next = 0;  // the folder it writes next
  ConverterReport report;
};

// The converters of a run side by side: one thread writes every document,
// folder by folder, while the pool renders ahead. The first converter not
// done is the turn: it shows its console as it goes, and always goes on.
// The others hold their console text; where what the run holds passes the
// budget, they wait, giving back their loads, until their turn.
class Lanes {
 public:
  Lanes(platform::Console& console, platform::FileSystem& files, const platform::Path& root,
        const std::optional<platform::Path>& data_folder, std::span<const Family> families,
        WorkPool* pool, std::size_t budget)
      : out_(console), files_(files), beside_(files), root_(root),
        data_folder_(data_folder), budget_(budget),
        pieces_{.pool = pool, .budget = &budget_},
        with_pieces_(pool != nullptr ? &pieces_ : nullptr),
        behind_(pool != nullptr && pool->leaves_caller_free() ? &budget_ : nullptr),
        budget_bytes_(budget) {
    lanes_.reserve(families.size());
    for (const Family& family : families) {
      lanes_.emplace_back(family, console, budget_, budget);
    }
  }

  // The run side by side; false where it fell short and the converters not
  // yet done are to run again alone.
  bool run() {
    try {
      if (!lanes_.empty()) lanes_.front().console.show();
      open_all();
      sweep();
      return true;
    } catch (const ShortBesideOthers&) {
    } catch (const std::bad_alloc&) {
    }
    let_go();
    return false;
  }

  // After a run that fell short, with the pool let go: every converter not
  // done runs again alone, in its turn. Returns every report.
  std::vector<ConverterReport> run_the_rest() {
    std::vector<ConverterReport> reports;
    reports.reserve(lanes_.size());
    for (Lane& lane : lanes_) {
      if (lane.state != Lane::State::kDone) {
        SkipShown console(out_, lane.console.shown());
        lane.report = run_alone(console, files_, root_, data_folder_, *lane.family);
      } else {
        lane.console.show();
      }
      reports.push_back(lane.report);
    }
    return reports;
  }

  std::vector<ConverterReport> reports() const {
    std::vector<ConverterReport> reports;
    for (const Lane& lane : lanes_) reports.push_back(lane.report);
    return reports;
  }

 private:
  void open_all();
  void sweep();
  bool write_folder(std::size_t k);
  void close(Lane& lane);
  void pass_turn();
  void wait_beyond_turn();
  void start_again_beyond_turn() noexcept;
  bool room_beyond_turn(std::size_t k);
  void resume();
  bool open(Lane& lane);
  void close_writers();
  void side_by_side(const std::vector<Lane*>& lanes, const std::function<void(Lane&)>& step);
  void keep_readings_of_writers();
  void let_go() noexcept;

  platform::Console& out_;
  platform::FileSystem& files_;
  FallBackOnShortage beside_;
  const platform::Path& root_;
  const std::optional<platform::Path>& data_folder_;
  MemoryBudget budget_;
  const PieceWork pieces_;
  const PieceWork* const with_pieces_;  // none without a pool
  MemoryBudget* const behind_;          // where documents are written behind
  std::vector<Lane> lanes_;
  std::unique_ptr<FolderWindow> window_;
  std::size_t turn_ = 0;  // the first lane not done
  int scan_error_ = 0;    // where the root could not be listed
  const std::size_t budget_bytes_;
};

// The root is listed once; every document is opened between the listing's
// start and its end, as each converter alone would.
void Lanes::open_all() {
  platform::Outcome<BatchFolderScan> scan = start_batch_folder_scan(beside_, root_);
  scan_error_ = scan.ok() ? 0 : scan.error();
  for (Lane& lane : lanes_) {
    if (lane.state == Lane::State::kWriting && !open(lane)) break;
  }
  if (!scan.ok()) return;
  std::vector<KeptReadings> none;
  window_ = std::make_unique<FolderWindow>(beside_,
                                           collect_batch_folders(std::move(scan.value())),
                                           budget_, none, index_side_by_side(with_pieces_));
  for (Lane& lane : lanes_) {
    if (lane.state == Lane::State::kWriting) {
      lane.run->set_folder_count(window_->folders().names.size());
    }
  }
  keep_readings_of_writers();
}

// Opens a lane's document, or closes the lane where it cannot be opened.
// False where its console text did not fit: every lane after the turn
// then starts again in its turn.
bool Lanes::open(Lane& lane) {
  try {
    lane.run =
        std::make_unique<ConverterRun>(*lane.family, lane.console, with_pieces_, behind_);
    if (!lane.run->open(beside_, scan_error_, data_folder_)) {
      close(lane);
    } else if (window_) {
      lane.run->set_folder_count(window_->folders().names.size());
    }
    return true;
  } catch (const ConsoleHeldFull&) {
    start_again_beyond_turn();
    return false;
  }
}

// The readings of a batch of a lane after the turn are kept where they fit
// half the budget; a larger batch waits for its lane's turn, as what it
// prints and holds grows with it.
void Lanes::keep_readings_of_writers() {
  if (!window_) return;
  std::vector<KeptReadings> writing;
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    if (lanes_[i].state != Lane::State::kWriting) continue;
    writing.push_back({lanes_[i].family});
    if (i != turn_) writing.back().most_bytes = budget_bytes_ / 2;
  }
  window_->keep_readings_for(writing);
}

// Closes a lane's document (in order: every lane before it is done or
// closes before it) and shows the console of each lane whose turn came.
void Lanes::close(Lane& lane) {
  lane.report = lane.run->close();
  lane.run.reset();
  lane.state = Lane::State::kDone;
  pass_turn();
}

void Lanes::pass_turn() {
  const std::size_t before = turn_;
  while (turn_ < lanes_.size() && lanes_[turn_].state == Lane::State::kDone) {
    lanes_[turn_].console.show();
    ++turn_;
  }
  if (turn_ < lanes_.size()) lanes_[turn_].console.show();
  if (turn_ != before) keep_readings_of_writers();
}

// The documents of the lanes whose last folder is written: finished side
// by side, and once every one is, put in place side by side (putting a
// document in place writes it out, which takes as long as it is large).
// No converter writes after them, so none can run short for the space an
// old document leaves or a new one takes.
void Lanes::close_writers() {
  std::vector<Lane*> writing;
  for (Lane& lane : lanes_) {
    if (lane.state == Lane::State::kWriting) writing.push_back(&lane);
  }
  for (Lane* lane : writing) lane->console.hold_without_limit();
  side_by_side(writing, [](Lane& lane) { lane.run->finish(); });
  side_by_side(writing, [](Lane& lane) { lane.report = lane.run->close(); });
  for (Lane* lane : writing) {
    lane->run.reset();
    lane->state = Lane::State::kDone;
  }
  pass_turn();
}

// Runs `step` on each lane, the first (the turn, which alone writes to the
// console) on this thread and the others on the pool's workers where there
// are any; what one throws goes out once every one is done. A step that
// threw is not taken again: it may have done part of its work.
void Lanes::side_by_side(const std::vector<Lane*>& lanes,
                         const std::function<void(Lane&)>& step) {
  std::vector<std::exception_ptr> failures(lanes.size());  // each its taker's until it ends
  const auto run = [&](std::size_t i) noexcept {
    try {
      step(*lanes[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  if (pieces_.pool != nullptr) {
    // Step 0 is this thread's; a step never fails, so none runs twice.
    for_each_piece(*pieces_.pool, lanes.size(), run);
  } else {
    for (std::size_t i = 0; i < lanes.size(); ++i) run(i);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Every lane after the turn that is writing waits for its turn, from the
// folder it is at, and gives back its loads.
void Lanes::wait_beyond_turn() {
  for (std::size_t i = turn_ + 1; i < lanes_.size(); ++i) {
    if (lanes_[i].state == Lane::State::kWriting) lanes_[i].state = Lane::State::kWaiting;
  }
  keep_readings_of_writers();
}

// Every lane after the turn drops its document and held console text, to
// start again from its opening in its turn: a job that could not hold its
// console text was cut short.
void Lanes::start_again_beyond_turn() noexcept {
  for (std::size_t i = turn_ + 1; i < lanes_.size(); ++i) {
    Lane& lane = lanes_[i];
    if (lane.state == Lane::State::kDone) continue;
    lane.run.reset();
    lane.console.drop();
    lane.state = Lane::State::kWaiting;
    lane.next = 0;
  }
  keep_readings_of_writers();
}

// Whether every lane after the turn can take folder `k` now: its readings
// were kept for it, and it can hold what it echoes.
bool Lanes::room_beyond_turn(std::size_t k) {
  std::shared_ptr<const FolderLoad> load;
  for (std::size_t i = turn_ + 1; i < lanes_.size(); ++i) {
    const Lane& lane = lanes_[i];
    if (lane.state != Lane::State::kWriting) continue;
    if (!load) load = window_->load(k);
    if (load->failure) return true;
    if (!load->readings_kept &&
        lane.family->accepts(parse_header_data(load->texts.header, "probeType"))) {
      return false;
    }
    if (lane.family->echo_statistics && !lane.console.has_room_for(load->texts.statistics.size())) {
      return false;
    }
  }
  return true;
}

// The lanes that waited go on: from where they were, or from their opening.
void Lanes::resume() {
  for (Lane& lane : lanes_) {
    if (lane.state != Lane::State::kWaiting) continue;
    lane.state = Lane::State::kWriting;
    if (!lane.run && !open(lane)) return;
  }
  keep_readings_of_writers();
}

// Writes folder `k` for every lane writing; false once none is.
bool Lanes::write_folder(std::size_t k) {
  window_->forget_before(k);
  if (!room_beyond_turn(k)) wait_beyond_turn();
  for (Lane& lane : lanes_) {
    if (lane.state == Lane::State::kWriting) lane.run->render_ahead(k, *window_);
  }
  for (Lane& lane : lanes_) {
    if (lane.state != Lane::State::kWriting) continue;
    lane.next = k + 1;
    try {
      // A folder that cannot be loaded ends the run there.
      if (!lane.run->write_folder(k, *window_)) close(lane);
    } catch (const ConsoleHeldFull&) {
      start_again_beyond_turn();
    }
  }
  if (turn_ < lanes_.size() && budget_.spent()) wait_beyond_turn();
  return std::any_of(lanes_.begin(), lanes_.end(),
                     [](const Lane& lane) { return lane.state == Lane::State::kWriting; });
}

void Lanes::sweep() {
  const std::size_t count = window_ ? window_->folders().names.size() : 0;
  while (turn_ < lanes_.size()) {
    // The turn came to lanes that waited: all of them go on.
    if (lanes_[turn_].state == Lane::State::kWaiting) resume();
    if (turn_ == lanes_.size()) break;
    std::size_t k = lanes_[turn_].next;
    while (k < count && write_folder(k)) ++k;
    close_writers();
  }
}

// Lets go of what the converters beside each other hold: every document not
// done (its temporary file goes), the loads and what is held for the
// console of converters whose turn has not come. What a converter done
// left for the console stays, to be shown in its turn.
void Lanes::let_go() noexcept {
  for (Lane& lane : lanes_) {
    lane.run.reset();
    if (lane.state != Lane::State::kDone) lane.console.drop();
  }
  window_.reset();
}

}  // namespace

std::vector<ConverterReport> run_converter_lanes(platform::Console& console,
                                                 platform::FileSystem& files,
                                                 const platform::Path& root,
                                                 const std::optional<platform::Path>& data_folder,
                                                 std::span<const Family> families,
                                                 std::unique_ptr<WorkPool> pool,
                                                 std::size_t budget) {
  Lanes lanes(console, files, root, data_folder, families, pool.get(), budget);
  if (lanes.run()) return lanes.reports();
  // What runs again alone has the address space of a run on one processor.
  pool.reset();
  return lanes.run_the_rest();
}

}  // namespace g2x
