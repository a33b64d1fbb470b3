// The device descriptions as the executable's own resources, chosen by the thread's UI language.
#include <windows.h>
// The system's macro would rename this library's FindResource.
#undef FindResource

#include <gtest/gtest.h>

#include <string>

#include "config/load_config.hpp"
#include "config/resources.hpp"
#include "tests/support/recording_sink.hpp"

namespace kelmir {
namespace {

std::string Document(int language) {
  const auto bytes = FindResource(kConfigResourceType, kConfigResourceId, language);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Restores the thread's UI language when the test ends.
class UiLanguage {
 public:
  explicit UiLanguage(LANGID language) : saved_(GetThreadUILanguage()) {
    SetThreadUILanguage(language);
  }
  ~UiLanguage() { SetThreadUILanguage(saved_); }
  UiLanguage(const UiLanguage&) = delete;
  UiLanguage& operator=(const UiLanguage&) = delete;

 private:
  LANGID saved_;
};

TEST(DocumentResources, EachLanguageHasItsDocumentAndOthersTheNeutralOne) {
  const std::string neutral = Document(kLanguageNeutral);
  const std::string chinese = Document(kLanguageChineseTaiwan);
  // The bytes as written: the declaration first, CRLF line ends, no terminating zero.
  ASSERT_EQ(neutral.rfind("<?xml", 0), 0u);
  EXPECT_NE(neutral.find("<deviceName>Orvane</deviceName>\r\n"), std::string::npos);
  EXPECT_NE(neutral.back(), '\0');
  EXPECT_NE(chinese.find("<deviceName>Lumisk</deviceName>"), std::string::npos);
  EXPECT_NE(chinese.back(), '\0');
  // A language without its own document gets the neutral one.
  EXPECT_EQ(Document(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), neutral);
  EXPECT_EQ(Document(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)), neutral);
  EXPECT_FALSE(FindResource(kConfigResourceType, 130, kLanguageNeutral).has_value());
  EXPECT_FALSE(FindResource("RT_HTML", kConfigResourceId, kLanguageNeutral).has_value());
}

// Each case runs where the thread's UI language can be set to it. Wine's SetThreadUILanguage
// changes nothing, and its UI language comes from the locale variables: CTest runs this test
// under zh_TW and en_US as well, so that each run checks its own case.
TEST(DocumentResources, TheLoaderFollowsTheThreadsUiLanguage) {
  struct Case {
    LANGID ui;
    const wchar_t* deviceName;
    const char* version;
  };
  const Case cases[] = {
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), L"Lumisk", "1.0.0.5"},
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG), L"Lumisk", "1.0.0.5"},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"Orvane", "2.1"},
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"Orvane", "2.1"},
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), L"Orvane", "2.1"},
  };
  int checked = 0;
  for (const Case& c : cases) {
    const UiLanguage language(c.ui);
    if (GetThreadUILanguage() != c.ui) continue;
    ++checked;
    UpdaterConfig config;
    test::RecordingSink sink;
    ASSERT_TRUE(LoadConfig(config, sink)) << std::hex << c.ui;
    EXPECT_EQ(config.deviceName, c.deviceName) << std::hex << c.ui;
    EXPECT_EQ(config.configVersion, c.version) << std::hex << c.ui;
  }
  if (checked == 0) GTEST_SKIP() << "UI language " << std::hex << GetThreadUILanguage();
}

}  // namespace
}  // namespace kelmir
