#pragma once
// What a failed attempt left the device in and what the operator can do about it, after the
// attempt's fixed line, in the operator's language and in the words of the front end.

#include <string>

#include "common/sink.hpp"
#include "update/attempt_observer.hpp"
#include "update/known_device.hpp"

namespace kelmir {

// The state a failed attempt left the device in, as one sentence; empty when the device is
// whole or updated (success, nothing erased, an interruption the line explains).
std::wstring DeviceStateAfter(const UpdateResult& result);

// Why the attempt failed, the device's state as known after it (`before`: what earlier attempts
// told) and what to do, as one paragraph; empty when the line says it all.
std::wstring FailureAdvice(const UpdateResult& result, Front front, KnownDevice before = {});

// Why the start command failed and what to do, after its line: nothing was written, or what an
// earlier attempt left.
std::wstring ConnectAdvice(FailureCause cause, KnownDevice known = {});

// What is known of the device once an attempt has ended: a Connect alone tells only whether it
// is there.
KnownDevice KnownAfterEnd(KnownDevice before, const AttemptEnd& end);

// The box that closes an attempt: its line, the advice and the icon of its outcome.
Notice ClosingNotice(const AttemptEnd& end, Front front, KnownDevice before = {});

}  // namespace kelmir
