/*
 * Asks Windows for the DNS host name in two calls: the first gives the buffer size, the second the
 * name, converted to UTF-8.
 */
#include <windows.h>

#include "common/text.hpp"
#include "history/host_name.hpp"

namespace kelmir {

std::string HostName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  std::wstring name(size, L'\0');
  if (size == 0 || !GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
    return "unknown";
  }
  // The second call sets size to the characters written without the terminator, so this drops the
  // trailing null.
  name.resize(size);
  return WideToUtf8(name);
}

}  // namespace kelmir
