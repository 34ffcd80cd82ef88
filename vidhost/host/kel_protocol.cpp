#include "host/kel_protocol.h"

#include <string.h>

#include "host/kel_log.h"

namespace Kel {

namespace {

// Keeps the nesting depth while a record or list is read or skipped.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

bool IsCounted(char c) { return c == 'S' || c == 'X' || c == 'f' || c == 'B'; }
bool IsVarint(char c) { return c == 'i' || c == 'u' || c == 'e' || c == 'O'; }

}  // namespace

// Replay mode takes kept bytes first; record mode keeps a copy of every byte
// read from the transport.
int Protocol::Read(uint8_t* b, int n) {
  if (mode_ == kReplay && replay_.Size() > 0) {
    uint32_t got = replay_.Pop(b, static_cast<uint32_t>(n));
    b += got;
    n -= static_cast<int>(got);
    if (n == 0) return OK;
  }
  if (transport_.bl_read_bytes(n, b)) return ERR_READ;
  if (mode_ == kRecord && !replay_.Push(b, static_cast<uint32_t>(n))) {
    KEL_LOG_AT("kept commands exceed %u bytes\n", ReplayBuffer::kMaxSize);
    return ERR_READ;
  }
  return OK;
}

int Protocol::ReadVarint(uint32_t* v) {
  uint8_t b;
  if (ReadByte(&b)) return ERR_READ;
  return ReadVarintFrom(b, v);
}

int Protocol::ReadVarintFrom(uint8_t b, uint32_t* v) {
  uint32_t r = 0;
  for (int i = 0; i < 5; ++i) {
    if (i > 0 && ReadByte(&b)) return ERR_READ;
    if (i == 4 && b > 15) return ERR_READ;
    r |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *v = r;
      return OK;
    }
  }
  return ERR_READ;
}

int Protocol::ReadVarint64(uint64_t* v) {
  uint64_t r = 0;
  for (int i = 0; i < 10; ++i) {
    uint8_t b;
    if (ReadByte(&b)) return ERR_READ;
    if (i == 9 && b > 1) return ERR_READ;
    r |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *v = r;
      return OK;
    }
  }
  return ERR_READ;
}

int Protocol::rd_command(char* letter) {
  propertyRequest_ = false;
  if (transport_.bl_start_decoding(0)) return ERR_READ;
  uint8_t z, l;
  if (ReadByte(&z) || z != 'Z' || ReadByte(&l)) return ERR_READ;
  *letter = static_cast<char>(l);
  if (l == 'G') propertyRequest_ = true;
  return OK;
}

int Protocol::rd_call(uint32_t* interface, uint32_t* method, uint32_t* callId) {
  if (ReadVarint(interface) || ReadVarint(method) || ReadVarint(callId)) return ERR_READ;
  return OK;
}

void Protocol::end_decoding() {
  depth_ = 0;
  transport_.end_decoding(0);
}

int Protocol::rd_parms(Record& args) {
  int st = ReadRecord(args);
  if (st) return st;
  return transport_.end_decoding(0) ? ERR_READ : OK;
}

int Protocol::skip_parms() {
  int st = SkipRecord();
  if (st) return st;
  return transport_.end_decoding(0) ? ERR_READ : OK;
}

int Protocol::ReadLetterTag(char* letter, uint32_t* tag, uint32_t* prevTag) {
  uint8_t b;
  if (ReadByte(&b)) return ERR_READ;
  *letter = static_cast<char>(b);
  if (b == 'z' || b == 'N') return OK;
  if (ReadVarint(tag) || *tag < *prevTag) return ERR_READ;
  *prevTag = *tag;
  return OK;
}

int Protocol::ReadCounted(String* text, ByteString* bytes) {
  uint32_t n;
  if (ReadVarint(&n)) return ERR_READ;
  if (n > kMaxFieldBytes) return ERR_READ;  // refused before anything is allocated
  if (n == 0) {
    if (text) *text = "";
    if (bytes) bytes->Resize(0);
    return OK;
  }
  ByteString tmp;
  ByteString& dst = bytes ? *bytes : tmp;
  // Grow with the bytes actually received, so a false count costs no memory.
  int32_t got = 0;
  const int32_t total = static_cast<int32_t>(n);
  if (!dst.Resize(total < 65536 ? total : 65536)) return ERR_READ;
  while (got < total) {
    int32_t chunk = total - got < 65536 ? total - got : 65536;
    if (dst.Size() < got + chunk && !dst.Resize(got + chunk)) return ERR_READ;
    if (Read(dst.Data() + got, chunk)) return ERR_READ;
    got += chunk;
  }
  if (text) *text = String::FromBytes(reinterpret_cast<const char*>(dst.Data()), static_cast<size_t>(total));
  return OK;
}

