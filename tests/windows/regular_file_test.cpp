// Files the operator names open through the wide API, whatever characters their names hold.
#include "common/regular_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/text.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

// The name mixes a supplementary-plane code point (a surrogate pair in UTF-16), two CJK characters
// and the highest code point, so the open depends on the UTF-8 path reaching the file system as
// these same wide characters.
TEST(WindowsRegularFile, OpensANameBeyondTheBasicPlane) {
  const test::TempDir dir;
  const std::wstring name = L"fw-" + WideCharacter(0x10000) + L"-\u97cc\u9ad4-" + WideCharacter(0x10FFFF) + L".bin";
  // The zero and 0xFF bytes check that ReadAll returns binary content unchanged.
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 0xFF};
  {
    std::ofstream out(dir.Path() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  RegularFile file(WideToUtf8((dir.Path() / name).wstring()));
  ASSERT_TRUE(file.IsOpen()) << file.Error();
  ASSERT_EQ(file.Size(), 5);
  std::vector<std::uint8_t> read(5);
  ASSERT_TRUE(file.ReadAll(read)) << file.Error();
  EXPECT_EQ(read, bytes);
}

// A directory, the NUL device and a missing file must each fail to open; the error must contain
// the fragment, and for the missing file that fragment is Windows error 2.
TEST(WindowsRegularFile, RefusesWhatIsNoRegularFile) {
  const test::TempDir dir;
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {WideToUtf8(dir.Path().wstring()), "Is a directory"},
      {"NUL", "not a regular file"},
      {WideToUtf8((dir.Path() / L"missing.bin").wstring()), "(error 2)"},
  };
  for (const Case& c : cases) {
    const RegularFile file(c.path);
    EXPECT_FALSE(file.IsOpen()) << c.path;
    EXPECT_NE(file.Error().find(c.error), std::string::npos) << c.path << ": " << file.Error();
  }
}

// Six bytes on disk against a four-byte request: ReadAll must refuse a mismatch, not read a
// prefix.
TEST(WindowsRegularFile, AFileLongerThanItsStatedSizeIsRefused) {
  const test::TempDir dir;
  const auto path = dir.Write("grown.bin", std::string("abcdef"));
  RegularFile file(WideToUtf8(path.wstring()));
  ASSERT_TRUE(file.IsOpen()) << file.Error();
  std::vector<std::uint8_t> shorter(4);
  EXPECT_FALSE(file.ReadAll(shorter));
  EXPECT_EQ(file.Error(), "its length differs from the size it states");
}

}  // namespace
}  // namespace kelmir
