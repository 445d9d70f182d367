// The batch writer of each family; the family table names them and gives
// each its codes.
#ifndef GAUGE2XML_WRITERS_FAMILY_WRITERS_H_
#define GAUGE2XML_WRITERS_FAMILY_WRITERS_H_

#include <memory>

#include "writers/family.h"

namespace g2x {

std::unique_ptr<SetWriter> make_coating_writer(const Family& family);
std::unique_ptr<SetWriter> make_environmental_writer(const Family& family);
std::unique_ptr<SetWriter> make_wal_writer(const Family& family);
std::unique_ptr<SetWriter> make_multilayer_writer(const Family& family);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_FAMILY_WRITERS_H_
