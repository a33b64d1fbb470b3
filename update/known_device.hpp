#pragma once
// What is known of one device across the attempts made on it: what its flash holds and whether
// it has left since. Each attempt adds what it learnt; none makes it say less than is known.

#include <string>

#include "update/update_result.hpp"

namespace kelmir {

// What the flash holds, as far as the attempts tell, from whole to most at risk.
enum class Flash { Untouched, Complete, NotEnded, MaybeErased, PartlyWritten };

struct KnownDevice {
  Flash flash = Flash::Untouched;
  bool gone = false;  // the last transaction found it disconnected, or Connect found none
  bool operator==(const KnownDevice&) const = default;
};

// After an update attempt that ended with `result`.
KnownDevice KnownAfter(KnownDevice before, const UpdateResult& result);
// After a Connect: it sends nothing that writes; it tells whether the device is there.
KnownDevice KnownAfterConnect(KnownDevice before, bool found);

// The device is left in upgrade mode with something to finish.
bool Incomplete(KnownDevice known);

// The sentence that says what the device holds; empty when there is nothing to say (untouched,
// or updated and still there).
std::wstring StateSentence(KnownDevice known);

}  // namespace kelmir
