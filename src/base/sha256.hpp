#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest context

namespace vesk {

// A streaming SHA-256 digest (FIPS 180-4). Feed it with update() as often as
// needed; finish() gives the digest and leaves the object ready for a new one.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  Digest finish();

  // The digest of `bytes` as 64 lower-case hexadecimal characters.
  static std::string hex(std::string_view bytes);
  // The size of each read of hexOfFile, so a file of any size (a disk image) needs
  // only one piece in memory.
  static constexpr std::size_t FILE_PIECE = 1024 * 1024;
  // The digest of a file's whole content, read in pieces; throws SystemError
  // when the file cannot be opened or read. The file is closed however it ends.
  static std::string hexOfFile(const std::filesystem::path& path);
  // Any digest as lower-case hexadecimal, two characters a byte.
  static std::string toHex(const Digest& digest);

 private:
  evp_md_ctx_st* md_;
};

}  // namespace vesk
