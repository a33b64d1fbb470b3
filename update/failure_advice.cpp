/*
 * Turns an ended attempt into the operator's closing box and advice. The failure number tells how
 * far the attempt got, and the cause picks a catalog sentence and a next step worded for the
 * window or the command line. The device's state comes from KnownAfter over what earlier attempts
 * told. SurfaceObserver::OnEnded shows that box, then stores the new KnownDevice under its mutex,
 * so a later box starts from what this attempt left.
 */
#include "update/failure_advice.hpp"

#include "common/catalog.hpp"
#include "device/protocol.hpp"

namespace kelmir {
namespace {

// How far the attempt got, told by the line that ended it.
enum class Reached { Nothing, Connect, Erase, Download, Written };

// Each command's exhausted number marks the step that failed; any other number, 0 included, gives
// Nothing, and then FailureAdvice says nothing.
Reached StepOf(const UpdateResult& result) {
  const int n = result.failureNumber;
  if (n == kStartSpec.exhausted.number) return Reached::Connect;
  if (n == kEraseSpec.exhausted.number) return Reached::Erase;
  if (n == kDataSpec.exhausted.number) return Reached::Download;
  if (n == kGetVersionSpec.exhausted.number || n == kEndSpec.exhausted.number) {
    return Reached::Written;
  }
  return Reached::Nothing;
}

const wchar_t* CauseSentence(FailureCause cause) {
  switch (cause) {
    case FailureCause::Disconnected: return Tr(Text::CauseDisconnected);
    case FailureCause::NoAnswer: return Tr(Text::CauseNoAnswer);
    case FailureCause::Refused: return Tr(Text::CauseRefused);
    case FailureCause::Unrecognised: return Tr(Text::CauseUnrecognised);
    // None, like any unlisted value, gives an empty sentence.
    case FailureCause::None: break;
  }
  return L"";
}

// An unplugged device needs a new Connect; a silent one may answer a retry, or need a replug.
const wchar_t* WhatToDo(FailureCause cause, Front front) {
  const bool window = front == Front::Window;
  switch (cause) {
    case FailureCause::Disconnected:
      return Tr(window ? Text::DoReconnect : Text::DoRunAgainReconnected);
    case FailureCause::NoAnswer:
      return Tr(window ? Text::DoUpdateOrReconnect : Text::DoRunAgainOrReconnect);
    default:
      return Tr(window ? Text::DoUpdateAgain : Text::DoRunAgain);
  }
}

}  // namespace

std::wstring DeviceStateAfter(const UpdateResult& result) {
  const KnownDevice after = KnownAfter({}, result);
  return Incomplete(after) ? StateSentence(after) : L"";
}

std::wstring FailureAdvice(const UpdateResult& result, Front front, KnownDevice before) {
  // A success or an interruption gets no advice: its closing line says it all.
  if (result.outcome != UpdateOutcome::Failed || result.interrupted) return {};
  const Reached step = StepOf(result);
  if (step == Reached::Nothing) return {};
  const wchar_t* cause = CauseSentence(result.cause);
  // A failed start command wrote nothing, so its advice rests on what earlier attempts told
  // (before), not on this result.
  if (step == Reached::Connect) return ConnectAdvice(result.cause, before);
  return Paragraph({cause, StateSentence(KnownAfter(before, result)), WhatToDo(result.cause, front)});
}

void SurfaceObserver::OnEnded(const AttemptEnd& end) {
  // Read before known_ is replaced below: this attempt's box is judged against what was known
  // before it.
  const KnownDevice before = Known();
  if (!end.closingLine.empty()) {
    surface_.AppendLog(end.closingLine);
    surface_.ShowNotice(ClosingNotice(end, front_, before));
  }
  {
    std::lock_guard lock(knownMutex_);
    known_ = KnownAfterEnd(before, end);
  }
  if (end.result.outcome == UpdateOutcome::Succeeded && !end.connectOnly) {
    surface_.EnableUpdate(true);
  }
}

KnownDevice SurfaceObserver::Known() const {
  std::lock_guard lock(knownMutex_);
  return known_;
}

KnownDevice KnownAfterEnd(KnownDevice before, const AttemptEnd& end) {
  if (!end.connectOnly) return KnownAfter(before, end.result);
  // A device that answered, even with a refusal, is there; one in use was not reached.
  const bool found =
      end.result.outcome == UpdateOutcome::Succeeded || end.result.failureNumber != 0;
  return KnownAfterConnect(before, found);
}

std::wstring ConnectAdvice(FailureCause cause, KnownDevice known) {
  // A Connect writes nothing, but says so only where nothing earlier did.
  const std::wstring state =
      Incomplete(known) ? StateSentence(known) : std::wstring(Tr(Text::StateNothingWritten));
  return Paragraph({CauseSentence(cause), state, Tr(Text::DoConnectInUpgradeMode)});
}

Notice ClosingNotice(const AttemptEnd& end, Front front, KnownDevice before) {
  const bool succeeded = end.result.outcome == UpdateOutcome::Succeeded;
  const bool incomplete = Incomplete(KnownAfter(before, end.result));
  // Success shows Information; a failure that leaves the device incomplete shows Error; any other
  // failure shows Warning.
  return {end.closingLine, FailureAdvice(end.result, front, before),
          succeeded ? MessageIcon::Information
                    : (incomplete ? MessageIcon::Error : MessageIcon::Warning)};
}

}  // namespace kelmir
