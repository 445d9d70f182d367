// The batch writer of each family; the family table names them.
#ifndef GAUGE2XML_WRITERS_FAMILY_WRITERS_H_
#define GAUGE2XML_WRITERS_FAMILY_WRITERS_H_

#include <memory>

#include "writers/family.h"

namespace g2x {

std::unique_ptr<SetWriter> make_coating_writer();
std::unique_ptr<SetWriter> make_environmental_writer();
std::unique_ptr<SetWriter> make_wal_writer();
std::unique_ptr<SetWriter> make_multilayer_writer();

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_FAMILY_WRITERS_H_
