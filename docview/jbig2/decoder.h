// State of one decodeImage call: the parse of the stream and its globals,
// the decode order and the page.
#pragma once

#include <cstdint>

#include "jbig2/bitmap.h"
#include "jbig2/byte_reader.h"
#include "jbig2/segment.h"

namespace jbig2 {

struct PageRecord {
  uint32_t capacity;
  Segment** segments;
  Bitmap* bitmap;
  Segment* pageInfo;
  uint32_t fill;
};

// Growable array of segments used while parsing.
struct SegmentList {
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t step = 10;
  Segment** items = nullptr;
  // 0, or 3 when no memory.
  int append(Segment* segment);
};

struct Decoder {
  ByteReader globalsReader;
  ByteReader streamReader;
  uint8_t randomAccess = 0;
  uint32_t pageCount = 0;
  bool pageCountGiven = false;
  PageRecord* pages = nullptr;
  Segment** globals = nullptr;
  uint32_t globalCount = 0;
  uint8_t reuse = 0;
  const uint8_t* globalsData = nullptr;
  uint32_t globalsLength = 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  SegmentList stream;

  void init(const uint8_t* globals, uint32_t globalsLength, const uint8_t* data, uint32_t dataLength,
            uint8_t reuse, Segment** reused, uint32_t reusedCount);
  int parse();
  int decodeSegments();
  int decodePage(PageRecord* page);
  void releasePage(PageRecord* page);
  void destroy();

 private:
  int parseSegments(ByteReader& reader, SegmentList& list, bool endText);
  int resolve();
  int markNeeded();
};

}  // namespace jbig2
