#pragma once
// The columns of a record, in the order both histories select them. A reader gives, by column
// number, Int, Text, OptionalText, OptionalInt, Flag (a 0/1 or true/false value) and Refuse (a
// value out of the column's range), and keeps the first reason a row can't be taken.

#include <string>

#include "history/update_record.hpp"

namespace kelmir {

template <typename Reader>
UpdateRecord ReadRecordFields(Reader& s) {
  UpdateRecord r;
  r.id = s.Int(0);
  r.startedAt = s.Text(1);
  r.endedAt = s.Text(2);
  r.durationMs = s.Int(3);
  r.frontEnd = s.Text(4);
  r.user = s.Text(5);
  r.devicePath = s.Text(6);
  r.serial = s.Text(7);
  r.product = s.Text(8);
  r.imageName = s.Text(9);
  r.imageSize = s.Int(10);
  r.imageSha256 = s.Text(11);
  r.versionsBefore = s.OptionalText(12);
  r.versionsAfter = s.OptionalText(13);
  const std::string outcome = s.Text(14);
  if (outcome != "succeeded" && outcome != "failed") s.Refuse(14, "\"" + outcome + "\"");
  r.succeeded = outcome == "succeeded";
  r.failure = s.Text(15);
  r.failureNumber = s.OptionalInt(16);
  r.interrupted = s.Flag(17);
  r.port = s.Text(18);
  r.versionsImage = s.OptionalText(19);
  r.skipped = s.Flag(20);
  return r;
}

}  // namespace kelmir
