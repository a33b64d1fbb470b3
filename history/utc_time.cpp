/*
 * Converts between system clock time points and the UTC text the history stores. It also checks an
 * operator's date against the calendar before rewriting it in that same form. ParseUtcDate filters
 * characters, ReadFields splits the fields, and timegm's normalisation decides whether they named
 * a real moment.
 */
#include "history/utc_time.hpp"

#include <cstdio>
#include <ctime>

namespace kelmir {

std::string FormatUtc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  // Floor division keeps the millisecond part non-negative before 1970: -1 ms gives seconds -1 and
  // millis 999, printed as 1969-12-31T23:59:59.999Z.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return text;
}

namespace {

// Reads "YYYY-MM-DD" and an optional time; false on anything left over.
bool ReadFields(const std::string& text, std::tm& tm) {
  int used = 0;
  // %n counts the characters read, so a single-digit month such as 2026-3-01 stops at 9 and is
  // refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &used) != 3 ||
      used != 10) {
    return false;
  }
  std::string rest = text.substr(10);
  if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
  if (rest.empty()) return true;
  if (rest[0] != 'T' && rest[0] != ' ') return false;
  const std::size_t n = rest.size();
  // After any trailing Z was dropped, six characters means THH:MM and nine means THH:MM:SS.
  if (n == 6) return std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &tm.tm_hour, &tm.tm_min, &used) == 2 && used == 5;
  if (n == 9) {
    return std::sscanf(rest.c_str() + 1, "%2d:%2d:%2d%n", &tm.tm_hour, &tm.tm_min, &tm.tm_sec,
                       &used) == 3 && used == 8;
  }
  return false;
}

}  // namespace

std::optional<std::string> ParseUtcDate(const std::string& text) {
  for (const char c : text) {
    // This filter refuses a '+' sign, which the %d conversions would otherwise accept inside a
    // field.
    if (!(c >= '0' && c <= '9') && c != '-' && c != ':' && c != 'T' && c != ' ' && c != 'Z') {
      return std::nullopt;
    }
  }
  std::tm tm{};
  if (!ReadFields(text, tm)) return std::nullopt;
  const std::tm asked = tm;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  (void)timegm(&tm);
  // timegm carries 2026-02-30 into March: a field it changed was out of range.
  if (tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon - 1 || tm.tm_hour != asked.tm_hour ||
      tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec || asked.tm_year < 1970) {
    return std::nullopt;
  }
  // Written from the fields: a system_clock time point (nanoseconds) overflows past 2262.
  char formatted[96];
  std::snprintf(formatted, sizeof formatted, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", asked.tm_year,
                asked.tm_mon, asked.tm_mday, asked.tm_hour, asked.tm_min, asked.tm_sec);
  return formatted;
}

}  // namespace kelmir
