// WAL thickness: one batch element per set, values in mils, set 0 numbered
// in writing order.
#include "writers/family_writers.h"

#include "reader/header.h"
#include "writers/set_elements.h"
#include "writers/thickness.h"

namespace g2x {
namespace {


// Only the two full probe codes name a probe model; a bare prefix names none.
std::string_view wal_probe_model(std::string_view probe_type) {
  if (probe_type == "WAL-C") return "STD";
  if (probe_type == "WAL-M") return "ME";
  return "";
}

// Per batch, begin_batch comes first, since it settles flat_ and drops the old index; write_set
// then runs once per set, and the first one builds the index the later ones read.
class WalWriter : public SetWriter {
 public:
  explicit WalWriter(const Family& family)
      : pass_(thickness_pass(family, true, IndexStart::kZero, SetZero::kInWritingOrder,
                             " coating=\"0\"")) {}
  // For the copies below: each holds its own pass, so its readings never refer to the writer it
  // was copied from.
  explicit WalWriter(const ThicknessPass& pass) : pass_(pass) {}

  void begin_batch(const Batch& batch) override {
    // With PA2 not asked for, a batch is either flat (one statistics data line) or made of sets.
    flat_ = classify_batch(batch.texts, false) == BatchKind::kFlat;
    readings_.begin_batch();
  }

  void write_set(const SetJob& job) override {
    Markup& doc = job.doc;
    const std::string_view header = job.batch.texts.header;
    doc.text("<batch>\n<batch_type>thickness</batch_type>\n");
    // The readings are converted to mils, whatever the header's unit.
    units_ = parse_header_data(header, "units");
    doc.text("<unit>mils</unit>\n");
    // In a batch of sets, folder "A7_left" gives set 2 the name "A7s2" with root "A7"; set 0 stays
    // "A7".
    const SetNames names = make_set_names(job.batch.folder_name, flat_, job.set_number);
    doc.element("batch_name", names.batch_name);
    write_header_value(job, "adjustment", "cal_name");
    write_header_value(job, "date_time", "timestamp");
    doc.element("probe_type", wal_probe_model(parse_header_data(header, "probeType")));
    write_header_value(job, "probe_sn", "probeSN");
    doc.text("<substrate></substrate>\n<coating></coating>\n");
    write_statistics_value(job, "lnumber_readings", "count");
    doc.text("<lnumber_coatings>1</lnumber_coatings>\n<PA2>no</PA2>\n<pspc>no</pspc>\n");
    write_root_batch(doc, flat_, job.set_number, names);
    readings_.write(job, units_);
    doc.text("</batch>\n");
  }

  // Takes no index and leaves flat_ at its default, so the copy needs begin_batch before it
  // writes.
  std::unique_ptr<SetWriter> copy_carried() const override {
    auto copy = std::make_unique<WalWriter>(pass_);
    copy->readings_.carry_from(readings_);
    return copy;
  }

  // Goes on within the same batch: calling begin_batch on this copy would drop the index it
  // shares.
  std::unique_ptr<SetWriter> copy_for_later_sets() const override {
    auto copy = std::make_unique<WalWriter>(pass_);
    copy->flat_ = flat_;
    copy->readings_.go_on_from(readings_);
    return copy;
  }

  void pass_over(const BatchTexts& texts) override {
    // The readings' pass_over requires at least one set.
    if (!lists_a_set(texts.statistics)) return;
    readings_.pass_over(texts, parse_header_data(texts.header, "units"));
  }

 private:
  // Must stay declared before readings_, which is initialized with a reference to it.
  const ThicknessPass pass_;
  bool flat_ = false;
  std::string units_;
  ThicknessReadings readings_{pass_};
};

}  // namespace

std::unique_ptr<SetWriter> make_wal_writer(const Family& family) {
  return std::make_unique<WalWriter>(family);
}

}  // namespace g2x
