/*
 * Turns a content replay into plain text, appending one line to text for each operation it
 * reports. An override formats its operands first, gives the line to add, and then, where there is
 * state to keep, passes the same operands to the ContentHandler body. Paths, images, shadings and
 * shown text are only recorded, while forms are passed on to the base. Three overrides raise the
 * inner_ count while their base body runs, and add drops lines for as long as it is above zero.
 * Positions are read through copies, so the base body gets its operands unread.
 */
#include "trace_handler.h"

#include <cstring>

#include "engine/content/parsed_content.h"

namespace contenttrace {

using namespace lumora;
using namespace lumora::content;

std::string number(Fixed v) { return std::to_string(v); }

// The high half of a byte comes first, so the two bytes 0x4F 0x0A give <4f0a>. A length of zero
// gives <>, which stays distinct from the "-" used for an absent name.
std::string hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s = "<";
  for (size_t i = 0; i < length; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s + ">";
}

namespace {

std::string hexText(const char* text) {
  return text == nullptr ? std::string("-") : hex(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// The counted string at a position of the byte stream, in hex.
std::string countedHex(BytePosition p) {
  // A null position means that the operand is absent, and reading from it would fail.
  if (p.p == nullptr) return "-";
  // The first byte is the length, so a string holds at most 255 bytes. Each read moves the local
  // copy p, and the caller's position stays where it was.
  uint8_t n = readAt(&p);
  std::string bytes;
  for (uint8_t i = 0; i < n; ++i) bytes += static_cast<char>(readAt(&p));
  return hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string matrix(const Matrix& m) {
  return number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " + number(m.e) + " " +
         number(m.f);
}

}  // namespace

void TraceHandler::add(const std::string& line) {
  // The line is dropped, not delayed, while a base body runs inside an Inner scope.
  if (inner_ > 0) return;
  text += line;
  text += '\n';
}

void TraceHandler::applyExtGState(void* record) {
  add("applyExtGState");
  // Inner must follow the add above, otherwise the operation's own line would be dropped too. Its
  // destructor lowers the count even when the base body throws.
  Inner in(this);
  ContentHandler::applyExtGState(record);
}

void TraceHandler::runNested(ContentView* view, ReplayCursor* cursor) {
  // No Inner is made here, so the operations replayed inside the nested content still write their
  // lines after this "q".
  add("q");
  ContentHandler::runNested(view, cursor);
}

void TraceHandler::beginMarkedContent(uint8_t hasMCID, uint8_t isFigure, int32_t mcid, int32_t sp,
                                      pdf::Document* document, const char* ocName) {
  add("beginMarkedContent " + std::to_string(hasMCID) + " " + std::to_string(isFigure) + " " +
      std::to_string(mcid) + " " + std::to_string(sp) + " " + hexText(ocName));
  ContentHandler::beginMarkedContent(hasMCID, isFigure, mcid, sp, document, ocName);
}

void TraceHandler::endMarkedContent() {
  add("endMarkedContent");
  ContentHandler::endMarkedContent();
}

void TraceHandler::setRenderingIntent(int32_t intent) {
  add("setRenderingIntent " + std::to_string(intent));
  ContentHandler::setRenderingIntent(intent);
}

void TraceHandler::setColorSpace(int32_t family, int stroke, BytePosition name) {
  add("setColorSpace " + std::to_string(family) + " " + std::to_string(stroke) + " " + countedHex(name));
  ContentHandler::setColorSpace(family, stroke, name);
}

void TraceHandler::setColor(int stroke, int32_t count, WordPosition components, BytePosition pattern) {
  std::string line = "setColor " + std::to_string(stroke) + " " + std::to_string(count);
  // The loop moves p through the components and leaves the parameter at the first one for the base
  // call.
  WordPosition p = components;
  for (int32_t i = 0; i < count; ++i) line += " " + number(readAt(&p));
  add(line + " " + countedHex(pattern));
  ContentHandler::setColor(stroke, count, components, pattern);
}

void TraceHandler::concatMatrix(const Matrix& m) {
  add("concatMatrix " + matrix(m));
  ContentHandler::concatMatrix(m);
}

void TraceHandler::setLineWidth(Fixed w) {
  add("setLineWidth " + number(w));
  ContentHandler::setLineWidth(w);
}

void TraceHandler::setLineCap(int32_t cap) {
  add("setLineCap " + std::to_string(cap));
  ContentHandler::setLineCap(cap);
}

void TraceHandler::setLineJoin(int32_t join) {
  add("setLineJoin " + std::to_string(join));
  ContentHandler::setLineJoin(join);
}

void TraceHandler::setMiterLimit(Fixed m) {
  add("setMiterLimit " + number(m));
  ContentHandler::setMiterLimit(m);
}

void TraceHandler::setDash(const Fixed* values, int32_t count, Fixed phase) {
  // The phase comes before the count and the values: the dash 65536, 131072 with phase 0 gives
  // "setDash 0 2 65536 131072".
  std::string line = "setDash " + number(phase) + " " + std::to_string(count);
  for (int32_t i = 0; i < count; ++i) line += " " + number(values[i]);
  add(line);
  ContentHandler::setDash(values, count, phase);
}

void TraceHandler::setFlatness(Fixed f) { add("setFlatness " + number(f)); }

// The answer is 1 for any bounds and either stroke flag, so it never depends on where a path lies.
int TraceHandler::checkPathBounds(const Fixed*, int) { return 1; }

void TraceHandler::paintPath(ReplayCursor*, int, PointPosition first, PointPosition end, int stroke,
                             int fillMode, int clipMode) {
  // The matrix is read from the state at paint time, so it includes what earlier concatMatrix
  // calls did through the base body.
  const Matrix& m = state()->ctm;
  std::string line = "paintPath " + std::to_string(stroke) + " " + std::to_string(fillMode) + " " +
                     std::to_string(clipMode) + " ctm=" + number(m.a) + "," + number(m.b) + "," + number(m.c) +
                     "," + number(m.d) + "," + number(m.e) + "," + number(m.f);
  // The points are gathered apart from the line because their number, known only after the loop,
  // is written in front of them.
  std::string points;
  uint32_t n = 0;
  // A null first position is an empty path: the line then ends with the count 0.
  if (first.p != nullptr) {
    for (PointPosition p = first; p != end; p.advance(1), ++n) {
      const PackedPoint& pt = *p;
      // Dropping nine bits turns 16.16 into 1/128 of a unit: 65536, which is one unit, prints as
      // 128.
      points += " " + std::to_string(PathPoint::kind(pt)) + ":" + std::to_string(PathPoint::x(pt) >> 9) + "," +
                std::to_string(PathPoint::y(pt) >> 9);
    }
  }
  add(line + " " + std::to_string(n) + points);
}

void TraceHandler::drawFormXObject(const char* name, const Matrix& m, const FixedRect& b) {
  add("drawFormXObject " + hexText(name) + " " + matrix(m) + " " + number(b.x0) + " " + number(b.y0) + " " +
      number(b.x1) + " " + number(b.y1));
  ContentHandler::drawFormXObject(name, m, b);
}

void TraceHandler::paintImageXObject(const char* name) { add("paintImageXObject " + hexText(name)); }

void TraceHandler::paintShading(const char* name) { add("paintShading " + hexText(name)); }

void TraceHandler::setCharSpacing(Fixed v) {
  add("setCharSpacing " + number(v));
  ContentHandler::setCharSpacing(v);
}

void TraceHandler::setWordSpacing(Fixed v) {
  add("setWordSpacing " + number(v));
  ContentHandler::setWordSpacing(v);
}

void TraceHandler::setHorizontalScaling(Fixed v) {
  add("setHorizontalScaling " + number(v));
  ContentHandler::setHorizontalScaling(v);
}

void TraceHandler::setLeading(Fixed v) {
  add("setLeading " + number(v));
  ContentHandler::setLeading(v);
}

void TraceHandler::setTextRenderMode(int32_t mode) {
  add("setTextRenderMode " + std::to_string(mode));
  ContentHandler::setTextRenderMode(mode);
}

void TraceHandler::setTextRise(Fixed v) {
  add("setTextRise " + number(v));
  ContentHandler::setTextRise(v);
}

void TraceHandler::moveTextLine(Fixed tx, Fixed ty, int setLeadingFlag) {
  add("moveTextLine " + number(tx) + " " + number(ty) + " " + std::to_string(setLeadingFlag));
  // Silences what the base body calls on this handler, such as the leading it sets, so the trace
  // shows one line for one operator.
  Inner in(this);
  ContentHandler::moveTextLine(tx, ty, setLeadingFlag);
}

void TraceHandler::setTextMatrix(const Matrix& m) {
  add("setTextMatrix " + matrix(m));
  ContentHandler::setTextMatrix(m);
}

void TraceHandler::nextLine() {
  add("nextLine");
  Inner in(this);
  ContentHandler::nextLine();
}

void TraceHandler::setFont(Fixed size, const char* name) {
  add("setFont " + number(size) + " " + hexText(name));
  ContentHandler::setFont(size, name);
}

// The base body is not called, so the string is recorded without being laid out or painted here.
void TraceHandler::showText(const uint8_t* bytes, int32_t length, ShowRecord*) {
  add("showText " + hex(bytes, static_cast<size_t>(length)));
}

void TraceHandler::showTextArray(TextArrayElement** elements, int32_t count, ShowRecord*) {
  std::string line = "showTextArray " + std::to_string(count);
  for (int32_t i = 0; i < count; ++i) {
    const TextArrayElement* e = elements[i];
    // Strings are written in hex and other elements as bare numbers, in array order:
    // "showTextArray 3 <41> -65536 <42>" is a string, an adjustment and a string.
    if (e->type == pdf::kString)
      line += " " + hex(e->string->bytes, static_cast<size_t>(e->string->length));
    else
      line += " " + number(e->number);
  }
  add(line);
}

}  // namespace contenttrace
