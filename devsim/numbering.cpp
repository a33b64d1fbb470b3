/*
 * Derives each device's own names. NumberedPath puts "-N" before a path's last extension.
 * NumberedSerial counts on a serial's trailing digits with AddToDigits, which adds in decimal and
 * carries into new leading digits.
 */
#include "devsim/numbering.hpp"

#include <filesystem>

namespace kelmir::devsim {
namespace {

// Adds `add` to a string of decimal digits, carrying into new leading digits when needed.
std::string AddToDigits(std::string digits, unsigned add) {
  // Stops as soon as nothing is left to carry: "0999" plus 1 gives "1000" and keeps the width,
  // while "99" plus 1 leaves a carry of 1 and becomes "100".
  for (std::size_t i = digits.size(); add > 0 && i-- > 0;) {
    const unsigned sum = static_cast<unsigned>(digits[i] - '0') + add;
    digits[i] = static_cast<char>('0' + sum % 10);
    add = sum / 10;
  }
  return add > 0 ? std::to_string(add) + digits : digits;
}

}  // namespace

std::string NumberedPath(const std::string& path, int device) {
  const std::filesystem::path p(path);
  std::filesystem::path numbered = p.parent_path();
  // "logs/run.txt" for device 3 becomes "logs/run-3.txt". A path with no extension gets the number
  // at its end.
  numbered /= p.stem().string() + "-" + std::to_string(device) + p.extension().string();
  return numbered.string();
}

std::string NumberedSerial(const std::string& first, int device) {
  if (device <= 1) return first;
  // digits is where the trailing digit run starts. An all-digit serial such as "0042" gives 0, so
  // the whole serial is counted on.
  const std::size_t digits = first.find_last_not_of("0123456789") + 1;  // npos + 1 == 0
  // No trailing digits: "BENCH" for device 2 gives "BENCH2".
  if (digits == first.size()) return first + std::to_string(device);
  // Device 3 from "SIM0001" adds 2 to "0001" and gives "SIM0003".
  return first.substr(0, digits) +
         AddToDigits(first.substr(digits), static_cast<unsigned>(device - 1));
}

}  // namespace kelmir::devsim
