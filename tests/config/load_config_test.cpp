/*
 * Tests LoadConfigDocument, which parses XML bytes into an UpdaterConfig and reports through a
 * sink. On success it logs the startup message one line per non-empty line. On the first
 * unreadable item it logs that item's one error line and stops, keeping the items read before it.
 * Most cases edit one piece of the reference document kBase through With and run it through Load,
 * so each failure has a single cause. Further cases cover the shipped resources, raising of low
 * limits, the hex syntax and 32-bit range, section offsets against the bin size, documents too
 * costly to parse, and the choice of language from the locale or a Windows language identifier.
 */
#include "config/load_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "config/resources.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/recording_sink.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::wstring>;

// Two 0x20-byte sections exactly fill the 0x40-byte image. Every offset lies inside it, and
// timeout and retryCount are already above their minimums, so this document loads with no lines
// but its startup text.
const std::string kBase =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<UpdaterInfo version=\"2.1\">\r\n"
    "<deviceName>Orvane</deviceName><vid>0x1209</vid><pid>0x0001</pid>"
    "<blockCount>64</blockCount><CheckDeviceVerion>0</CheckDeviceVerion>\r\n"
    "<bin size=\"0x40\">"
    "<section binStartAddr=\"0x00\" size=\"0x20\" mcuStartAddr=\"0x1000\" vidAddr=\"0x10\" "
    "pidAddr=\"0x12\" verAddr=\"0x14\" checksumAddr=\"0x1E\"/>"
    "<section binStartAddr=\"0x20\" size=\"0x20\" mcuStartAddr=\"0x2000\" vidAddr=\"0x30\" "
    "pidAddr=\"0x32\" verAddr=\"0x35\" checksumAddr=\"0x3E\"/>"
    "</bin>\r\n"
    "<debug><timeout>3000</timeout><retryCount>3</retryCount></debug>\r\n"
    "<startupMessage><![CDATA[\r\nfirst\r\n\r\n  second\r\n]]></startupMessage>\r\n"
    "</UpdaterInfo>\r\n";

// Only the first occurrence is replaced. A pattern that is not found fails the test, since
// otherwise the case would load kBase unchanged and test nothing.
std::string With(std::string doc, const std::string& from, const std::string& to) {
  const auto pos = doc.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) doc.replace(pos, from.size(), to);
  return doc;
}

struct Loaded {
  bool ok;
  UpdaterConfig config;
  Lines lines;
};

// A fresh sink per call means the returned lines are exactly those this one document produced.
Loaded Load(const std::string& doc) {
  Loaded result{};
  test::RecordingSink sink;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(doc.data());
  result.ok = LoadConfigDocument(std::span(bytes, doc.size()), result.config, sink);
  result.lines = sink.Lines();
  return result;
}

TEST(LoadConfig, ReadsEveryItemAndLogsTheInstructions) {
  const Loaded r = Load(kBase);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.config.configVersion, "2.1");
  EXPECT_EQ(r.config.deviceName, L"Orvane");
  EXPECT_EQ(r.config.vid, 0x1209);
  EXPECT_EQ(r.config.pid, 0x0001);
  EXPECT_EQ(r.config.blockCount, 64u);
  EXPECT_FALSE(r.config.checkDeviceVersion);
  EXPECT_EQ(r.config.binSize, 0x40);
  ASSERT_EQ(r.config.sections.size(), 2u);
  const BinSection& s = r.config.sections[1];
  EXPECT_EQ((std::vector<int>{s.binStartAddr, s.size, s.mcuStartAddr, s.vidAddr, s.pidAddr,
                              s.verAddr, s.checksumAddr}),
            (std::vector<int>{0x20, 0x20, 0x2000, 0x30, 0x32, 0x35, 0x3E}));
  EXPECT_EQ(r.config.timeout, 3000);
  EXPECT_EQ(r.config.retryCount, 3);
  // The CDATA text "\r\nfirst\r\n\r\n  second\r\n" becomes two lines: empty lines are dropped and
  // leading spaces are kept.
  EXPECT_EQ(r.lines, (Lines{L"first", L"  second"}));
}

