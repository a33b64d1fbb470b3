/*
 * Exercises SendCommand, which writes a report up to a budget of attempts and reports whether the
 * device accepted it. It runs against ScriptedChannel's virtual clock, while RecordingSink
 * collects each line meant for the operator. Reply, AcceptedReply and RefusedReply build replies
 * from byte 1 on, with the signature bytes 0x55 0x49, a descriptor's code in byte 3 and a status
 * in byte 4. The tests pin the exact log lines, the writes and waiting reads each attempt costs,
 * and which write each reply is counted against, so that a late reply is never taken for a later
 * report's answer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/protocol.hpp"
#include "tests/device/scripted_channel.hpp"
#include "tests/support/recording_sink.hpp"

namespace kelmir {
namespace {

using test::RecordingSink;
using test::ScriptedChannel;

// Byte 0 stays zero and the list fills bytes 1, 2, ... in order, so {0x55, 0x49, c, 0x00} puts c
// at byte 3 and the status at byte 4.
Report Reply(std::initializer_list<std::uint8_t> from1) {
  Report r{};
  std::size_t i = 1;
  for (std::uint8_t b : from1) r[i++] = b;
  return r;
}

Report AcceptedReply(const CommandSpec& descriptor) { return Reply({0x55, 0x49, descriptor.acceptedCode, 0x00}); }
Report RefusedReply(const CommandSpec& descriptor) { return Reply({0x55, 0x49, descriptor.refusedCode, 0x00}); }

// This is the report sent for every descriptor in FailureLines, so the line logged there depends
// on the descriptor and not on the report's contents.
Report SampleDataReport() {
  const std::uint8_t data[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA};
  return BuildDataReport(0x20010, 17, data);
}

TEST(SendCommand, NoBudgetWritesNothing) {
  // Zero and negative budgets, down to INT_MIN, must give no attempt at all. Nothing is written,
  // nothing is read and no line is logged, even though an acceptance is queued.
  for (std::int32_t budget : {0, -1, INT_MIN}) {
    ScriptedChannel channel;
    channel.QueueRead(AcceptedReply(kStartSpec));
    RecordingSink log;
    const SendResult result =
        SendCommand(channel, kStartSpec, BuildCommandReport(Command::Start), budget, log);
    EXPECT_FALSE(result.accepted) << budget;
    EXPECT_TRUE(channel.Written().empty()) << budget;
    EXPECT_EQ(channel.ReadCount(), 0) << budget;
    EXPECT_TRUE(log.Lines().empty()) << budget;
  }
}

// One attempt that fails in each way, for every descriptor: the exact line an operator reads,
// and the reason a failed write or read gave, as it gave it.
TEST(SendCommand, FailureLines) {
  enum class Fault { WriteFails, ReadTimesOut, Refused, ZeroReply };
  struct Case {
    const CommandSpec& descriptor;
    Fault fault;
    const wchar_t* line;
  };
  const Case cases[] = {
      {kStartSpec, Fault::WriteFails, L"Write start code fail(335)"},
      {kStartSpec, Fault::ReadTimesOut, L"Read start code reply fail(349)"},
      {kStartSpec, Fault::Refused, L"Can't enter into upgrade mode(360)"},
      {kStartSpec, Fault::ZeroReply, L"Unknow reply code(367)"},
      {kEraseSpec, Fault::WriteFails, L"Write erase code fail(1050)"},
      {kEraseSpec, Fault::ReadTimesOut, L"Read erase code reply fail(1064)"},
      {kEraseSpec, Fault::Refused, L"Can't erase mcu(1075)"},
      {kEraseSpec, Fault::ZeroReply, L"Unknow reply code(1082)"},
      {kDataSpec, Fault::WriteFails, L"Write data fail(1189)"},
      {kDataSpec, Fault::ReadTimesOut, L"Read data reply fail(1203)"},
      {kDataSpec, Fault::Refused, L"Can't write data(1214)"},
      {kDataSpec, Fault::ZeroReply, L"Unknow reply code(1221)"},
      {kGetVersionSpec, Fault::WriteFails, L"Write get version code fail(1287)"},
      {kGetVersionSpec, Fault::ReadTimesOut, L"Read get version code reply fail(1301)"},
      {kGetVersionSpec, Fault::Refused, L"Can't get version(1312)"},
      {kGetVersionSpec, Fault::ZeroReply, L"Unknow reply code(1319)"},
      {kEndSpec, Fault::WriteFails, L"Write end code fail(1390)"},
      {kEndSpec, Fault::ReadTimesOut, L"Read end code reply fail(1404)"},
      {kEndSpec, Fault::Refused, L"Can't enter into end mode(1415)"},
      {kEndSpec, Fault::ZeroReply, L"Unknow reply code(1422)"},
  };
  for (const Case& c : cases) {
    ScriptedChannel channel;
    // Each failure kind is set up for the single attempt that a budget of 1 allows. A failed write
    // consumes no scripted answer, because the channel pops one only on a completed write, and no
    // read follows it; every other kind costs exactly one waiting read.
    switch (c.fault) {
      case Fault::WriteFails: channel.QueueWrite(IoFailed("Input/output error")); break;
      case Fault::ReadTimesOut: channel.QueueRead(std::nullopt); break;
      case Fault::Refused: channel.QueueRead(RefusedReply(c.descriptor)); break;
      case Fault::ZeroReply: channel.QueueRead(Report{}); break;
    }
    RecordingSink log;
    const SendResult result = SendCommand(channel, c.descriptor, SampleDataReport(), 1, log);
    EXPECT_FALSE(result.accepted) << c.line;
    // On any failure the returned reply is all zeros, even when the device did answer with a
    // refusal or an unknown code.
    EXPECT_EQ(result.reply, Report{}) << c.line;
    EXPECT_EQ(log.Lines(), std::vector<std::wstring>{c.line});
    EXPECT_EQ(channel.ReadCount(), c.fault == Fault::WriteFails ? 0 : 1) << c.line;
    // The reason is the channel's own text: either the IoFailed message, or the time-out text
    // built from the 1000 ms wait, which is the channel's TimeoutMs. Refusals and unknown codes
    // carry an empty reason.
    const char* reason = c.fault == Fault::WriteFails     ? "Input/output error"
                         : c.fault == Fault::ReadTimesOut ? "no reply within 1000 ms"
                                                          : "";
    EXPECT_EQ(result.reason, reason) << c.line;
  }
}

TEST(SendCommand, EraseReplyWithNonZeroStatusIsUnknown) {
  ScriptedChannel channel;
  // This reply has the same shape as an erase acceptance, but status byte 4 is 0x01 instead of
  // 0x00, and the line expected for it is the unknown-reply one.
  channel.QueueRead(Reply({0x55, 0x49, 0xF1, 0x01}));
  RecordingSink log;
  EXPECT_FALSE(SendCommand(channel, kEraseSpec, BuildCommandReport(Command::Erase), 1, log).accepted);
  EXPECT_EQ(log.Lines(), std::vector<std::wstring>{L"Unknow reply code(1082)"});
}

TEST(SendCommand, AlwaysRefusedUsesTheWholeBudget) {
  ScriptedChannel channel;
  // Five refusals are queued against a budget of 3. Only three writes happen, each logs the
  // refusal, and two scripted answers are left unused.
  for (int i = 0; i < 5; ++i) channel.QueueRead(RefusedReply(kEraseSpec));
  RecordingSink log;
  const SendResult result =
      SendCommand(channel, kEraseSpec, BuildCommandReport(Command::Erase), 3, log);
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(channel.Written().size(), 3u);
  EXPECT_EQ(log.Lines(), std::vector<std::wstring>(3, L"Can't erase mcu(1075)"));
}

TEST(SendCommand, AcceptedOnSecondAttemptLogsOneLine) {
  ScriptedChannel channel;
  channel.QueueRead(std::nullopt);
  // Byte 4 here is 5, not zero, yet the start descriptor still accepts the reply.
  // FormatVersionList reads bytes 4 and 5 as two versions, giving "5-2", and the first attempt's
  // time-out is the only line logged.
  const Report versions = Reply({0x55, 0x49, 0xF4, 0x05, 0x02});
  channel.QueueRead(versions);
  RecordingSink log;
  const SendResult result =
      SendCommand(channel, kStartSpec, BuildCommandReport(Command::Start), 2, log);
  ASSERT_TRUE(result.accepted);
  EXPECT_EQ(result.reply, versions);
  EXPECT_EQ(FormatVersionList(result.reply, 2), L"5-2");
  EXPECT_EQ(log.Lines(), std::vector<std::wstring>{L"Read start code reply fail(349)"});
  EXPECT_EQ(channel.Written().size(), 2u);
}

TEST(SendCommand, RetriesResendTheSameReportAndStopAtAcceptance) {
  ScriptedChannel channel;
  // Writes and answers are scripted separately. The failed first write takes no answer, so the
  // refusal below answers the second write, the 0x07 status the third, the silence the fourth and
  // the acceptance the fifth.
  channel.QueueWrite(IoFailed("Input/output error"));  // attempt 1
  channel.QueueWrite(IoCompleted());
  channel.QueueRead(RefusedReply(kDataSpec));  // attempt 2
  channel.QueueWrite(IoCompleted());
  channel.QueueRead(Reply({0x55, 0x49, 0xF2, 0x07}));  // attempt 3: byte 4 not zero
  channel.QueueWrite(IoCompleted());
  channel.QueueRead(std::nullopt);  // attempt 4: no reply
  channel.QueueWrite(IoCompleted());
  channel.QueueRead(AcceptedReply(kDataSpec));  // attempt 5
  // This answer is left over because SendCommand stops at the first acceptance, even though its
  // budget of 10 would allow more writes.
  channel.QueueRead(AcceptedReply(kDataSpec));  // never asked for
  RecordingSink log;
  const Report sent = SampleDataReport();
  const SendResult result = SendCommand(channel, kDataSpec, sent, 10, log);
  EXPECT_TRUE(result.accepted);
  // All five writes carry the same report, unchanged.
  EXPECT_EQ(channel.Written(), std::vector<Report>(5, sent));
  EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{L"Write data fail(1189)",
                                                    L"Can't write data(1214)",
                                                    L"Unknow reply code(1221)",
                                                    L"Read data reply fail(1203)"}));
}

// Replies are counted: each answers the oldest write still owed, never a later command.
TEST(SendCommand, EveryReplyIsCreditedToTheWriteItAnswers) {
  // 1200 ms is a reply that comes due after the 1000 ms wait has already timed out.
  constexpr std::uint32_t kLate = ScriptedChannel::kTimeoutMs + 200;
  struct Answer {
    std::optional<Report> reply;
    std::uint32_t delayMs;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // one per write, in order
    bool accepted;
    std::vector<std::wstring> lines;
    std::uint64_t elapsedMs;  // on the channel's clock, settling included
  };
  // In the late-refusal case, the refusal due at 1200 answers the first write, which had already
  // timed out. It is therefore neither logged nor taken as the retry's answer, and the retry's
  // acceptance at 1350 decides the result.
  const Report ok = AcceptedReply(kDataSpec);
  const Report no = RefusedReply(kDataSpec);
  // In the late-acceptance case, the first write at 0 is answered at 1200, so its wait times out
  // at 1000. The retry at 1000 is answered at 1350; the 1200 acceptance is credited to the first
  // write and the 1350 reply is drained, so the clock ends at 1350. In the lost-reply cases, the
  // retry's reply, at 1350 or 1500, is credited to the first write, and the wait for the retry's
  // own reply runs to 2000.
  const Case cases[] = {
      {"healthy: no wait beyond the reply", {{ok, 350}}, true, {}, 350},
      {"late acceptance answers the first write; the retry's reply is awaited and dropped",
       {{ok, kLate}, {ok, 350}}, true, {L"Read data reply fail(1203)"}, 1000 + 350},
      {"late refusal answers the first write, not the retry",
       {{no, kLate}, {ok, 350}}, true, {L"Read data reply fail(1203)"}, 1000 + 350},
      {"lost reply: the retry's acceptance is credited to the first write, and its own is awaited",
       {{std::nullopt, 0}, {ok, 350}}, true, {L"Read data reply fail(1203)"}, 2000},
      {"lost reply: the retry's refusal is credited to the first write",
       {{std::nullopt, 0}, {no, 500}}, false,
       {L"Read data reply fail(1203)", L"Read data reply fail(1203)"}, 2000},
  };
  for (const Case& c : cases) {
    ScriptedChannel channel;
    for (const Answer& a : c.answers) channel.QueueRead(a.reply, a.delayMs);
    RecordingSink log;
    const SendResult result = SendCommand(channel, kDataSpec, SampleDataReport(), 2, log);
    EXPECT_EQ(result.accepted, c.accepted) << c.name;
    EXPECT_EQ(log.Lines(), c.lines) << c.name;
    EXPECT_EQ(channel.Written().size(), c.answers.size()) << c.name;
    // Every reply sent has been read, so none is left behind to be taken for the answer to a later
    // report.
    EXPECT_EQ(channel.Unread(), 0u) << c.name;
    // The clock shows how long SendCommand waited, including the wait for replies still owed after
    // an acceptance.
    EXPECT_EQ(channel.NowMs(), c.elapsedMs) << c.name;
  }
}

// The layout's late reply followed by a refusal: the refused report is sent again.
TEST(SendCommand, ALateReplyNeverAnswersTheNextCommand) {
  ScriptedChannel channel;
  const Report first = SampleDataReport();
  const std::uint8_t other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Report second = BuildDataReport(0x20020, 18, other);
  // The first report, written at 0, is answered at 1200, after its 1000 ms wait has ended, and its
  // retry at 1000 is answered at 1350. Once both are consumed, the second report, written at 1350,
  // meets its refusal at 1700. It is written again and accepted at 2050.
  channel.QueueRead(AcceptedReply(kDataSpec), 1200);  // first report, answered late
  channel.QueueRead(AcceptedReply(kDataSpec), 350);   // its retry
  channel.QueueRead(RefusedReply(kDataSpec), 350);    // second report, refused once
  channel.QueueRead(AcceptedReply(kDataSpec), 350);
  RecordingSink log;
  EXPECT_TRUE(SendCommand(channel, kDataSpec, first, 2, log).accepted);
  EXPECT_TRUE(SendCommand(channel, kDataSpec, second, 2, log).accepted);
  // Had the retry's acceptance been left unread, it would have been taken as the answer to the
  // second report, and the refused second report would not have been written again.
  EXPECT_EQ(channel.Written(), (std::vector<Report>{first, first, second, second}));
  EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{L"Read data reply fail(1203)",
                                                    L"Can't write data(1214)"}));
}

TEST(SendCommand, RepliesQueuedBeforeTheFirstWriteAreDropped) {
  ScriptedChannel channel;
  // Both refusals sit due at time 0, ahead of the acceptance the write schedules. SendCommand must
  // discard them without logging a refusal and leave nothing unread.
  channel.QueueStale(RefusedReply(kEndSpec));
  channel.QueueStale(RefusedReply(kEndSpec));
  channel.QueueRead(AcceptedReply(kEndSpec));
  RecordingSink log;
  EXPECT_TRUE(SendCommand(channel, kEndSpec, BuildCommandReport(Command::End), 1, log).accepted);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(channel.Unread(), 0u);
}

TEST(SendCommand, AcceptedAtOnceLogsNothing) {
  ScriptedChannel channel;
  channel.QueueRead(AcceptedReply(kEndSpec));
  RecordingSink log;
  EXPECT_TRUE(SendCommand(channel, kEndSpec, BuildCommandReport(Command::End), 2, log).accepted);
  // The budget is 2, but the reply is accepted at once, so exactly one write happens.
  EXPECT_EQ(channel.Written(), std::vector<Report>{BuildCommandReport(Command::End)});
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace kelmir
