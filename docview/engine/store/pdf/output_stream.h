// Byte sinks for writing PDF syntax: the abstract output stream and the
// buffered sink over a stdio file that the incremental writer uses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/runtime/arena.h"

namespace lumora {
namespace pdf {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Appends length bytes.
  virtual void write(const uint8_t* bytes, uint32_t length) = 0;
  // Current output position (bytes written so far, counting the buffered).
  virtual int32_t position() = 0;
  // Pushes buffered bytes to their destination.
  virtual void flush() = 0;

  void write(const char* text);
  // Writes one " ".
  static void writeSpace(OutputStream* sink);
};

// Buffers output in an arena and writes it to a stdio file on flush. Takes
// ownership of the file. Runtime error 1 without a file or when the file
// cannot be told, written, flushed, synced or closed; 6 when the buffer
// size would overflow. One thread at a time.
class FileOutputStream final : public OutputStream {
 public:
  FileOutputStream(FILE* file, MemoryContext* arena, uint32_t bufferSize = 4096);
  // Closes a file still open, ignoring errors (close() reports them).
  ~FileOutputStream() override;
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  void write(const uint8_t* bytes, uint32_t length) override;
  // ftell of the file plus the buffered count; error 6 past 2 GB.
  int32_t position() override;
  // fwrite of the buffer, fflush, then a seek to the end of the file.
  void flush() override;
  // Flushes, syncs the file to its device and closes it.
  void close();
  FILE* file() const { return file_; }

 private:
  FILE* file_;
  uint32_t count_ = 0;
  MemoryContext* arena_;
  uint32_t capacity_;
  uint8_t* data_;
};

}  // namespace pdf
}  // namespace lumora
