// A batch rendered by a writer alone, as the converter run renders it once
// the gauge elements are written.
#ifndef GAUGE2XML_TESTS_SUPPORT_RENDER_BATCH_H_
#define GAUGE2XML_TESTS_SUPPORT_RENDER_BATCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/batch_folders.h"
#include "writers/family.h"
#include "writers/markup.h"
#include "writers/set_elements.h"

namespace g2x {

struct RenderedBatch {
  std::string doc;
  std::string console;
};

/// Every set's batch element of `texts`, through `writer`, in one pass.
inline RenderedBatch render_batch(SetWriter& writer, const BatchTexts& texts) {
  Markup doc;
  platform::RecordingConsole console;
  const Batch batch(texts, "B");
  writer.begin_batch(batch);
  const std::vector<std::int32_t> sets = list_batch_sets(console, texts.statistics);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    writer.write_set({doc, console, batch, sets[i], i + 1 == sets.size(), nullptr});
  }
  return {std::string(doc.held()), console.text()};
}

}  // namespace g2x

#endif  // GAUGE2XML_TESTS_SUPPORT_RENDER_BATCH_H_
