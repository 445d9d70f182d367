/*
 * Gets a batch's set numbers in two passes, one to count and one to fill, and cuts batch names
 * from folder names.
 */
#include "writers/batch_common.h"

#include "platform/platform.h"
#include "reader/tables.h"

namespace g2x {

int list_batch_sets(const char* converter, const char* statistics,
                    std::vector<std::int32_t>* sets) {
  sets->clear();
  int count = 0;
  if (get_sets_list(statistics, &count, nullptr) < 0) {
    platform::console_printf("%s: get_sets_list() error\n", converter);
    return -1;
  }
  sets->assign(static_cast<std::size_t>(count), 0);
  int status = get_sets_list(statistics, &count, sets->data());
  if (status < 0) {
    platform::console_printf("%s: get_sets_list() error\n", converter);
    sets->clear();
    return -1;
  }
  sets->resize(static_cast<std::size_t>(count));
  return status;
}

std::string make_batch_name(std::string_view folder_name) {
  // Without an underscore, find gives npos and the whole name stays: "A12_7" gives "A12", "A12"
  // itself.
  return std::string(folder_name.substr(0, folder_name.find('_')));
}

}  // namespace g2x
