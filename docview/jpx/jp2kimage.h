// The image object: set-up for decoding (stream, boxes, main header, tile
// index), tile decoding to output planes, and the metadata queries.
#pragma once

#include <cstdint>

#include "jpx/JP2KCodeStm.h"
#include "jpx/JP2KCodestreamHeader.h"
#include "jpx/JP2KDecDataMgr.h"
#include "jpx/JP2KFileFormat.h"
#include "jpx/JP2KGeometry.h"
#include "jpx/JP2KImageData.h"
#include "jpx/JP2KLib.h"
#include "jpx/JP2KMem.h"
#include "jpx/JP2KTier2.h"

struct JP2KEncOpt {
  JP2KImageGeometry* geometry;
};

struct JP2KTileComponent {
  JP2KTileGeometry geometry;
  JP2KKeptResolution* kept;  // lower resolution kept for incremental decoding, or null
  JP2KImageData* output;
  void* progData;
  JP2KImage* image;
  JP2KDecOpt* decOpt;
  uint8_t decoding;
  uint8_t alpha;
  uint8_t dataReady;
  uint8_t dataValid;
};

struct JP2KTile {
  int32_t index = 0;
  JP2KRect rect;
  bool hasData = false;
  int32_t lastTilePart = -1;
  JP2KTileParams params;
  JVec<uint8_t> data;  // packet bytes of every tile-part, in order
};

// Everything an open image owns beyond its plain fields.
struct JP2KImageState {
  JP2KCodeStm* stream = nullptr;
  JP2KDecDataMgr dm;
  JP2KFileFormat* file = nullptr;
  JP2KCodestreamHeader header;
  JP2KImageGeometry geometry{};
  JVec<JP2KTile> tiles;
  JVec<JP2KTileComponent> tileComps;  // component-major: c * tiles + t
  int32_t scanError = 0;  // why reading tile-parts stopped early, 0 at EOC
  ~JP2KImageState();
};

struct JP2KImage {
  uint8_t encoder;
  int32_t numComponents;
  int32_t numTiles;
  int32_t numTileComps;
  int32_t levels;
  JP2KDecOpt* decOpt;
  IJP2KException error;
  IJP2KException details;
  uint8_t incremental;
  int32_t orientation;
  void* clientStream;
  JP2KStreamProcs* olderTable;
  void* adapterPair;
  JP2KStreamProcsEx* adapterProcs;
  void* clientData;
  JP2KImageState* state;
  void** progress;        // four words, the first the client's callback table; or null
  int32_t progressWord;   // second word of the client's progress record

  int32_t InitDecoder(void* base, JP2KStreamProcsEx* procs, JP2KDecOpt* options,
                      JP2KProgress* progress);
  int32_t DecodeTilePlanar(int32_t tile, int32_t resolution, int32_t depth, int32_t maxV,
                           int32_t minV);
  int32_t DecodeTileInterleaved(int32_t tile, int32_t resolution, int32_t depth, int32_t maxV,
                                int32_t minV, JP2KImageData* out);
  int32_t DecodeImageWithoutSeeking(int32_t depth, int32_t maxV, int32_t minV);
  int32_t GetInterleavedColorData(int32_t depth, int32_t tile, JP2KImageData* out);
  int32_t Release();
  void SetErrorRecord(const IJP2KException& e) { error.Clone(&e); }

  JP2KTileComponent* TileComp(int32_t tile, int32_t component);
  int32_t NumChannelsFromColorSpec();
  // Whether the file's first colour specification is sYCC or e-sYCC.
  bool IsYCCColorSpec();
  int32_t NumColorChannels();
  int32_t ComponentType(int32_t component);
  int32_t ChannelIndex(int32_t colour);
  const JP2KFileFormat* File() const { return state ? state->file : nullptr; }

 private:
  int32_t Fail(int32_t code, int32_t line);
  int32_t ScanTileParts();
  void ApplyTilePartHeader(JP2KTile& tile, const JP2KCodestreamHeader& h);
  void FinishComponent(JP2KTile& tile, int32_t c, int32_t resolution, int32_t depth,
                       int32_t maxV, int32_t minV);
  // Drops the kept resolutions of a tile unless every component has one
  // below its target for `reduce` levels of reduction.
  void ReleaseStaleKeptData(JP2KTile& tile, int32_t reduce);
  void KeepResolutions(JP2KTile& tile, int32_t reduce, JVec<JP2KTileCompResult>& results);
};

// Reads 12 bytes: 1 for a raw code stream (FF 4F FF 51) or the JP2 signature box.
int32_t JP2KStreamIsJP2K(JP2KCodeStm& stream);
