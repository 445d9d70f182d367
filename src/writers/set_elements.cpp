#include "writers/set_elements.h"

#include "reader/header.h"
#include "reader/tables.h"

namespace g2x {

std::vector<std::int32_t> list_batch_sets(platform::Console& console,
                                          std::string_view statistics) {
  get_sets_list(console, statistics);
  return get_sets_list(console, statistics);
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
