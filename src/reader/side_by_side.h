// How the reader spreads one large job over several threads.
#ifndef GAUGE2XML_READER_SIDE_BY_SIDE_H_
#define GAUGE2XML_READER_SIDE_BY_SIDE_H_

#include <cstddef>
#include <functional>

namespace g2x {

/// Runs work(0) to work(`count` - 1), in any order and on any threads, and
/// returns once every one is done; what one throws goes out. Empty: the
/// caller does the work itself, in one pass.
using SideBySide =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;

}  // namespace g2x

#endif  // GAUGE2XML_READER_SIDE_BY_SIDE_H_
