#include "device/access_probe.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelmir {
namespace {

namespace fs = std::filesystem;

// udev reads the first file of a name among its folders: one in /etc hides the package's.
TEST(RuleGivesGroup, TheFirstRuleFoundDecides) {
  const fs::path root = fs::path(::testing::TempDir()) / "udev-rules";
  fs::remove_all(root);
  const std::vector<std::string> folders = {(root / "etc").string(), (root / "usr").string()};
  for (const std::string& folder : folders) fs::create_directories(folder);
  const auto write = [](const std::string& folder, const std::string& text) {
    std::ofstream(folder + "/70-kelmir.rules") << text;
  };
  const std::string withGroup = "SUBSYSTEM==\"hidraw\", GROUP=\"plugdev\", MODE=\"0660\"\n";
  const std::string seatOnly = "SUBSYSTEM==\"hidraw\", TAG+=\"uaccess\"\n";

  EXPECT_FALSE(RuleGivesGroup(folders)) << "no rule";
  write(folders[1], withGroup);
  EXPECT_TRUE(RuleGivesGroup(folders)) << "the package's rule";
  write(folders[0], seatOnly);
  EXPECT_FALSE(RuleGivesGroup(folders)) << "an older rule in /etc hides the package's";
  write(folders[0], withGroup);
  EXPECT_TRUE(RuleGivesGroup(folders)) << "a copy in /etc";
  fs::remove_all(root);
}

// The shipped rule is the one the probe recognises.
TEST(RuleGivesGroup, TheShippedRule) {
  EXPECT_TRUE(RuleGivesGroup({KELMIR_PACKAGING_DIR}));
}

}  // namespace
}  // namespace kelmir
