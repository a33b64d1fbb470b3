#pragma once

#include <cstdint>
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

  // Replaces the content with the whole file; false (and empty) when it can't be read whole.
  bool LoadFile(const std::wstring& path);

  const std::uint8_t* Bytes() const { return bytes_.get(); }
  std::int32_t Length() const { return length_; }
  std::span<const std::uint8_t> View() const {
    return {bytes_.get(), static_cast<std::size_t>(length_)};
  }

 private:
  void Clear();

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int32_t length_ = 0;
};

}  // namespace kelmir
