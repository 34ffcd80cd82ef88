// Kel::Protocol: the byte format of remote calls. A command is 'Z' and a
// letter; numbers are LEB128 varints (signed ones zigzag-coded); a record is
// fields of {type letter, varint tag, value} in ascending tag order, then 'z'.
#pragma once

#include <stdint.h>

#include "host/kel_record.h"
#include "host/transport.h"

namespace Kel {

class Protocol {
 public:
  enum Status { OK = 0, ERR_READ = 1, ERR_WRITE = 2, ERR_CALL = 3, END_OF_LIST = 4 };

  // Longest text or byte string accepted from the peer, and most list elements.
  static constexpr uint32_t kMaxFieldBytes = 8u << 20;
  static constexpr uint32_t kMaxListItems = 65536;
  static constexpr int kMaxDepth = 10;
  static constexpr int kMaxSkippedFields = 30;

  Protocol(TransportInterface& transport, const DescriptorTable& table)
      : transport_(transport), table_(table) {}

  // Server side.
  int rd_command(char* letter);
  int rd_call(uint32_t* interface, uint32_t* method, uint32_t* callId);
  int rd_parms(Record& args);
  int skip_parms();
  void end_decoding();
  int wr_response(uint32_t callId, const Record& response);
  int wr_response_error(uint32_t callId);
  bool PropertyRequest() const { return propertyRequest_; }

  // Client side: "ZR", interface 0, method, the next call id, the fields, 'z'.
  int wr_call(uint8_t method, const Record& args);
  uint32_t NextCallId() const { return callCounter_; }

  // Building blocks, also used by the test peer.
  int ReadVarint(uint32_t* v);
  int ReadVarint64(uint64_t* v);
  int ReadRecord(Record& rec);
  int SkipRecord();
  static int PutVarint(uint8_t* out, uint64_t v);  // returns bytes written (at most 10)
  static uint32_t ZigZag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
  static int32_t UnZigZag(uint32_t u) { return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1))); }

 private:
  int ReadByte(uint8_t* b);
  int ReadLetterTag(char* letter, uint32_t* tag, uint32_t* prevTag);
  int ReadValue(char letter, const FieldDescriptor& d, FieldValue& f);
  int ReadCounted(String* text, ByteString* bytes);
  int SkipValue(char letter);
  int SkipList();
  int WriteBytes(const uint8_t* b, int n);
  int WriteByte(uint8_t b) { return WriteBytes(&b, 1); }
  int WriteVarint(uint64_t v);
  int WriteValue(char letter, const FieldDescriptor* d, const FieldValue& f);
  int WriteRecord(const Record& rec);

  TransportInterface& transport_;
  const DescriptorTable& table_;
  int depth_ = 0;
  uint32_t callCounter_ = 0;
  bool propertyRequest_ = false;
};

}  // namespace Kel
