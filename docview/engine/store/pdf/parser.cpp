/*
 * Turns PDF syntax into typed values on a ValueList that also serves as an operand stack: numbers
 * are pushed as they come, and a later R or obj pops them. Handler::run looks at one byte, hands
 * over to the matching reader and stops when a result is 0. Arrays and dictionaries recurse
 * through a child Handler that fills the container's own element list. Records are allocated from
 * the list's arena, so values must not outlive it. Parser's static functions are the entry points,
 * and parseObject adds the object header and decryptor around the same loop.
 */
#include "engine/store/pdf/parser.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/real_number.h"
#include "engine/store/pdf/security_hook.h"

namespace lumora {
namespace pdf {

using dataio::DataStream;
using dataio::kCharClass;
using dataio::Window;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// These helpers index a table with c, so the caller must rule out the negative end-of-data result
// of peekByte first.
inline bool isWhite(int c) { return (kCharClass[c] & dataio::kClassWhite) != 0; }
inline bool isTokenEnd(int c) { return (kCharClass[c] & (dataio::kClassWhite | dataio::kClassDelimiter)) != 0; }
inline bool isHexDigit(int c) {
  return (kCharClass[c] & (dataio::kClassNotHexOrWhite | dataio::kClassWhite)) == 0;
}
// Expects a hex digit. Setting bit 0x20 folds case: 'B' becomes 'b', which gives 11.
inline uint8_t hexValue(int c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// Consumes bytes up to the next white space or delimiter.
void skipTokenRest(DataStream* s) {
  // Used after a number to drop what is glued to it, such as the "abc" of "12abc". It stops in
  // front of the white space or delimiter, which stays unread.
  for (;;) {
    const uint8_t* p;
    uint32_t n = s->scanUntilClass(&p, 0, dataio::kClassWhite | dataio::kClassDelimiter);
    if (n == 0) return;
    s->consume(n);
  }
}

// The kind decides which closing token is legal: "]" ends only an array, and ">>" ends only a
// dictionary.
enum HandlerKind { kTopLevel, kInArray, kInDictionary };

// State of one nesting level. Levels share the lexer, context and decryptor, but each container
// level pushes into its own list.
struct Handler {
  HandlerKind kind;
  DataStream* lexer;
  ValueList* list;
  AppContext* context;
  int32_t start;
  // Goes to the containers opened at this level; child handlers get 0, so nested containers do not
  // carry it.
  int32_t tag;
  // What push returns to the loop: 0 makes run stop after one value, 1 keeps it reading until a
  // closing token.
  int more;
  // May be null, in which case strings are stored as read.
  StreamDecryptor* decryptor;

  void run();
  int push(const Value& v) {
    list->push(v);
    return more;
  }
  // A clamped integer has a different type and is refused here, like a real or an empty list.
  int32_t popInteger() {
    Value v;
    if (!list->pop(&v) || v.type != kInteger) bad();
    return v.i;
  }
  int parseName();
  int parseLiteralString();
  int parseAngleBracket();
  int parseContainer(bool dictionary);
  int keyword();
};

// Reads the token after the slash and resolves its # escapes: "/A#20B" becomes "A B". The scan
// starts at index 1 because the slash is itself a delimiter and would end it at once.
int Handler::parseName() {
  Window w = lexer->peekContiguous(2);
  if (w.count < 2) bad();
  const uint8_t* p;
  uint32_t n = lexer->scanUntilClass(&p, 1, dataio::kClassWhite | dataio::kClassDelimiter);
  uint32_t len = n - 1;
  // Escapes only shrink the text, so the raw length is enough, with spare room for the closing
  // zero byte.
  ByteRecord* r = ByteRecord::allocate(list->arena(), len + 4);
  uint8_t* out = r->bytes;
  const uint8_t* q = p + 1;
  const uint8_t* end = p + n;
  while (q < end) {
    uint8_t c = *q++;
    if (c != '#') {
      *out++ = c;
      continue;
    }
    // One or two hex digits are taken: "#41" gives 0x41, and "#4G" gives 0x04 followed by G. A #
    // without a hex digit gives a zero byte.
    if (q < end && isHexDigit(*q)) {
      uint8_t v = hexValue(*q++);
      if (q < end && isHexDigit(*q)) v = static_cast<uint8_t>(v << 4 | hexValue(*q++));
      *out++ = v;
    } else {
      *out++ = 0;
    }
  }
  r->length = static_cast<int32_t>(out - r->bytes);
  *out = 0;
  // Consumed only after copying, since p points into the lexer's window.
  lexer->consume(n);
  Value v;
  v.type = kName;
  v.bytes = r;
  return push(v);
}

// Works in two passes: the first finds the matching parenthesis while keeping the whole string in
// one window, the second decodes escapes into a record.
int Handler::parseLiteralString() {
  Window w = lexer->peekContiguous(64);
  uint32_t i = 1;
  int depth = 1;
  for (;;) {
    if (i >= w.count) {
      // The window doubles until it is very large, then grows by 4096. An escape at the window's
      // end can move i past it, so at least i + 1 bytes are requested; if i is still outside, the
      // data ended inside the string.
      uint32_t want = w.count < 0x3FFFFFFF ? w.count * 2 : w.count + 4096;
      w = lexer->peekContiguous(want < i + 1 ? i + 1 : want);
      if (i >= w.count) bad();
    }
    uint8_t c = w.ptr[i];
    if (kCharClass[c] & dataio::kClassStringSpecial) {
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) break;
      } else {
        // Stepping over the escaped byte keeps "\)" from changing the depth.
        ++i;  // the escaped byte
      }
    }
    ++i;
  }
  const uint8_t* q = w.ptr + 1;
  const uint8_t* end = w.ptr + i;
  // The i - 1 raw bytes between the parentheses are an upper bound, as decoding never writes more
  // than it reads.
  ByteRecord* r = ByteRecord::allocate(list->arena(), i - 1);
  uint8_t* out = r->bytes;
  while (q < end) {
    uint8_t c = *q++;
    // CR and CR LF inside a string both become a single LF.
    if (c == '\r') {
      if (q < end && *q == '\n') ++q;
      *out++ = '\n';
      continue;
    }
    if (c != '\\') {
      *out++ = c;
      continue;
    }
    if (q >= end) break;  // a trailing backslash is dropped
    c = *q++;
    switch (c) {
      case 'n': *out++ = 0x0A; break;
      case 'r': *out++ = 0x0D; break;
      case 't': *out++ = 0x09; break;
      case 'b': *out++ = 0x08; break;
      case 'f': *out++ = 0x0C; break;
      // A backslash before a line end continues the string on the next line and writes nothing.
      case '\r':
        if (q < end && *q == '\n') ++q;
        break;
      case '\n': break;
      default:
        if (c >= '0' && c <= '7') {
          // Takes up to three octal digits: "\101" gives 65, "\53" gives 43, and "\400" is 256, of
          // which the low eight bits, 0, are kept.
          unsigned v = c - '0';
          for (int k = 0; k < 2 && q < end && *q >= '0' && *q <= '7'; ++k) v = v * 8 + (*q++ - '0');
          *out++ = static_cast<uint8_t>(v);
        } else {
          *out++ = c;
        }
    }
  }
  int32_t len = static_cast<int32_t>(out - r->bytes);
  // Decryption works in place on the unescaped bytes and may change the length, so it has to
  // follow the decoding loop.
  if (decryptor != nullptr) len = decryptor->decryptString(r->bytes, len);
  r->length = len;
  r->hexFlag = 0;
  // Index i is the closing parenthesis, so i + 1 bytes include both ends.
  lexer->consume(i + 1);
  Value v;
  v.type = kString;
  v.bytes = r;
  return push(v);
}

// The byte after the first "<" decides: another "<" opens a dictionary, anything else must look
// like the start of a hex string.
int Handler::parseAngleBracket() {
  lexer->consume(1);
  int c = lexer->peekByte();
  if (c < 0) bad();
  if (c == '<') {
    lexer->consume(1);
    return parseContainer(true);
  }
  if (!isHexDigit(c) && !isWhite(c) && c != '>') bad();
  const uint8_t* p;
  uint32_t n = lexer->scanUntilClass(&p, 0, dataio::kClassNotHexOrWhite);
  // Room for half the scanned bytes, rounded up for an odd digit count, and a few to spare.
  ByteRecord* r = ByteRecord::allocate(list->arena(), n / 2 + 6);
  int32_t len = 0;
  bool high = true;
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t b = p[k];
    if (!isHexDigit(b)) continue;
    // The high digit is stored with a zero low half, so an odd last digit is padded: "<41 4>"
    // gives 0x41 0x40. Only digits flip the flag, so white space may split a pair.
    if (high) {
      r->bytes[len++] = static_cast<uint8_t>(hexValue(b) << 4);
    } else {
      r->bytes[len - 1] = static_cast<uint8_t>(r->bytes[len - 1] | hexValue(b));
    }
    high = !high;
  }
  if (decryptor != nullptr) len = decryptor->decryptString(r->bytes, len);
  r->length = len;
  r->hexFlag = 1;
  lexer->consume(n);
  if (lexer->peekByte() >= 0) lexer->consume(1);
  Value v;
  v.type = kString;
  v.bytes = r;
  return push(v);
}

