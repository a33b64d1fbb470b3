/*
 * Pins the wire format byte by byte: command and data reports built for sending, how a reply is
 * judged against each command's spec, how version bytes become text, the failure texts and their
 * numbers, and how the block sequence advances. ReportOf builds expected reports with zeros after
 * the given leading bytes, so each comparison also checks that unnamed bytes stay zero.
 */
#include "device/protocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <string>

namespace kelmir {
namespace {

// A 33-byte report whose leading bytes are given; the rest are zero.
Report ReportOf(std::initializer_list<std::uint8_t> leading) {
  Report r{};
  std::size_t i = 0;
  // There is no bounds check, so callers pass at most as many bytes as a Report holds.
  for (std::uint8_t b : leading) r[i++] = b;
  return r;
}

TEST(BuildCommandReport, SignatureCodeAndZeros) {
  for (Command command : {Command::Start, Command::Erase, Command::End}) {
    const auto code = static_cast<std::uint8_t>(command);
    // The command's enum value is its code byte, placed after the three header bytes.
    EXPECT_EQ(BuildCommandReport(command), ReportOf({0x00, 0x55, 0x4F, code})) << int{code};
  }
}

TEST(BuildDataReport, AddressSequenceDataAndChecksum) {
  const std::uint8_t data[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  // Address 0x1FFF0 goes into bytes 4 to 7 big-endian as 00 01 FF F0, and sequence 63 into bytes 8
  // and 9 as 00 3F. The 16 data bytes fill bytes 10 to 25, and bytes 26 to 30 stay zero.
  Report expected = ReportOf({0x00, 0x55, 0x4F, 0xC2, 0x00, 0x01, 0xFF, 0xF0, 0x00, 0x3F,
                              0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                              0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10});
  // Bytes 31 and 32 hold the sum of the 16 data bytes, high byte first: 1 + 2 + … + 16 = 136 =
  // 0x0088.
  expected[31] = 0x00;
  expected[32] = 0x88;
  EXPECT_EQ(BuildDataReport(0x1FFF0, 63, data), expected);
}

TEST(BuildDataReport, FieldEdges) {
  struct Case {
    const char* name;
    std::uint32_t address;
    std::uint32_t sequence;
    std::uint8_t fill;
    std::uint8_t address4to7[4];
    std::uint8_t sequence8to9[2];
    std::uint8_t checksum31to32[2];
  };
  // The same sum gives each expected checksum: 16 × 0xFF = 0x0FF0, 16 × 0x01 = 0x0010, 16 × 0x80 =
  // 0x0800. Address and sequence bytes never enter it, and only the sequence's low 16 bits are
  // sent, so 0x12345 gives 23 45.
  const Case cases[] = {
      {"all bytes 0xFF", 0, 0, 0xFF, {0, 0, 0, 0}, {0, 0}, {0x0F, 0xF0}},
      {"zero data", 0, 0, 0x00, {0, 0, 0, 0}, {0, 0}, {0x00, 0x00}},
      {"address byte order", 0xA1B2C3D4, 1, 0x00, {0xA1, 0xB2, 0xC3, 0xD4}, {0, 1}, {0, 0}},
      {"only the low 16 bits of the sequence", 0, 0x12345, 0x01, {0, 0, 0, 0}, {0x23, 0x45}, {0, 16}},
      {"sequence 0xFFFF", 0xFFFFFFFF, 0xFFFF, 0x80, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}, {0x08, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t data[16];
    std::fill(std::begin(data), std::end(data), c.fill);
    const Report r = BuildDataReport(c.address, c.sequence, data);
    EXPECT_EQ((std::array{r[0], r[1], r[2], r[3]}), (std::array<std::uint8_t, 4>{0, 0x55, 0x4F, 0xC2}));
    EXPECT_EQ((std::array{r[4], r[5], r[6], r[7]}), std::to_array(c.address4to7));
    EXPECT_EQ((std::array{r[8], r[9]}), std::to_array(c.sequence8to9));
    for (std::size_t i = 10; i <= 25; ++i) EXPECT_EQ(r[i], c.fill) << i;
    for (std::size_t i = 26; i <= 30; ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ((std::array{r[31], r[32]}), std::to_array(c.checksum31to32));
  }
}

TEST(ClassifyReply, Table) {
  struct Case {
    const char* name;
    const CommandSpec& descriptor;
    Report reply;
    ReplyClass expected;
  };
  // Byte 0 is never examined. Bytes 1 and 2 must be the reply header, and the command header
  // echoed back is rejected. Byte 3 must be the spec's accepted or refused code. Erase also needs
  // byte 4 to be zero, while start and get-version accept any byte 4, and later bytes are ignored.
  const Case cases[] = {
      {"start accepted, versions free", kStartSpec, ReportOf({0, 0x55, 0x49, 0xF4, 0x05, 0x02}), ReplyClass::Accepted},
      {"start refused, byte 4 free", kStartSpec, ReportOf({0, 0x55, 0x49, 0xE4, 0x07}), ReplyClass::Refused},
      {"get version accepted", kGetVersionSpec, ReportOf({0, 0x55, 0x49, 0xF4, 0x01}), ReplyClass::Accepted},
      {"erase accepted", kEraseSpec, ReportOf({0, 0x55, 0x49, 0xF1, 0x00}), ReplyClass::Accepted},
      {"erase refused", kEraseSpec, ReportOf({0, 0x55, 0x49, 0xE1, 0x00}), ReplyClass::Refused},
      {"erase accepted code, byte 4 not zero", kEraseSpec, ReportOf({0, 0x55, 0x49, 0xF1, 0x01}), ReplyClass::Unrecognised},
      {"erase refused code, byte 4 not zero", kEraseSpec, ReportOf({0, 0x55, 0x49, 0xE1, 0x01}), ReplyClass::Unrecognised},
      {"data accepted, later bytes ignored", kDataSpec, [] { Report r = ReportOf({0, 0x55, 0x49, 0xF2}); r[5] = 0xAA; r[32] = 0xBB; return r; }(), ReplyClass::Accepted},
      {"data refused", kDataSpec, ReportOf({0, 0x55, 0x49, 0xE2}), ReplyClass::Refused},
      {"end accepted", kEndSpec, ReportOf({0, 0x55, 0x49, 0xF3}), ReplyClass::Accepted},
      {"end refused", kEndSpec, ReportOf({0, 0x55, 0x49, 0xE3}), ReplyClass::Refused},
      {"byte 0 never examined", kEraseSpec, ReportOf({0xFF, 0x55, 0x49, 0xF1}), ReplyClass::Accepted},
      {"byte 0 never examined, refused", kStartSpec, ReportOf({0x01, 0x55, 0x49, 0xE4}), ReplyClass::Refused},
      {"another command's code", kEraseSpec, ReportOf({0, 0x55, 0x49, 0xF2}), ReplyClass::Unrecognised},
      {"command signature echoed", kEndSpec, ReportOf({0, 0x55, 0x4F, 0xF3}), ReplyClass::Unrecognised},
      {"signature shifted by the report ID", kStartSpec, ReportOf({0x55, 0x49, 0xF4}), ReplyClass::Unrecognised},
      {"zero buffer, start", kStartSpec, Report{}, ReplyClass::Unrecognised},
      {"zero buffer, data", kDataSpec, Report{}, ReplyClass::Unrecognised},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyReply(c.reply, c.descriptor), c.expected) << c.name;
  }
}

TEST(FormatVersionList, Table) {
  Report full{};
  // Versions start at byte 4, so a reply holds 29 sections at most; filling them with 1 to 29
  // shows each byte is read in order.
  for (std::size_t i = 4; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i - 3);
  std::wstring oneTo29;
  for (int v = 1; v <= 29; ++v) oneTo29 += (v > 1 ? L"-" : L"") + std::to_wstring(v);

  struct Case {
    const char* name;
    Report reply;
    std::size_t sections;
    std::wstring expected;
  };
  // Each section is one byte printed in decimal, and sections are joined by '-'. A count past 29,
  // even SIZE_MAX, stops at the end of the reply.
  const Case cases[] = {
      {"two sections", ReportOf({0, 0x55, 0x49, 0xF4, 0x05, 0x02}), 2, L"5-2"},
      {"decimal, no leading zeros", ReportOf({0, 0x55, 0x49, 0xF4, 0x03, 0x11}), 2, L"3-17"},
      {"no sections", ReportOf({0, 0x55, 0x49, 0xF4, 0x05, 0x02}), 0, L""},
      {"zero and 255", ReportOf({0, 0x55, 0x49, 0xF4, 0x00, 0xFF}), 2, L"0-255"},
      {"one section", ReportOf({0, 0x55, 0x49, 0xF4, 0x09, 0x08}), 1, L"9"},
      {"29 sections fill the reply", full, 29, oneTo29},
      {"more sections than the reply holds", full, 40, oneTo29},
      {"absurd section count", full, static_cast<std::size_t>(-1), oneTo29},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatVersionList(c.reply, c.sections), c.expected) << c.name;
  }
}

TEST(CommandSpecs, ExhaustionLinesAndDistinctNumbers) {
  struct Case {
    const CommandSpec& descriptor;
    std::wstring exhausted;
  };
  const Case cases[] = {
      {kStartSpec, L"Device is not in upgrade mode(%d)"},
      {kEraseSpec, L"Device Erase Flash Error(%d)"},
      {kDataSpec, L"Device Download Data Error(%d)"},
      {kGetVersionSpec, L"Write get version code fail(%d)"},
      {kEndSpec, L"Write end code fail(%d)"},
  };
  // Every failure text of every spec must carry a number no other text uses, so a logged number
  // names exactly one failure.
  const int exhaustedNumbers[] = {411, 1113, 1252, 1363, 1453};
  std::set<int> numbers;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CommandSpec& s = cases[i].descriptor;
    EXPECT_EQ(s.exhausted.text, cases[i].exhausted);
    EXPECT_EQ(s.exhausted.number, exhaustedNumbers[i]);
    for (const FailureText& f : {s.writeFailed, s.readFailed, s.refused, s.unrecognised, s.exhausted}) {
      EXPECT_TRUE(numbers.insert(f.number).second) << "number used twice: " << f.number;
    }
  }
}

TEST(NextSequence, AdvancesModulo65536AndRestartsAtBlockCount) {
  struct Case {
    std::uint32_t sequence, blockCount, next;
  };
  // The next sequence is (sequence + 1) mod 65536, reset to 0 at or past blockCount. So 63 of 64
  // gives 0, 0xFFFF of 0xFFFFFFFF wraps to 0, and a blockCount of 0 or 1 always gives 0.
  const Case cases[] = {
      {0, 64, 1},          {62, 64, 63},         {63, 64, 0},      {5, 0, 0},
      {0, 1, 0},           {0, 2, 1},            {1, 2, 0},        {0xFFFE, 0xFFFFFFFF, 0xFFFF},
      {0xFFFF, 0xFFFFFFFF, 0}, {0xFFFF, 0x10000, 0}, {64, 64, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextSequence(c.sequence, c.blockCount), c.next) << c.sequence << " of " << c.blockCount;
  }
}

}  // namespace
}  // namespace kelmir
