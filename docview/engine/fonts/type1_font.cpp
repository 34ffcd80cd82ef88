/*
 * Reads a Type 1 font, plain or in PFB segments, and presents it through the CFFFont interface. A
 * parser that exists only during construction splits the file into tokens, decrypts the eexec part
 * as it goes, and writes hints, encoding, subroutines and charstrings into the font program. Names
 * and decrypted charstrings live in the font's own arena, so later calls are index lookups that
 * leave the stream alone. Malformed input raises the bad data error, while some unsupported fonts
 * are only marked by clearing usable_.
 */
#include "engine/fonts/type1_font.h"

#include <cstring>

#include "engine/fonts/cff_tables.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

inline bool isWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool isDelimiter(int c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
         c == ']' || c == '{' || c == '}';
}
inline int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
inline bool isNotHex(int c) { return !(isWhite(c) || hexValue(c) >= 0 || c == 0xFF); }

// Start values and step constants of the Type 1 cipher. The eexec section and the charstrings use
// the same step from different start values, and a charstring inside eexec is normally encrypted
// with both.
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharStringKey = 4330;
constexpr uint16_t kC1 = 52845;
constexpr uint16_t kC2 = 22719;

// A marker key of fonts in a proprietary format kept but reported unusable.
const char kProprietaryMarker[] = "CFFont";

}  // namespace

// The parser of one Type 1 file; lives only during construction.
class Type1Parser {
 public:
  // Token kinds. The text of a kLiteral lacks its slash, the bracketed kinds keep their brackets,
  // and kName is a bare word such as def or dup.
  enum Kind {
    kInteger = 0,
    kReal = 1,
    kLiteral = 2,
    kString = 3,
    kHex = 4,
    kAscii85 = 5,
    kDict = 6,
    kArray = 7,
    kProc = 8,
    kName = 9,
    kEnd = 10,
  };

  Type1Parser(Type1FontProgram* p, dataio::RandomAccessDataStream& s)
      : p_(p), s_(s), text_(p->context(), &p->context()->heap, 20), glyphs_(p->context(), &p->arena_, 10) {}

  void parse();

  static int32_t parseInteger(const char* text);
  static Fixed parseNumber(const char* text);
  // Up to n numbers of an array or procedure text; how many were parsed.
  static int parseNumberArray(const char* text, Fixed* out, int n);

 private:
  // Reads the file directly, past both the pushed back byte and the decryption. Use it only where
  // neither may apply, as for segment headers and cipher bytes.
  int rawByte() {
    int c = s_.peekByte();
    if (c < 0) return -1;
    s_.consume(1);
    return c;
  }
  // Next byte of the file (eexec-decrypted when active), or -1 at the end.
  int nextByte();
  int readByte() {
    int c = nextByte();
    if (c < 0) bad();
    return c;
  }
  // There is one slot, so a second push before a read would lose the first byte. The byte is
  // stored as plain text and is not decrypted again when it is read back.
  void pushBack(int c) {
    pending_ = c;
    hasPending_ = true;
  }
  // The next key depends on the cipher byte, so each byte must pass through here once and in
  // order, even if its plain value is dropped. With the starting key 55665 the first byte is xored
  // with 55665 >> 8 = 217. The arithmetic is unsigned because the product can exceed the range of
  // int.
  int decrypt(int cipher) {
    int plain = cipher ^ (r_ >> 8);
    r_ = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + r_) * kC1 + kC2);
    return plain;
  }
  void startEexec();
  void append(int c);
  Kind nextToken();
  void readBracketed(int open, int close);
  Fixed numberValue();
  void handleKey();
  void readRDData(const uint8_t** bytes, int32_t* length);
  void readSubrs();
  void readCharStrings();
  void readEncoding();
  // Compares bare words only: the literal /end does not match "end".
  bool isName(const char* n) const { return kind_ == kName && std::strcmp(text_.data(), n) == 0; }
  const char* copyText();

  Type1FontProgram* p_;
  dataio::RandomAccessDataStream& s_;
  HeapBuffer<char> text_;
  // Length of the token in text_, without its terminating zero.
  uint32_t length_ = 0;
  Kind kind_ = kEnd;
  bool done_ = false;
  bool eexec_ = false;
  bool binary_ = false;
  bool pfb_ = false;
  // Running eexec key; it must match the number of cipher bytes consumed so far.
  uint16_t r_ = 0;
  int pending_ = 0;
  bool hasPending_ = false;
  // Number of lead bytes dropped from each charstring, 4 unless the font says otherwise; -1 means
  // the charstrings are not encrypted. It has to be read before Subrs and CharStrings to take
  // effect on them.
  int32_t lenIV_ = 4;
  // Tells parse() that kind_ and text_ already hold the next token.
  bool pushBackToken_ = false;
  // Collects glyphs while their number is unknown; parse() copies them to a flat array at the end.
  ArenaSegList<Type1FontProgram::Glyph> glyphs_;
};