// For a dictionary both "<" are already consumed by parseAngleBracket; for an array the "[" is
// still ahead.
int Handler::parseContainer(bool dictionary) {
  // Each nesting level recurses through run, so deeply nested input has to be stopped before the
  // stack runs out.
  context->checkStackHeadroom();
  if (!dictionary) lexer->consume(1);
  ContainerRecord* c = static_cast<ContainerRecord*>(list->arena()->allocate(sizeof(ContainerRecord)));
  c->identityPosition = start + lexer->position();
  c->identityTag = tag;
  c->streamDataOffset = 0;
  // The arena returns raw memory, so the list is constructed in place.
  new (&c->elements) ValueList(list->arena(), 10);
  c->inMemoryData = nullptr;
  // The child gets tag 0 and more 1: it reads elements until its own closing token makes run
  // return.
  Handler child{dictionary ? kInDictionary : kInArray, lexer, &c->elements, context, start, 0, 1,
                decryptor};
  child.run();
  if (dictionary) {
    dataio::skipWhitespace(lexer);
    Window w = lexer->peekContiguous(6);
    // Fewer than six bytes left just means that no stream follows; it is not an error.
    if (w.count >= 6 && std::memcmp(w.ptr, "stream", 6) == 0) {
      lexer->consume(6);
      int b;
      while ((b = lexer->peekByte()) == ' ' || b == '\t') lexer->consume(1);
      // The keyword's line may end in CR LF, LF or a lone CR; other bytes are an error, because
      // the start of the data would be unclear.
      if (b == '\r') {
        lexer->consume(1);
        if (lexer->peekByte() == '\n') lexer->consume(1);
      } else if (b == '\n') {
        lexer->consume(1);
      } else {
        bad();
      }
      // Position of the first data byte. The 0 set earlier stays when no stream follows the
      // dictionary.
      c->streamDataOffset = lexer->position();
    }
  }
  Value v;
  v.type = dictionary ? kDictionary : kArray;
  v.container = c;
  return push(v);
}

