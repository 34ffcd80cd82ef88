/*
 * Parses CFF font data, bare or inside an sfnt container, and answers glyph lookups, names,
 * encodings and outlines from it. Construction runs the whole parse: the leading INDEX headers,
 * the Top DICT, the private dictionaries, then charstrings, charset and font dictionary selection,
 * each step using offsets or counts found by earlier ones. Only positions and small tables are
 * kept; strings, charstrings and subroutines are read from the source when asked for. Charsets and
 * selections are range lists closed by a sentinel entry that the lookup loops need in order to
 * stop.
 */
#include "engine/fonts/cff_font.h"

#include <algorithm>
#include <cstring>

#include "engine/fonts/charstring.h"
#include "engine/fonts/glyph_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

using dataio::RandomAccessDataStream;

namespace {

// Four ASCII characters read as one big-endian number; 0x43464620 is "CFF" followed by a space.
constexpr uint32_t kTagOTTO = 0x4F54544F;
constexpr uint32_t kTagTrue = 0x74727565;
constexpr uint32_t kTagTyp1 = 0x74797031;
constexpr uint32_t kTagCFF = 0x43464620;
// FDSelect stores a dictionary number in one byte, so no glyph could select an entry beyond 255.
constexpr int32_t kMaxFontDicts = 256;

// Glyphs 0 to 228 map to the string ids of the same number. The entry with firstSid -1 ends the
// list, as in every charset walked here.
const CharsetRange kISOAdobeCharset[2] = {{0, 0, 229}, {229, -1, 0}};

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

uint32_t readBE(RandomAccessDataStream& s, uint32_t n) { return FontDataReader::readBigEndian(s, n); }

int32_t sourceLength(RandomAccessDataStream& s) { return s.source()->length(); }

// Fails unless [offset, offset + length) lies inside the data.
void checkSpan(RandomAccessDataStream& s, int64_t offset, int64_t length) {
  // The sum is formed in 64 bits, so large 32-bit offsets and lengths cannot wrap past the test.
  // An empty span at the very end passes.
  if (offset < 0 || length < 0 || offset + length > sourceLength(s)) bad();
}

void accumulate(int32_t* acc, int digit) {
  if (*acc > 214748364) bad();
  *acc = *acc * 10 + digit;
}

// The lower limit is -INT32_MAX, so a result can be negated without overflow.
int32_t saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < -INT32_MAX) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

// Deltas to absolute 16.16 values, keeping at most limit of them.
void deltaArray(OperandStack& st, int32_t* count, Fixed* values, int limit) {
  // Operands beyond the limit are ignored, not rejected.
  int n = st.count() < limit ? st.count() : limit;
  Fixed prev = 0;
  for (int i = 0; i < n; ++i) {
    // Unsigned addition makes wrapping well defined. Operands -15, 15, 400, 10 become -15, 0, 400,
    // 410.
    prev = static_cast<Fixed>(static_cast<uint32_t>(prev) + static_cast<uint32_t>(st.fixedAt(i)));
    values[i] = prev;
  }
  *count = n;
}

}  // namespace

// Decodes a nibble-packed real, starting just after its prefix byte and leaving *p after the byte
// that holds the terminator. The bytes E2 A2 5F spell -2.25: negative is set, intPart is 2, and
// frac is 25 with fracDigits 2.
int32_t parseDictReal(const uint8_t** p, const uint8_t* end, uint8_t* isFixed) {
  int32_t intPart = 0, frac = 0, exponent = 0;
  int fracDigits = 0;
  bool point = false, expSeen = false, expNegative = false, negative = false, rounded = false;
  bool first = true;
  for (;;) {
    if (*p >= end) bad();
    uint8_t byte = *(*p)++;
    for (int half = 0; half < 2; ++half) {
      int nib = half == 0 ? byte >> 4 : byte & 0xF;
      if (nib <= 9) {
        if (expSeen) {
          accumulate(&exponent, nib);
        } else if (point) {
          // Five fraction digits are kept, the sixth rounds and the rest are ignored: .123456
          // gives frac 12346. Leading zeros count in fracDigits, which picks the scale below.
          if (fracDigits < 5) {
            accumulate(&frac, nib);
            ++fracDigits;
          } else if (!rounded) {
            if (nib >= 5) ++frac;
            rounded = true;
          }
        } else {
          accumulate(&intPart, nib);
        }
      } else if (nib == 0xA) {
        if (point || expSeen) bad();
        point = true;
      } else if (nib == 0xB || nib == 0xC) {
        if (expSeen) bad();
        expSeen = true;
        expNegative = nib == 0xC;
      } else if (nib == 0xE) {
        // A minus is accepted only as the very first nibble; a negative exponent has its own
        // nibble, 0xC.
        if (!first) bad();
        negative = true;
      } else if (nib == 0xF) {
        // The terminator may sit in either half of the byte; in the high half, the low half is
        // ignored.
        goto done;
      } else {
        bad();
      }
      first = false;
    }
  }
done:
  // A number with neither point nor exponent stays a plain integer, and isFixed tells the operand
  // stack which form it gets.
  if (!point && !expSeen) {
    *isFixed = 0;
    return negative ? -intPart : intPart;
  }
  int64_t v = static_cast<int64_t>(intPart) * 65536;
  if (fracDigits > 0) v += (static_cast<uint64_t>(frac) * kFractionScale[fracDigits]) >> 16;
  // 2E1 starts as 131072 and becomes 1310720, which is 20.0 in 16.16. With a positive exponent the
  // bound on v stops the growth long before 64 bits overflow, and any value that large saturates
  // anyway.
  for (int32_t e = 0; e < exponent && v != 0 && v < (int64_t{1} << 40); ++e) {
    if (expNegative) {
      v /= 10;
    } else {
      v *= 10;
    }
  }
  *isFixed = 1;
  return saturate(negative ? -v : v);
}

