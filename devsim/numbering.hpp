#pragma once
// How the devices of one run are told apart. Device numbers count from 1.

#include <string>

namespace kelmir::devsim {

// The file of device `device` when a run has several: its number before the extension
// ("flash.bin" -> "flash-2.bin", "out/log" -> "out/log-2", "a.tar.gz" -> "a.tar-2.gz").
std::string NumberedPath(const std::string& path, int device);

// The serial number of device `device` when the first one's is `first`: a trailing decimal
// number counts on, keeping at least its width ("SIM0001" -> "SIM0002", "X9" -> "X10");
// without one, the device number is appended ("BENCH" -> "BENCH2").
std::string NumberedSerial(const std::string& first, int device);

}  // namespace kelmir::devsim
