// Field descriptors and the in-memory records that Kel::Protocol encodes.
// The fields of one record are consecutive descriptor entries; the entry of
// the first field holds the index one past the record's last entry.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "host/kel_byte_string.h"
#include "host/kel_string.h"

namespace Kel {

struct FieldDescriptor {
  enum : uint8_t { kList = 1, kFirst = 4 };
  uint16_t tag;
  uint8_t flags;
  char type;         // wire letter; for a list, '['
  uint16_t end;      // first field only: one past the record's last entry
  uint16_t nested;   // '{' fields: first entry of the nested record
  char elementType;  // list fields: the elements' letter
};

struct DescriptorTable {
  const FieldDescriptor* entries;
  uint16_t count;
};

class Record;

// One field's value; which member is meaningful follows the descriptor.
struct FieldValue {
  uint64_t number = 0;  // 'i' (as int32), 'u', 'e', 'O', 'U', and booleans (0/1)
  String text;
  ByteString bytes;
  std::unique_ptr<Record> record;
  std::vector<FieldValue> items;  // list elements

  int32_t Int() const { return static_cast<int32_t>(static_cast<uint32_t>(number)); }
  void SetInt(int32_t v) { number = static_cast<uint32_t>(v); }
  bool Bool() const { return number != 0; }
  void SetBool(bool v) { number = v ? 1 : 0; }
};

class Record {
 public:
  Record(const DescriptorTable& table, uint16_t first);
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const DescriptorTable& Table() const { return table_; }
  uint16_t First() const { return first_; }
  uint16_t End() const { return table_.entries[first_].end; }
  // Field of descriptor entry first + i.
  FieldValue& Field(int i) { return fields_[static_cast<size_t>(i)]; }
  const FieldValue& Field(int i) const { return fields_[static_cast<size_t>(i)]; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Field with the given wire tag (the records here have unique tags).
  FieldValue& ByTag(uint16_t tag);
  void Reset();
  void ResetField(int i);

 private:
  const DescriptorTable& table_;
  uint16_t first_;
  std::vector<FieldValue> fields_;
};

}  // namespace Kel