// Serves the pushed back byte first, then plain, binary or hexadecimal input according to the
// state. In hexadecimal form characters that are not digits are skipped and two digits make one
// cipher byte; a single digit left at the end counts as end of data.
int Type1Parser::nextByte() {
  if (hasPending_) {
    hasPending_ = false;
    return pending_;
  }
  if (!eexec_) return rawByte();
  if (binary_) {
    int c = rawByte();
    return c < 0 ? -1 : decrypt(c);
  }
  int hi = -1;
  for (;;) {
    int c = rawByte();
    if (c < 0) return -1;
    int v = hexValue(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      return decrypt(hi * 16 + v);
    }
  }
}

// Switches the reader to the encrypted section. It decides between binary and hexadecimal from the
// first four bytes, then runs the four random lead bytes through the cipher, which sets the key
// for the first real byte.
void Type1Parser::startEexec() {
  // This must go through readByte(), because the tokenizer has pushed the separator back; a raw
  // read would take the byte after it.
  readByte();  // the separator after eexec
  if (pfb_) {
    // In a PFB file the encrypted part is a segment of its own, with the marker 0x80, type 2 and a
    // four-byte length that is skipped.
    if (rawByte() != 0x80 || rawByte() != 0x02) bad();
    for (int i = 0; i < 4; ++i)
      if (rawByte() < 0) bad();
  }
  int w[4];
  for (int& c : w) {
    c = rawByte();
    if (c < 0) bad();
  }
  binary_ = false;
  // One byte that is neither white space nor a hexadecimal digit is enough to make the section
  // binary.
  for (int c : w)
    if (isNotHex(c)) binary_ = true;
  r_ = kEexecKey;
  if (binary_) {
    for (int c : w) decrypt(c);
  } else {
    // Additional white space before the first digit is shifted out, so that the digits start at
    // w[0].
    while (w[0] == ' ' || w[0] == '\t' || w[0] == '\n' || w[0] == '\r') {
      w[0] = w[1], w[1] = w[2], w[2] = w[3];
      w[3] = rawByte();
      if (w[3] < 0) bad();
    }
    // Four lead bytes take eight hexadecimal digits, so four more characters are needed.
    int chars[8] = {w[0], w[1], w[2], w[3], 0, 0, 0, 0};
    for (int i = 4; i < 8; ++i) {
      chars[i] = rawByte();
      if (chars[i] < 0) bad();
    }
    int hi = -1;
    for (int c : chars) {
      int v = hexValue(c);
      if (v < 0) continue;
      if (hi < 0) {
        hi = v;
      } else {
        decrypt(hi * 16 + v);
        hi = -1;
      }
    }
  }
  // Set last: until here the bytes were read raw and passed to decrypt() by hand.
  eexec_ = true;
}

void Type1Parser::append(int c) {
  // Keeps room for the character and the zero after it. With a buffer of 20, the character that
  // arrives at length_ 19 first doubles it to 40.
  if (length_ + 1 >= text_.count()) text_.resizeKeeping(checkedMulSize(text_.count(), 2u).value);
  text_[length_++] = static_cast<char>(c);
  text_[length_] = 0;
}

// Copies a bracketed token, brackets included, up to the matching close. The caller has pushed the
// opening bracket back, so the first pass raises depth to 1. Only the given pair is counted, so <<
// needs >> to close. If the data ends first, the text read so far stands as the token.
void Type1Parser::readBracketed(int open, int close) {
  int depth = 0;
  bool inString = open == '(';
  for (;;) {
    int c = nextByte();
    if (c < 0) return;
    append(c);
    // In a string a backslash takes the next character with it, so that \) does not close the
    // string.
    if (inString && c == '\\') {
      int d = nextByte();
      if (d < 0) return;
      append(d);
      continue;
    }
    if (c == open) ++depth;
    if (c == close && --depth == 0) return;
  }
}