// Keywords: true false null obj endobj trailer R ID.
int Handler::keyword() {
  // The first byte selects the spelling that must follow. "true" and "trailer" share "tr", so the
  // third letter separates them, and which becomes 'T' for the trailer.
  int c0 = lexer->peekByte();
  const char* rest;
  switch (c0) {
    case 'R': rest = ""; break;
    case 'I': rest = "D"; break;
    case 'e': rest = "ndobj"; break;
    case 'f': rest = "alse"; break;
    case 'n': rest = "ull"; break;
    case 'o': rest = "bj"; break;
    case 't': rest = "r"; break;
    default: bad();
  }
  lexer->consume(1);
  for (const char* r = rest; *r; ++r) {
    int c = lexer->peekByte();
    if (c < 0) bad();
    if (c != *r) bad();
    lexer->consume(1);
  }
  char which = static_cast<char>(c0);
  if (c0 == 't') {
    int c = lexer->peekByte();
    const char* more;
    if (c == 'a') {
      more = "ailer";
      which = 'T';
    } else if (c == 'u') {
      more = "ue";
    } else {
      bad();
    }
    for (const char* r = more; *r; ++r) {
      int b = lexer->peekByte();
      if (b < 0) bad();
      if (b != *r) bad();
      lexer->consume(1);
    }
  }
  int next = lexer->peekByte();
  // The word must end here: "nullx" is an error, while the end of the data is accepted.
  if (next >= 0 && !isTokenEnd(next)) bad();
  Value v;
  v.u = 0;
  switch (which) {
    case 'R': {
      // Operands come off in reverse: for "12 0 R" the generation 0 is on top and the number 12
      // below it.
      int32_t gen = popInteger();
      int32_t num = popInteger();
      ReferenceRecord* r =
          static_cast<ReferenceRecord*>(list->arena()->allocate(sizeof(ReferenceRecord)));
      r->number = num;
      r->generation = gen;
      v.type = kReference;
      v.ref = r;
      list->push(v);
      return 1;
    }
    case 'I': bad();
    case 'e': return 1;
    case 'f': v.type = kBoolean; v.u = 0; return push(v);
    case 't': v.type = kBoolean; v.u = 1; return push(v);
    case 'n': v.type = kNull; return push(v);
    case 'o':
      // An object header met inside the loop is discarded along with its two integers.
      popInteger();
      popInteger();
      return 1;
    case 'T':
      if (lexer->peekByte() >= 0) lexer->consume(1);
      return 1;
  }
  bad();
}