TEST(LoadConfig, ShippedNeutralDocument) {
  UpdaterConfig config;
  test::RecordingSink sink;
  // The shipped document is looked up as RT_XML 129 in its language-neutral form.
  ASSERT_TRUE(LoadConfigDocument(FindResource("RT_XML", 129, kLanguageNeutral), config, sink));
  EXPECT_EQ(config.deviceName, L"Orvane");
  EXPECT_EQ(config.configVersion, "2.1");
  EXPECT_EQ(config.vid, 0x1209);
  EXPECT_EQ(config.pid, 0x0001);
  EXPECT_EQ(config.binSize, 0x2D000);
  ASSERT_EQ(config.sections.size(), 2u);
  EXPECT_EQ(config.sections[1].size, 0xD000);
  EXPECT_EQ(config.sections[1].verAddr, 0x2CFF5);
  const Lines lines = sink.Lines();
  // The shipped startup text has eight lines. The last one is a single space, which is kept, as
  // only empty lines are dropped.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6], std::wstring(67, L'-'));
  EXPECT_EQ(lines[7], L" ");
}

TEST(LoadConfig, ShippedTraditionalChineseDocument) {
  UpdaterConfig config;
  test::RecordingSink sink;
  ASSERT_TRUE(
      LoadConfigDocument(FindResource("RT_XML", 129, kLanguageChineseTaiwan), config, sink));
  EXPECT_EQ(config.deviceName, L"Lumisk");
  EXPECT_EQ(config.configVersion, "1.0.0.5");
  EXPECT_EQ(config.binSize, 0x2E000);
  EXPECT_EQ(config.sections[1].checksumAddr, 0x2DFFE);
  EXPECT_EQ(sink.Lines().size(), 9u);
}

TEST(LoadConfig, StartupTextCanBeLeftOut) {
  UpdaterConfig config;
  test::RecordingSink sink;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kBase.data());
  // The fourth argument false loads every item but sends no startup text to the sink.
  ASSERT_TRUE(LoadConfigDocument(std::span(bytes, kBase.size()), config, sink, false));
  EXPECT_TRUE(sink.Lines().empty());
}

TEST(LoadConfig, EachUnreadableItemEndsTheLoadWithItsLine) {
  struct Case {
    std::string from, to;
    std::wstring line;
  };
  // Each case makes one item unreadable: a missing attribute, an empty element, a duplicated
  // element, a value split by a comment into two text nodes, a removed element, or a differently
  // named element. The element must be named CheckDeviceVerion as written, so CheckDeviceVersion
  // is not found. Section numbers count from 1, and each expected line is matched character for
  // character.
  const Case cases[] = {
      {"<UpdaterInfo version=\"2.1\">", "<UpdaterInfo>", L"Error : Can't read config version"},
      {"<deviceName>Orvane</deviceName>", "<deviceName></deviceName>",
       L"Error : Can't read decive name"},
      {"<vid>0x1209</vid>", "<vid>0x1209</vid><vid>0x1209</vid>", L"Error : Can't read vid"},
      {"<pid>0x0001</pid>", "<pid>0x<!-- split -->0001</pid>", L"Error : Can't read pid"},
      {"<blockCount>64</blockCount>", "", L"Error : Can't read blockCount"},
      {"<CheckDeviceVerion>0</CheckDeviceVerion>", "<CheckDeviceVersion>0</CheckDeviceVersion>",
       L"Error : Can't read CheckDeviceVerion"},
      {"<bin size=\"0x40\">", "<bin>", L"Error : Can't read file size field address"},
      {"<timeout>3000</timeout>", "", L"Error : Can't read debug timeout"},
      {"<retryCount>3</retryCount>", "<retryCount/>", L"Error : Can't read debug retryCount"},
      {"verAddr=\"0x35\" ", "", L"Error : Can't read section 2 VerAddr"},
      {"pidAddr=\"0x12\" ", "", L"Error : Can't read section 1 PidAddr"},
      {"checksumAddr=\"0x3E\"", "", L"Error : Can't read section 2 CheksumAddr"},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(With(kBase, c.from, c.to));
    EXPECT_FALSE(r.ok) << c.from;
    // Exactly one line is logged, because loading stops before the startup message is reached.
    EXPECT_EQ(r.lines, Lines{c.line}) << c.from;
  }
}

