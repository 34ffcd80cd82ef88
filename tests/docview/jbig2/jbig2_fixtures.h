// Helpers of the JBIG2 decoder tests: file and stream fixtures, the
// independent segment-header walk used to re-arrange test files, and the
// outside decoder used as an oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbig2test {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
std::string testdata(const std::string& name);  // "" when the folder is absent

// A segment of a JBIG2 file: its header bytes, data bytes and fields.
struct RawSegment {
  uint32_t number = 0;
  uint8_t type = 0;
  uint32_t page = 0;
  Bytes header;
  Bytes data;
  size_t pageFieldOffset = 0;  // within header
  bool pageField4 = false;
};

// Splits a JBIG2 file (sequential or random-access organisation) into its
// segments; empty on a parse failure.
std::vector<RawSegment> splitFile(const Bytes& file);
// The globals (page association 0) and the segments of one page, the latter
// re-associated with page 1, in embedded form.
void embeddedPage(const std::vector<RawSegment>& segs, uint32_t page, Bytes* globals, Bytes* stream);

// A decoded page as rows of (width + 7) / 8 bytes, 1 = black.
struct Page {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rows;
  bool pixel(uint32_t x, uint32_t y) const {
    return (rows[size_t(y) * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
  }
};

// Decodes with this decoder; false on failure.
bool decode(const Bytes& globals, const Bytes& stream, Page* page);
// Decodes with the outside decoder in embedded mode; false when it is not
// installed or fails.
bool hasOracle();
bool oracleDecode(const Bytes& globals, const Bytes& stream, Page* page);
// Reads a 1-bit BMP (palette index 1 black when the palette says so).
bool readBmp(const Bytes& file, Page* page);
// Number of pixels that differ (sizes must match, else -1).
long long differences(const Page& a, const Page& b);

// Builds segments for hand-made streams.
Bytes segmentHeader(uint32_t number, uint8_t type, const std::vector<uint32_t>& refs, uint32_t page,
                    uint32_t dataLength);
Bytes pageInfo(uint32_t width, uint32_t height, uint8_t flags = 0, uint16_t striping = 0);
void append(Bytes& out, const Bytes& more);
void put32(Bytes& out, uint32_t v);

}  // namespace jbig2test
