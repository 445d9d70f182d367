#include "reader/batch_source.h"

#include <cstdint>

#include "reader/header.h"

namespace g2x {
namespace {

// Side by side, a batch of the converter's own family costs its readings
// twice over while it is written: the text and the readings index.
constexpr std::uint64_t kHeldPerReadingsByte = 2;

}  // namespace

HeldFolder OwnBatches::load_batch_texts(const platform::Path& prefix,
                                        const platform::Path& name) {
  const ProbeFilter accepts = accepts_;
  return {std::make_shared<const FolderLoad>(read_batch_folder(
              files_, prefix, name,
              [accepts](std::string_view header, std::uint64_t size) {
                return accepts(parse_header_data(header, "probeType")) || size == 0;
              })),
          {}};
}

HeldFolder SharedBatchSource::load_batch_texts(const platform::Path& prefix,
                                               const platform::Path& name) {
  HeldFolder held;
  // Readings of another family are kept when they fit the room the shared
  // loads have left; the converter's own are kept once it may hold them.
  auto load = [&](std::size_t room) {
    return read_batch_folder(files_, prefix, name, [&](std::string_view header,
                                                       std::uint64_t size) {
      if (!accepts_(parse_header_data(header, "probeType"))) return size <= room;
      held.memory =
          shared_.reserve(converter_, static_cast<std::size_t>(size * kHeldPerReadingsByte));
      return true;
    });
  };
  held.load = shared_.take(converter_, name, load);
  if (held.load == nullptr) held.load = std::make_shared<const FolderLoad>(load(0));
  return held;
}

}  // namespace g2x