TEST(LoadConfig, AFailureKeepsWhatWasReadBefore) {
  // A duplicated vid fails. The version and device name read before it stay, while vid and the
  // later blockCount remain at 0.
  Loaded r = Load(With(kBase, "<vid>0x1209</vid>", "<vid>1</vid><vid>2</vid>"));
  EXPECT_EQ(r.config.configVersion, "2.1");
  EXPECT_EQ(r.config.deviceName, L"Orvane");
  EXPECT_EQ(r.config.vid, 0);
  EXPECT_EQ(r.config.blockCount, 0u);

  // Removing section 2's verAddr keeps only section 1. The timeout, read after the sections, stays
  // at 1000.
  r = Load(With(kBase, "verAddr=\"0x35\" ", ""));
  ASSERT_EQ(r.config.sections.size(), 1u);
  EXPECT_EQ(r.config.sections[0].mcuStartAddr, 0x1000);
  EXPECT_EQ(r.config.timeout, 1000);
}

TEST(LoadConfig, DocumentLevelFailures) {
  UpdaterConfig config;
  test::RecordingSink sink;
  // No resource at all gives its own line, distinct from the parse failure below.
  EXPECT_FALSE(LoadConfigDocument(std::nullopt, config, sink));
  EXPECT_FALSE(Load("not xml at all").ok);
  EXPECT_FALSE(Load("").ok);
  // A bin element with no section inside it.
  const Loaded noSection =
      Load("<UpdaterInfo version=\"1\"><deviceName>d</deviceName><vid>0x1</vid><pid>0x1</pid>"
           "<blockCount>1</blockCount><CheckDeviceVerion>0</CheckDeviceVerion>"
           "<bin size=\"0x10\"/></UpdaterInfo>");
  EXPECT_FALSE(noSection.ok);
  // The shared sink only ever saw the std::nullopt call above; every other call here used Load's
  // own sink.
  EXPECT_EQ(sink.Lines(), Lines{L"Can't find config resource"});
  EXPECT_EQ(Load("not xml at all").lines, Lines{L"Can't parser config"});
  EXPECT_EQ(Load("").lines, Lines{L"Can't parser config"});
  EXPECT_EQ(noSection.lines, Lines{L"Error : No hava any bin section"});
  EXPECT_TRUE(noSection.config.sections.empty());
  // Bytes its declared encoding can't decode.
  EXPECT_EQ(Load(With(kBase, "encoding=\"UTF-8\"?>", "encoding=\"Shift_JIS\"?>\x82\xFF")).lines,
            Lines{L"Can't parser config"});
}

TEST(LoadConfig, LimitsBelowTheirMinimumAreRaisedWithALine) {
  struct Case {
    std::string timeout, retry;
    Lines clampLines;
    int expectedTimeout, expectedRetry;
  };
  // A timeout under 1000 is raised to 1000 and a retryCount under 2 is raised to 2, each with a
  // line logged before the startup text. The values 1000 and 2 themselves pass silently. Text that
  // does not parse as a number, such as 99999999999 or abc, reads as 0 and is then raised.
  const Case cases[] = {
      {"500", "3", {L"timeout 500, less then 1000, timeout set to 1000"}, 1000, 3},
      {"-5", "3", {L"timeout -5, less then 1000, timeout set to 1000"}, 1000, 3},
      {"1000", "2", {}, 1000, 2},
      {"3000", "1", {L"retryCount 1, less then 2, retryCount set to 2"}, 3000, 2},
      {"99999999999", "abc",
       {L"timeout 0, less then 1000, timeout set to 1000",
        L"retryCount 0, less then 2, retryCount set to 2"},
       1000, 2},
  };
  for (const Case& c : cases) {
    std::string doc = With(kBase, "<timeout>3000</timeout>", "<timeout>" + c.timeout + "</timeout>");
    doc = With(doc, "<retryCount>3</retryCount>", "<retryCount>" + c.retry + "</retryCount>");
    const Loaded r = Load(doc);
    ASSERT_TRUE(r.ok);
    Lines expected = c.clampLines;
    expected.insert(expected.end(), {L"first", L"  second"});
    EXPECT_EQ(r.lines, expected) << c.timeout << " " << c.retry;
    EXPECT_EQ(r.config.timeout, c.expectedTimeout);
    EXPECT_EQ(r.config.retryCount, c.expectedRetry);
  }
}