// Reads an INDEX header at position and returns the position just after the whole INDEX, which
// lets parse() chain adjacent ones. With position 100, count 3 and offset size 2, the offsets
// start at 103, the data at 111, and a last offset of 21 gives an end of 131.
int32_t CFFIndex::readHeader(RandomAccessDataStream& s, int32_t position, CFFIndex* r) {
  *r = CFFIndex();
  s.seek(position);
  r->count = static_cast<int32_t>(readBE(s, 2));
  // An empty INDEX is just its two count bytes, without an offset size or offsets.
  if (r->count == 0) return position + 2;
  r->offsetSize = static_cast<int32_t>(readBE(s, 1));
  if (r->offsetSize < 1 || r->offsetSize > 4) bad();
  r->offsetArray = position + 3;
  int64_t dataStart = int64_t{position} + 3 + (int64_t{r->count} + 1) * r->offsetSize;
  // This check comes before the narrowing below, so dataStart is known to fit 32 bits.
  checkSpan(s, position, dataStart - position);
  r->dataStart = static_cast<int32_t>(dataStart);
  s.seek(r->offsetArray + r->count * r->offsetSize);
  // Stored offsets count from the byte before the data, hence the -1; a last offset of 0 is
  // rejected next.
  int64_t end = dataStart + readBE(s, static_cast<uint32_t>(r->offsetSize)) - 1;
  if (end < dataStart) bad();
  checkSpan(s, dataStart, end - dataStart);
  return static_cast<int32_t>(end);
}

// readHeader looks only at the last offset, so each entry's own pair is validated here on every
// access. In the INDEX starting its data at 111, offsets 1 and 6 give offset 111 and length 5. An
// empty INDEX fails for any n.
DataRange CFFIndex::entryRange(RandomAccessDataStream& s, const CFFIndex& r, int32_t n) {
  if (n < 0 || n >= r.count) bad();
  s.seek(r.offsetArray + n * r.offsetSize);
  uint32_t a = readBE(s, static_cast<uint32_t>(r.offsetSize));
  uint32_t b = readBE(s, static_cast<uint32_t>(r.offsetSize));
  if (a < 1 || b < a) bad();
  int64_t offset = int64_t{r.dataStart} + a - 1;
  checkSpan(s, offset, int64_t{b} - a);
  return DataRange{static_cast<int32_t>(offset), static_cast<int32_t>(b - a)};
}

namespace Type1PrivateDict {

void setDefaults(FontDictRecord* d) {
  *d = FontDictRecord{};
  // -1 marks an absent Private DICT or local subroutine INDEX; readPrivateDictForFD tests for it.
  d->privateStart = -1;
  d->privateEnd = -1;
  d->localSubrsOffset = -1;
  d->fontName = -1;
  // Fractional defaults are truncated 16.16 values: 0.001 becomes 65, the blue scale 0.039625
  // becomes 2596 and the expansion factor 0.06 becomes 3932.
  d->fontMatrix = Matrix{65, 0, 0, 65, 0, 0};
  d->blueScale = 2596;
  d->blueShift = 7 * kFixedOne;
  d->blueFuzz = kFixedOne;
  d->stdHW = -kFixedOne;
  d->stdVW = -kFixedOne;
  d->expansionFactor = 3932;
}

}  // namespace Type1PrivateDict

FixedRect normalisedFontBBox(const Fixed box[4], const Matrix& m) {
  FixedRect r{box[0], box[1], box[2], box[3]};
  FixedRect t;
  FixedRect::transformedBounds(&t, r, m);
  // The box is widened to cover at least -0.25 to 0.75 on both axes, so a font that declares an
  // all-zero box still gets a usable area.
  if (t.x0 > -0x4000) t.x0 = -0x4000;
  if (t.y0 > -0x4000) t.y0 = -0x4000;
  if (t.x1 < 0xC000) t.x1 = 0xC000;
  if (t.y1 < 0xC000) t.y1 = 0xC000;
  return t;
}

