// Coating thickness: one batch element per set, values in the batch's unit,
// and the PA2 summary block of the first PA2 batch.
#include "writers/family_writers.h"

#include "platform/platform.h"
#include "reader/header.h"
#include "writers/pa2.h"
#include "writers/set_elements.h"
#include "writers/thickness.h"

namespace g2x {
namespace {

// Writes one thickness batch element per set. begin_batch fixes the batch's kind, which write_set
// then relies on for each set. The PA2 flag and the state in readings_ outlive a batch, so a copy
// or a skipped batch has to bring both forward for later output to stay the same.
class CoatingWriter : public SetWriter {
 public:
  explicit CoatingWriter(const Family& family)
      : pass_(thickness_pass(family, false, IndexStart::kCarriedOver, SetZero::kByIndexFields,
                             "")) {}
  // Lets the copies below start from a finished pass, without the Family.
  explicit CoatingWriter(const ThicknessPass& pass) : pass_(pass) {}

  void begin_batch(const Batch& batch) override {
    kind_ = classify_batch(batch.texts, true);
    readings_.begin_batch();
  }

  void write_set(const SetJob& job) override {
    // The block goes out ahead of the batch element and once per run: with a PA2 batch of two
    // sets, the first set writes it and the second finds the flag set.
    if (kind_ == BatchKind::kPa2 && !pa2_block_written_) {
      units_ = parse_header_data(job.batch.texts.header, "units");
      write_pa2_block(job.doc, job.batch.texts.header, units_);
      pa2_block_written_ = true;
    }
    write_batch_element(job);
  }

  bool wrote_pa2_block() const override { return pa2_block_written_; }

  // kind_ stays at its default here, so the copy needs begin_batch before its first write_set.
  std::unique_ptr<SetWriter> copy_carried() const override {
    auto copy = std::make_unique<CoatingWriter>(pass_);
    copy->pa2_block_written_ = pa2_block_written_;
    copy->readings_.carry_from(readings_);
    return copy;
  }

  // For going on within the same batch: kind_ comes along, as begin_batch is what would otherwise
  // set it. units_ can stay behind, since it is parsed again before each use.
  std::unique_ptr<SetWriter> copy_for_later_sets() const override {
    auto copy = std::make_unique<CoatingWriter>(pass_);
    copy->kind_ = kind_;
    copy->pa2_block_written_ = pa2_block_written_;
    copy->readings_.go_on_from(readings_);
    return copy;
  }

  void pass_over(const BatchTexts& texts) override {
    // A batch without sets never reaches write_set, so it must not count as having written the
    // block.
    if (!lists_a_set(texts.statistics)) return;
    if (classify_batch(texts, true) == BatchKind::kPa2) pa2_block_written_ = true;
    readings_.pass_over(texts, parse_header_data(texts.header, "units"));
  }

 private:
  void write_batch_element(const SetJob& job) {
    Markup& doc = job.doc;
    const bool flat = kind_ == BatchKind::kFlat;
    doc.text("<batch>\n<batch_type>thickness</batch_type>\n");
    // Parsed for every set, as sets of batches other than PA2 get here without it; readings_.write
    // needs it too.
    units_ = parse_header_data(job.batch.texts.header, "units");
    doc.element("unit", units_);
    const SetNames names = make_set_names(job.batch.folder_name, flat, job.set_number);
    doc.element("batch_name", names.batch_name);
    write_header_value(job, "adjustment", "cal_name");
    write_header_value(job, "date_time", "timestamp");
    write_header_value(job, "probe_type", "probeType");
    write_header_value(job, "probe_sn", "probeSN");
    doc.text("<substrate></substrate>\n<coating></coating>\n");
    write_statistics_value(job, "lnumber_readings", "count");
    write_statistics_value(job, "fmin", "min");
    write_statistics_value(job, "fmax", "max");
    write_statistics_value(job, "fmean", "mean");
    write_statistics_value(job, "fstddev", "stddev");
    doc.text(kind_ == BatchKind::kPa2 ? "<PA2>yes</PA2>\n" : "<PA2>no</PA2>\n");
    doc.text("<pspc>no</pspc>\n");
    write_root_batch(doc, flat, job.set_number, names);
    readings_.write(job, units_);
    doc.text("</batch>\n");
  }

  const ThicknessPass pass_;
  BatchKind kind_ = BatchKind::kSets;
  // Also set by pass_over, where this writer itself wrote nothing.
  bool pa2_block_written_ = false;  // by the first PA2 batch
  std::string units_;
  // Initialised from pass_, which must therefore stay declared above it.
  ThicknessReadings readings_{pass_};
};

}  // namespace

std::unique_ptr<SetWriter> make_coating_writer(const Family& family) {
  return std::make_unique<CoatingWriter>(family);
}

}  // namespace g2x
