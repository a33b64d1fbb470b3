#include "common/regular_file.hpp"

#include <windows.h>

#include <algorithm>

#include "common/text.hpp"
#include "common/windows_error.hpp"

namespace kelmir {
namespace {

// A device, a pipe or a console has no size to read to, and a folder no bytes.
std::string WhyNotRegular(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return "not a regular file";
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return WindowsErrorText(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "Is a directory";
  return {};
}

}  // namespace

RegularFile::RegularFile(const std::string& path) {
  const std::wstring name = Utf8ToWide(path);
  // A folder opens only with backup semantics: look first, to say what it is.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail("Is a directory");
    return;
  }
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Fail(WindowsErrorText(GetLastError()));
    return;
  }
  handle_ = file;
  // What was opened decides, whatever the name showed before.
  LARGE_INTEGER size{};
  if (const std::string why = WhyNotRegular(file); !why.empty()) {
    Fail(why);
  } else if (!GetFileSizeEx(file, &size)) {
    Fail(WindowsErrorText(GetLastError()));
  } else {
    size_ = size.QuadPart;
  }
}

bool RegularFile::IsOpen() const { return handle_ != nullptr; }

RegularFile::~RegularFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void RegularFile::Fail(std::string why) {
  error_ = std::move(why);
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  size_ = 0;
}

bool RegularFile::ReadAll(std::span<std::uint8_t> out) {
  if (!IsOpen()) return false;
  std::size_t done = 0;
  // One byte more must find the end: the file may have grown since its size was read.
  std::uint8_t extra = 0;
  for (;;) {
    const bool beyond = done == out.size();
    const DWORD want = beyond ? 1 : static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_, beyond ? &extra : out.data() + done, want, &got, nullptr)) {
      error_ = WindowsErrorText(GetLastError());
      return false;
    }
    if (got == 0) break;
    done += got;
    if (beyond) break;
  }
  if (done != out.size()) {
    error_ = "its length differs from the size it states";
    return false;
  }
  return true;
}

}  // namespace kelmir
