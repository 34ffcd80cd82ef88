/*
 * Collects output in an arena buffer that doubles when full; bytes reach the file only on flush.
 * position() adds the buffered count to the file's own position, so offsets can be taken before
 * flushing. close() flushes first, then syncs and closes; afterwards file_ is null and write,
 * position and flush all throw.
 */
#include "engine/store/pdf/output_stream.h"

#include <unistd.h>

#include <cstring>

#include "engine/runtime/error.h"

namespace lumora {
namespace pdf {

void OutputStream::write(const char* text) {
  write(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

void OutputStream::writeSpace(OutputStream* sink) { sink->write(reinterpret_cast<const uint8_t*>(" "), 1); }

// A size of 0 is raised to 1, since doubling zero in write would never reach the needed size.
FileOutputStream::FileOutputStream(FILE* file, MemoryContext* arena, uint32_t bufferSize)
    : file_(file), arena_(arena), capacity_(bufferSize == 0 ? 1 : bufferSize) {
  try {
    data_ = static_cast<uint8_t*>(arena_->allocate(capacity_));
  } catch (...) {
    // The destructor does not run when a constructor throws, so the owned file is closed here.
    std::fclose(file_);
    throw;
  }
}

FileOutputStream::~FileOutputStream() {
  if (file_ != nullptr) std::fclose(file_);
}

void FileOutputStream::write(const uint8_t* bytes, uint32_t length) {
  if (file_ == nullptr) throwRuntimeError(kErrEnvironment);
  if (length == 0) return;
  uint32_t need = count_ + length;
  // The first test catches a sum that wrapped around 32 bits.
  if (need < count_ || need > 0x7FFFFFFFu) throwRuntimeError(kErrOverflow);
  if (need > capacity_) {
    uint32_t cap = capacity_;
    // From 4096, a need of 10000 goes through 8192 to 16384.
    while (cap < need) {
      if (cap > 0x3FFFFFFFu) throwRuntimeError(kErrOverflow);
      cap *= 2;
    }
    uint8_t* fresh = static_cast<uint8_t*>(arena_->allocate(cap));
    if (count_ != 0) std::memcpy(fresh, data_, count_);
    data_ = fresh;
    capacity_ = cap;
  }
  std::memcpy(data_ + count_, bytes, length);
  count_ = need;
}

int32_t FileOutputStream::position() {
  if (file_ == nullptr) throwRuntimeError(kErrEnvironment);
  long p = std::ftell(file_);
  if (p < 0) throwRuntimeError(kErrEnvironment);
  int64_t total = static_cast<int64_t>(p) + count_;
  if (total > 0x7FFFFFFF) throwRuntimeError(kErrOverflow);
  return static_cast<int32_t>(total);
}

void FileOutputStream::flush() {
  if (file_ == nullptr) throwRuntimeError(kErrEnvironment);
  if (count_ != 0 && std::fwrite(data_, 1, count_, file_) != count_)
    throwRuntimeError(kErrEnvironment);
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0)
    throwRuntimeError(kErrEnvironment);
  // The buffer is reused: the next bytes start at its front again.
  count_ = 0;
}

void FileOutputStream::close() {
  flush();
  FILE* f = file_;
  // Cleared before the calls that can fail, so the destructor cannot close the same file twice.
  file_ = nullptr;
  bool synced = ::fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0 || !synced) throwRuntimeError(kErrEnvironment);
}

}  // namespace pdf
}  // namespace lumora
