#include "image/bin_buffer.hpp"

#include <cstdio>
#include <limits>
#include <new>

#include "common/text.hpp"

namespace kelmir {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void CBinBuffer::Clear() {
  bytes_.reset();
  length_ = 0;
}

bool CBinBuffer::LoadFile(const std::wstring& path) {
  Clear();  // a failed load never keeps the previous image
  File file(std::fopen(WideToUtf8(path).c_str(), "rb"));
  if (!file) return false;
  if (fseeko(file.get(), 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file.get());
  if (end <= 0 || end > std::numeric_limits<std::int32_t>::max()) return false;
  if (fseeko(file.get(), 0, SEEK_SET) != 0) return false;
  const auto length = static_cast<std::size_t>(end);
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
  if (!bytes) return false;
  // A short read means the file changed under us or could not be read: not the image we measured.
  if (std::fread(bytes.get(), 1, length, file.get()) != length) return false;
  bytes_ = std::move(bytes);
  length_ = static_cast<std::int32_t>(length);
  return true;
}

}  // namespace kelmir
