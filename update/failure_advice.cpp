#include "update/failure_advice.hpp"

#include "common/catalog.hpp"
#include "device/protocol.hpp"

namespace kelmir {
namespace {

// How far the attempt got, told by the line that ended it.
enum class Reached { Nothing, Connect, Erase, Download, Written };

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
  if (result.outcome != UpdateOutcome::Failed) return {};
  if (result.interrupted) {
    return result.failure == kInterruptedAfterErase ? Tr(Text::StatePartlyWritten) : L"";
  }
  switch (StepOf(result)) {
    case Reached::Erase: return Tr(Text::StateMaybeErased);
    case Reached::Download: return Tr(Text::StatePartlyWritten);
    case Reached::Written: return Tr(Text::StateNotEnded);
    default: return {};
  }
}

std::wstring FailureAdvice(const UpdateResult& result, Front front) {
  if (result.outcome != UpdateOutcome::Failed || result.interrupted) return {};
  const Reached step = StepOf(result);
  if (step == Reached::Nothing) return {};
  const wchar_t* cause = CauseSentence(result.cause);
  if (step == Reached::Connect) return ConnectAdvice(result.cause);
  return Paragraph({cause, DeviceStateAfter(result), WhatToDo(result.cause, front)});
}

void SurfaceObserver::OnEnded(const AttemptEnd& end) {
  if (!end.closingLine.empty()) {
    surface_.AppendLog(end.closingLine);
    surface_.ShowNotice(ClosingNotice(end, front_));
  }
  if (end.result.outcome == UpdateOutcome::Succeeded) surface_.EnableUpdate(true);
}

std::wstring ConnectAdvice(FailureCause cause) {
  return Paragraph({CauseSentence(cause), Tr(Text::StateNothingWritten),
                    Tr(Text::DoConnectInUpgradeMode)});
}

Notice ClosingNotice(const AttemptEnd& end, Front front) {
  const bool succeeded = end.result.outcome == UpdateOutcome::Succeeded;
  const bool incomplete = !DeviceStateAfter(end.result).empty();
  return {end.closingLine, FailureAdvice(end.result, front),
          succeeded ? MessageIcon::Information
                    : (incomplete ? MessageIcon::Error : MessageIcon::Warning)};
}

}  // namespace kelmir