TEST(LoadConfig, ValuesThatDoNotScanKeepTheirPreset) {
  struct Case {
    std::string vid;
    std::int32_t expected;
  };
  // A vid must start with exactly "0x": a leading space, "0X" or no prefix leave the preset -1
  // while the load still succeeds. Scanning stops at the first non-hex character, so 0x12zz gives
  // 0x12, and hex digits may be in either case.
  for (const Case& c : {Case{" 0x1209", -1}, Case{"0X1209", -1}, Case{"1209", -1},
                        Case{"0x12zz", 0x12}, Case{"0xabCD", 0xABCD}}) {
    const Loaded r = Load(With(kBase, "<vid>0x1209</vid>", "<vid>" + c.vid + "</vid>"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.config.vid, c.expected) << c.vid;
  }
  struct Check {
    std::string text;
    bool expected;
  };
  // Only 0 reads as false, and any other text here, even "on", reads as true.
  for (const Check& c : {Check{"0", false}, Check{"2", true}, Check{"on", true}}) {
    const Loaded r = Load(With(kBase, "<CheckDeviceVerion>0<", "<CheckDeviceVerion>" + c.text + "<"));
    EXPECT_EQ(r.config.checkDeviceVersion, c.expected) << c.text;
  }
  // A size without its 0x prefix leaves binSize at 0.
  const Loaded bare = Load(With(kBase, "<bin size=\"0x40\">", "<bin size=\"40\">"));
  EXPECT_EQ(bare.config.binSize, 0);
}

TEST(LoadConfig, AHexValueBeyond32BitsFailsItsItem) {
  struct Case {
    std::string from, to;
    std::wstring line;
  };
  // Each value has more than 32 bits of significant hex digits, and that fails its item with the
  // item's own line.
  const Case cases[] = {
      {"<vid>0x1209</vid>", "<vid>0x100001209</vid>", L"Error : Can't read vid"},
      {"<pid>0x0001</pid>", "<pid>0xFFFFFFFFFFFFFFFFF</pid>", L"Error : Can't read pid"},
      {"<bin size=\"0x40\">", "<bin size=\"0x100000040\">",
       L"Error : Can't read file size field address"},
      {"mcuStartAddr=\"0x1000\"", "mcuStartAddr=\"0x100001000\"",
       L"Error : Can't read section 1 mcuStartAddr"},
      {"checksumAddr=\"0x3E\"", "checksumAddr=\"0x1000000003E\"",
       L"Error : Can't read section 2 CheksumAddr"},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(With(kBase, c.from, c.to));
    EXPECT_FALSE(r.ok) << c.to;
    EXPECT_EQ(r.lines, Lines{c.line}) << c.to;
  }
  // A failed read leaves the item at its default, as a missing one does.
  EXPECT_EQ(Load(With(kBase, "<vid>0x1209</vid>", "<vid>0x100001209</vid>")).config.vid, 0);

  // Leading zeros and the largest 32-bit value still fit.
  struct Fits {
    std::string vid;
    std::int32_t expected;
  };
  // Leading zeros do not count toward the 32 bits. 0xFFFFFFFF fits and is stored in the 32-bit vid
  // as -1.
  for (const Fits& c : {Fits{"0x000000000001209", 0x1209}, Fits{"0xFFFFFFFF", -1},
                        Fits{"0x12345678", 0x12345678}}) {
    const Loaded r = Load(With(kBase, "<vid>0x1209</vid>", "<vid>" + c.vid + "</vid>"));
    EXPECT_TRUE(r.ok) << c.vid;
    EXPECT_EQ(r.config.vid, c.expected) << c.vid;
  }
}

TEST(LoadConfig, OffsetsOutsideTheImageAreRefused) {
  struct Case {
    std::string from, to;
    std::wstring line;
  };
  // Size 0x21 from 0x20 would end at 0x41, past the 0x40-byte image. vidAddr 0x3F is refused
  // although verAddr 0x3F is accepted below, so the vid check covers more than the last byte.
  // 0xFFFFFFFF and 0x41 start past the image.
  const Case cases[] = {
      {"size=\"0x20\" mcuStartAddr=\"0x2000\"", "size=\"0x21\" mcuStartAddr=\"0x2000\"",
       L"Error : Section 2 size is outside the bin file"},
      {"vidAddr=\"0x10\"", "vidAddr=\"0x3F\"", L"Error : Section 1 vidAddr is outside the bin file"},
      {"verAddr=\"0x35\"", "verAddr=\"0x40\"", L"Error : Section 2 verAddr is outside the bin file"},
      {"checksumAddr=\"0x3E\"", "checksumAddr=\"0xFFFFFFFF\"",
       L"Error : Section 2 checksumAddr is outside the bin file"},
      {"binStartAddr=\"0x20\"", "binStartAddr=\"0x41\"",
       L"Error : Section 2 binStartAddr is outside the bin file"},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(With(kBase, c.from, c.to));
    EXPECT_FALSE(r.ok) << c.from;
    EXPECT_EQ(r.lines, Lines{c.line});
  }
  // The last byte of the image may hold the version.
  EXPECT_TRUE(Load(With(kBase, "verAddr=\"0x35\"", "verAddr=\"0x3F\"")).ok);
}

TEST(LoadConfig, StartupTextMustBeOneNode) {
  // A space before the CDATA makes the element hold two nodes. The startup text is then skipped
  // without failing the load.
  const Loaded r = Load(With(kBase, "<startupMessage><![CDATA[", "<startupMessage> <![CDATA["));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.lines.empty());
}

