// The library's way to its bytes: a client stream reached through nine
// procedures, with a 64-bit position of its own, stepped seeks past 2^31,
// forward seeks emulated on streams that cannot seek, and optional buffered
// writes. Created zero-filled by its user, freed by its user after Die().
#pragma once

#include <cstdint>

#include "jpx/JP2KLib.h"

class JP2KCodeStm {
 public:
  // 0 on success; 15 for a null base or table, an open mode the stream
  // cannot serve (0 read, 1 write), or a failed open.
  int32_t InitJP2KCodeStm(uint64_t totalLength, int32_t lengthUnknown, void* base,
                          JP2KStreamProcsEx* procs, int32_t openMode, int32_t bufferedWrites);
  int32_t read(uint8_t* dst, int32_t count);
  int32_t write(const uint8_t* src, int32_t count);
  // Origins 0 current, 1 start, 2 end; the new position, or -4 / -8.
  int64_t seek(int32_t origin, int64_t offset);
  int32_t flushWriteBuffer();
  void Die();
  int64_t TellPos();
  int64_t GetCurPos() const { return position_; }
  int32_t IsSeekable();
  int32_t IsReadable();
  int32_t IsWritable();
  int32_t StmLengthUnknown() const { return lengthUnknown_ ? 1 : 0; }
  int32_t ReadOnly() const { return readOnly_ ? 1 : 0; }
  int32_t WriteOnly() const { return writeOnly_ ? 1 : 0; }
  uint64_t GetTotalLength() const { return totalLength_ ? 1 : 0; }
  JP2KStreamProcsEx* GetStmProcs() const { return procs_; }
  void* GetStmBase() const { return base_; }
  int32_t GetOpenMode() const { return openMode_; }

 private:
  int32_t DirectWrite(const uint8_t* src, int32_t count);
  uint64_t totalLength_;
  int32_t lengthUnknown_;
  int32_t readOnly_;
  int32_t writeOnly_;
  void* base_;
  void* handle_;
  int32_t openMode_;
  JP2KStreamProcsEx* procs_;
  int64_t position_;
  int32_t bufferedWrites_;
  uint8_t* wbuf_;
  uint32_t wcap_;
  uint32_t windex_;
};
