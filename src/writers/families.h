// The four gauge families, declared once: the driver runs them in this
// order and the tests and fuzz harnesses list the documents from here.
#ifndef GAUGE2XML_WRITERS_FAMILIES_H_
#define GAUGE2XML_WRITERS_FAMILIES_H_

#include <span>

#include "writers/family.h"

namespace g2x {

/// Coating thickness, environmental, WAL thickness, multi-layer thickness.
std::span<const Family> families();

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_FAMILIES_H_
