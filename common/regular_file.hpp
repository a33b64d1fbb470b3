#pragma once
// A file the operator named, opened for reading only if it is a regular file. Opening never
// waits (a FIFO without a writer, a device), and a read must find exactly the size the file
// states, so a file under /proc or one that changes while it is read is refused too.

#include <cstdint>
#include <span>
#include <string>

namespace kelmir {

class RegularFile {
 public:
  // Opens path, its bytes as given. On failure IsOpen() is false and Error() says why.
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool IsOpen() const;
  // The size the file states; 0 when it is not open.
  std::int64_t Size() const { return size_; }
  // Fills out, which must hold Size() bytes, with the whole file; false (with Error()) when the
  // file holds fewer or more bytes than it stated, or a read fails.
  [[nodiscard]] bool ReadAll(std::span<std::uint8_t> out);
  // Why the last step failed: the system's text for its errno, or what was wrong with the file.
  const std::string& Error() const { return error_; }

 private:
  void Fail(std::string why);

#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE; the name is read as UTF-8 and opened through the wide API
#else
  int fd_ = -1;
#endif
  std::int64_t size_ = 0;
  std::string error_;
};

}  // namespace kelmir
