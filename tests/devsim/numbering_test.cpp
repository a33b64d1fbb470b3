#include "devsim/numbering.hpp"

#include <gtest/gtest.h>

namespace kelmir::devsim {
namespace {

TEST(NumberedPath, PutsTheDeviceNumberBeforeTheExtension) {
  struct Case {
    const char* path;
    int device;
    const char* expected;
  };
  const Case cases[] = {
      {"flash.bin", 1, "flash-1.bin"},
      {"flash.bin", 12, "flash-12.bin"},
      {"out/transcript.txt", 2, "out/transcript-2.txt"},
      {"/tmp/run.d/timing", 3, "/tmp/run.d/timing-3"},  // a dot in a folder is no extension
      {"image.tar.gz", 2, "image.tar-2.gz"},
      {".hidden", 2, ".hidden-2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedPath(c.path, c.device), c.expected) << c.path << ", device " << c.device;
  }
}

TEST(NumberedSerial, CountsOnFromTheFirstDevicesSerial) {
  struct Case {
    const char* first;
    int device;
    const char* expected;
  };
  const Case cases[] = {
      {"SIM0001", 1, "SIM0001"},
      {"SIM0001", 2, "SIM0002"},
      {"SIM0001", 32, "SIM0032"},
      {"SIM0009", 2, "SIM0010"},     // the carry goes into the zeros
      {"X9", 2, "X10"},              // and widens the number when it must
      {"A-99", 3, "A-101"},
      {"7", 4, "10"},                // all digits
      {"0000", 3, "0002"},
      {"BENCH", 1, "BENCH"},         // no trailing number: the device number is appended
      {"BENCH", 2, "BENCH2"},
      {"R2D2x", 3, "R2D2x3"},
      {"", 2, "2"},
      {"99999999999999999999", 2, "100000000000000000000"},  // longer than any integer type
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedSerial(c.first, c.device), c.expected) << '"' << c.first << "\", device " << c.device;
  }
}

}  // namespace
}  // namespace kelmir::devsim