// Reads the next token into text_ and kind_, overwriting the previous one; copy the text with
// copyText() if it must last. White space and comments are skipped. The byte that ends a name or
// number is pushed back, which is what later lets the reader of binary data consume exactly one
// separator.
Type1Parser::Kind Type1Parser::nextToken() {
  length_ = 0;
  text_[0] = 0;
  int c;
  for (;;) {
    c = nextByte();
    if (c < 0) return kind_ = kEnd;
    if (isWhite(c)) continue;
    if (c == '%') {
      while (c >= 0 && c != '\n' && c != '\r') c = nextByte();
      continue;
    }
    break;
  }
  auto readName = [&]() {
    for (;;) {
      int d = nextByte();
      if (d < 0) return;
      if (isWhite(d) || isDelimiter(d)) {
        pushBack(d);
        return;
      }
      append(d);
    }
  };
  if (c == '/') {
    readName();
    return kind_ = kLiteral;
  }
  if (c == '(' || c == '[' || c == '{') {
    pushBack(c);
    readBracketed(c, c == '(' ? ')' : c == '[' ? ']' : '}');
    return kind_ = c == '(' ? kString : c == '[' ? kArray : kProc;
  }
  if (c == '<') {
    pushBack(c);
    readBracketed('<', '>');
    // The second character tells the forms apart: << is a dictionary, <~ is ASCII85 and anything
    // else is hexadecimal.
    if (length_ > 1 && text_[1] == '<') return kind_ = kDict;
    if (length_ > 1 && text_[1] == '~') return kind_ = kAscii85;
    return kind_ = kHex;
  }
  bool number = c >= '0' && c <= '9';
  // A sign or point starts a number only if a digit follows, so "-|" is read as a name and "-12"
  // as an integer.
  if (!number && (c == '+' || c == '-' || c == '.')) {
    int d = nextByte();
    if (d >= 0) pushBack(d);
    number = d >= '0' && d <= '9';
  }
  if (number) {
    append(c);
    bool point = c == '.';
    for (;;) {
      int d = nextByte();
      if (d < 0) break;
      if (!((d >= '0' && d <= '9') || d == '+' || d == '-' || d == '.')) {
        pushBack(d);
        break;
      }
      if (d == '.') point = true;
      append(d);
    }
    return kind_ = point ? kReal : kInteger;
  }
  if (isDelimiter(c)) bad();  // a lone closing delimiter: an empty name
  append(c);
  readName();
  return kind_ = kName;
}

