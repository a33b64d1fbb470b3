#include "image/bin_buffer.hpp"

#include <new>

#include "common/regular_file.hpp"

namespace kelmir {

bool CBinBuffer::Failed(std::string why) {
  loadError_ = std::move(why);
  return false;
}

void CBinBuffer::Clear() {
  bytes_.reset();
  length_ = 0;
  fileLength_ = 0;
  loadError_.clear();
}

bool CBinBuffer::LoadFile(const std::string& path, std::int64_t readLimit) {
  Clear();  // a failed load never keeps the previous image
  RegularFile file(path);
  const std::int64_t size = file.Size();
  if (!file.IsOpen()) return Failed(file.Error());
  if (size <= 0) return Failed("the file is empty");
  if (size > std::numeric_limits<std::int32_t>::max()) return Failed("the file is 2 GiB or larger");
  if (size > readLimit) {
    fileLength_ = static_cast<std::int32_t>(size);
    return true;
  }
  const auto length = static_cast<std::size_t>(size);
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
  if (!bytes) return Failed("out of memory");
  // A short or long read means the file changed under us: not the image we measured.
  if (!file.ReadAll(std::span(bytes.get(), length))) return Failed(file.Error());
  bytes_ = std::move(bytes);
  length_ = static_cast<std::int32_t>(length);
  fileLength_ = length_;
  return true;
}

}  // namespace kelmir
