#pragma once
// The name part of an image's path, as a record keeps it and as a line shows it.

#include <string>

namespace kelmir {

// Windows separates folders with either slash, and "C:fw.bin" names a file on drive C; on Linux a
// backslash is part of a name.
std::string FileName(const std::string& path);
// The name as the log shows it: escaped; bytes that are not UTF-8 show as U+FFFD.
std::wstring ShownFileName(const std::string& path);

}  // namespace kelmir