// Reads nothing from the source: it sets up one default font dictionary and the ISOAdobe charset.
// The parsing constructor delegates here first because parseDict writes through currentDict.
CFFFont::CFFFont(AppContext* context, dataio::RandomAccessSourceRef source, NoParse)
    : FontProgram(context, static_cast<dataio::RandomAccessSourceRef&&>(source)),
      fontDicts(context, &context->heap, 1),
      fdSelect(context, &context->heap, 0),
      charsetBuffer(context, &context->heap, 0) {
  Type1PrivateDict::setDefaults(fontDicts.data());
  currentDict = fontDicts.data();
  charset = kISOAdobeCharset;
}

CFFFont::CFFFont(AppContext* context, dataio::RandomAccessSourceRef source)
    : CFFFont(context, static_cast<dataio::RandomAccessSourceRef&&>(source), NoParse()) {
  parse();
}

CFFFont::~CFFFont() = default;

void CFFFont::parse() {
  RandomAccessDataStream s = openStream();
  uint32_t tag = readBE(s, 4);
  // These tags announce an sfnt table directory. Bare CFF starts with major version 1, so its
  // first four bytes match none of them, and the header is read again from cffStart below.
  if (tag == kTagOTTO || tag == 0x00010000 || tag == kTagTrue || tag == kTagTyp1) {
    uint32_t numTables = readBE(s, 2);
    if (numTables == 0) bad();
    checkSpan(s, 12, int64_t{numTables} * 16);
    bool found = false;
    for (uint32_t i = 0; i < numTables; ++i) {
      // Directory records are 16 bytes from byte 12: tag, checksum, offset, length. The third
      // record starts at 44.
      s.seek(static_cast<int32_t>(12 + i * 16));
      if (readBE(s, 4) == kTagCFF) {
        readBE(s, 4);
        uint32_t offset = readBE(s, 4);
        if (offset > static_cast<uint32_t>(sourceLength(s))) bad();
        cffStart = static_cast<int32_t>(offset);
        found = true;
        break;
      }
    }
    if (!found) bad();
  }
  s.seek(cffStart);
  headerMajor = static_cast<uint8_t>(readBE(s, 1));
  headerMinor = static_cast<uint8_t>(readBE(s, 1));
  headerSize = static_cast<uint8_t>(readBE(s, 1));
  headerOffsetSize = static_cast<uint8_t>(readBE(s, 1));
  if (headerMajor != 1) bad();
  // The name, Top DICT, string and global subroutine INDEXes follow one another, so each returned
  // position is where the next begins. The first is found through headerSize, since the header may
  // be longer than four bytes.
  int32_t pos = CFFIndex::readHeader(s, cffStart + headerSize, &nameIndex);
  if (nameIndex.count != 1) bad();
  pos = CFFIndex::readHeader(s, pos, &topDictIndex);
  pos = CFFIndex::readHeader(s, pos, &stringIndex);
  CFFIndex::readHeader(s, pos, &globalSubrs);
  // The Top DICT must come first: it supplies the offsets used below and the flag that decides
  // between one private dictionary and an FDArray.
  parseDict(s, CFFIndex::entryRange(s, topDictIndex, 0), true);
  if (isCIDKeyed()) {
    readFDArray(s);
  } else {
    readPrivateDictForFD(s, 0);
  }
  if (charStringsOffset == -1) bad();
  // Charset and FDSelect data hold no glyph count of their own, so the charstring count must be
  // known before either is read.
  CFFIndex::readHeader(s, charStringsOffset, &charStrings);
  readCharset(s);
  if (isCIDKeyed()) readFDSelect(s);
  computeFontBBox();
}

void CFFFont::computeFontBBox() { bbox_ = normalisedFontBBox(fontBBoxValues, topDict()->fontMatrix); }

