/*
 * Unpacks gzip data held in memory to a new file, one buffer at a time. Inflater owns the zlib
 * state and OutputFile owns the file, which its destructor deletes unless keep() succeeded. Every
 * early return or exception in the loop therefore leaves no partial output, and only the normal
 * end of the loop reaches keep().
 */
#include "base/gunzip.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "base/errors.hpp"
#include "base/fd.hpp"

namespace vesk {
namespace fs = std::filesystem;
namespace {

constexpr int GZIP_WINDOW = 15 + 16;  // the largest window, with a gzip header and trailer

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, GZIP_WINDOW) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  // zlib's internal state points back at the z_stream, so a copy would not work.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

class OutputFile {
 public:
  explicit OutputFile(const fs::path& path) : path_(path) {
    // O_EXCL makes an existing file an error. The constructor then throws, the destructor does not
    // run, and that file is left alone.
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd_.valid()) throw SystemError(errno, "couldn't write " + path.string());
  }
  ~OutputFile() {
    fd_.reset();
    if (!kept_) {
      // A destructor must not throw, so a failed removal is dropped.
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const unsigned char* bytes, std::size_t size) {
    std::string_view piece(reinterpret_cast<const char*>(bytes), size);
    if (int err = writeAll(fd_.get(), piece)) throw SystemError(err, "couldn't write " + path_.string());
  }

  void keep() {
    // Closing comes before kept_ is set, so a file whose close fails is still removed.
    if (int err = fd_.close()) throw SystemError(err, "couldn't write " + path_.string());
    kept_ = true;
  }

 private:
  fs::path path_;
  Fd fd_;
  bool kept_ = false;
};

bool onlyZeros(const unsigned char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

bool startsAnotherMember(const z_stream& stream) {
  return stream.avail_in >= 2 && stream.next_in[0] == 0x1f && stream.next_in[1] == 0x8b;
}

}  // namespace

GunzipResult gunzipToFile(std::string_view data, const fs::path& to, std::uint64_t limit) {
  OutputFile out(to);
  Inflater inflater;
  if (!inflater.ok()) return GunzipResult::notGzip;
  z_stream& stream = inflater.stream();
  // zlib reads through a non-const pointer but never writes through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  // avail_in is 32 bits wide, so larger data is fed in slices. inflate moves next_in along itself,
  // and only the count needs refilling.
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
  std::size_t unread = data.size() - stream.avail_in;
  std::uint64_t written = 0;
  std::array<unsigned char, 256 * 1024> buffer;
  while (true) {
    if (stream.avail_in == 0 && unread > 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(unread, UINT32_MAX));
      unread -= stream.avail_in;
    }
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    int status = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = buffer.size() - stream.avail_out;
    written += produced;
    // Checked before writing: with a limit of 300000, a first full buffer of 262144 is written,
    // but a second makes 524288 and none of it reaches the file. The total runs on across members.
    if (written > limit) return GunzipResult::tooLarge;
    out.write(buffer.data(), produced);
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0 && unread == 0) break;
      if (unread == 0 && onlyZeros(stream.next_in, stream.avail_in)) break;
      // inflateReset readies the state for a new header but leaves the input position where the
      // last member ended.
      if (!startsAnotherMember(stream) || inflateReset(&stream) != Z_OK) return GunzipResult::notGzip;
      continue;
    }
    if (status != Z_OK) return GunzipResult::notGzip;  // includes Z_BUF_ERROR: the data ended mid-stream
  }
  out.keep();
  return GunzipResult::done;
}

}  // namespace vesk
