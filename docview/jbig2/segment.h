// Segment records of the JBIG2 decoder: one record per segment with a common
// part (the header of T.88 7.2) and the fields of its family. Operations
// switch on the type number; there are no virtual operations.
#pragma once

#include <cstdint>

#include "jbig2/bitmap.h"
#include "jbig2/byte_reader.h"
#include "jbig2/huffman.h"
#include "jbig2/symbols.h"

namespace jbig2 {

struct Segment;

// Region segment information field (T.88 7.4.1) and where the result goes.
struct RegionPart {
  uint32_t width, height, x, y;
  uint8_t externalOp;
  uint8_t colorExtension;
  Bitmap* bitmap;
  Bitmap* page;
  Segment* pageInfo;
};

struct RetainedContexts {
  uint8_t* state;
  uint8_t* mps;
  uint8_t bits;
};

struct SymbolDictPart {
  uint8_t sdhuff, sdrefagg;
  uint8_t huffDH, huffDW, huffBMSize, huffAggInst;
  uint8_t contextUsed, contextRetained;
  uint8_t sdtemplate, sdrtemplate;
  int8_t atx[4], aty[4];
  int8_t ratx[2], raty[2];
  uint32_t numExSyms, numNewSyms;
  SymbolArray* exported;
  RetainedContexts* retained;
};

struct TextPart {
  uint8_t sbhuff, sbrefine, logStrips, refCorner, transposed, combOp, defPixel;
  int8_t dsOffset;
  uint8_t rtemplate;
  uint8_t huffFS, huffDS, huffDT, huffRDW, huffRDH, huffRDX, huffRDY, huffRSize;
  int8_t ratx1, raty1, ratx2, raty2;
  uint32_t numInstances;
};

struct PatternPart {
  uint8_t mmr, templateId;
  uint8_t width, height;
  uint32_t grayMax;
  PatternDictionary* dict;
};

struct HalftonePart {
  uint8_t mmr, templateId, enableSkip, combOp, defPixel;
  uint32_t gridWidth, gridHeight;
  int32_t gridX, gridY;
  uint16_t vectorX, vectorY;
};

struct GenericPart {
  uint8_t mmr, templateId, tpgdon;
  int8_t atx[4], aty[4];
};

struct RefinementPart {
  uint8_t templateId, tpgron;
  int8_t atx[2], aty[2];
};

struct PagePart {
  uint32_t width, height, xres, yres;
  uint8_t eventuallyLossless, mightRefine, defaultPixel, defaultOp, auxBuffers, opOverridden, coloured;
  uint16_t maxStripe;
  uint8_t striped;
};

struct Segment {
  uint32_t number;
  uint8_t type;
  uint8_t pageAssociationSize;
  uint8_t deferredNonRetain;
  uint8_t retain;
  uint32_t referredCount;
  uint8_t* referredRetain;
  uint32_t* referredNumbers;
  uint32_t pageAssociation;
  uint32_t dataLength;
  uint8_t decoded;
  const uint8_t* dataStart;
  ByteReader* reader;
  uint32_t resolvedCount;
  Segment** resolved;
  uint8_t lengthScanned;
  uint32_t scannedRows;
  uint32_t neededCount;

  RegionPart region;
  SymbolDictPart sd;
  TextPart text;
  PatternPart pattern;
  HalftonePart halftone;
  GenericPart generic;
  RefinementPart refinement;
  PagePart page;
  uint32_t endRow;
  HuffmanTable* table;

  // Header parsing (T.88 7.2): 0 or a parse result code.
  int readHeader();
  // Finds the data length of an immediate generic region of unknown length.
  int scanUnknownLength();

  // A fresh reader over this segment's data.
  ByteReader& freshReader();
  int readRegionInfo();
  int readPageInfo();
  int readTables();
  int readGenericRegion();
  int readRefinementRegion();
  int readPatternDictionary();
  int readHalftoneRegion();
  int readSymbolDictionary();
  int readTextRegion();

  int decodeGenericRegion();
  int decodeRefinementRegion();
  int decodePatternDictionary();
  int decodeHalftoneRegion();
  int decodeSymbolDictionary();
  int decodeSymbolsArithmetic();
  int decodeSymbolsHuffman();
  int decodeTextRegion();

  // Combines the region bitmap into the page as the page information says
  // and releases it.
  void combineIntoPage();
  void releaseSymbolDictionary();
  void releaseTables();
  void releaseHeader();

  // Decodes this segment by type; 0 or a result code.
  int dispatch();
};

bool isRegionType(uint32_t type);
// A zeroed segment record for a known type, or null.
Segment* createSegment(uint32_t type);
// Releases a segment's family data, header arrays and record.
void releaseSegment(Segment* segment);

}  // namespace jbig2