// Runs one Top, Font or Private DICT. Operands collect on the stack until an operator consumes
// them; font-wide values go to this object, the others to the record currentDict points at, which
// the caller must set beforehand.
void CFFFont::parseDict(RandomAccessDataStream& s, DataRange range, bool isTop) {
  checkSpan(s, range.offset, range.length);
  MemoryContext scratch(context_, 1024, 512);
  uint8_t* bytes = static_cast<uint8_t*>(scratch.allocate(range.length > 0 ? range.length : 1));
  s.seek(range.offset);
  s.readBytes(bytes, static_cast<uint32_t>(range.length));
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + range.length;
  OperandStack st;
  FontDictRecord* d = currentDict;
  auto need = [&](int n) {
    if (st.count() < n) bad();
  };
  while (p < end) {
    uint8_t b0 = *p++;
    // One-byte integers cover -107 to 107; byte 139 is 0.
    if (b0 >= 32 && b0 <= 246) {
      st.pushInteger(b0 - 139);
      continue;
    }
    if (b0 >= 247 && b0 <= 254) {
      if (p >= end) bad();
      int32_t b1 = *p++;
      // Two-byte integers continue on both sides: 247 0 is 108, 250 255 is 1131, 251 0 is -108 and
      // 254 255 is -1131.
      st.pushInteger(b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108);
      continue;
    }
    if (b0 == 28) {
      if (end - p < 2) bad();
      // The 16-bit cast carries the sign: FF FE is -2.
      st.pushInteger(static_cast<int16_t>((p[0] << 8) | p[1]));
      p += 2;
      continue;
    }
    if (b0 == 29) {
      if (end - p < 4) bad();
      st.pushInteger(static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                          (uint32_t{p[2]} << 8) | p[3]));
      p += 4;
      continue;
    }
    if (b0 == 30) {
      uint8_t isFixed = 0;
      int32_t v = parseDictReal(&p, end, &isFixed);
      st.push(OperandStack::Entry{v, isFixed});
      continue;
    }
    if ((b0 >= 22 && b0 <= 27) || b0 == 31 || b0 == 255) bad();
    int op = b0;
    // Escaped operators are numbered 1200 plus their second byte, so 12 7 becomes case 1207 and
    // cannot collide with a one-byte operator.
    if (b0 == 12) {
      if (p >= end) bad();
      op = 1200 + *p++;
    }
    switch (op) {
      case 0: version = st.popInteger(); break;
      case 1: notice = st.popInteger(); break;
      case 2: fullName = st.popInteger(); break;
      case 3: familyName = st.popInteger(); break;
      case 4: weight = st.popInteger(); break;
      case 5:
        need(4);
        // Operands come off the stack last first, so multi-value operators fill their fields
        // backwards.
        for (int i = 3; i >= 0; --i) fontBBoxValues[i] = st.popFixed();
        break;
      case 6: deltaArray(st, &d->blueValueCount, d->blueValues, 14); break;
      case 7: deltaArray(st, &d->otherBlueCount, d->otherBlues, 10); break;
      case 8: deltaArray(st, &d->familyBlueCount, d->familyBlues, 14); break;
      case 9: deltaArray(st, &d->familyOtherBlueCount, d->familyOtherBlues, 10); break;
      case 10: d->stdHW = st.popFixed(); break;
      case 11: d->stdVW = st.popFixed(); break;
      case 13: uniqueId = st.popInteger(); break;
      case 14: break;
      case 15: {
        int32_t v = st.popInteger();
        // 0, 1 and 2 name predefined charsets and stay as they are; larger values become absolute
        // positions. With cffStart 500, operand 900 is stored as 1400. readCharset depends on this
        // split.
        charsetOffset = v > 2 ? cffStart + v : v;
        break;
      }
      case 16: {
        int32_t v = st.popInteger();
        encodingOffset = v > 1 ? cffStart + v : v;
        break;
      }
      case 17: charStringsOffset = cffStart + st.popInteger(); break;
      case 18: {
        // The operands are written size first, so the offset is on top. A negative size is caught
        // by checkSpan.
        int32_t offset = st.popInteger();
        int32_t size = st.popInteger();
        int64_t start = int64_t{cffStart} + offset;
        checkSpan(s, start, size);
        d->privateStart = static_cast<int32_t>(start);
        d->privateEnd = static_cast<int32_t>(start + size);
        break;
      }
      case 19: {
        // Local subroutines are located from the start of the Private DICT, not of the CFF data: a
        // dictionary at 2000 with operand 120 gives 2120. A record without a Private DICT is
        // refused.
        int64_t v = int64_t{d->privateStart} + st.popInteger();
        if (d->privateStart < 0 || v < 0 || v > INT32_MAX) bad();
        d->localSubrsOffset = static_cast<int32_t>(v);
        break;
      }
      case 20: d->defaultWidthX = st.popFixed(); break;
      case 21: d->nominalWidthX = st.popFixed(); break;
      case 1200: copyright = st.popInteger(); break;
      case 1201: isFixedPitch = st.popInteger(); break;
      case 1202: italicAngle = st.popFixed(); break;
      case 1203: underlinePosition = st.popFixed(); break;
      case 1204: underlineThickness = st.popFixed(); break;
      case 1208: strokeWidth = st.popFixed(); break;
      case 1205: d->paintType = st.popInteger(); break;
      case 1206:
        if (st.popInteger() != 2) bad();
        break;
      case 1207: {
        need(6);
        Matrix m;
        m.f = st.popFixed();
        m.e = st.popFixed();
        m.d = st.popFixed();
        m.c = st.popFixed();
        m.b = st.popFixed();
        m.a = st.popFixed();
        // A CID-keyed font's top matrix is held aside and combined later with the matrix of each
        // font dictionary. This works only if the operator that sets the CID flag has come earlier
        // in the same DICT.
        if (isTop && isCIDKeyed()) {
          topMatrix = m;
        } else {
          Matrix::concat(&d->fontMatrix, topMatrix, m);
        }
        break;
      }
      case 1209: d->blueScale = st.popFixed(); break;
      case 1210: d->blueShift = st.popFixed(); break;
      case 1211: d->blueFuzz = st.popFixed(); break;
      case 1212: deltaArray(st, &d->stemSnapHCount, d->stemSnapH, 12); break;
      case 1213: deltaArray(st, &d->stemSnapVCount, d->stemSnapV, 12); break;
      case 1214: d->forceBold = st.popInteger(); break;
      case 1215: break;
      case 1216:
        if (st.popInteger() != -1) bad();
        break;
      case 1217: d->languageGroup = st.popInteger(); break;
      case 1218: d->expansionFactor = st.popFixed(); break;
      case 1219: d->initialRandomSeed = st.popFixed(); break;
      case 1221: postScript = st.popInteger(); break;
      case 1222: baseFontName = st.popInteger(); break;
      case 1223: break;
      case 1230:
        // Setting the flag here switches the rest of the parse, and all later lookups, to CID
        // rules.
        rosSupplement = st.popInteger();
        rosOrdering = st.popInteger();
        rosRegistry = st.popInteger();
        flags |= kCIDKeyedFlag;
        break;
      case 1231: cidFontVersion = st.popFixed(); break;
      case 1232: cidFontRevision = st.popInteger(); break;
      case 1233:
        if (st.popInteger() != 0) bad();
        break;
      case 1234: cidCountValue = st.popInteger(); break;
      case 1235: uidBase = st.popInteger(); break;
      case 1236: fdArrayOffset = cffStart + st.popInteger(); break;
      case 1237: fdSelectOffset = cffStart + st.popInteger(); break;
      case 1238: d->fontName = st.popInteger(); break;
      case 1240:
      case 1241:
        break;
      default:
        bad();
    }
    // Leftover operands, including those of operators that are skipped, must not reach the next
    // operator.
    st.clear();
  }
}

