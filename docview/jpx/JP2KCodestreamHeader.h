// Marker segments of the main header and of tile-part headers
// (ISO/IEC 15444-1 Annex A), read through the data manager.
#pragma once

#include <cstdint>

#include "jpx/JP2KDecDataMgr.h"
#include "jpx/JP2KMem.h"

constexpr int kJP2KMaxLevels = 32;
constexpr int kJP2KMaxBands = 3 * kJP2KMaxLevels + 1;

struct JP2KCodingStyle {
  int32_t component = -1;
  uint8_t bypass = 0, reset = 0, termAll = 0, vertCausal = 0, predTerm = 0, segSymbols = 0;
  uint8_t eph = 0, sop = 0;
  int32_t ppx[kJP2KMaxLevels + 1] = {};
  int32_t ppy[kJP2KMaxLevels + 1] = {};
  int32_t xcb = 6, ycb = 6;  // exponents including the +2
  int32_t levels = 0;
  int32_t irreversible = 0;
  int32_t progression = 0, layers = 1, mct = 0;
};

struct JP2KQuantStyle {
  int32_t component = -1;
  uint8_t quantized = 0, derived = 0, guard = 0;
  int32_t expn[100] = {};
  int32_t mant[100] = {};
  int32_t count = 0;  // exponents given explicitly
};

struct JP2KProgressionEntry {
  int32_t RSpoc, CSpoc, LYEpoc, REpoc, CEpoc, Ppoc;
};

struct JP2KSizRecord {
  uint32_t Xsiz = 0, Ysiz = 0, XOsiz = 0, YOsiz = 0, XTsiz = 0, YTsiz = 0, XTOsiz = 0, YTOsiz = 0;
  int32_t Rsiz = 0;
  int32_t Csiz = 0;
  JVec<uint8_t> XRsiz, YRsiz, depth, isSigned;
};

struct JP2KCodestreamHeader {
  bool main = false;
  bool sawSIZ = false, sawCOD = false, sawQCD = false, sawPOC = false, sawRGN = false;
  JP2KSizRecord siz;
  JP2KCodingStyle cod;
  JVec<JP2KCodingStyle> coc;  // one per COC met
  JP2KQuantStyle qcd;
  JVec<JP2KQuantStyle> qcc;
  JVec<int32_t> roiShift;  // per component, -1 when absent
  JVec<JP2KProgressionEntry> poc;
  // Tile-part header fields.
  int32_t Isot = -1, TPsot = 0, TNsot = 0;
  uint32_t Psot = 0;
};

// Parses marker segments: from SOC up to the first SOT for the main header
// (numComponents 0), or from a tile-part's SOT through its SOD
// (numComponents from the main header). 0 or an error code: 10 malformed,
// 14 too large, 18 reserved values, 29 packed packet headers.
int32_t JP2KParseMarkers(JP2KCodestreamHeader& hdr, JP2KDecDataMgr& dm, int32_t numComponents);
