/*
 * Turns a path's failed narrow conversion into an empty string.
 */
#include "text/paths.h"

namespace g2x {

std::string narrow_path(const platform::Path& path) {
  return platform::wide_to_narrow(path).value_or("");
}

}  // namespace g2x
