/*
 * Decodes PDF string bytes into 16-bit units and encodes those as UTF-8. The iterator picks the
 * encoding once from the leading bytes, then advance keeps the current unit in unit and skips
 * language escapes, so convert sees text only. utf16ToUtf8 runs convert twice from the same start,
 * first to count the bytes and then to write them. The iterator points into the caller's bytes,
 * which must stay valid while it is used.
 */
#include "engine/runtime/text_string.h"

#include "engine/runtime/app_context.h"

namespace lumora {
namespace text {

namespace {

constexpr uint16_t kBad = 0xFFFD;

struct PDFDocTable {
  uint16_t t[256];
  constexpr PDFDocTable() : t() {
    // Codes start out mapped to themselves; the assignments after this loop override the
    // exceptions, so they have to follow it.
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint16_t>(c);
    const uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) t[0x18 + i] = low[i];
    const uint16_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                               0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                               0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                               0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kBad,
                               0x20AC};
    // The 33 entries cover 0x80 to 0xA0, so the last one, 0x20AC, lands at 0xA0.
    for (int i = 0; i < 33; ++i) t[0x80 + i] = high[i];
    t[0x1E] = 0x00B0;
    t[0x7F] = kBad;
    t[0xAD] = kBad;
  }
};

constexpr PDFDocTable kTable;

}  // namespace

const uint16_t kPDFDocEncodingUnicode[256] = {
#define R(i) kTable.t[i], kTable.t[i + 1], kTable.t[i + 2], kTable.t[i + 3], kTable.t[i + 4], \
             kTable.t[i + 5], kTable.t[i + 6], kTable.t[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
};

TextStringIterator::TextStringIterator(const uint8_t* bytes, uint32_t length)
    : cursor(bytes), end(bytes + length) {
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    utf16 = 1;
    cursor += 2;
  }
  atEnd = cursor == end;
  advance();
}

TextStringIterator::TextStringIterator(const pdf::ObjectHandle& s)
    : TextStringIterator(s.value->bytes->bytes, static_cast<uint32_t>(s.value->bytes->length)) {}

uint16_t TextStringIterator::readUnit() {
  if (!utf16) return kPDFDocEncodingUnicode[*cursor++];
  // A single byte left over in UTF-16 text reads as a question mark. Consuming just that byte
  // makes cursor land exactly on end, which the equality tests for the end depend on.
  if (end - cursor < 2) {
    ++cursor;
    return 0x003F;
  }
  uint16_t u = static_cast<uint16_t>(cursor[0] << 8 | cursor[1]);
  cursor += 2;
  return u;
}

void TextStringIterator::advance() {
  atEnd = cursor == end;
  if (atEnd) return;
  uint16_t u = readUnit();
  // Only UTF-16 text gets here, as the single-byte table maps no code to 0x001B. The units 0x1B,
  // 'e', 'n', 0x1B, 'A' yield 'A'. The loop repeats because another escape may follow directly.
  while (u == 0x001B) {
    // A language escape: up to the closing 0x001B, at most five units.
    int read = 0;
    for (;;) {
      if (cursor == end) {
        atEnd = 1;
        return;
      }
      u = readUnit();
      ++read;
      if (u == 0x001B) break;
      if (read == 5) break;
    }
    if (u != 0x001B) break;
    if (cursor == end) {
      atEnd = 1;
      return;
    }
    u = readUnit();
  }
  unit = u;
}

}  // namespace text

namespace {

// Bytes of one unit (and its partner); *consumed receives 1 or 2 units.
template <typename Emit>
void convert(text::TextStringIterator it, Emit&& emit) {
  while (!it.atEnd) {
    uint32_t u = it.unit;
    if (u <= 0x7F) {
      emit(static_cast<uint8_t>(u));
    } else if (u <= 0x7FF) {
      emit(static_cast<uint8_t>(0xC0 | u >> 6));
      emit(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else if (u < 0xD800 || u > 0xDFFF) {
      emit(static_cast<uint8_t>(0xE0 | u >> 12));
      emit(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
      emit(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else if (u >= 0xDC00) {
      emit('?');
    } else {
      it.advance();
      if (it.atEnd) {
        emit('?');
        return;
      }
      // Example: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
      // 80.
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (it.unit & 0x3FF);
      emit(static_cast<uint8_t>(0xF0 | cp >> 18));
      emit(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
      emit(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      emit(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
    it.advance();
  }
}

}  // namespace

char* utf16ToUtf8(Heap* heap, const uint8_t* bytes, uint32_t length) {
  text::TextStringIterator start(bytes, length);
  size_t n = 0;
  // Counting and writing go through the same conversion, so the block holds exactly the n bytes
  // plus the NUL.
  convert(start, [&](uint8_t) { ++n; });
  char* out = static_cast<char*>(heap->allocate(n + 1));
  size_t at = 0;
  convert(start, [&](uint8_t b) { out[at++] = static_cast<char>(b); });
  out[at] = 0;
  return out;
}

char* utf16ToUtf8(const pdf::ObjectHandle& s) {
  return utf16ToUtf8(&AppContext::instance().heap, s.value->bytes->bytes,
                     static_cast<uint32_t>(s.value->bytes->length));
}

}  // namespace lumora