TEST(LoadConfig, SectionsAreCountedPerBinAsThePositionalQuerySelectsThem) {
  const std::string full =
      "<section binStartAddr=\"0x00\" size=\"0x20\" mcuStartAddr=\"0x1000\" vidAddr=\"0x10\" "
      "pidAddr=\"0x12\" verAddr=\"0x14\" checksumAddr=\"0x1E\"/>";
  struct Case {
    const char* name;
    std::string otherBin;  // a second bin, without a size
    bool ok;
    Lines lines;
  };
  // The other bin follows the first. In the first case section[1] of each bin carries
  // binStartAddr, so the query matches two nodes and fails. In the second case the sections of
  // both bins are counted together, so the bare one is the third.
  const Case cases[] = {
      // Section 1 of each bin carries the attributes: "section[1]/@binStartAddr" selects two.
      {"two firsts", "<bin>" + full + "</bin>", false,
       {L"Error : Can't read section 1 binStartAddr"}},
      // Only one section 1 carries them; three sections are counted, the third has none.
      {"bare first", "<bin><section/></bin>", false,
       {L"Error : Can't read section 3 binStartAddr"}},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(With(kBase, "</bin>", "</bin>" + c.otherBin));
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.lines, c.lines) << c.name;
  }
}

TEST(LoadConfig, TwentyThousandSections) {
  // A config of 20000 sections of 32 bytes each is written out as a document and loaded back. Its
  // first, middle and last sections are compared field by field.
  const UpdaterConfig expected = test::TiledConfig(std::vector<std::int32_t>(20000, 32));
  const Loaded r = Load(test::ConfigDocument(expected));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.lines.empty());
  ASSERT_EQ(r.config.sections.size(), 20000u);
  for (std::size_t i : {std::size_t{0}, std::size_t{9999}, std::size_t{19999}}) {
    const BinSection& s = r.config.sections[i];
    const BinSection& e = expected.sections[i];
    EXPECT_EQ((std::vector<int>{s.binStartAddr, s.size, s.mcuStartAddr, s.vidAddr, s.pidAddr,
                                s.verAddr, s.checksumAddr}),
              (std::vector<int>{e.binStartAddr, e.size, e.mcuStartAddr, e.vidAddr, e.pidAddr,
                                e.verAddr, e.checksumAddr}))
        << i;
  }
}

// Attributes " NAME0=VALUE NAME1=VALUE ...".
std::string Numbered(const std::string& name, int count, const std::string& value) {
  // For example, Numbered("a", 2, "") gives a0="" a1="", each attribute led by a space.
  std::string out;
  for (int i = 0; i < count; ++i) out += " " + name + std::to_string(i) + "=\"" + value + "\"";
  return out;
}

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string kRoot = "<UpdaterInfo version=\"2.1\">";

// Documents whose parse or reading would cost far more than their size: each is refused as text
// that can't be parsed, before any item is read.
TEST(LoadConfig, DocumentsThatWouldCostMoreThanTheirSizeAreRefused) {
  std::string references;
  // 1000 references to the entity e, each standing for over 40000 bytes once expanded.
  for (int i = 0; i < 1000; ++i) references += "&e;";
  const std::string body = kBase.substr(kProlog.size());
  struct Case {
    const char* name;
    std::string document;
  };
  // Any document type is refused, even an empty one, as are 5000 attributes on one tag and 100
  // namespaces in scope. Each gets the same parse-failure line with no item read.
  const Case cases[] = {
      // Each read of the attribute would expand 1000 references to 40 kB each.
      {"entity references",
       kProlog + "<!DOCTYPE UpdaterInfo [<!ENTITY e \"0x0" + std::string(40000, ' ') + "\">]>" +
           With(body, "mcuStartAddr=\"0x1000\"", "mcuStartAddr=\"" + references + "\"")},
      {"a document type, even an empty one", kProlog + "<!DOCTYPE UpdaterInfo>" + body},
      {"a start tag of 5000 attributes",
       With(kBase, kRoot, "<UpdaterInfo version=\"2.1\"" + Numbered("a", 5000, "") + ">")},
      {"100 namespaces in scope",
       With(kBase, kRoot, "<UpdaterInfo version=\"2.1\"" + Numbered("xmlns:n", 100, "urn:n") + ">")},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(c.document);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.lines, Lines{L"Can't parser config"}) << c.name;
  }
}