void Handler::run() {
  for (;;) {
    context->yieldPoint(10000);
    int c = lexer->peekByte();
    if (c < 0) bad();  // end of data before the value or container ended
    int result;
    switch (c) {
      case 0x00: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20:
        lexer->consume(1);
        result = 1;
        break;
      case '%':
        dataio::skipLine(lexer);
        result = 1;
        break;
      case '(':
        result = parseLiteralString();
        break;
      case ')': case '{': case '}':
        bad();
      case '+': case '-': case '.':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        // parseNumber pushes the value itself, so the loop result is taken from more directly.
        Parser::parseNumber(context, lexer, list);
        result = more;
        break;
      case '/':
        result = parseName();
        break;
      case '<':
        result = parseAngleBracket();
        break;
      case '>':
        if (kind == kInDictionary) {
          lexer->consume(1);
          if (lexer->peekByte() != '>') bad();
          lexer->consume(1);
          result = 0;
        } else {
          // A stray ">>" outside a dictionary is skipped.
          lexer->consume(1);
          if (lexer->peekByte() >= 0) lexer->consume(1);
          result = 1;
        }
        break;
      case '[':
        result = parseContainer(false);
        break;
      case ']':
        if (kind != kInArray) bad();
        lexer->consume(1);
        result = 0;
        break;
      default:
        result = keyword();
    }
    if (result == 0) return;
  }
}

}  // namespace

// Reads a sign and digits, then chooses the type: a point makes a real, otherwise the size decides
// between a plain and a clamped integer. Missing digits count as zero, so "-.5" is valid. Exactly
// one value is pushed.
void Parser::parseNumber(AppContext*, DataStream* s, ValueList* out) {
  bool negative = false;
  int c = s->peekByte();
  if (c == '+' || c == '-') {
    negative = c == '-';
    s->consume(1);
  }
  const uint8_t* p;
  uint32_t n = s->scanUntilClass(&p, 0, dataio::kClassNotDigit);
  // The integer digits are copied: reading on may move the window.
  std::string whole(reinterpret_cast<const char*>(p), n);
  s->consume(n);
  Value v;
  if (s->peekByte() == '.') {
    s->consume(1);
    uint32_t m = s->scanUntilClass(&p, 0, dataio::kClassNotDigit);
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(whole.data());
    ParsedReal r = parseRealDigits(negative, ip, n, p, m);
    // A value that its 16.16 form reproduces is stored inline, without an arena record.
    if (r.exact) {
      v.type = kReal;
      v.i = r.fixed;
    } else {
      // Kept with its text: saving writes back the value as it was read.
      uint32_t length = (negative ? 1 : 0) + n + 1 + m;
      // For "-1.123456" the length is 1 + 1 + 1 + 6 = 9; the checked addition guards the record
      // size against overflow.
      uint32_t bytes = checkedAddSize(length, static_cast<uint32_t>(offsetof(RealRecord, text))).value;
      RealRecord* rec = static_cast<RealRecord*>(out->arena()->allocate(bytes));
      rec->fixed = r.fixed;
      rec->length = length;
      char* t = rec->text;
      if (negative) *t++ = '-';
      std::memcpy(t, whole.data(), n);
      t[n] = '.';
      std::memcpy(t + n + 1, p, m);
      v.type = kTextReal;
      v.real = rec;
    }
    s->consume(m);
    out->push(v);
    skipTokenRest(s);
    return;
  }
  // Leading zeros are skipped, except for a last digit, so that "0000000000007" is not taken for a
  // large number.
  uint32_t z = 0;
  while (n - z > 1 && whole[z] == '0') ++z;
  uint32_t digits = n - z;
  // Strings of ten digits compare as text in the same order as their values, so no wider
  // arithmetic is needed.
  if (digits > 10 || (digits == 10 && std::memcmp(whole.data() + z, "2147483647", 10) > 0)) {
    // The first slot holds the limit, the second the low 32 bits of the true value: 4294967297
    // gives 2147483647 and 1. -2147483648 also comes here, since the magnitude alone is tested.
    int32_t* rec = static_cast<int32_t*>(out->arena()->allocate(2 * sizeof(int32_t)));
    rec[0] = negative ? static_cast<int32_t>(0x80000000u) : 0x7FFFFFFF;
    uint32_t wrapped = 0;
    for (uint32_t k = z; k < n; ++k) wrapped = wrapped * 10 + static_cast<uint32_t>(whole[k] - '0');
    rec[1] = static_cast<int32_t>(negative ? 0u - wrapped : wrapped);
    v.type = kClampedInteger;
    v.clamped = rec;
  } else {
    uint32_t value = 0;
    for (uint32_t k = z; k < n; ++k) value = value * 10 + (whole[k] - '0');
    v.type = kInteger;
    v.i = negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
  }
  out->push(v);
  skipTokenRest(s);
}