int Protocol::ReadValue(char letter, const FieldDescriptor& d, FieldValue& f) {
  switch (letter) {
    case 'i': {
      uint32_t u;
      if (ReadVarint(&u)) return ERR_READ;
      f.SetInt(UnZigZag(u));
      return OK;
    }
    case 'u':
    case 'e':
    case 'O': {
      uint32_t u;
      if (ReadVarint(&u)) return ERR_READ;
      f.number = u;
      return OK;
    }
    case 'U':
      return ReadVarint64(&f.number);
    case 'S':
    case 'X':
    case 'f':
      return ReadCounted(&f.text, nullptr);
    case 'B':
      return ReadCounted(nullptr, &f.bytes);
    case 'T':
      f.SetBool(true);
      return OK;
    case 'F':
      f.SetBool(false);
      return OK;
    case '{':
      return f.record ? ReadRecord(*f.record) : ERR_READ;
    case '[': {
      if (depth_ > kMaxDepth) return ERR_READ;
      DepthGuard g(depth_);
      f.items.clear();
      for (;;) {
        uint8_t b;
        if (ReadByte(&b)) return ERR_READ;
        char el = static_cast<char>(b);
        if (el == ']') return OK;
        bool isBool = d.elementType == 'b';
        if (isBool ? (el != 'T' && el != 'F') : el != d.elementType) return ERR_READ;
        if (f.items.size() >= kMaxListItems || el == '{' || el == '[') return ERR_READ;
        f.items.emplace_back();
        if (ReadValue(el, d, f.items.back())) return ERR_READ;
      }
    }
    default:
      return ERR_READ;
  }
}

int Protocol::SkipValue(char letter) {
  if (IsVarint(letter)) {
    uint32_t u;
    return ReadVarint(&u);
  }
  if (letter == 'U') {
    uint64_t u;
    return ReadVarint64(&u);
  }
  if (IsCounted(letter)) {
    uint32_t n;
    if (ReadVarint(&n) || n > kMaxFieldBytes) return ERR_READ;
    uint8_t scratch[4096];
    while (n > 0) {
      uint32_t k = n < sizeof scratch ? n : static_cast<uint32_t>(sizeof scratch);
      if (Read(scratch, static_cast<int>(k))) return ERR_READ;
      n -= k;
    }
    return OK;
  }
  if (letter == 'T' || letter == 'F' || letter == 'N') return OK;
  if (letter == '[') return SkipList();
  if (letter == '{') return SkipRecord();
  return ERR_READ;
}

int Protocol::SkipList() {
  if (depth_ > kMaxDepth) return ERR_READ;
  DepthGuard g(depth_);
  for (;;) {
    uint8_t b;
    if (ReadByte(&b)) return ERR_READ;
    if (b == ']') return OK;
    if (b == 'N' || SkipValue(static_cast<char>(b))) return ERR_READ;
  }
}

int Protocol::SkipRecord() {
  if (depth_ > kMaxDepth) return ERR_READ;
  DepthGuard g(depth_);
  uint32_t prevTag = 0, tag = 0;
  int skipped = 0;
  for (;;) {
    char letter;
    if (ReadLetterTag(&letter, &tag, &prevTag)) return ERR_READ;
    if (letter == 'z') return OK;
    if (letter == 'N') {
      uint8_t b;
      ReadByte(&b);
      return ERR_CALL;
    }
    if (++skipped > kMaxSkippedFields) return ERR_READ;
    int st = SkipValue(letter);
    if (st) return st;
  }
}

int Protocol::ReadRecord(Record& rec) {
  if (depth_ > kMaxDepth) return ERR_READ;
  DepthGuard g(depth_);
  const FieldDescriptor* t = rec.Table().entries;
  const uint16_t first = rec.First(), end = rec.End();
  uint16_t d = first;
  uint32_t prevTag = 0, tag = 0;
  int skipped = 0;
  char letter;
  if (ReadLetterTag(&letter, &tag, &prevTag)) return ERR_READ;
  for (;;) {
    if (letter == 'N') {
      uint8_t b;
      ReadByte(&b);
      return ERR_CALL;
    }
    if (d == end) {
      if (letter == 'z') return OK;
      if (++skipped > kMaxSkippedFields) return ERR_READ;
      int st = SkipValue(letter);
      if (st) return st;
      if (ReadLetterTag(&letter, &tag, &prevTag)) return ERR_READ;
      continue;
    }
    const FieldDescriptor& fd = t[d];
    if (letter == 'z' || tag > fd.tag) {
      rec.ResetField(d - first);
      ++d;
      continue;
    }
    if (tag == fd.tag) {
      bool ok = letter == fd.type || (fd.type == 'b' && (letter == 'T' || letter == 'F')) ||
                ((fd.flags & FieldDescriptor::kList) && letter == '[');
      if (!ok) return ERR_READ;
      int st = ReadValue(letter, fd, rec.Field(d - first));
      if (st) return st;
      ++d;
    } else {
      if (++skipped > kMaxSkippedFields) return ERR_READ;
      int st = SkipValue(letter);
      if (st) return st;
    }
    if (ReadLetterTag(&letter, &tag, &prevTag)) return ERR_READ;
  }
}

