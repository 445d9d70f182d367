// Paths as the console and the documents show them.
#ifndef GAUGE2XML_TEXT_PATHS_H_
#define GAUGE2XML_TEXT_PATHS_H_

#include <string>

#include "platform/platform.h"

namespace g2x {

/// Narrow form of a path for messages and the document; empty when it has
/// none.
std::string narrow_path(const platform::Path& path);

}  // namespace g2x

#endif  // GAUGE2XML_TEXT_PATHS_H_
