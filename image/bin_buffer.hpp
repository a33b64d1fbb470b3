#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

namespace kelmir {

// The whole image file in memory; empty until a load succeeds and after one fails.
class CBinBuffer {
 public:
  CBinBuffer() = default;
  virtual ~CBinBuffer() = default;
  CBinBuffer(const CBinBuffer&) = delete;
  CBinBuffer& operator=(const CBinBuffer&) = delete;

  // Replaces the content with the whole file at path (its bytes, as given). False (and empty) when
  // it is no regular file of 1 byte to 2 GiB - 1, or can't be read whole. A file longer than
  // readLimit is only measured: true, with FileLength() set and no bytes.
  bool LoadFile(const std::string& path,
                std::int64_t readLimit = std::numeric_limits<std::int64_t>::max());

  const std::uint8_t* Bytes() const { return bytes_.get(); }
  std::int32_t Length() const { return length_; }
  // The length of the file the last load measured, also when it was too long to read; 0 after
  // a failed load.
  std::int32_t FileLength() const { return fileLength_; }
  // Why the last load failed; empty after one that succeeded.
  const std::string& LoadError() const { return loadError_; }
  std::span<const std::uint8_t> View() const {
    return {bytes_.get(), static_cast<std::size_t>(length_)};
  }

 private:
  void Clear();
  bool Failed(std::string why);

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int32_t length_ = 0;
  std::int32_t fileLength_ = 0;
  std::string loadError_;
};

}  // namespace kelmir
