/*
 * Tests WhyNotCarried, which returns an empty string for text a device string may hold and the
 * reason otherwise, and AttributeValue, which writes text in the escaped form an attribute value
 * takes in a umockdev record.
 */
#include "devsim/device_strings.hpp"

#include <gtest/gtest.h>

namespace kelmir::devsim {
namespace {

// What a device string may hold: anything in UTF-8 but a line break, which ends a record's line.
TEST(DeviceStrings, RefusesOnlyLineBreaksAndWhatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;  // empty: carried
  };
  // Offsets count bytes of the UTF-8 text, so NEL, which is two bytes, is reported at its first
  // byte. For malformed input the reported byte is the lead of the sequence that fails: in "lead
  // where a continuation belongs" that is 0xe9 at offset 1, followed by the lead byte 0xc3 where a
  // continuation was needed. Overlong forms, surrogates and code points above U+10FFFF are
  // refused, while tab, escape, DEL and U+0080 are carried.
  const Case cases[] = {
      {"plain", "SIM0001", ""},
      {"empty", "", ""},
      {"backslashes", "B\\S\\n\\", ""},
      {"tab, escape, DEL", "A\tB\x1b\x7f", ""},
      {"C1 control and letters", "\xc2\x80 Kelm\xc3\xadr \xe4\xb8\xad \xf0\x9f\x98\x80", ""},
      {"LF", "A\nB", "U+000A at offset 1 ends a line in umockdev's device records"},
      {"VT", "A\vB", "U+000B at offset 1 ends a line in umockdev's device records"},
      {"FF", "A\fB", "U+000C at offset 1 ends a line in umockdev's device records"},
      {"CR", "AB\r", "U+000D at offset 2 ends a line in umockdev's device records"},
      {"NEL", "A\xc2\x85", "U+0085 at offset 1 ends a line in umockdev's device records"},
      {"line separator", "\xe2\x80\xa8", "U+2028 at offset 0 ends a line in umockdev's device records"},
      {"paragraph separator", "a\xe2\x80\xa9", "U+2029 at offset 1 ends a line in umockdev's device records"},
      {"NUL", std::string("A\0B", 3), "a NUL byte ends the string"},
      {"not a lead byte", "A\xff", "byte 0xff at offset 1 is not UTF-8, the only form a device's strings take"},
      {"lone continuation", "\x80", "byte 0x80 at offset 0 is not UTF-8, the only form a device's strings take"},
      {"cut short", "ab\xe2\x80", "byte 0xe2 at offset 2 is not UTF-8, the only form a device's strings take"},
      {"lead where a continuation belongs", "a\xe9\xc3\xa9",
       "byte 0xe9 at offset 1 is not UTF-8, the only form a device's strings take"},
      {"overlong slash", "\xc0\xaf", "byte 0xc0 at offset 0 is not UTF-8, the only form a device's strings take"},
      {"surrogate", "\xed\xa0\x80", "byte 0xed at offset 0 is not UTF-8, the only form a device's strings take"},
      {"past U+10FFFF", "\xf4\x90\x80\x80",
       "byte 0xf4 at offset 0 is not UTF-8, the only form a device's strings take"},
  };
  for (const Case& c : cases) EXPECT_EQ(WhyNotCarried(c.text), c.why) << c.name;
}

// umockdev reads an attribute value back with g_strcompress: only printable ASCII other than the
// backslash may stand for itself.
TEST(DeviceStrings, AttributeValuesEscapeWhatTheRecordWouldReadOtherwise) {
  // Each backslash, and each byte outside printable ASCII, becomes a backslash followed by three
  // octal digits. A backslash (0x5C) becomes \134, tab becomes \011 and DEL becomes \177, and a
  // multibyte character is escaped byte by byte.
  EXPECT_EQ(AttributeValue("Orvane Bootloader"), "Orvane Bootloader");
  EXPECT_EQ(AttributeValue("B\\S\\n"), "B\\134S\\134n");
  EXPECT_EQ(AttributeValue("A\tB\x7f"), "A\\011B\\177");
  EXPECT_EQ(AttributeValue("\xc3\xad\xe2\x80\xa8"), "\\303\\255\\342\\200\\250");
}

}  // namespace
}  // namespace kelmir::devsim
