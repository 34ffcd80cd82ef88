// JP2 and JPX boxes (ISO/IEC 15444-1 Annex I, 15444-2 Annex M) read up to the
// contiguous code-stream box into a file record.
#pragma once

#include <cstdint>

#include "jpx/JP2KDecDataMgr.h"
#include "jpx/JP2KMem.h"

struct JP2KCIEParams {
  int32_t kind;  // 1 CIELab, 2 CIEJab
  int32_t values[6];
  int32_t illuminantKind;
  int32_t illuminantCode;
  int32_t temperature;
};

struct JP2KICCProfile {
  int32_t length;
  uint8_t* bytes;
};

struct JP2KColorSpec {
  int32_t METH, PREC, APPROX;
  int32_t EnumCS;
  JP2KCIEParams cie;
  JP2KICCProfile* icc;  // methods 2 and 3
  JP2KColorSpec* next;
};

struct JP2KColorSpecList {
  int32_t count;
  JP2KColorSpec* first;
};

struct JP2KPalette {
  int32_t NE;
  int32_t NPC;
  int32_t* B;          // raw Bi bytes: bit 7 sign, bits 0..6 depth - 1
  uint8_t** columns;   // column i: NE entries of ceil(depth / 8) bytes, big-endian
  int32_t mapCount;
  int32_t* CMP;
  uint8_t* MTYP;
  uint8_t* PCOL;
};

struct JP2KChannelDefs {
  int32_t count;
  JVec<int32_t> map, Cn, Typ, Asoc;
};

struct JP2KBlob {
  int32_t length;
  uint8_t* bytes;
};

// One association of geographic markup: a label and its XML.
struct JP2KGMLRecord {
  int32_t labelLength;
  uint8_t* label;
  int32_t xmlLength;
  uint8_t* xml;
  JP2KGMLRecord* next;
};

// Geographic markup: the outer label ("gml.data") and its associations.
struct JP2KGMLData {
  int32_t labelLength;
  uint8_t* label;
  JP2KGMLRecord* first;
};

struct JP2KFileFormat {
  JVec<uint8_t> depthBytes;  // depth - 1 per component
  JVec<uint8_t> signedFlags;
  int32_t numComponents = 0, height = 0, width = 0;
  bool colourspaceUnknown = false;
  JP2KColorSpecList colourSpecList{0, nullptr};
  bool hasChannelDefs = false;
  JP2KChannelDefs channelDefs;
  int64_t codestreamLength = 0;
  int32_t enumCS = -1;
  JVec<JP2KBlob> xml;
  JVec<JP2KBlob> uuid;  // 16 UUID bytes, then the data
  JP2KGMLData* gml = nullptr;
  bool hasResolution = false;
  float resX = 0, resY = 0;  // capture grid points per metre
  bool hasPalette = false;
  JP2KPalette palette{};
  bool hasOpacity = false;
  int32_t opacityType = 0;
  JVec<int32_t> chromaKey;
  ~JP2KFileFormat();
};

// Reads boxes; 23 once the code-stream box is reached (positioned on its
// first byte), else a failure code (21, 22, 25, 26, 33). On a seekable
// stream the boxes after the code-stream box (XML, UUID, associations) are
// read too before the reader returns to the code stream.
int32_t JP2KReadBoxes(JP2KFileFormat& ff, JP2KDecDataMgr& dm);