TEST(LoadConfig, DocumentsWithinTheLimitsLoadAsBefore) {
  // The same document in UTF-16, little-endian, with its byte order mark.
  std::string utf16 = "\xFF\xFE";
  // kBase is all ASCII, so following each byte with a zero byte gives its little-endian UTF-16
  // form after the byte order mark.
  for (char c : With(kBase, "encoding=\"UTF-8\"", "encoding=\"UTF-16\"")) utf16 += {c, '\0'};
  const std::string longVersion(3000, '7');
  struct Case {
    const char* name;
    std::string document;
    std::string version;
  };
  // A 3000-byte start tag and 60 namespaces still load, so the limits refused above lie beyond
  // these sizes.
  const Case cases[] = {
      {"a start tag of 3000 bytes",
       With(kBase, kRoot, "<UpdaterInfo version=\"" + longVersion + "\">"), longVersion},
      {"60 namespaces in scope",
       With(kBase, kRoot, "<UpdaterInfo version=\"2.1\"" + Numbered("xmlns:n", 60, "urn:n") + ">"),
       "2.1"},
      {"UTF-16", utf16, "2.1"},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(c.document);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.config.configVersion, c.version) << c.name;
    EXPECT_EQ(r.config.sections.size(), 2u) << c.name;
    EXPECT_EQ(r.lines, (Lines{L"first", L"  second"})) << c.name;
  }
}

TEST(LoadConfig, LineEndsInsideCdataReadAsLineFeeds) {
  // A lone CR and a CRLF each become one line feed. "\n\r" becomes two, and the empty line between
  // them is then dropped.
  std::string doc = With(kBase, "<![CDATA[\r\nfirst\r\n\r\n  second\r\n]]>",
                         "<![CDATA[one\rtwo\r\nthree\n\rfour]]>");
  doc = With(doc, "<deviceName>Orvane</deviceName>", "<deviceName><![CDATA[Or\r\nva\rne]]></deviceName>");
  const Loaded r = Load(doc);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.config.deviceName, L"Or\nva\nne");
  EXPECT_EQ(r.lines, (Lines{L"one", L"two", L"three", L"four"}));
}

TEST(ConfigLanguage, FollowsTheLocaleVariablesInOrder) {
  struct Case {
    const char* locale;
    int language;
  };
  // zh_TW, zh_HK and zh_Hant_TW give 1028, while Simplified Chinese, other languages, C and the
  // empty name give 0.
  const Case cases[] = {{"zh_TW.UTF-8", 1028}, {"zh_HK", 1028},   {"zh_Hant_TW", 1028},
                        {"zh_CN.UTF-8", 0},    {"en_US.UTF-8", 0}, {"C", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;

  // Windows names the language by its identifier: zh-TW, zh-HK, zh-MO and zh-Hant are
  // Traditional; zh-CN, zh-SG and zh-Hans are not, nor a Traditional sublanguage of another.
  const std::pair<unsigned, int> ids[] = {{0x0404, 1028}, {0x0C04, 1028}, {0x1404, 1028},
                                          {0x7C04, 1028}, {0x0804, 0},    {0x1004, 0},
                                          {0x0004, 0},    {0x0409, 0},    {0x0401, 0},
                                          {0x0000, 0}};
  for (const auto& [id, language] : ids) EXPECT_EQ(LanguageOfLangId(id), language) << std::hex << id;

#ifndef _WIN32  // the locale variables are how Linux names the user's language
  // An empty LC_ALL is passed over, so LC_MESSAGES decides ahead of LANG. Setting LC_ALL to C then
  // overrides both. With all three unset the language is 0, and the variables are cleared so that
  // later tests are unaffected.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(UserLanguage(), 1028);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(UserLanguage(), 0);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  EXPECT_EQ(UserLanguage(), 0);
#endif
}

}  // namespace
}  // namespace kelmir
