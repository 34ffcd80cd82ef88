// PDF syntax of values, as re-read by the parser: names and literal
// strings escaped, hexadecimal strings written in hexadecimal again.
#include <cstdio>
#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/real_number.h"
#include "engine/store/pdf/value.h"
#include "engine/store/pdf/writer.h"

namespace lumora {
namespace pdf {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void put(OutputStream* sink, const char* text, uint32_t n) {
  sink->write(reinterpret_cast<const uint8_t*>(text), n);
}

// The slash is a delimiter, so no space goes before a name. Plain bytes collect in a run that is
// flushed just before each escape: for the bytes "A B", i = 1 meets 0x20, writes "A" and then
// "#20", sets run to 2, and the tail write adds "B", giving "/A#20B".
void writeName(const ByteRecord* r, OutputStream* sink) {
  put(sink, "/", 1);
  const uint8_t* p = r->bytes;
  int32_t n = r->length;
  int32_t run = 0;  // start of the pending run of bytes written as they are
  for (int32_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    // '#' has to be escaped although it is printable, because it starts an escape when the name is
    // read. Control bytes and those above 0x7E fail the range test, which comes first.
    bool plain = c >= 0x21 && c <= 0x7E && c != '#' &&
                 (dataio::kCharClass[c] &
                  (dataio::kClassWhite | dataio::kClassDelimiter | dataio::kClassEndOfLine)) == 0;
    if (plain) continue;
    if (i > run) sink->write(p + run, static_cast<uint32_t>(i - run));
    char esc[3] = {'#', kHexDigits[c >> 4], kHexDigits[c & 15]};
    put(sink, esc, 3);
    run = i + 1;
  }
  if (n > run) sink->write(p + run, static_cast<uint32_t>(n - run));
}

void writeString(const ByteRecord* r, OutputStream* sink) {
  const uint8_t* p = r->bytes;
  int32_t n = r->length;
  if (r->hexFlag) {
    put(sink, "<", 1);
    char pair[64];
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
      pair[k++] = kHexDigits[p[i] >> 4];
      pair[k++] = kHexDigits[p[i] & 15];
      // k grows by two and the buffer size is even, so the buffer fills exactly. A string of 33
      // bytes flushes 64 digits here and leaves 2 for the write after the loop.
      if (k == sizeof pair) {
        put(sink, pair, static_cast<uint32_t>(k));
        k = 0;
      }
    }
    if (k) put(sink, pair, static_cast<uint32_t>(k));
    put(sink, ">", 1);
    return;
  }
  put(sink, "(", 1);
  int32_t run = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    const char* esc;
    // Each parenthesis is escaped, so balance need not be tracked. A bare carriage return would
    // read back as a line feed under PDF syntax, hence its escape; bytes not listed here go out as
    // they are, zero included.
    switch (c) {
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '(': esc = "\\("; break;
      case ')': esc = "\\)"; break;
      case '\\': esc = "\\\\"; break;
      default: continue;
    }
    if (i > run) sink->write(p + run, static_cast<uint32_t>(i - run));
    put(sink, esc, 2);
    run = i + 1;
  }
  if (n > run) sink->write(p + run, static_cast<uint32_t>(n - run));
  put(sink, ")", 1);
}

// formatReal adds no terminator and returns only its own length, so the separating space in buf[0]
// is counted by the extra 1.
void writeReal(int32_t fixed, OutputStream* sink) {
  char buf[1 + kRealTextMax];
  buf[0] = ' ';
  put(sink, buf, 1 + formatReal(fixed, buf + 1));
}

// Elements are written back to back, because each value brings the separator it needs. Dictionary
// keys and values are simply alternate elements and keep their stored order.
void writeContainer(const Value* v, void* context, OutputStream* sink, const char* open,
                    const char* close) {
  put(sink, open, static_cast<uint32_t>(std::strlen(open)));
  ValueList& e = v->container->elements;
  uint32_t n = e.size();
  for (uint32_t i = 0; i < n; ++i) Value::serialize(e.at(i), context, sink);
  put(sink, close, static_cast<uint32_t>(std::strlen(close)));
}

}  // namespace

// Numbers, keywords and references start with a space, while names, strings and containers start
// with a delimiter and need none. The array of 1, 2 and the name A therefore comes out as "[ 1
// 2/A]". A new value type must keep to this rule or it will merge with the token before it.
void Value::serialize(const Value* v, void* context, OutputStream* sink) {
  switch (v->type) {
    case kNull: put(sink, " null", 5); break;
    case kBoolean:
      if (v->u)
        put(sink, " true", 5);
      else
        put(sink, " false", 6);
      break;
    case kInteger:
      OutputStream::writeSpace(sink);
      Writer::writeInteger(context, sink, v->i);
      break;
    // Only the first word of the record, the saturated value, is written.
    case kClampedInteger:
      OutputStream::writeSpace(sink);
      Writer::writeInteger(context, sink, *v->clamped);
      break;
    case kReal: writeReal(v->i, sink); break;
    // The kept text is written, not the fixed value, which is only the nearest one the engine can
    // hold. Its length comes from the record, not from a terminator.
    case kTextReal:
      OutputStream::writeSpace(sink);
      put(sink, v->real->text, v->real->length);
      break;
    case kName: writeName(v->bytes, sink); break;
    case kString: writeString(v->bytes, sink); break;
    case kArray: writeContainer(v, context, sink, "[", "]"); break;
    case kDictionary: writeContainer(v, context, sink, "<<", ">>"); break;
    // The target is not followed, so objects that refer to each other in a circle cannot make this
    // recursion endless.
    case kReference:
      OutputStream::writeSpace(sink);
      Writer::writeInteger(context, sink, v->ref->number);
      OutputStream::writeSpace(sink);
      Writer::writeInteger(context, sink, v->ref->generation);
      put(sink, " R", 2);
      break;
    default: break;  // unknown type codes write nothing
  }
}

// Adds no separator, so callers put a space first where one is needed. The longest result,
// "-2147483648", has 11 characters.
void Writer::writeInteger(void*, OutputStream* sink, int32_t value) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  if (n < 0 || n > 31) throwRuntimeError(kErrBadData);
  put(sink, buf, static_cast<uint32_t>(n));
}

void Writer::writeIntegerToBuffer(void*, OutputStream* sink, int32_t value) {
  char buf[36];
  int n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  if (n < 0 || n > 31) throwRuntimeError(kErrBadData);
  put(sink, buf, static_cast<uint32_t>(n));
}

}  // namespace pdf
}  // namespace lumora
