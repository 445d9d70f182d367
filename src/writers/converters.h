// The four family converters, each writing one download document.
#ifndef GAUGE2XML_WRITERS_CONVERTERS_H_
#define GAUGE2XML_WRITERS_CONVERTERS_H_

#include "platform/platform.h"

namespace g2x {

/// Coating thickness: "download.4172.xml".
int process4172(const platform::Path& root);
/// Environmental: "download.env.xml".
int processENV(const platform::Path& root);
/// WAL thickness: "download.wal.xml".
int processWAL(const platform::Path& root);
/// Multi-layer thickness: "download.381.xml".
int process381(const platform::Path& root);

}  // namespace g2x

#endif  // GAUGE2XML_WRITERS_CONVERTERS_H_
