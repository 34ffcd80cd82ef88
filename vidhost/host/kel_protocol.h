// Kel::Protocol: the byte format of remote calls. A command is 'Z' and a
// letter; numbers are LEB128 varints (signed ones zigzag-coded); a record is
// fields of {type letter, varint tag, value} in ascending tag order, then 'z'.
// A coder reads and writes through a transport it does not own. Reading and
// writing keep separate state; each is used by one thread at a time (the
// client's writers hold the client mutex).
#pragma once

#include <stdint.h>

#include <vector>

#include "host/kel_record.h"
#include "host/kel_replay_buffer.h"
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

  // Server side, property lists: opens a property response ('g') or a
  // property-change notification ('C'); each entry is the object and
  // property numbers and a typed value with its tag (null value: 'N' and the
  // tag); the end writes "]z" and flushes. After a failed write the later
  // entries do nothing and the end reports the failure without flushing.
  int wr_property_list_start(char letter);
  int wr_property(uint32_t object, uint32_t property, uint16_t tag, char type, const FieldValue* value);
  int wr_property_list_end();

  // Client side: "ZR", interface 0, method, the next call id, the fields, 'z'.
  int wr_call(uint8_t method, const Record& args);
  uint32_t NextCallId() const { return callCounter_; }

  // Client side: a property request "ZG", one entry per query (its objects,
  // then its class and properties), "]z". A query without objects or
  // properties cannot be written: ERR_WRITE, nothing sent.
  struct PropertyQuery {
    std::vector<uint32_t> objects;
    uint32_t classId;
    std::vector<uint32_t> properties;
  };
  int wr_property_request(const std::vector<PropertyQuery>& queries);

  // Client side, reading. rd_reply_command reads the next command header
  // ('Z' and its letter) from the transport; a property-change notification
  // ('C') or an event ('E') that comes first is read whole and kept in the
  // replay buffer, and the next header is read. rd_notification_command
  // reads the next header, kept commands first, in arrival order. A kept
  // command must be read whole (its lists or its event) before the next
  // rd_reply_command. Kept bytes are bounded by ReplayBuffer::kMaxSize: past
  // it the read fails (ERR_READ) and the commands kept before stay.
  int rd_reply_command(char* letter);
  int rd_notification_command(char* letter);
  // One list of a 'C' command's varints; END_OF_LIST at its closing "]z".
  int rd_change_list(std::vector<uint32_t>* list);
  // An 'E' command's class and event numbers and its record (skipped when
  // rec is null).
  int rd_event(uint32_t* classId, uint32_t* event, Record* rec);
  uint32_t KeptBytes() const { return replay_.Size(); }

  // Building blocks, also used by the test peer.
  int ReadVarint(uint32_t* v);
  int ReadVarint64(uint64_t* v);
  int ReadRecord(Record& rec);
  int SkipRecord();
  static int PutVarint(uint8_t* out, uint64_t v);  // returns bytes written (at most 10)
  static uint32_t ZigZag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
  static int32_t UnZigZag(uint32_t u) { return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1))); }

 private:
  enum Mode { kDirect, kRecord, kReplay };
  int Read(uint8_t* b, int n);
  int ReadByte(uint8_t* b) { return Read(b, 1); }
  int ReadVarintFrom(uint8_t first, uint32_t* v);
  int ReadHeader(char* letter);
  int KeepNotification(char letter);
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
  ReplayBuffer replay_;
  Mode mode_ = kDirect;
  // Property-list state: entries written in the open list and whether a
  // write of it failed.
  uint32_t propertyEntries_ = 0;
  bool propertyFailed_ = false;
};

}  // namespace Kel
