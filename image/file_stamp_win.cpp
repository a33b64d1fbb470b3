/*
 * Builds the stamp from the handle's file information: volume serial number, file index, size and
 * last write time.
 */
#include "image/file_stamp.hpp"

#include <windows.h>

#include "common/text.hpp"

namespace kelmir {

FileStamp StampOf(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // Asks only for attributes and shares read, write and delete, so this handle does not itself
  // block other handles from reading, writing or deleting the file.
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!read) return {};
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  // The write time is counted in 100-nanosecond units, so multiplying by 100 gives nanoseconds.
  return {true, info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
          static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow)),
          static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                         info.ftLastWriteTime.dwLowDateTime)) * 100};
}

}  // namespace kelmir
