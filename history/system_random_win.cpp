/*
 * Fills all 16 bytes in one call to the system-preferred BCrypt generator; a failing NTSTATUS
 * returns false, its code written into the error as an unsigned decimal number.
 */
#include <windows.h>
#include <bcrypt.h>

#include "common/windows_error.hpp"
#include "history/record_id.hpp"

namespace kelmir {

bool SystemRandom(std::array<std::uint8_t, 16>& bytes, std::string& error) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (BCRYPT_SUCCESS(status)) return true;
  error = "BCryptGenRandom: status " + std::to_string(static_cast<unsigned long>(status));
  return false;
}

}  // namespace kelmir
