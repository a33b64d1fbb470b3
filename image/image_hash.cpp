/*
 * Hashes the bytes with Nettle's SHA-256 in one update and spells the 32-byte digest in lower-case
 * hex.
 */
#include "image/image_hash.hpp"

#include <nettle/sha2.h>

namespace kelmir {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const std::uint8_t b : digest) {
    // The high nibble comes first: byte 0x3c gives "3c".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0F]);
  }
  return hex;
}

}  // namespace kelmir
