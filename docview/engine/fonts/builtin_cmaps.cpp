/*
 * Finds bit-packed CMap tables by name and turns them back into CMap program text.
 * PackedCMapSource pulls that text block by block: getNextBlock runs the decoder's step until its
 * buffer holds something, hands those bytes out and empties the buffer. The decoder carries code,
 * destination, byte counts and bit widths from one mapping entry to the next, so a table can only
 * be decoded forward from its first bit.
 */
#include "engine/fonts/builtin_cmaps.h"

#include <cstdio>
#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/dataio/block.h"

namespace lumora {
namespace text {

const char kStandardRegistry[] = "Adobe";

namespace {

// Tables refer to these strings by 6-bit position, so there are exactly 64 and their order belongs
// to the data format. step() also relies on 0 to 3 being begin operators and 4 to 7 the matching
// end operators when it adds line breaks.
const char* const kTokens[64] = {
    "beginbfchar", "beginbfrange", "begincidchar", "begincidrange", "endbfchar", "endbfrange",
    "endcidchar", "endcidrange", "begin", "begincmap", "begincodespacerange", "beginnotdefrange",
    "currentdict", "def", "defineresource", "dict", "dup", "end", "endcmap", "endcodespacerange",
    "endnotdefrange", "findresource", "pop", "usecmap", "1.000", "1.001", "9.001", "10.001",
    "11.001", "12.000", "12.001", "CMapName", "(Adobe)", "(CNS1)", "(GB1)", "(Japan1)",
    "(Japan2)", "(Korea1)", "/CIDCount", "/CIDInit", "/CIDSystemInfo", "/CMap", "/CMapName",
    "/CMapVersion", "/CMapType", "/Ordering", "/ProcSet", "/Registry", "/Supplement",
    "/UIDOffset", "/WMode", "/XUID", "TBDd", "TBDc", "TBDb", "TBDa", "TBD9", "TBD8", "TBD7",
    "TBD6", "TBD5", "TBD4", "TBD3", "TBD2",
};

const BuiltInCMap* findIn(const BuiltInCMapCollection& c, const char* name) {
  for (uint32_t i = 0; i < c.count; ++i)
    if (std::strcmp(c.maps[i].name, name) == 0) return &c.maps[i];
  return nullptr;
}

}  // namespace

const uint8_t* findBuiltInCMap(AppContext*, int collection, const char* name, uint32_t* size) {
  *size = 0;
  if (collection < 0 || collection > 4 || name == nullptr) return nullptr;
  const BuiltInCMap* found = nullptr;
  if (collection == 0) {
    for (int i = 0; i < 4 && found == nullptr; ++i) found = findIn(kBuiltInCMapCollections[i], name);
  } else {
    // Collections count from 1 and the array from 0, so collection 3 searches entry 2.
    found = findIn(kBuiltInCMapCollections[collection - 1], name);
  }
  if (found == nullptr) return nullptr;
  *size = found->size;
  return found->data;
}

dataio::BlockSourceRef openBuiltInCMap(AppContext* context, const uint8_t* data, uint32_t size) {
  return dataio::BlockSourceRef(
      context->heap.create<dataio::PackedCMapSource>(context, data, size), &context->heap);
}

// A width of 0 consumes no bits, so an unchanged field takes no room in the table.
uint32_t CompressedCMapDecoder::read(int n) { return n == 0 ? 0 : bits->readBits(n); }

void CompressedCMapDecoder::append(const char* text) {
  size_t n = std::strlen(text);
  // Text that does not fit is cut, with one byte held back for the null getNextBlock writes at
  // out. The longest literal, 255 bytes, fits the 262 available when step starts on an empty
  // buffer.
  size_t room = static_cast<size_t>(buffer + kBufferSize - 1 - out);
  if (n > room) n = room;
  std::memcpy(out, text, n);
  out += n;
}

// Value 0x41 with 4 digits gives <0041>. A four-byte code needs 8 digits, which fills 11 of the 12
// bytes with brackets and null.
void CompressedCMapDecoder::appendHex(uint32_t value, int digits) {
  char number[12];
  std::snprintf(number, sizeof(number), "<%0*X>", digits, value);
  append(number);
}

void CompressedCMapDecoder::step() {
  if (remaining == 0) {
    switch (read(2)) {
      case 0:
        ended = 1;
        return;
      case 1: {
        uint32_t n = read(8);
        for (uint32_t i = 0; i < n; ++i) {
          char c[2] = {static_cast<char>(read(8)), 0};
          // append measures with strlen and would drop a zero byte, so it is stored directly.
          if (c[0] == 0) {
            if (out < buffer + kBufferSize - 1) *out++ = 0;
          } else {
            append(c);
          }
        }
        return;
      }
      case 2: {
        uint32_t index = read(6);
        append(" ");
        append(kTokens[index]);
        if (index <= 3) append("\n");
        else if (index <= 7) append("\n\n");
        return;
      }
      // Opens a run of up to 255 entries, decoded one per later step. All delta state restarts
      // here, and no text is appended, so getNextBlock has to step again.
      default:
        hexDestination = static_cast<uint8_t>(read(1));
        ranges = static_cast<uint8_t>(read(1));
        remaining = static_cast<uint8_t>(read(8));
        code = 0;
        codeBytes = 0;
        codeDeltaBits = 0;
        rangeBits = 0;
        destination = 0;
        destinationBytes = 0;
        destinationDeltaBits = 0;
        return;
    }
  }
  --remaining;
  // A set bit introduces state changes: pairs of a 2-bit target and a 3-bit action, ended by
  // target 0.
  if (read(1) == 1) {
    for (;;) {
      uint32_t s = read(2);
      if (s == 0) break;
      uint32_t c = read(3);
      uint8_t* width = s == 1 ? &codeDeltaBits : s == 2 ? &destinationDeltaBits : &rangeBits;
      if (c == 0) {
        code = 0;
      } else if (c == 1) {
        uint32_t v = read(2);
        if (s == 1) {
          codeBytes = static_cast<uint8_t>(v + 1);
        } else {
          destinationBytes = v == 0 ? 1 : v == 1 ? 2 : v == 2 ? 4 : static_cast<uint8_t>(read(5));
        }
      } else if (c == 2) {
        *width = 0;
      } else {
        // Actions 3 to 7 widen the field by 1, 2, 4, 8 or 16 bits; from width 0, actions 5 and 3
        // give 4 + 1 = 5.
        uint32_t w = *width + (1u << (c - 3));
        *width = static_cast<uint8_t>(w > 32 ? 32 : w);
      }
    }
  }
  code = static_cast<int32_t>(static_cast<uint32_t>(code) + read(codeDeltaBits));
  uint8_t bytes[31];
  // Longer destinations do not fit the 32-bit delta state and are stored raw. Their 5-bit count
  // cannot exceed 31, the size of bytes.
  if (destinationBytes > 4) {
    for (uint32_t i = 0; i < destinationBytes; ++i) bytes[i] = static_cast<uint8_t>(read(8));
  } else {
    // The sign bit follows the magnitude and is present even when the width is 0.
    uint32_t magnitude = read(destinationDeltaBits);
    uint32_t d = static_cast<uint32_t>(destination);
    destination = static_cast<int32_t>(read(1) ? d - magnitude : d + magnitude);
  }
  uint32_t r = ranges ? read(rangeBits) : 0;
  appendHex(static_cast<uint32_t>(code), 2 * codeBytes);
  if (ranges) {
    code = static_cast<int32_t>(static_cast<uint32_t>(code) + r);
    appendHex(static_cast<uint32_t>(code), 2 * codeBytes);
  }
  char number[16];
  if (destinationBytes <= 4) {
    if (hexDestination) {
      std::snprintf(number, sizeof(number), "<%0*X>\n", 2 * destinationBytes,
                    static_cast<uint32_t>(destination));
    } else {
      std::snprintf(number, sizeof(number), "%d\n", destination);
    }
    append(number);
  } else {
    append("<");
    for (uint32_t i = 0; i < destinationBytes; ++i) {
      std::snprintf(number, sizeof(number), "%02X", bytes[i]);
      append(number);
    }
    append(">\n");
  }
  // The next code delta counts from one past this entry, the next destination delta from the last
  // destination. With code 0x20, r 0x5E and destination 1, the bases become 0x7F and 95.
  code = static_cast<int32_t>(static_cast<uint32_t>(code) + 1);
  destination = static_cast<int32_t>(static_cast<uint32_t>(destination) + r);
}

}  // namespace text

namespace dataio {

// The reader points at stream_ and the expander at reader_, so the members must keep their
// declaration order.
PackedCMapSource::PackedCMapSource(AppContext* context, const uint8_t* data, uint32_t size)
    : context_(context),
      stream_(makeCounted<BorrowedMemorySource>(&context->heap, &context->heap, data, size)),
      reader_(&stream_),
      expander_(&reader_) {}

PackedCMapSource::~PackedCMapSource() = default;

void PackedCMapSource::reset() { throwRuntimeError(kErrUnsupported); }

BlockRef PackedCMapSource::getNextBlock() {
  Heap* heap = &context_->heap;
  if (atEnd_) return makeEmptyBlock(heap);
  while (expander_.out == expander_.buffer) {
    if (expander_.ended) {
      atEnd_ = 1;
      return makeEmptyBlock(heap);
    }
    expander_.step();
  }
  uint32_t n = static_cast<uint32_t>(expander_.out - expander_.buffer);
  *expander_.out = 0;
  expander_.out = expander_.buffer;
  return BlockRef(heap->create<BufferBlock>(heap, reinterpret_cast<const uint8_t*>(expander_.buffer), n),
                  heap);
}

}  // namespace dataio

namespace fonts {
namespace CIDSystemInfo {

// Results 1 to 4 match the collection argument of findBuiltInCMap, but 0 means unknown here and
// "search all" there.
int isKnownCollection(const char* registry, const char* ordering) {
  if (registry == nullptr || ordering == nullptr) return 0;
  if (std::strcmp(registry, text::kStandardRegistry) != 0) return 0;
  if (std::strcmp(ordering, "Japan1") == 0) return 1;
  if (std::strcmp(ordering, "GB1") == 0) return 2;
  if (std::strcmp(ordering, "CNS1") == 0) return 3;
  if (std::strcmp(ordering, "Korea1") == 0) return 4;
  return 0;
}

}  // namespace CIDSystemInfo
}  // namespace fonts
}  // namespace lumora