// Skips to the first sign or digit and reads from there; text without digits gives 0. The sum is
// unsigned, so an overlong number wraps instead of causing signed overflow.
int32_t Type1Parser::parseInteger(const char* t) {
  while (*t && !(*t == '+' || *t == '-' || (*t >= '0' && *t <= '9'))) ++t;
  bool negative = false;
  if (*t == '+' || *t == '-') negative = *t++ == '-';
  uint32_t v = 0;
  while (*t >= '0' && *t <= '9') v = v * 10 + static_cast<uint32_t>(*t++ - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// Converts decimal text to 16.16 by adding a scaled fraction to the integer part. Digits after the
// fifth decimal are skipped. Leading zeros count as digits: "0.001" gives frac 1 with k 3, and the
// scale for three digits puts it in place.
Fixed Type1Parser::parseNumber(const char* t) {
  while (*t && !(*t == '+' || *t == '-' || *t == '.' || (*t >= '0' && *t <= '9'))) ++t;
  bool negative = false;
  if (*t == '+' || *t == '-') negative = *t++ == '-';
  uint32_t ip = 0;
  while (*t >= '0' && *t <= '9') ip = ip * 10 + static_cast<uint32_t>(*t++ - '0');
  uint64_t frac = 0;
  int k = 0;
  if (*t == '.') {
    ++t;
    while (*t >= '0' && *t <= '9') {
      if (k < 5) {
        frac = frac * 10 + static_cast<uint32_t>(*t - '0');
        ++k;
      }
      ++t;
    }
  }
  // The sign is applied to the complete value, so that the fraction of a negative number is
  // negated too.
  uint32_t v = ip * 65536u + (k > 0 ? static_cast<uint32_t>((frac * kFractionScale[k]) >> 16) : 0u);
  return static_cast<Fixed>(negative ? 0u - v : v);
}

// Stops at n values or at the first entry that is not a number, without an error. "[-15 0 700]"
// with n 14 returns 3; entries of out beyond the count are left untouched, so callers can preset
// defaults.
int Type1Parser::parseNumberArray(const char* t, Fixed* out, int n) {
  if (*t != '[' && *t != '{') bad();
  ++t;
  int count = 0;
  while (count < n) {
    while (*t && (isWhite(*t))) ++t;
    if (!(*t == '+' || *t == '-' || *t == '.' || (*t >= '0' && *t <= '9'))) break;
    out[count++] = parseNumber(t);
    while (*t && !isWhite(*t) && *t != ']' && *t != '}') ++t;
  }
  return count;
}

Fixed Type1Parser::numberValue() {
  // An integer is shifted straight into 16.16, so "7" becomes 0x70000.
  if (kind_ == kInteger) return static_cast<Fixed>(static_cast<uint32_t>(parseInteger(text_.data())) << 16);
  if (kind_ == kReal) return parseNumber(text_.data());
  bad();
}

// Copies the token with its terminator into the font's arena, where it outlives both text_ and the
// parser.
const char* Type1Parser::copyText() {
  char* out = static_cast<char*>(p_->arena_.allocate(length_ + 1));
  std::memcpy(out, text_.data(), length_ + 1);
  return out;
}

// Reads one binary charstring. The current token must be its length; the word after it (RD or -|)
// is skipped whatever its spelling, then one separator, then exactly n bytes. The result is
// decrypted, lacks the lenIV lead bytes and lives in the font's arena.
void Type1Parser::readRDData(const uint8_t** bytes, int32_t* length) {
  if (kind_ != kInteger && kind_ != kHex && kind_ != kAscii85) bad();
  int32_t n = parseInteger(text_.data());
  if (n < 1 || n > 65535) bad();
  if (nextToken() != kName) bad();
  readByte();  // separator
  if (lenIV_ >= 0 && n < lenIV_) bad();
  uint8_t* out = static_cast<uint8_t*>(p_->arena_.allocate(static_cast<size_t>(n)));
  int32_t stored = 0;
  // The bulk path needs an empty push back slot, since a byte waiting there is already decrypted
  // and would be missing from the stream read.
  if (eexec_ && binary_ && !hasPending_) {
    // Binary eexec data: the n bytes at once, decrypted in place, then the
    // charstring decryption over them dropping the lenIV bytes in front.
    s_.readBytes(out, static_cast<uint32_t>(n));
    uint16_t e = r_;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t raw = out[i];
      out[i] = static_cast<uint8_t>(raw ^ (e >> 8));
      e = static_cast<uint16_t>((static_cast<uint32_t>(raw) + e) * kC1 + kC2);
    }
    // The eexec key has to move on by all n bytes, or the tokens after this charstring would
    // decrypt to nonsense.
    r_ = e;
    const int32_t skip = lenIV_;
    if (skip < 0) {
      stored = n;
    } else {
      uint16_t r = kCharStringKey;
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t cipher = out[i];
        // Writing in place works because the target is never ahead of the byte just read. With
        // lenIV 4, byte 4 goes to position 0; the first four bytes only advance the key.
        if (i >= skip) out[i - skip] = static_cast<uint8_t>(cipher ^ (r >> 8));
        r = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + r) * kC1 + kC2);
      }
      stored = n - skip;
    }
  } else if (lenIV_ == -1) {
    for (int32_t i = 0; i < n; ++i) out[stored++] = static_cast<uint8_t>(readByte());
  } else {
    uint16_t r = kCharStringKey;
    for (int32_t i = 0; i < n; ++i) {
      int cipher = readByte();
      int plain = cipher ^ (r >> 8);
      r = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + r) * kC1 + kC2);
      if (i >= lenIV_) out[stored++] = static_cast<uint8_t>(plain);
    }
  }
  *bytes = out;
  *length = stored;
}