void CFFFont::readPrivateDictForFD(RandomAccessDataStream& s, int32_t n) {
  FontDictRecord* d = fontDicts.data() + n;
  if (d->privateStart == -1) bad();
  currentDict = d;
  // The Private DICT fills the same record as its font dictionary. Local subroutines can be read
  // only afterwards, since this parse supplies their offset.
  parseDict(s, DataRange{d->privateStart, d->privateEnd - d->privateStart}, false);
  if (d->localSubrsOffset != -1) CFFIndex::readHeader(s, d->localSubrsOffset, &d->localSubrs);
}

void CFFFont::readFDArray(RandomAccessDataStream& s) {
  if (fdArrayOffset == -1) bad();
  CFFIndex::readHeader(s, fdArrayOffset, &fdArrayIndex);
  if (fdArrayIndex.count > kMaxFontDicts || fdArrayIndex.count < 1) bad();
  // The records may move here, so currentDict is set again in the loop.
  fontDicts.reallocate(static_cast<uint32_t>(fdArrayIndex.count));
  for (int32_t n = 0; n < fdArrayIndex.count; ++n) {
    FontDictRecord* d = fontDicts.data() + n;
    // Record 0 was the target of the Top DICT until now; the reset discards what it wrote there,
    // while topMatrix lives outside the records and survives.
    Type1PrivateDict::setDefaults(d);
    currentDict = d;
    parseDict(s, CFFIndex::entryRange(s, fdArrayIndex, n), false);
    readPrivateDictForFD(s, n);
  }
}

