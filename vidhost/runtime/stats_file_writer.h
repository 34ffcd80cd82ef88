// Writer thread of one value's own statistics file.
#pragma once

#include "runtime/record_writer.h"

namespace TlxTl {

using StatsRecord = PooledTextRecord<128>;

// StatsFileWriter: lines formatted on the updating thread, written to the
// value's file (not owned) by this thread in submission order.
class StatsFileWriter : public RecordWriter<StatsRecord> {
 public:
  StatsFileWriter(const char* pattern, OutputStream* out) : RecordWriter<StatsRecord>(pattern, out) {}
  // Stops the thread before the object starts coming apart.
  ~StatsFileWriter() override { stop(); }
  StatsRecord* getRecord() { return take(); }
  void drain() { flush(); }
};

}  // namespace TlxTl
