// The version resource that installers, Explorer and support staff read from the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/version.hpp"

namespace kelmir {
namespace {

// A size of zero or a failed read clears the buffer, so an empty vector means the executable has
// no version block.
std::vector<std::uint8_t> OwnVersionInfo() {
  wchar_t self[MAX_PATH] = {};
  // EXPECT and not ASSERT, because gtest's ASSERT needs a function that returns void.
  EXPECT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  std::vector<std::uint8_t> info(size);
  if (size == 0 || !GetFileVersionInfoW(self, 0, size, info.data())) info.clear();
  return info;
}

TEST(VersionResource, CarriesTheProductVersion) {
  std::vector<std::uint8_t> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, kProductVersion);
  EXPECT_EQ(numbers, "1.0.0.4");
  // The product version must equal the file version in both halves.
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  wchar_t* text = nullptr;
  // The text in the string table must match the numbers in the fixed block.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(WideToUtf8(text), "1.0.0.4");
}

}  // namespace
}  // namespace kelmir
