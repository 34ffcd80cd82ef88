/*
 * Reads and writes files through one stdio handle; the open calls go through a single helper that
 * closes the old handle first. The stream methods test the handle, so a closed object does nothing
 * and reports 0. Reading a whole file builds on them: it measures the remaining bytes by seeking,
 * then reads them into a terminated buffer.
 */
#include "runtime/file.h"

#include <sys/stat.h>

#include "runtime/logging.h"

namespace TlxTl {

File::File(const char* path, bool* ok) {
  bool r = openForReading(path);
  if (ok) *ok = r;
}

File::File(const char* path, bool failIfExists, bool append, bool binary, bool* ok) {
  bool r = openForWrite(path, failIfExists, append, binary);
  if (ok) *ok = r;
}

bool File::openMode(const char* path, const char* mode) {
  close();
  if (!path) return false;
  handle_ = std::fopen(path, mode);
  return handle_ != nullptr;
}

bool File::open(const char* path, bool writable) { return openMode(path, writable ? "wb+" : "rb"); }

bool File::openForReading(const char* path) { return openMode(path, "rb"); }

bool File::openForWrite(const char* path, bool failIfExists, bool append, bool binary) {
  close();
  if (!path) return false;
  // The probe has to run before the real open, because the "w" modes truncate on opening and would
  // already have destroyed the content this flag protects.
  if (failIfExists) {
    FILE* probe = std::fopen(path, "rb");
    if (probe) {
      std::fclose(probe);
      return false;
    }
  }
  const char* mode = binary ? (append ? "ab" : "wb") : (append ? "a" : "w");
  return openMode(path, mode);
}

File* File::create(const char* path, bool failIfExists, bool append, bool binary) {
  File* f = new File();
  if (!f->openForWrite(path, failIfExists, append, binary)) {
    delete f;
    return nullptr;
  }
  // The caller owns the object; deleting it closes the handle.
  return f;
}

void File::close() {
  if (handle_) {
    std::fclose(handle_);
    handle_ = nullptr;
  }
}

void File::setPosition(int32_t p) {
  if (handle_) std::fseek(handle_, p, SEEK_SET);
}
void File::seekRelative(int32_t d) {
  if (handle_) std::fseek(handle_, d, SEEK_CUR);
}
int32_t File::getPosition() {
  if (!handle_) return 0;
  long p = std::ftell(handle_);
  // A failed ftell and a position past 2147483647 both come back as -1, which readWholeFile takes
  // as a reason to return nothing.
  return p < 0 || p > INT32_MAX ? -1 : static_cast<int32_t>(p);
}
void File::seekToEnd() {
  if (handle_) std::fseek(handle_, 0, SEEK_END);
}
uint32_t File::read(void* buffer, uint32_t n) {
  if (!handle_ || !buffer) return 0;
  return static_cast<uint32_t>(std::fread(buffer, 1, n, handle_));
}
uint32_t File::write(const void* data, uint32_t n) {
  if (!handle_ || !data) return 0;
  return static_cast<uint32_t>(std::fwrite(data, 1, n, handle_));
}
void File::flush() {
  if (handle_) std::fflush(handle_);
}

bool File::exists(const char* path) {
  if (!path) return false;
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

uint64_t File::FileChangeDate(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) {
    TLX_ASSERT_LOG("File::FileChangeDate - error getting file information for file '%s'",
                   path ? path : "");
    return 0;
  }
  return static_cast<uint64_t>(static_cast<uint32_t>(st.st_mtime));
}

ByteString readWholeFile(File& file) {
  ByteString result;
  int32_t p = file.getPosition();
  file.seekToEnd();
  int32_t e = file.getPosition();
  // Measuring moved the stream to the end, so it goes back to p before the read.
  file.setPosition(p);
  if (p < 0 || e <= p) return result;  // empty, or a size we cannot represent
  uint32_t n = static_cast<uint32_t>(e - p);
  // One extra byte holds the terminator: from position 10 in a file of 110 bytes, n is 100, the
  // buffer has 101 bytes and the zero lands at index 100.
  if (!result.resize(n + 1)) return ByteString();
  uint32_t got = file.read(result.data(), n);
  if (got < n) {
    TLX_ASSERT_LOG("File size mismatch");
    // Keep the text read so far.
    ByteString partial;
    partial.assignBytes(result.data(), got);
    return partial;
  }
  result.data()[n] = 0;
  return result;
}

}  // namespace TlxTl