// The number passes through scratch and is popped again, leaving the list at its former depth.
// Reals and clamped integers are refused.
int32_t Parser::parseInteger(AppContext* context, DataStream* s, ValueList* scratch) {
  if (s->peekByte() < 0) bad();
  parseNumber(context, s, scratch);
  Value v;
  if (!scratch->pop(&v) || v.type != kInteger) bad();
  return v.i;
}

void Parser::parseValue(AppContext* context, DataStream* lexer, ValueList* list, int32_t tag,
                        StreamDecryptor* decryptor) {
  // more is 0, so the loop ends after the first complete value.
  Handler h{kTopLevel, lexer, list, context, lexer->position(), tag, 0, decryptor};
  h.run();
}

void Parser::parseLiteral(AppContext* context, DataStream* lexer, ValueList* list) {
  // No loop runs here, so the readers' results are ignored. Without a decryptor, strings keep
  // their bytes as read.
  Handler h{kTopLevel, lexer, list, context, 0, 0, 1, nullptr};
  switch (lexer->peekByte()) {
    case '(': h.parseLiteralString(); break;
    case '/': h.parseName(); break;
    case '<': h.parseAngleBracket(); break;
    case '[': h.parseContainer(false); break;
    case '+': case '-': case '.':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      parseNumber(context, lexer, list);
      break;
    default: bad();
  }
}

void Parser::parseObject(ObjectBody* body, AppContext* context, DataStream* lexer, Document* doc,
                         const ReferenceRecord* expected, int32_t tag, bool skipNumberCheck,
                         bool parseHeader, bool sectionFlag) {
  body->sectionFlag = sectionFlag ? 1 : 0;
  if (expected != nullptr && parseHeader) {
    dataio::skipWhitespaceAndComments(lexer);
    int32_t number = parseInteger(context, lexer, &body->stack);
    // Only the object number is compared with the expected one; the generation is taken as read.
    if (!skipNumberCheck && number != expected->number) bad();
    dataio::skipWhitespaceAndComments(lexer);
    int32_t generation = parseInteger(context, lexer, &body->stack);
    dataio::skipWhitespaceAndComments(lexer);
    for (const char* k = "obj"; *k; ++k) {
      if (lexer->peekByte() != *k) bad();
      lexer->consume(1);
    }
    body->number = number;
    body->generation = generation;
    // The decryptor is made from the number and generation just read, and must exist before
    // parseValue because strings are decrypted as they are parsed.
    if (doc != nullptr) body->decryptor = doc->makeDecryptor(number, generation, &body->arena);
  } else if (expected != nullptr) {
    body->number = expected->number;
    body->generation = expected->generation;
  }
  parseValue(context, lexer, &body->stack, tag, body->decryptor);
}

}  // namespace pdf
}  // namespace lumora
