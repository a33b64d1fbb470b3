#include "common/standard_streams.hpp"

namespace kelmir {

// Devices, locks and files are handles here, never C runtime descriptors: a closed standard
// stream can't lend its number to them.
void ReserveStandardStreams() {}

bool StandardStreamsOpen() { return true; }

}  // namespace kelmir