void CFFFont::readCharset(RandomAccessDataStream& s) {
  int32_t glyphs = charStrings.count;
  if (charsetOffset == 0) {
    charset = kISOAdobeCharset;
  } else if (charsetOffset == 1) {
    charset = kExpertCharset;
  } else if (charsetOffset == 2) {
    charset = kExpertSubsetCharset;
  }
  if (charsetOffset <= 2) {
    // In a CID-keyed font a predefined charset is not consulted; CIDs are used directly as glyph
    // indexes.
    if (isCIDKeyed()) identity = 1;
    return;
  }
  s.seek(charsetOffset);
  uint32_t format = readBE(s, 1);
  if (format == 0) {
    // Glyph 0 is left out of the stored list, so 5 glyphs take 4 ids, or 8 bytes.
    int64_t need = 2 * int64_t{glyphs > 0 ? glyphs - 1 : 0};
    checkSpan(s, int64_t{charsetOffset} + 1, need);
    // Room for glyph 0, one range per further glyph and the sentinel; two entries are the least,
    // even with no glyphs.
    charsetBuffer.reallocate(static_cast<uint32_t>(glyphs > 0 ? glyphs + 1 : 2));
    CharsetRange* r = charsetBuffer.data();
    uint32_t n = 0;
    r[n++] = CharsetRange{0, 0, 1};
    int32_t last = 0;
    for (int32_t gid = 1; gid < glyphs; ++gid) {
      last = static_cast<int32_t>(readBE(s, 2));
      r[n++] = CharsetRange{gid, last, 1};
    }
    r[n++] = CharsetRange{glyphs, -1, 0};
    cidCount = last + 1;
    identity = 0;
    charsetBuffer.resizeKeeping(n);
  } else if (format == 1 || format == 2) {
    uint32_t countBytes = format == 1 ? 1 : 2;
    // First pass: count the ranges and test for the identity mapping.
    uint32_t ranges = 0;
    bool ident = true;
    int32_t lastFirst = 0, lastLeft = 0;
    for (int32_t gid = 1; gid < glyphs;) {
      int32_t first = static_cast<int32_t>(readBE(s, 2));
      int32_t left = static_cast<int32_t>(readBE(s, countBytes));
      // The mapping is the identity when every range starts at its own glyph index. Ranges 1 with
      // 99 left and 101 with 49 left qualify, and give a cidCount of 101 + 49 + 1 = 151.
      if (first != gid) ident = false;
      lastFirst = first;
      lastLeft = left;
      gid += left + 1;
      ++ranges;
    }
    if (isCIDKeyed()) {
      cidCount = lastFirst + lastLeft + 1;
      if (ident) {
        identity = 1;
        charsetBuffer.reallocate(1);
        // Only the sentinel is stored; glyphIndexFor answers from the identity flag without
        // walking the list.
        charsetBuffer[0] = CharsetRange{glyphs, -1, 0};
        charset = charsetBuffer.data();
        return;
      }
    }
    identity = 0;
    charsetBuffer.reallocate(ranges + 1);
    CharsetRange* r = charsetBuffer.data();
    // The second pass rereads the ranges from just after the format byte, now that the buffer has
    // been sized from the count.
    s.seek(charsetOffset + 1);
    uint32_t n = 0;
    int32_t gid = 1;
    while (gid < glyphs) {
      int32_t first = static_cast<int32_t>(readBE(s, 2));
      int32_t left = static_cast<int32_t>(readBE(s, countBytes));
      // A range stores how many glyphs follow its first: gid 1, first 34, left 2 covers glyphs 1
      // to 3 with ids 34 to 36.
      r[n++] = CharsetRange{gid, first, left + 1};
      gid += left + 1;
    }
    r[n++] = CharsetRange{glyphs < 2 ? 1 : gid, -1, 0};
  } else {
    bad();
  }
  CharsetRange* r = charsetBuffer.data();
  // The sentinel is kept out of the sort, where its -1 would move to the front and end every walk
  // at once. After sorting, ranges no longer run in glyph order, so users must go by firstGid and
  // not by position.
  uint32_t n = charsetBuffer.count() - 1;
  bool ascending = true;
  for (uint32_t i = 1; i < n; ++i)
    if (r[i].firstSid < r[i - 1].firstSid) ascending = false;
  if (!ascending)
    std::sort(r, r + n, [](const CharsetRange& a, const CharsetRange& b) { return a.firstSid < b.firstSid; });
  charset = r;
}

void CFFFont::readFDSelect(RandomAccessDataStream& s) {
  int32_t glyphs = charStrings.count;
  if (fdSelectOffset == -1) bad();
  s.seek(fdSelectOffset);
  uint32_t format = readBE(s, 1);
  int32_t fds = fontDictCount();
  if (format == 0) {
    checkSpan(s, int64_t{fdSelectOffset} + 1, glyphs);
    fdSelect.reallocate(static_cast<uint32_t>(glyphs) + 1);
    for (int32_t gid = 0; gid < glyphs; ++gid) {
      int32_t fd = static_cast<int32_t>(readBE(s, 1));
      // Dictionary numbers are checked here, and glyphIndexFor later uses them without another
      // test.
      if (fd >= fds) bad();
      fdSelect[static_cast<uint32_t>(gid)] = FDSelectRange{gid, fd};
    }
    // The closing entry holds the first glyph index past the end, which glyphIndexFor uses as its
    // upper bound.
    fdSelect[static_cast<uint32_t>(glyphs)] = FDSelectRange{glyphs, 0x7FFFFFFF};
  } else if (format == 3) {
    uint32_t nRanges = readBE(s, 2);
    // Each range takes 3 bytes, a first glyph and a dictionary number, and a final 2-byte glyph
    // index closes the last one.
    checkSpan(s, int64_t{fdSelectOffset} + 3, int64_t{nRanges} * 3 + 2);
    fdSelect.reallocate(nRanges + 1);
    int32_t first = static_cast<int32_t>(readBE(s, 2));
    uint32_t used = 0;
    for (uint32_t i = 0; i < nRanges; ++i) {
      int32_t fd = static_cast<int32_t>(readBE(s, 1));
      int32_t next = static_cast<int32_t>(readBE(s, 2));
      if (next < first || fd >= fds) bad();
      // Empty ranges are dropped, so the stored starts strictly increase. Starts 0, 10, 10 and end
      // 40 leave the ranges 0 to 9 and 10 to 39.
      if (next != first) fdSelect[used++] = FDSelectRange{first, fd};
      first = next;
    }
    fdSelect[used++] = FDSelectRange{first, 0x7FFFFFFF};
    fdSelect.resizeKeeping(used);
  } else {
    bad();
  }
}

