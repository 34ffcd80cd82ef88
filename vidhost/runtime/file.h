// stdio-backed file stream and whole-file helpers.
#pragma once

#include <cstdio>
#include <cstdint>

#include "runtime/byte_string.h"
#include "runtime/stream.h"

namespace TlxTl {

// File: an IOStream over one stdio handle; every operation is a no-op
// returning 0 while closed. Not shared between threads.
class File : public IOStream {
 public:
  File() = default;
  // Opens for reading ("rb"); *ok tells whether it opened.
  File(const char* path, bool* ok);
  File(const char* path, bool failIfExists, bool append, bool binary, bool* ok);
  ~File() override { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool open(const char* path, bool writable);
  bool openForReading(const char* path);
  // False when failIfExists and the file exists (left untouched); modes
  // "ab"/"wb" or "a"/"w".
  bool openForWrite(const char* path, bool failIfExists, bool append, bool binary);
  // New open file, or null when opening failed.
  static File* create(const char* path, bool failIfExists, bool append, bool binary);
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  bool isSeekable() override { return true; }
  void setPosition(int32_t p) override;
  void seekRelative(int32_t d) override;
  int32_t getPosition() override;
  void seekToEnd();
  uint32_t read(void* buffer, uint32_t n) override;
  uint32_t write(const void* data, uint32_t n) override;
  void flush() override;

  static bool exists(const char* path);
  // Modification time in seconds; 0 (and an assertion line) when unreadable.
  static uint64_t FileChangeDate(const char* path);

 private:
  bool openMode(const char* path, const char* mode);
  FILE* handle_ = nullptr;
};

// The rest of the file from its current position, terminated.
ByteString readWholeFile(File& file);

}  // namespace TlxTl