// Reads the subroutine array, whose entries have the form "dup index length RD bytes NP". Indexes
// may come in any order or be left out; a gap keeps a null pointer and length 0, which
// readLocalSubr() rejects.
void Type1Parser::readSubrs() {
  if (nextToken() != kInteger) bad();
  int32_t count = parseInteger(text_.data());
  if (count < 0 || count >= 65536) bad();
  p_->subrCount_ = count;
  p_->subrBytes_ = static_cast<const uint8_t**>(
      p_->arena_.allocate(sizeof(uint8_t*) * static_cast<size_t>(count > 0 ? count : 1)));
  p_->subrLengths_ = static_cast<int32_t*>(
      p_->arena_.allocate(sizeof(int32_t) * static_cast<size_t>(count > 0 ? count : 1)));
  for (int32_t i = 0; i < count; ++i) {
    p_->subrBytes_[i] = nullptr;
    p_->subrLengths_[i] = 0;
  }
  for (;;) {
    if (nextToken() == kEnd) bad();
    if (isName("array")) break;
  }
  for (;;) {
    Kind k = nextToken();
    if (k == kEnd) bad();
    if (!isName("dup")) {
      // The token that ends the list may be the next key, so it is left for parse() to handle.
      pushBackToken_ = true;
      return;
    }
    if (nextToken() != kInteger) bad();
    int32_t index = parseInteger(text_.data());
    if (index < 0 || index >= count) bad();
    nextToken();
    readRDData(&p_->subrBytes_[index], &p_->subrLengths_[index]);
    if (nextToken() != kName) bad();
    // The closing word may be a single name or the pair "noaccess put". The put must be consumed
    // here, or the next round would take it for the end of the list.
    if (isName("noaccess") && (nextToken() != kName || !isName("put"))) bad();
  }
}

// Reads entries of the form "/name length RD bytes ND" up to the word end. Glyph indexes follow
// this order. Setting done_ ends the whole parse, so keys after CharStrings are not seen.
void Type1Parser::readCharStrings() {
  for (;;) {
    if (nextToken() == kEnd) bad();
    if (isName("begin")) break;
  }
  for (;;) {
    Kind k = nextToken();
    if (k == kName) break;
    if (k != kLiteral) bad();
    Type1FontProgram::Glyph g;
    g.name = copyText();
    nextToken();
    readRDData(&g.bytes, &g.length);
    if (nextToken() != kName) bad();
    int32_t n = g.length;
    // A complete charstring ends in callsubr (10), endchar (14) or the two-byte seac (12 6). Any
    // other ending, or an empty charstring, marks the font unusable, though the glyph is kept and
    // parsing goes on.
    bool ends = n > 0 && (g.bytes[n - 1] == 10 || g.bytes[n - 1] == 14 ||
                          (n >= 2 && g.bytes[n - 2] == 12 && g.bytes[n - 1] == 6));
    if (!ends) p_->usable_ = 0;
    glyphs_.push(g);
  }
  if (!isName("end")) bad();
  done_ = true;
}

// Accepts the word StandardEncoding or a series of entries such as "dup 65 /A put", which sets
// encoding_[65] to "A". Other tokens are passed over until def or readonly; a loop body in braces
// is a single token, so the words inside it have no effect.
void Type1Parser::readEncoding() {
  if (nextToken() == kName && isName("StandardEncoding")) {
    p_->standardEncoding_ = 1;
    return;
  }
  for (;;) {
    if (kind_ == kEnd) return;
    if (kind_ == kName) {
      if (isName("def") || isName("readonly")) return;
      if (isName("dup")) {
        if (nextToken() != kInteger) bad();
        int32_t code = parseInteger(text_.data());
        if (code < 0 || code >= 256) bad();
        if (nextToken() != kLiteral) bad();
        p_->encoding_[code] = copyText();
        nextToken();  // put
      }
    }
    nextToken();
  }
}