// For a CID-keyed font this is the size of the CID space, which can differ from the number of
// charstrings; do not use it to bound a charstring index.
int32_t CFFFont::glyphCount() const { return isCIDKeyed() ? cidCount : charStrings.count; }

int32_t CFFFont::glyphIndexFor(uint32_t selector, const FontDictRecord** fd) const {
  int32_t gid;
  if (isCIDKeyed()) {
    gid = 0;
    if (identity) {
      // A selector above INT32_MAX turns negative here and is sent to glyph 0 by the check below.
      gid = static_cast<int32_t>(selector);
    } else {
      for (const CharsetRange* r = charset; r->firstSid != -1; ++r) {
        if (static_cast<int64_t>(r->firstSid) <= selector &&
            selector < static_cast<int64_t>(r->firstSid) + r->count) {
          // With firstGid 10, firstSid 200 and count 5, CID 203 gives glyph 13.
          gid = r->firstGid + static_cast<int32_t>(selector - static_cast<uint32_t>(r->firstSid));
          break;
        }
      }
    }
    // CIDs the font lacks fall back to glyph 0 instead of failing.
    if (gid < 0 || gid >= charStrings.count) gid = 0;
    const FDSelectRange* ranges = fdSelect.data();
    uint32_t n = fdSelect.count();
    if (n == 0 || gid < ranges[0].firstGid || gid >= ranges[n - 1].firstGid) bad();
    // Finds the last range starting at or before gid and never steps onto the sentinel. With
    // starts 0 and 10 and sentinel 40, glyph 25 ends at k = 1.
    uint32_t k = 0;
    while (k + 1 < n - 1 && ranges[k + 1].firstGid <= gid) ++k;
    *fd = fontDict(ranges[k].fd);
    return gid;
  }
  gid = selector < static_cast<uint32_t>(glyphCount()) ? static_cast<int32_t>(selector) : 0;
  *fd = topDict();
  return gid;
}

// Ids 0 to 390 return a fixed string; id 391 is entry 0 of the font's String INDEX and is copied,
// null-terminated, into arena, so that text lasts only as long as the arena. A negative id fails
// in entryRange.
const char* CFFFont::stringForStringId(RandomAccessDataStream& s, MemoryContext* arena, int32_t sid) {
  if (sid >= 0 && sid < 391) return kCFFStandardStrings[sid];
  DataRange r = CFFIndex::entryRange(s, stringIndex, sid - 391);
  uint32_t size = checkedAddSize(static_cast<uint32_t>(r.length), 1u).value;
  char* out = static_cast<char*>(arena->allocate(size));
  s.seek(r.offset);
  s.readBytes(reinterpret_cast<uint8_t*>(out), static_cast<uint32_t>(r.length));
  out[r.length] = 0;
  return out;
}

const char* const* CFFFont::glyphNames(MemoryContext* arena) {
  int32_t n = glyphCount();
  if (isCIDKeyed() || n <= 0) return nullptr;
  RandomAccessDataStream s = openStream();
  const char** names = static_cast<const char**>(
      arena->allocate(checkedMulSize(static_cast<uint32_t>(n), sizeof(char*)).value));
  // Glyphs the charset does not cover keep a null name.
  for (int32_t i = 0; i < n; ++i) names[i] = nullptr;
  names[0] = ".notdef";
  for (const CharsetRange* r = charset; r->firstSid != -1; ++r) {
    // A predefined charset may describe more glyphs than the font has: with 100 glyphs, the
    // 229-glyph ISOAdobe range stops at 100.
    int32_t last = r->firstGid + r->count < n ? r->firstGid + r->count : n;
    for (int32_t g = r->firstGid; g < last; ++g)
      names[g] = stringForStringId(s, arena, r->firstSid + (g - r->firstGid));
  }
  return names;
}

