// Kel::Protocol: property lists (the server's responses and change
// notifications, the client's requests) and the client's reading of
// notifications and events, with the replay buffer that keeps them.
#include "host/kel_protocol.h"

namespace Kel {

int Protocol::wr_property_list_start(char letter) {
  propertyEntries_ = 0;
  propertyFailed_ = false;
  if (transport_.bl_start_encoding(0)) {
    propertyFailed_ = true;
    return ERR_WRITE;
  }
  const uint8_t head[] = {'Z', static_cast<uint8_t>(letter)};
  if (WriteBytes(head, 2)) propertyFailed_ = true;
  return propertyFailed_ ? ERR_WRITE : OK;
}

int Protocol::wr_property(uint32_t object, uint32_t property, uint16_t tag, char type, const FieldValue* value) {
  if (propertyFailed_) return ERR_WRITE;
  bool failed = (propertyEntries_ > 0 && WriteByte(',')) || WriteVarint(object) || WriteVarint(property);
  if (!failed) {
    if (!value) {
      failed = WriteByte('N') || WriteVarint(tag);
    } else if (type == 'b') {
      failed = WriteByte(value->Bool() ? 'T' : 'F') || WriteVarint(tag);
    } else {
      failed = WriteByte(static_cast<uint8_t>(type)) || WriteVarint(tag) || WriteValue(type, nullptr, *value);
    }
  }
  static const uint8_t close[] = {']', ']'};
  if (failed || WriteBytes(close, 2)) {
    propertyFailed_ = true;
    return ERR_WRITE;
  }
  ++propertyEntries_;
  return OK;
}

int Protocol::wr_property_list_end() {
  static const uint8_t tail[] = {']', 'z'};
  if (propertyFailed_ || WriteBytes(tail, 2)) {
    propertyFailed_ = false;
    transport_.end_encoding(0, false);
    return ERR_WRITE;
  }
  return transport_.end_encoding(0, true) ? ERR_WRITE : OK;
}

int Protocol::wr_property_request(const std::vector<PropertyQuery>& queries) {
  for (const PropertyQuery& q : queries)
    if (q.objects.empty() || q.properties.empty()) return ERR_WRITE;
  if (transport_.bl_start_encoding(0)) return ERR_WRITE;
  auto numbers = [this](const std::vector<uint32_t>& v) {
    for (size_t i = 0; i < v.size(); ++i)
      if ((i > 0 && WriteByte(',')) || WriteVarint(v[i])) return false;
    return WriteByte(']') == OK;
  };
  static const uint8_t head[] = {'Z', 'G'};
  bool ok = WriteBytes(head, 2) == OK;
  for (size_t i = 0; ok && i < queries.size(); ++i) {
    const PropertyQuery& q = queries[i];
    ok = (i == 0 || WriteByte(',') == OK) && numbers(q.objects) && WriteVarint(q.classId) == OK &&
         numbers(q.properties);
  }
  static const uint8_t tail[] = {']', 'z'};
  if (!ok || WriteBytes(tail, 2)) {
    transport_.end_encoding(0, false);
    return ERR_WRITE;
  }
  return transport_.end_encoding(0, true) ? ERR_WRITE : OK;
}

int Protocol::ReadHeader(char* letter) {
  // Kept bytes can be read even when the transport has gone.
  if (!(mode_ == kReplay && replay_.Size() > 0) && transport_.bl_start_decoding(0)) return ERR_READ;
  uint8_t z, l;
  if (ReadByte(&z) || z != 'Z' || ReadByte(&l)) return ERR_READ;
  *letter = static_cast<char>(l);
  return OK;
}

int Protocol::KeepNotification(char letter) {
  const uint32_t mark = replay_.Size();
  const uint8_t head[] = {'Z', static_cast<uint8_t>(letter)};
  if (!replay_.Push(head, 2)) return ERR_READ;
  mode_ = kRecord;
  int st;
  if (letter == 'C') {
    std::vector<uint32_t> list;
    while ((st = rd_change_list(&list)) == OK) {
    }
    if (st == END_OF_LIST) st = OK;
  } else {
    // A 'N' in the event's record is kept as it came; its reader reports it.
    st = rd_event(nullptr, nullptr, nullptr);
    if (st == ERR_CALL) st = OK;
  }
  mode_ = kDirect;
  if (st) replay_.Truncate(mark);
  return st;
}

int Protocol::rd_reply_command(char* letter) {
  mode_ = kDirect;
  for (;;) {
    int st = ReadHeader(letter);
    if (st || (*letter != 'C' && *letter != 'E')) return st;
    st = KeepNotification(*letter);
    if (st) return st;
  }
}

int Protocol::rd_notification_command(char* letter) {
  mode_ = kReplay;
  return ReadHeader(letter);
}

int Protocol::rd_change_list(std::vector<uint32_t>* list) {
  list->clear();
  uint8_t b;
  if (ReadByte(&b)) return ERR_READ;
  if (b == ']') {
    if (ReadByte(&b) || b != 'z') return ERR_READ;
    transport_.end_decoding(0);
    return END_OF_LIST;
  }
  for (;;) {
    uint32_t v;
    if (list->size() >= kMaxListItems || ReadVarintFrom(b, &v)) return ERR_READ;
    list->push_back(v);
    if (ReadByte(&b)) return ERR_READ;
    if (b == ']') return OK;
    if (b != ',' || ReadByte(&b)) return ERR_READ;
  }
}

int Protocol::rd_event(uint32_t* classId, uint32_t* event, Record* rec) {
  uint32_t c, e;
  if (ReadVarint(&c) || ReadVarint(&e)) return ERR_READ;
  if (classId) *classId = c;
  if (event) *event = e;
  int st = rec ? ReadRecord(*rec) : SkipRecord();
  depth_ = 0;
  if (st) return st;
  transport_.end_decoding(0);
  return OK;
}

}  // namespace Kel