// Handles one key by reading its value from the tokens that follow. Unknown keys do nothing, and
// parse() then passes over their values.
void Type1Parser::handleKey() {
  // key points into text_, which the next nextToken() overwrites, so every comparison has to come
  // before the value is read.
  const char* key = text_.data();
  FontDictRecord* d = p_->topDict();
  if (std::strcmp(key, "-|") == 0) {
    nextToken();
  } else if (std::strcmp(key, "BlueFuzz") == 0) {
    nextToken();
    d->blueFuzz = numberValue();
  } else if (std::strcmp(key, "BlueScale") == 0) {
    nextToken();
    d->blueScale = numberValue();
  } else if (std::strcmp(key, "BlueShift") == 0) {
    nextToken();
    d->blueShift = numberValue();
  } else if (std::strcmp(key, "BlueValues") == 0) {
    if (nextToken() != kArray) bad();
    // The limit is the capacity used for the array; further values are ignored.
    d->blueValueCount = parseNumberArray(text_.data(), d->blueValues, 14);
  } else if (std::strcmp(key, kProprietaryMarker) == 0) {
    p_->usable_ = 0;
  } else if (std::strcmp(key, "CharStrings") == 0) {
    readCharStrings();
  } else if (std::strcmp(key, "Encoding") == 0) {
    readEncoding();
  } else if (std::strcmp(key, "FamilyBlues") == 0) {
    if (nextToken() != kArray) bad();
    d->familyBlueCount = parseNumberArray(text_.data(), d->familyBlues, 14);
  } else if (std::strcmp(key, "FamilyOtherBlues") == 0) {
    if (nextToken() != kArray) bad();
    d->familyOtherBlueCount = parseNumberArray(text_.data(), d->familyOtherBlues, 10);
  } else if (std::strcmp(key, "FontBBox") == 0) {
    nextToken();
    // Missing or unreadable entries stay zero. Both brackets and braces are accepted around the
    // numbers.
    Fixed box[4] = {0, 0, 0, 0};
    if (kind_ == kArray || kind_ == kProc) parseNumberArray(text_.data(), box, 4);
    std::memcpy(p_->fontBBoxValues, box, sizeof(box));
  } else if (std::strcmp(key, "FontMatrix") == 0) {
    nextToken();
    // The default of 65 is 65 / 65536, about 0.001, the usual scale for 1000 units per em. A short
    // array replaces only its leading entries.
    Fixed m[6] = {65, 0, 0, 65, 0, 0};
    if (kind_ == kArray || kind_ == kProc) parseNumberArray(text_.data(), m, 6);
    d->fontMatrix = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  } else if (std::strcmp(key, "FontType") == 0) {
    if (nextToken() != kInteger) bad();
    if (parseInteger(text_.data()) != 1) p_->usable_ = 0;
  } else if (std::strcmp(key, "Subrs") == 0) {
    readSubrs();
  } else if (std::strcmp(key, "WeightVector") == 0) {
    nextToken();
    if (kind_ != kArray && kind_ != kProc) bad();
    // Room for one value more than allowed, so that an array of five is counted as 5 and rejected
    // instead of passing as 4.
    Fixed w[5];
    if (parseNumberArray(text_.data(), w, 5) != 4) bad();
    std::memcpy(p_->weightValues_, w, sizeof(p_->weightValues_));
    p_->weights = p_->weightValues_;
    p_->horizontalOffset = 0;
  } else if (std::strcmp(key, "hires") == 0) {
    p_->usable_ = 0;
  } else if (std::strcmp(key, "lenIV") == 0) {
    if (nextToken() != kInteger) bad();
    lenIV_ = parseInteger(text_.data());
    if (lenIV_ < -1) bad();
  }
}

// Main loop: literals go to handleKey(), "currentfile eexec" starts decryption, and other tokens
// are ignored. It ends after CharStrings or at the end of the data, so a file without CharStrings
// yields zero glyphs and no error here.
void Type1Parser::parse() {
  if (s_.source()->length() >= 6 && s_.peekByte() == 0x80) {
    s_.consume(1);
    if (s_.peekByte() == 0x01) {
      pfb_ = true;
      // Skips the segment type and its four-byte length; the 0x80 before them is already consumed.
      for (int i = 0; i < 5; ++i) s_.consume(1);
    } else {
      pushBack(0x80);
    }
  }
  while (!done_) {
    Kind k;
    if (pushBackToken_) {
      pushBackToken_ = false;
      k = kind_;
    } else {
      k = nextToken();
    }
    if (k == kEnd) break;
    if (k == kLiteral) {
      handleKey();
    } else if (isName("currentfile")) {
      nextToken();
      if (isName("eexec")) {
        startEexec();
      } else if (isName("closefile")) {
        // Reading returns to plain bytes after the encrypted section.
        eexec_ = false;
      }
    }
  }
  size_t n = glyphs_.size();
  p_->glyphCount_ = static_cast<int32_t>(n);
  if (n > 0) {
    p_->glyphs_ = static_cast<Type1FontProgram::Glyph*>(
        p_->arena_.allocate(checkedMulSize(static_cast<uint32_t>(n),
                                           static_cast<uint32_t>(sizeof(Type1FontProgram::Glyph)))
                                .value));
    Type1FontProgram::Glyph* out = p_->glyphs_;
    for (auto it = glyphs_.begin(); it != glyphs_.end(); ++it) *out++ = *it;
  }
}

