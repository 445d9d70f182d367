/*
 * Supplies a converter with the loaded texts of a batch folder, either read for itself alone or
 * shared with other converters under a memory count. Both sources build a plan for
 * read_batch_folder that looks at the header's probeType to decide whether the readings are kept.
 * The shared source also reserves memory inside that plan, before each text is read.
 */
#include "reader/batch_source.h"

#include <cstdint>

#include "reader/header.h"

namespace g2x {
namespace {

bool is_own(ProbeFilter accepts, std::string_view header) {
  return accepts(parse_header_data(header, "probeType"));
}

}  // namespace

HeldFolder OwnBatches::load_batch_texts(const platform::Path& prefix,
                                        const platform::Path& name) {
  const ProbeFilter accepts = accepts_;
  auto plan = [accepts](BatchFile file, std::string_view header, std::uint64_t size) {
    // Empty readings cost nothing to hold, so they count as kept whatever the probe type.
    return file != BatchFile::kReadings || is_own(accepts, header) || size == 0;
  };
  return {std::make_shared<const FolderLoad>(read_batch_folder(files_, prefix, name, plan)),
          {}};
}

bool SharedBatchSource::count_text(BatchFile file, std::string_view header,
                                   std::uint64_t size, MemoryReservation& memory) {
  const auto bytes = static_cast<std::size_t>(size);
  if (file == BatchFile::kReadings && !is_own(accepts_, header)) {
    // Another family's readings are kept for the converter they belong to
    // only where they fit now; that converter loads them itself otherwise.
    std::optional<MemoryReservation> room = shared_.keeper().try_reserve(bytes);
    // With no room, only empty readings still count as kept.
    if (!room) return size == 0;
    memory.add(std::move(*room));
    return true;
  }
  memory.add(shared_.keeper().reserve(converter_, bytes));
  return true;
}

// The plan adds to counted.memory while the folder is being read, so the reservations travel with
// the texts they cover.
CountedLoad SharedBatchSource::load_counted(const platform::Path& prefix,
                                            const platform::Path& name) {
  CountedLoad counted;
  auto plan = [&](BatchFile file, std::string_view header, std::uint64_t size) {
    return count_text(file, header, size, counted.memory);
  };
  counted.load = read_batch_folder(files_, prefix, name, plan);
  return counted;
}

std::optional<std::uint64_t> SharedBatchSource::folder_size(const platform::Path& prefix,
                                                            const platform::Path& name) {
  // A folder loaded for the others costs no lookups.
  if (std::optional<std::uint64_t> kept = shared_.kept_bytes(name)) return kept;
  return batch_folder_size(files_, prefix, name);
}

// An exception leaving a noexcept function would end the program, so one is treated like a lack of
// room.
std::optional<MemoryReservation> SharedBatchSource::try_hold(std::size_t bytes) noexcept {
  try {
    return shared_.keeper().try_reserve(bytes);
  } catch (...) {
    return std::nullopt;
  }
}

bool SharedBatchSource::in_turn() {
  TurnKeeper& keeper = shared_.keeper();
  // Held until the comparison is done; the answer describes that moment only.
  const TurnKeeper::Lock lock = keeper.lock();
  return keeper.turn(lock) == converter_;
}

HeldFolder SharedBatchSource::load_batch_texts(const platform::Path& prefix,
                                               const platform::Path& name) {
  HeldFolder held;
  // The callback lets the shared store run the load itself; a null result means this converter
  // must load its own copy.
  held.load = shared_.take(converter_, name, [&] { return load_counted(prefix, name); });
  if (held.load == nullptr) {
    auto counted = std::make_shared<CountedLoad>(load_counted(prefix, name));
    // The pointer shows only the load but owns the whole CountedLoad, so the reservation lasts as
    // long as the texts do.
    held.load = std::shared_ptr<const FolderLoad>(counted, &counted->load);
  }
  // A batch of the converter's own family costs its readings once more
  // while it is written: the readings index.
  const FolderLoad& load = *held.load;
  if (!load.failure && load.readings_kept && is_own(accepts_, load.texts.header)) {
    // Readings of 10 MB thus count as 20 MB: once with the load, once here for as long as the
    // reservation is held.
    held.memory = shared_.keeper().reserve(converter_, load.texts.readings.size());
  }
  return held;
}

}  // namespace g2x
