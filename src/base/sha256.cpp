/*
 * Wraps an OpenSSL digest context that is kept started at all times: the constructor starts it,
 * and finish() restarts it after taking the result. The static helpers each run one local Sha256
 * through update(), finish() and toHex().
 */
#include "base/sha256.hpp"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>

#include "base/errors.hpp"
#include "base/fd.hpp"

namespace vesk {

namespace {

void begin(EVP_MD_CTX* md) {
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) throw Error("sha256: couldn't start a digest");
}

}  // namespace

Sha256::Sha256() : md_(EVP_MD_CTX_new()) {
  if (!md_) throw Error("sha256: out of memory");
  // The destructor doesn't run for an object whose constructor throws, so the context is freed
  // here before the error goes on.
  try {
    begin(md_);
  } catch (...) {
    EVP_MD_CTX_free(md_);
    throw;
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(md_); }

void Sha256::update(std::string_view bytes) {
  // An empty view may hold a null pointer, which this keeps away from OpenSSL.
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(md_, bytes.data(), bytes.size()) != 1) throw Error("sha256: couldn't digest");
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(md_, digest.data(), &length) != 1 || length != digest.size())
    throw Error("sha256: couldn't finish the digest");
  // A finalized context takes no more data until it is initialized again.
  begin(md_);
  return digest;
}

std::string Sha256::toHex(const Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    // High half first: 0xa7 gives 'a' (10) and then '7'.
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
  }
  return out;
}

std::string Sha256::hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return toHex(sha.finish());
}

std::string Sha256::hexOfFile(const std::filesystem::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) throw SystemError(errno, "couldn't read " + path.string());
  Sha256 sha;
  int err = readEach(file.get(), FILE_PIECE, [&](std::string_view piece) { sha.update(piece); });
  if (err != 0) throw SystemError(err, "couldn't read " + path.string());
  return toHex(sha.finish());
}

}  // namespace vesk
