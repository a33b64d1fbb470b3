#include "common/log_lines.hpp"

#include <cstdint>
#include <string_view>

namespace kelmir {
namespace {

bool Wide(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
         (u >= 0xFFE0 && u <= 0xFFE6);
}

int Columns(wchar_t c) { return Wide(c) ? 2 : 1; }

// The sentences of a paragraph, each with its closing mark; the space after one is dropped.
std::vector<std::wstring> Sentences(const std::wstring& paragraph) {
  std::vector<std::wstring> out(1);
  for (std::size_t i = 0; i < paragraph.size(); ++i) {
    const wchar_t c = paragraph[i];
    out.back() += c;
    const bool latinEnd = (c == L'.' || c == L'?' || c == L'!') &&
                          i + 1 < paragraph.size() && paragraph[i + 1] == L' ';
    const bool wideEnd = c == L'。' || c == L'？' || c == L'！';
    if (!latinEnd && !wideEnd) continue;
    if (latinEnd) ++i;
    if (i + 1 < paragraph.size()) out.emplace_back();
  }
  return out;
}

// Closing marks never start a line, opening ones never end one.
bool NoBreakBefore(wchar_t c) { return std::wstring_view(L"，。、：；？！」』）").find(c) != std::wstring_view::npos; }
bool NoBreakAfter(wchar_t c) { return c == L'「' || c == L'『' || c == L'（'; }

// Moves what follows `at` onto a new line.
void BreakAt(std::size_t at, std::wstring& line, int& width, std::vector<std::wstring>& lines) {
  std::wstring rest = line.substr(at);
  line.erase(at);
  while (!line.empty() && line.back() == L' ') line.pop_back();
  lines.push_back(std::move(line));
  line = std::move(rest);
  width = 0;
  for (const wchar_t r : line) width += Columns(r);
}

// One sentence, broken greedily at the last opportunity before the width runs out.
void Wrap(const std::wstring& sentence, int columns, std::vector<std::wstring>& lines) {
  std::wstring line;
  int width = 0;
  std::size_t lastBreak = std::wstring::npos;  // where the next line may start, in `line`
  for (const wchar_t c : sentence) {
    if (c == L' ') {
      if (line.empty()) continue;
      line += c;
      ++width;
      lastBreak = line.size();
      continue;
    }
    if (!line.empty() && line.back() != L' ' && (Wide(c) || Wide(line.back())) &&
        !NoBreakBefore(c) && !NoBreakAfter(line.back())) {
      lastBreak = line.size();
    }
    if (width + Columns(c) > columns && lastBreak != std::wstring::npos && lastBreak > 0) {
      BreakAt(lastBreak, line, width, lines);
      lastBreak = std::wstring::npos;
    }
    line += c;
    width += Columns(c);
  }
  while (!line.empty() && line.back() == L' ') line.pop_back();
  if (!line.empty()) lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::wstring> LogLines(const std::wstring& paragraph, int columns) {
  std::vector<std::wstring> lines;
  for (const std::wstring& sentence : Sentences(paragraph)) Wrap(sentence, columns, lines);
  return lines;
}

}  // namespace kelmir
