/*
 * Builds a PNG as a sequence of chunks while rows arrive, so the compressed image is never held
 * whole. Calls must run open, then writeRow once for each row from the top, then close. Rows pass
 * through one deflate stream into pending_, which is flushed as IDAT chunks. ok_ turns false at
 * the first failed write and stays so, which stops later writes and makes close report the
 * failure.
 */
#include "png_rows.h"

#include <zlib.h>

#include <cstring>

namespace pdfrender {

namespace {

// Most significant byte first, as PNG requires: 600 becomes 00 00 02 58.
void put32(std::string* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

constexpr size_t kChunkBytes = 1 << 16;

}  // namespace

PngRowWriter::~PngRowWriter() {
  if (z_ != nullptr) {
    deflateEnd(z_);
    delete z_;
  }
  if (file_ != nullptr) std::fclose(file_);
}

bool PngRowWriter::chunk(const char* type, const std::string& body) {
  std::string out;
  // The length counts the body alone, while the CRC below covers the type and the body.
  put32(&out, static_cast<uint32_t>(body.size()));
  std::string t(type, 4);
  t += body;
  out += t;
  put32(&out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()))));
  ok_ = ok_ && std::fwrite(out.data(), 1, out.size(), file_) == out.size();
  return ok_;
}

bool PngRowWriter::open(const char* path, int32_t width, int32_t height) {
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return false;
  width_ = width;
  z_ = new z_stream_s();
  if (deflateInit(z_, 6) != Z_OK) {
    delete z_;
    // Cleared so that the destructor does not end a stream that was never started.
    z_ = nullptr;
    return false;
  }
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  ok_ = std::fwrite(kSignature, 1, 8, file_) == 8;
  std::string ihdr;
  put32(&ihdr, static_cast<uint32_t>(width));
  put32(&ihdr, static_cast<uint32_t>(height));
  // The explicit length is needed because the bytes include zeros, which would end a plain C
  // string early.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return chunk("IHDR", ihdr);
}

bool PngRowWriter::deflateSome(int flush) {
  unsigned char out[kChunkBytes];
  do {
    z_->next_out = out;
    z_->avail_out = sizeof out;
    const int rc = deflate(z_, flush);
    if (rc == Z_STREAM_ERROR) return ok_ = false;
    // A full output buffer may mean that more is waiting, so the loop repeats until deflate leaves
    // room; by then the row has been consumed.
    pending_.append(reinterpret_cast<const char*>(out), sizeof out - z_->avail_out);
  } while (z_->avail_out == 0);
  if (pending_.size() >= kChunkBytes || flush == Z_FINISH) {
    if (!pending_.empty() && !chunk("IDAT", pending_)) return false;
    pending_.clear();
  }
  return ok_;
}

bool PngRowWriter::writeRow(const uint8_t* rgb) {
  if (z_ == nullptr) return false;
  // Every PNG row starts with a filter type byte; 0 means the pixels are stored unfiltered.
  filtered_.assign(1, '\0');
  filtered_.append(reinterpret_cast<const char*>(rgb), static_cast<size_t>(width_) * 3);
  z_->next_in = reinterpret_cast<Bytef*>(&filtered_[0]);
  z_->avail_in = static_cast<uInt>(filtered_.size());
  return deflateSome(Z_NO_FLUSH);
}

bool PngRowWriter::close() {
  if (z_ == nullptr || file_ == nullptr) return false;
  z_->next_in = nullptr;
  z_->avail_in = 0;
  // The results here can be ignored because each failure is also kept in ok_.
  deflateSome(Z_FINISH);
  chunk("IEND", std::string());
  const bool closed = std::fclose(file_) == 0;
  // Keeps the destructor from closing the file twice; the deflate stream is still freed there.
  file_ = nullptr;
  return ok_ && closed;
}

}  // namespace pdfrender