const char* const* CFFFont::builtInEncoding(MemoryContext* arena) {
  if (isCIDKeyed()) return nullptr;
  const char** enc = static_cast<const char**>(arena->allocate(256 * sizeof(char*)));
  for (int i = 0; i < 256; ++i) enc[i] = ".notdef";
  if (encodingOffset == 0) {
    for (int code = 0; code < 256; ++code) {
      uint16_t sid = kStandardEncodingSids[code];
      if (sid >= 1 && sid <= 149) enc[code] = kCFFStandardStrings[sid];
    }
    return enc;
  }
  if (encodingOffset == 1) {
    for (int code = 0; code < 256; ++code) {
      uint16_t sid = kExpertEncodingSids[code];
      if (sid != 0) enc[code] = kCFFStandardStrings[sid];
    }
    return enc;
  }
  // names is null when the font has no glyphs; the gid < glyphs tests below keep it from being
  // read then.
  const char* const* names = glyphNames(arena);
  int32_t glyphs = glyphCount();
  RandomAccessDataStream s = openStream();
  s.seek(encodingOffset);
  uint32_t format = readBE(s, 1);
  // The low seven bits select the layout, the top bit announces supplements. Layout 0 lists one
  // code per glyph from glyph 1, so codes 65, 66, 67 name glyphs 1 to 3.
  if ((format & 0x7F) == 0) {
    uint32_t nCodes = readBE(s, 1);
    for (int32_t gid = 1; gid <= static_cast<int32_t>(nCodes) && gid < glyphs; ++gid)
      enc[readBE(s, 1)] = names[gid];
  } else if ((format & 0x7F) == 1) {
    uint32_t nRanges = readBE(s, 1);
    int32_t gid = 1;
    for (uint32_t i = 0; i < nRanges; ++i) {
      uint32_t first = readBE(s, 1);
      uint32_t left = readBE(s, 1);
      // Keeps the writes inside the 256 entries. First 32 with 94 left assigns codes 32 to 126 to
      // glyphs 1 to 95.
      if (first + left > 255) bad();
      for (uint32_t c = first; c <= first + left && gid < glyphs; ++c) enc[c] = names[gid++];
    }
  }
  // Supplements give a glyph further codes. They name it by string id, not glyph index, and
  // replace whatever the code had.
  if (format & 0x80) {
    uint32_t nSups = readBE(s, 1);
    for (uint32_t i = 0; i < nSups; ++i) {
      uint32_t code = readBE(s, 1);
      int32_t sid = static_cast<int32_t>(readBE(s, 2));
      enc[code] = stringForStringId(s, arena, sid);
    }
  }
  return enc;
}

uint32_t CFFFont::memoryCost() const {
  return 584 + fontDicts.byteSize() + fdSelect.byteSize() + charsetBuffer.byteSize() +
         (source_ ? source_->memoryUsed() : 0);
}

ArenaMapBase* CFFFont::createGlyphRenderer(const Matrix& matrix) {
  return context_->heap.create<OutlineGlyphCache>(context_, this, matrix);
}

const uint8_t* CFFFont::readData(RandomAccessDataStream& s, MemoryContext* arena, DataRange r) {
  checkSpan(s, r.offset, r.length);
  // An empty range still asks the arena for one byte.
  uint8_t* out = static_cast<uint8_t*>(arena->allocate(r.length > 0 ? r.length : 1));
  s.seek(r.offset);
  s.readBytes(out, static_cast<uint32_t>(r.length));
  return out;
}

const uint8_t* CFFFont::readGlobalSubr(RandomAccessDataStream& s, MemoryContext* arena, DataRange r) {
  return readData(s, arena, r);
}

const uint8_t* CFFFont::readLocalSubr(RandomAccessDataStream& s, MemoryContext* arena, DataRange r) {
  return readData(s, arena, r);
}

// Takes the glyph index returned by glyphIndexFor, not a CID.
DataRange CFFFont::charStringRange(RandomAccessDataStream& s, int32_t glyph) {
  return CFFIndex::entryRange(s, charStrings, glyph);
}

// n is the position in the INDEX itself; no subroutine bias is added here.
DataRange CFFFont::globalSubrRange(RandomAccessDataStream& s, int32_t n) {
  return CFFIndex::entryRange(s, globalSubrs, n);
}

// The INDEX is passed in because each font dictionary has its own local subroutines.
DataRange CFFFont::localSubrRange(RandomAccessDataStream& s, const CFFIndex& index, int32_t n) {
  return CFFIndex::entryRange(s, index, n);
}

int32_t CFFFont::glyphForStandardCode(int32_t code) {
  // Codes outside the table's useful span count as string id 0. Code 65 is "A", string id 34,
  // which in the ISOAdobe charset is also glyph 34.
  int32_t sid = code >= 32 && code <= 251 ? kStandardEncodingSids[code] : 0;
  for (const CharsetRange* r = charset; r->firstSid != -1; ++r)
    if (r->firstSid <= sid && sid < r->firstSid + r->count) return r->firstGid + (sid - r->firstSid);
  return 0;
}

void CFFFont::buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                                const Matrix& m) {
  RandomAccessDataStream s = openStream();
  const FontDictRecord* fd = nullptr;
  int32_t gid = glyphIndexFor(glyph, &fd);
  Matrix hinting;
  // This comes before the early return so that the caller gets its orientation for an empty glyph
  // too.
  snapOrientation(m, &hinting, orientation);
  // Selector 0 of a name-keyed font leaves the path untouched. The test is on the selector, so an
  // out-of-range one that fell back to glyph 0 still draws that glyph.
  if (!isCIDKeyed() && charstringType == 2 && glyph == 0) return;
  DataRange range = charStringRange(s, gid);
  // fd carries the private values and local subroutines of the dictionary this glyph belongs to,
  // so it must come from the same lookup as gid.
  CharStringInterpreter::Params params{fd, hinting, 0, 0, 0};
  CharStringInterpreter::run(this, this, s, path, range, params);
  cacheEntry.refresh(this);
}

}  // namespace fonts
}  // namespace lumora