int Protocol::PutVarint(uint8_t* out, uint64_t v) {
  int n = 0;
  do {
    uint8_t b = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    out[n++] = static_cast<uint8_t>(b | (v ? 0x80 : 0));
  } while (v);
  return n;
}

int Protocol::WriteBytes(const uint8_t* b, int n) { return transport_.bl_write_bytes(n, b) ? ERR_WRITE : OK; }

int Protocol::WriteVarint(uint64_t v) {
  uint8_t buf[10];
  return WriteBytes(buf, PutVarint(buf, v));
}

int Protocol::WriteValue(char letter, const FieldDescriptor* d, const FieldValue& f) {
  switch (letter) {
    case 'i':
      return WriteVarint(ZigZag(f.Int()));
    case 'u':
    case 'e':
    case 'O':
      return WriteVarint(static_cast<uint32_t>(f.number));
    case 'U':
      return WriteVarint(f.number);
    case 'S':
    case 'X':
    case 'f': {
      int n = f.text.Length();
      if (WriteVarint(static_cast<uint32_t>(n))) return ERR_WRITE;
      return WriteBytes(reinterpret_cast<const uint8_t*>(f.text.c_str()), n);
    }
    case 'B':
      if (WriteVarint(static_cast<uint32_t>(f.bytes.Size()))) return ERR_WRITE;
      return WriteBytes(f.bytes.Data(), f.bytes.Size());
    case '{':
      return f.record ? WriteRecord(*f.record) : ERR_WRITE;
    default:
      (void)d;
      return ERR_WRITE;
  }
}

int Protocol::WriteRecord(const Record& rec) {
  const FieldDescriptor* t = rec.Table().entries;
  for (uint16_t d = rec.First(); d < rec.End(); ++d) {
    const FieldDescriptor& fd = t[d];
    const FieldValue& f = rec.Field(d - rec.First());
    if (fd.flags & FieldDescriptor::kList) {
      if (WriteByte('[') || WriteVarint(fd.tag)) return ERR_WRITE;
      for (const FieldValue& el : f.items) {
        if (fd.elementType == 'b') {
          if (WriteByte(el.Bool() ? 'T' : 'F')) return ERR_WRITE;
        } else if (WriteByte(static_cast<uint8_t>(fd.elementType)) || WriteValue(fd.elementType, &fd, el)) {
          return ERR_WRITE;
        }
      }
      if (WriteByte(']')) return ERR_WRITE;
    } else if (fd.type == 'b') {
      if (WriteByte(f.Bool() ? 'T' : 'F') || WriteVarint(fd.tag)) return ERR_WRITE;
    } else {
      if (WriteByte(static_cast<uint8_t>(fd.type)) || WriteVarint(fd.tag) || WriteValue(fd.type, &fd, f))
        return ERR_WRITE;
    }
  }
  return WriteByte('z');
}

int Protocol::wr_response(uint32_t callId, const Record& response) {
  if (transport_.bl_start_encoding(0)) return ERR_WRITE;
  static const uint8_t head[] = {'Z', 'r'};
  if (WriteBytes(head, 2) || WriteVarint(callId) || WriteRecord(response)) {
    transport_.end_encoding(0, false);
    return ERR_WRITE;
  }
  return transport_.end_encoding(0, true) ? ERR_WRITE : OK;
}

int Protocol::wr_response_error(uint32_t callId) {
  if (transport_.bl_start_encoding(0)) return ERR_WRITE;
  static const uint8_t head[] = {'Z', 'r'};
  static const uint8_t tail[] = {'N', 'z'};
  if (WriteBytes(head, 2) || WriteVarint(callId) || WriteBytes(tail, 2)) {
    transport_.end_encoding(0, false);
    return ERR_WRITE;
  }
  return transport_.end_encoding(0, true) ? ERR_WRITE : OK;
}

int Protocol::wr_call(uint8_t method, const Record& args) {
  if (transport_.bl_start_encoding(0)) return ERR_WRITE;
  const uint8_t head[] = {'Z', 'R', 0x00, method};
  uint32_t id = callCounter_++;
  if (WriteBytes(head, 4) || WriteVarint(id) || WriteRecord(args)) {
    transport_.end_encoding(0, false);
    return ERR_WRITE;
  }
  return transport_.end_encoding(0, true) ? ERR_WRITE : OK;
}

}  // namespace Kel
