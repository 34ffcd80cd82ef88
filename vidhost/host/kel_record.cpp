#include "host/kel_record.h"

#include <stdlib.h>

namespace Kel {

Record::Record(const DescriptorTable& table, uint16_t first) : table_(table), first_(first) {
  uint16_t end = table.entries[first].end;
  fields_.resize(end - first);
  for (uint16_t d = first; d < end; ++d) {
    const FieldDescriptor& fd = table.entries[d];
    if (fd.type == '{') fields_[d - first].record.reset(new Record(table, fd.nested));
  }
}

FieldValue& Record::ByTag(uint16_t tag) {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (table_.entries[first_ + i].tag == tag) return fields_[i];
  abort();  // a programming error: the tag is not in this record
}

void Record::ResetField(int i) {
  FieldValue& f = fields_[static_cast<size_t>(i)];
  f.number = 0;
  f.text = "";
  f.bytes.Resize(0);
  f.items.clear();
  if (f.record) f.record->Reset();
}

void Record::Reset() {
  for (int i = 0; i < FieldCount(); ++i) ResetField(i);
}

}  // namespace Kel