Type1FontProgram::Type1FontProgram(AppContext* context, dataio::RandomAccessSourceRef source)
    : CFFFont(context, static_cast<dataio::RandomAccessSourceRef&&>(source), NoParse()),
      arena_(context, 2048, 1024) {
  charstringType = 1;
  // Filled before parsing, so that codes the font's encoding does not mention keep ".notdef".
  for (const char*& e : encoding_) e = ".notdef";
  dataio::RandomAccessDataStream s = openStream();
  Type1Parser parser(this, s);
  parser.parse();
  // Has to follow parse(), which supplies the glyphs and the FontBBox values.
  computeFontBBox();
}

Type1FontProgram::~Type1FontProgram() = default;

// Only the pointer array is allocated in the given arena; the strings belong to this font, so the
// result must not outlive it.
const char* const* Type1FontProgram::glyphNames(MemoryContext* arena) {
  if (glyphCount_ == 0) return nullptr;
  const char** names = static_cast<const char**>(
      arena->allocate(checkedMulSize(static_cast<uint32_t>(glyphCount_), sizeof(char*)).value));
  for (int32_t i = 0; i < glyphCount_; ++i) names[i] = glyphs_[i].name;
  return names;
}

// The two cases differ for unassigned codes: the standard encoding yields null, an encoding from
// the font yields ".notdef".
const char* const* Type1FontProgram::builtInEncoding(MemoryContext* arena) {
  const char** enc = static_cast<const char**>(arena->allocate(256 * sizeof(char*)));
  for (int c = 0; c < 256; ++c) {
    if (standardEncoding_) {
      uint16_t sid = kStandardEncodingSids[c];
      enc[c] = sid != 0 ? kCFFStandardStrings[sid] : nullptr;
    } else {
      enc[c] = encoding_[c];
    }
  }
  return enc;
}

uint32_t Type1FontProgram::memoryCost() const { return CFFFont::memoryCost() + arena_.total(); }

// The offset of the range is a glyph index, not a file position, as charStringRange() sets it. The
// charstring was decrypted at construction, so the stream and the context are not used.
const uint8_t* Type1FontProgram::readData(dataio::RandomAccessDataStream&, MemoryContext*,
                                          DataRange r) {
  if (r.offset < 0 || r.offset >= glyphCount_) bad();
  return glyphs_[r.offset].bytes;
}

// Type 1 has no global subroutines: the range is always empty and a read is an error.
const uint8_t* Type1FontProgram::readGlobalSubr(dataio::RandomAccessDataStream&, MemoryContext*,
                                                DataRange) {
  bad();
}

const uint8_t* Type1FontProgram::readLocalSubr(dataio::RandomAccessDataStream&, MemoryContext*,
                                               DataRange r) {
  if (r.offset < 0 || r.offset >= subrCount_ || subrBytes_[r.offset] == nullptr) bad();
  return subrBytes_[r.offset];
}

DataRange Type1FontProgram::charStringRange(dataio::RandomAccessDataStream&, int32_t glyph) {
  if (glyph < 0 || glyph >= glyphCount_) bad();
  return DataRange{glyph, glyphs_[glyph].length};
}

DataRange Type1FontProgram::globalSubrRange(dataio::RandomAccessDataStream&, int32_t) {
  return DataRange{0, 0};
}

// The subroutine number is used directly as the index, with no bias added. A gap in the array
// passes here with length 0 and fails in readLocalSubr().
DataRange Type1FontProgram::localSubrRange(dataio::RandomAccessDataStream&, const CFFIndex&,
                                           int32_t n) {
  if (n < 0 || n >= subrCount_) bad();
  return DataRange{n, subrLengths_[n]};
}

// Finds the glyph by its standard name with a linear search, as for the parts of an accented
// character. An unassigned code has SID 0 and so looks for ".notdef"; a name the font lacks gives
// glyph 0.
int32_t Type1FontProgram::glyphForStandardCode(int32_t code) {
  if (code < 0 || code > 255) bad();
  uint16_t sid = kStandardEncodingSids[code];
  const char* name = kCFFStandardStrings[sid];
  for (int32_t i = 0; i < glyphCount_; ++i)
    if (std::strcmp(glyphs_[i].name, name) == 0) return i;
  return 0;
}

}  // namespace fonts
}  // namespace lumora
