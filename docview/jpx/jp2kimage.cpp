/*
 * Opens a JP2 file or bare code stream, gathers each tile's compressed data, and turns a tile into
 * finished sample planes or one interleaved buffer. InitDecoder must succeed first: it parses the
 * headers, builds the tile and tile-component tables in `state`, and ends by scanning the
 * tile-parts into per-tile byte buffers. DecodeTilePlanar then decodes one tile from its buffer,
 * applies the component transform, conversion, resampling and colour conversion, and leaves a
 * plane per component in `output`. GetInterleavedColorData consumes those planes. The channel and
 * colour methods at the end map colours to components for both steps, and a null `state` marks an
 * image that cannot be decoded.
 */
#include "jpx/jp2kimage.h"

#include <algorithm>

namespace {

constexpr int32_t kWindow = 204800;
// Upper limit on the tile count, tested before the tile tables are sized from it.
constexpr int32_t kMaxTiles = 65535;

JP2KImageData* NewImageData() { return static_cast<JP2KImageData*>(JP2KMemCalloc(1, sizeof(JP2KImageData))); }

// Takes the pointer by reference so the owner's copy becomes null and a second call does nothing.
// The sample buffer has to go first, because JP2KMemFree releases only the record itself.
void DestroyImageData(JP2KImageData*& d) {
  if (!d) return;
  d->FreeBuffer();
  JP2KMemFree(d);
  d = nullptr;
}

}  // namespace

// Loops because a read may deliver fewer bytes than asked; fewer than 12 in total counts as no
// match. Accepts either a bare code stream (SOC followed by SIZ) or the 12-byte JP2 signature box.
// The bytes are consumed, so the caller has to reposition the stream afterwards.
int32_t JP2KStreamIsJP2K(JP2KCodeStm& stream) {
  uint8_t b[12];
  int32_t got = 0;
  while (got < 12) {
    int32_t n = stream.read(b + got, 12 - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < 12) return 0;
  static const uint8_t kSig[12] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  if (b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) return 1;
  return std::equal(b, b + 12, kSig) ? 1 : 0;
}

// `output` and `kept` are raw pointers owned by the tile-components, so they are released by hand
// here. The stream is closed down with Die before it is deleted.
JP2KImageState::~JP2KImageState() {
  for (JP2KTileComponent& tc : tileComps) {
    DestroyImageData(tc.output);
    JP2KDelete(tc.kept);
  }
  JP2KDelete(file);
  geometry.ReleaseMembers();
  if (stream) {
    stream->Die();
    JP2KDelete(stream);
  }
}

// Discards the whole decoding state, so later decode calls return 15 until InitDecoder succeeds
// again. `line` is a fixed number identifying the call site, and the code is handed back so
// callers can write `return Fail(...)`.
int32_t JP2KImage::Fail(int32_t code, int32_t line) {
  IJP2KException e;
  e.code = code;
  e.line = line;
  e.file = kJP2KFileImage;
  e.severity = 3;
  JP2KDelete(state);
  state = nullptr;
  SetErrorRecord(e);
  return code;
}

int32_t JP2KImage::Release() {
  JP2KDelete(state);
  state = nullptr;
  JP2KMemFree(progress);
  progress = nullptr;
  progressWord = 0;
  // The two adapter blocks are freed only when `olderTable` is set; clearing all three keeps a
  // repeated Release from freeing them twice.
  if (olderTable) {
    JP2KMemFree(adapterProcs);
    JP2KMemFree(adapterPair);
    adapterProcs = nullptr;
    adapterPair = nullptr;
    olderTable = nullptr;
  }
  return 0;
}

// Any earlier image is dropped before the arguments are checked, so even a call that returns 15
// for a null argument leaves no old state behind. A return of 0 means the headers were usable, not
// that every tile-part was read: that outcome is kept in `scanError`.
int32_t JP2KImage::InitDecoder(void* base, JP2KStreamProcsEx* procs, JP2KDecOpt* options,
                               JP2KProgress* progressRecord) {
  JP2KDelete(state);
  state = nullptr;
  JP2KMemFree(progress);
  progress = nullptr;
  progressWord = 0;
  error.ClearErrState();
  orientation = 0;
  incremental = 0;
  clientStream = base;
  encoder = 0;
  if (!base || !procs || !options) return 15;
  // The client's progress record: its callback table is kept, never called.
  if (progressRecord) {
    if (progressRecord->callbacks) {
      progress = static_cast<void**>(JP2KMemCalloc(4, sizeof(void*)));
      progress[0] = progressRecord->callbacks;
    }
    progressWord = progressRecord->flag;
  }
  state = JP2KNew<JP2KImageState>();
  state->stream = JP2KNew<JP2KCodeStm>();
  if (state->stream->InitJP2KCodeStm(0, 1, base, procs, 0, 0) != 0) return Fail(15, 701);
  // The signature test consumes bytes, so it runs only where the stream can be moved back. Other
  // streams go straight to the marker or box parsing.
  if (state->stream->IsSeekable()) {
    if (!JP2KStreamIsJP2K(*state->stream)) return Fail(17, 702);
    if (state->stream->seek(1, 0) != 0) return Fail(17, 703);
  }
  JP2KDecDataMgr& dm = state->dm;
  dm.Init(state->stream, kWindow);
  if (dm.Require(1) != 0) return Fail(3, 704);
  // The result is ignored on purpose of the flow: only the one byte required above is mandatory,
  // and a stream shorter than 1024 bytes carries on.
  dm.Require(1024);

  // A stream not starting with SOC is a JP2 file.
  if (dm.Require(2) != 0 || dm.PeekByte(0) != 0xFF || dm.PeekByte(1) != 0x4F) {
    state->file = JP2KNew<JP2KFileFormat>();
    int32_t r = JP2KReadBoxes(*state->file, dm);
    // 23 is the one result that lets decoding continue with the code stream. A result of 0 is
    // reported as 21, so that Fail does not return success.
    if (r != 23) return Fail(r == 0 ? 21 : r, 705);
    JP2KChannelDefs& d = state->file->channelDefs;
    // A lone channel of type 0xFFFF in a file with enumCS 17 is rewritten as colour 1. Otherwise
    // ComponentType would not return 0 for it, NumColorChannels would give 0, and interleaving
    // would find no colour plane.
    if (state->file->hasChannelDefs && d.count == 1 && d.Typ[0] == 0xFFFF && state->file->enumCS == 17) {
      d.Typ[0] = 0;
      d.Asoc[0] = 1;
      d.map[0] = d.Cn[0];
    }
  }

  JP2KCodestreamHeader& h = state->header;
  if (int32_t r = JP2KParseMarkers(h, dm, 0)) return Fail(r, 706);
  const JP2KSizRecord& siz = h.siz;
  for (int32_t c = 0; c < siz.Csiz; ++c) {
    if (siz.isSigned[c]) return Fail(29, 707);
    if (siz.depth[c] > 31) return Fail(29, 708);  // samples are held in 32-bit integers
  }

  // Geometry of the image.
  JVec<int32_t> depths(static_cast<size_t>(siz.Csiz)), xr(static_cast<size_t>(siz.Csiz)),
      yr(static_cast<size_t>(siz.Csiz));
  // The geometry parameters take plain int32_t arrays, so the per-component header values are
  // copied into vectors that live until Init has run.
  for (int32_t c = 0; c < siz.Csiz; ++c) {
    depths[c] = siz.depth[c];
    xr[c] = siz.XRsiz[c];
    yr[c] = siz.YRsiz[c];
  }
  if (siz.XOsiz > 0x7FFFFFFFu || siz.YOsiz > 0x7FFFFFFFu || siz.XTsiz > 0x7FFFFFFFu ||
      siz.YTsiz > 0x7FFFFFFFu || siz.XTOsiz > 0x7FFFFFFFu || siz.YTOsiz > 0x7FFFFFFFu)
    return Fail(15, 709);
  JP2KGeometryParams gp{siz.Csiz,
                        depths.data(),
                        static_cast<int32_t>(siz.Xsiz),
                        static_cast<int32_t>(siz.Ysiz),
                        static_cast<int32_t>(siz.XOsiz),
                        static_cast<int32_t>(siz.YOsiz),
                        xr.data(),
                        yr.data(),
                        static_cast<int32_t>(siz.XTsiz),
                        static_cast<int32_t>(siz.YTsiz),
                        static_cast<int32_t>(siz.XTOsiz),
                        static_cast<int32_t>(siz.YTOsiz)};
  try {
    state->geometry.Init(gp);
  } catch (const IJP2KException& e) {
    // Unlike Fail, this records the caught exception as it is, keeping its own file, line and
    // severity.
    int32_t code = e.code;
    JP2KDelete(state);
    state = nullptr;
    SetErrorRecord(e);
    return code;
  }
  if (!options->description) return Fail(15, 710);
  // This pointer leads into `state`, so it is valid only until Release, a failure or another
  // InitDecoder deletes the state.
  options->description->geometry = &state->geometry;

  const JP2KImageGeometry& g = state->geometry;
  // Widened to 64 bits before multiplying, so that a huge grid cannot wrap to a small count and
  // pass the limit below.
  const int64_t tiles = static_cast<int64_t>(g.tilesAcross) * g.tilesDown;
  if (tiles <= 0 || tiles > kMaxTiles) return Fail(14, 711);
  const int64_t tileComps = JP2KCheckedMul(tiles, siz.Csiz, kJP2KFileImage, 712);

  decOpt = options;
  numComponents = siz.Csiz;
  numTiles = static_cast<int32_t>(tiles);
  numTileComps = static_cast<int32_t>(tileComps);
  levels = h.cod.levels;

  // Tiles with the main header's parameters; tile-part headers refine them.
  state->tiles.resize(static_cast<size_t>(tiles));
  for (int32_t t = 0; t < numTiles; ++t) {
    JP2KTile& tile = state->tiles[t];
    tile.index = t;
    // Tiles are numbered row by row: with 3 tiles across, tile 5 is column 5 % 3 = 2, row 5 / 3 =
    // 1.
    tile.rect = g.TileRect(t % g.tilesAcross, t / g.tilesAcross);
    JP2KTileParams& p = tile.params;
    p.cod = h.cod;
    // Every component starts from the main header's defaults, and the per-component entries then
    // replace them. Reversing the order would lose those entries.
    p.cs.assign(static_cast<size_t>(siz.Csiz), h.cod);
    p.qs.assign(static_cast<size_t>(siz.Csiz), h.qcd);
    p.roi.assign(static_cast<size_t>(siz.Csiz), 0);
    for (const JP2KCodingStyle& coc : h.coc) p.cs[static_cast<size_t>(coc.component)] = coc;
    for (const JP2KQuantStyle& qcc : h.qcc) p.qs[static_cast<size_t>(qcc.component)] = qcc;
    for (int32_t c = 0; c < siz.Csiz; ++c)
      if (c < static_cast<int32_t>(h.roiShift.size()) && h.roiShift[c] > 0) p.roi[c] = h.roiShift[c];
    p.poc = h.poc;
  }
  state->tileComps.resize(static_cast<size_t>(tileComps));
  for (int32_t c = 0; c < siz.Csiz; ++c) {
    for (int32_t t = 0; t < numTiles; ++t) {
      // Entries are grouped by component, then tile: with 4 tiles, component 2 of tile 1 sits at 2
      // * 4 + 1 = 9. TileComp relies on the same formula.
      JP2KTileComponent& tc = state->tileComps[static_cast<size_t>(c) * numTiles + t];
      tc.image = this;
      tc.decOpt = options;
      tc.decoding = 1;
      tc.geometry.component = c;
      tc.geometry.tile = t;
      tc.geometry.depth = siz.depth[c];
      tc.geometry.XRsiz = siz.XRsiz[c];
      tc.geometry.YRsiz = siz.YRsiz[c];
      tc.geometry.rect = g.TileCompRect(t % g.tilesAcross, t / g.tilesAcross, c);
    }
  }
  // A scan error is stored rather than returned, so tiles whose data did arrive can still be
  // decoded. DecodeTilePlanar reports it for a tile that has none.
  state->scanError = ScanTileParts();
  return 0;
}

// Precedence, strongest first, is tile COC, tile COD, main COC, main COD, and likewise for QCC and
// QCD. The tile's defaults therefore overwrite all components before its own per-component entries
// are applied. COD and QCD count only in the tile's first tile-part, while the per-component
// entries are taken from any.
void JP2KImage::ApplyTilePartHeader(JP2KTile& tile, const JP2KCodestreamHeader& h) {
  JP2KTileParams& p = tile.params;
  // Depends on `hasData` still being false for the first tile-part, so ScanTileParts must set it
  // after this call.
  const bool first = !tile.hasData;
  if (first && h.sawCOD) {
    p.cod = h.cod;
    for (JP2KCodingStyle& cs : p.cs) cs = h.cod;
  }
  if (first && h.sawQCD) {
    for (JP2KQuantStyle& qs : p.qs) qs = h.qcd;
  }
  for (const JP2KCodingStyle& coc : h.coc) {
    if (coc.component < numComponents) p.cs[static_cast<size_t>(coc.component)] = coc;
  }
  for (const JP2KQuantStyle& qcc : h.qcc) {
    if (qcc.component < numComponents) p.qs[static_cast<size_t>(qcc.component)] = qcc;
  }
  for (int32_t c = 0; c < numComponents && c < static_cast<int32_t>(h.roiShift.size()); ++c) {
    // The caller presets the shifts to -1, meaning not given. An explicit 0 therefore passes this
    // test and cancels a shift from the main header.
    if (h.roiShift[c] >= 0) p.roi[c] = h.roiShift[c];
  }
  if (h.sawPOC) {
    // The first tile-part's progression changes replace those of the main header; later tile-parts
    // append to the list.
    if (first) p.poc.clear();
    p.poc.insert(p.poc.end(), h.poc.begin(), h.poc.end());
  }
}

// Walks the tile-parts in stream order until EOC, an error, a tile-part of open length or the end
// of the data. Truncated data returns 0, since the bytes received stay in the tile and can be
// decoded.
int32_t JP2KImage::ScanTileParts() {
  JP2KDecDataMgr& dm = state->dm;
  for (;;) {
    if (dm.AtEOC()) return 0;
    if (!dm.AtSOT()) return 15;
    const int64_t start = dm.Position();
    JP2KCodestreamHeader h;
    h.roiShift.assign(static_cast<size_t>(numComponents), -1);
    int32_t r = JP2KParseMarkers(h, dm, numComponents);
    if (r != 0) return r;
    if (h.Isot < 0 || h.Isot >= numTiles) return 15;
    JP2KTile& tile = state->tiles[static_cast<size_t>(h.Isot)];
    // An index may be at most one above the last one accepted for this tile: after 2, a 3 passes
    // and a 4 returns 11. Tile-parts of other tiles may lie between.
    if (h.TPsot > tile.lastTilePart + 1) return 11;
    const int64_t headerLen = dm.Position() - start;
    int64_t body;
    if (h.Psot == 0) {
      body = INT64_MAX;  // to the end of the code stream
    } else {
      // Psot counts from the start of the tile-part, header included. With Psot 500 and a 14-byte
      // header, 486 bytes of body remain; a Psot smaller than the header would make the length
      // negative.
      if (static_cast<int64_t>(h.Psot) < headerLen) return 10;
      body = static_cast<int64_t>(h.Psot) - headerLen;
    }
    ApplyTilePartHeader(tile, h);
    tile.hasData = true;
    tile.lastTilePart = h.TPsot;
    // Remembered so that the EOC test below accepts only two bytes read for this tile-part, not
    // the tail of an earlier body.
    const size_t before = tile.data.size();
    // Bodies are appended, so the tile ends up with the single run of packet data that
    // JP2KDecodeTile expects.
    int64_t got = dm.ReadInto(tile.data, body == INT64_MAX ? kJP2KMaxBlock : body);
    if (h.Psot == 0) {
      // The last tile-part runs to EOC; drop the EOC marker itself.
      if (tile.data.size() >= before + 2 && tile.data[tile.data.size() - 2] == 0xFF &&
          tile.data.back() == 0xD9)
        tile.data.resize(tile.data.size() - 2);
      return 0;
    }
    if (got < body) return 0;  // truncated: decode what arrived
  }
}

// Returns null for any index out of range, which lets callers pass on the -1 of ChannelIndex and
// test only the pointer.
JP2KTileComponent* JP2KImage::TileComp(int32_t tile, int32_t component) {
  if (!state || tile < 0 || tile >= numTiles || component < 0 || component >= numComponents) return nullptr;
  return &state->tileComps[static_cast<size_t>(component) * numTiles + tile];
}

// Converts the raw 32-bit samples to the output depth, range and orientation, then brings a
// subsampled component to the tile's size at this resolution. Conversion errors leave through
// JP2KRaise, as there is no return value.
void JP2KImage::FinishComponent(JP2KTile& tile, int32_t c, int32_t resolution, int32_t depth,
                                int32_t maxV, int32_t minV) {
  JP2KTileComponent* tc = TileComp(tile.index, c);
  const JP2KSizRecord& siz = state->header.siz;
  if (tc->output && tc->output->buffer) {
    int32_t r = tc->output->Convert(siz.depth[c], depth, maxV, minV, orientation);
    if (r) JP2KRaise(r, kJP2KFileImage, 720);
  }
  if (siz.XRsiz[c] != 1 || siz.YRsiz[c] != 1) {
    JP2KRect target = JP2KReduceRect(tile.rect, levels - resolution);
    int32_t w = target.Width(), hgt = target.Height();
    int32_t fx = siz.XRsiz[c], fy = siz.YRsiz[c];
    // Convert was already given the orientation, so for a quarter turn the target size and factors
    // are swapped to match. A 100 x 60 target with factors 2 and 1 becomes 60 x 100 with factors 1
    // and 2.
    if (orientation == 90 || orientation == 270) {
      std::swap(w, hgt);
      std::swap(fx, fy);
    }
    if (!tc->output || !tc->output->buffer) {
      DestroyImageData(tc->output);
      tc->output = NewImageData();
      tc->output->width = tc->output->height = 0;
      tc->output->bytesPerSample = (depth + 7) / 8;
    }
    tc->output->Resample(w, hgt, fx, fy);
  }
}

// Kept data is usable only in incremental mode and only below the new target: with 5 levels and
// `reduce` 1 the target is 4, so level 3 can be continued but level 4 cannot. One unusable
// component discards the data of all of them. Must run before the kept pointers are collected for
// the decoder.
void JP2KImage::ReleaseStaleKeptData(JP2KTile& tile, int32_t reduce) {
  bool usable = incremental != 0;
  for (int32_t c = 0; c < numComponents && usable; ++c) {
    const JP2KKeptResolution* k = TileComp(tile.index, c)->kept;
    const int32_t target = tile.params.cs[static_cast<size_t>(c)].levels - reduce;
    usable = k && k->level >= 0 && k->level < target;
  }
  if (usable) return;
  for (int32_t c = 0; c < numComponents; ++c) {
    JP2KTileComponent* tc = TileComp(tile.index, c);
    JP2KDelete(tc->kept);
    tc->kept = nullptr;
  }
}

// Has to run before the inverse component transform, which overwrites the results in place; a
// later decode continues from untransformed samples.
void JP2KImage::KeepResolutions(JP2KTile& tile, int32_t reduce, JVec<JP2KTileCompResult>& results) {
  for (int32_t c = 0; c < numComponents; ++c) {
    JP2KTileComponent* tc = TileComp(tile.index, c);
    JP2KTileCompResult& res = results[static_cast<size_t>(c)];
    if (!tc->kept) tc->kept = JP2KNew<JP2KKeptResolution>();
    JP2KKeptResolution& k = *tc->kept;
    k.level = tile.params.cs[static_cast<size_t>(c)].levels - reduce;
    k.rect = res.rect;
    k.ints = res.ints;
    k.floats = res.floats;
  }
}

// On an error return the previous planes are already gone. An empty tile returns 0 without
// producing planes, so callers must still check `output`.
int32_t JP2KImage::DecodeTilePlanar(int32_t t, int32_t resolution, int32_t depth, int32_t maxV,
                                    int32_t minV) {
  if (!state || t < 0 || t >= numTiles) return 15;
  if (depth < 1 || depth > 32) return 15;
  if (resolution < 0 || resolution > levels) return 15;
  JP2KTile& tile = state->tiles[static_cast<size_t>(t)];
  if (tile.rect.Empty()) return 0;
  // Clearing old planes first avoids leaking them on a repeated decode, and lets the buffer tests
  // further down see only planes made by this call.
  for (int32_t c = 0; c < numComponents; ++c) DestroyImageData(TileComp(t, c)->output);

  if (tile.hasData) {
    JVec<JP2KTileCompResult> results;
    // Counted down from the main header's levels: 5 levels at resolution 3 gives 2.
    const int32_t reduce = levels - resolution;
    ReleaseStaleKeptData(tile, reduce);
    JVec<const JP2KKeptResolution*> kept(static_cast<size_t>(numComponents), nullptr);
    for (int32_t c = 0; c < numComponents; ++c) kept[c] = TileComp(t, c)->kept;
    int32_t r = JP2KDecodeTile(tile.params, state->header.siz, tile.rect, tile.data.data(),
                               static_cast<int64_t>(tile.data.size()), reduce, results, kept.data());
    if (r) return r;
    // Nothing is kept at full resolution, since no finer decode could continue from it.
    if (incremental && resolution < levels) KeepResolutions(tile, reduce, results);
    // Inverse component transform of the first three components.
    if (tile.params.cod.mct && numComponents >= 3) {
      JP2KTileCompResult* c3[3] = {&results[0], &results[1], &results[2]};
      // The transform combines three planes sample by sample with one count, so all three need
      // equal sizes and the same reversible or irreversible path. Otherwise it is skipped and the
      // components stay as decoded.
      bool same = true;
      for (int k = 1; k < 3; ++k) {
        same = same && c3[k]->rect.Width() == c3[0]->rect.Width() &&
               c3[k]->rect.Height() == c3[0]->rect.Height() &&
               c3[k]->irreversible == c3[0]->irreversible;
      }
      const int64_t n = static_cast<int64_t>(c3[0]->rect.Width()) * c3[0]->rect.Height();
      if (same && n > 0) {
        if (c3[0]->irreversible)
          JP2KInverseICT(c3[0]->floats.data(), c3[1]->floats.data(), c3[2]->floats.data(), n);
        else
          JP2KInverseRCT(c3[0]->ints.data(), c3[1]->ints.data(), c3[2]->ints.data(), n);
      }
    }
    for (int32_t c = 0; c < numComponents; ++c) {
      JP2KTileCompResult& res = results[c];
      const int32_t w = res.rect.Width(), hgt = res.rect.Height();
      // A component without samples keeps a null `output`; the steps below supply its plane.
      if (w <= 0 || hgt <= 0) continue;
      JP2KImageData* d = NewImageData();
      TileComp(t, c)->output = d;
      d->Init(w, hgt, 4, res.irreversible ? 1 : 0, nullptr);
      if (res.irreversible) JP2KMemCopy(d->buffer, res.floats.data(), static_cast<int64_t>(w) * hgt * 4);
      else JP2KMemCopy(d->buffer, res.ints.data(), static_cast<int64_t>(w) * hgt * 4);
    }
  } else if (state->scanError) {
    // Reached only when the tile has no data and the scan stopped with an error. Without a scan
    // error, missing data is not a failure and the tile is filled instead.
    return state->scanError;
  }

  for (int32_t c = 0; c < numComponents; ++c) FinishComponent(tile, c, resolution, depth, maxV, minV);

  // A tile without data: planes of the mid value.
  JP2KRect full = JP2KReduceRect(tile.rect, levels - resolution);
  for (int32_t c = 0; c < numComponents; ++c) {
    JP2KTileComponent* tc = TileComp(t, c);
    // Planes that hold samples are already in their final format and stay untouched. The filled
    // ones are created directly at the output depth, which is why this follows FinishComponent.
    if (tc->output && tc->output->buffer) continue;
    DestroyImageData(tc->output);
    tc->output = NewImageData();
    tc->output->Init(full.Width(), full.Height(), (depth + 7) / 8, 0, nullptr);
    const int64_t n = static_cast<int64_t>(full.Width()) * full.Height();
    if (depth == 8) {
      JP2KMemSet(tc->output->buffer, 128, n);
    } else if (depth == 16) {
      // For `maxV` 65535 and `minV` 0, JP2KNearest receives 32767.5.
      uint16_t v = static_cast<uint16_t>(JP2KNearest((maxV - minV) / 2.0));
      uint16_t* p = static_cast<uint16_t*>(tc->output->buffer);
      std::fill(p, p + n, v);
    }
  }

  // YCbCr of a JP2 file becomes RGB, the chroma upsampled above: always
  // when its colour specification is sYCC or e-sYCC, and for subsampled
  // components with the colour-conversion option.
  const JP2KSizRecord& siz = state->header.siz;
  // True when the first three components differ in sampling: horizontal factors 1, 2, 2 count as
  // subsampled, whereas 2, 2, 2 do not.
  const bool subsampled = numComponents >= 3 &&
                          !(siz.XRsiz[0] == siz.XRsiz[1] && siz.XRsiz[1] == siz.XRsiz[2] &&
                            siz.YRsiz[0] == siz.YRsiz[1] && siz.YRsiz[1] == siz.YRsiz[2]);
  if (state->file && numComponents >= 3 &&
      (IsYCCColorSpec() || (decOpt && decOpt->colorConversion && subsampled))) {
    JP2KImageData* p[3];
    for (int k = 0; k < 3; ++k) {
      // Colours are looked up through the channel definitions, because the file may store them in
      // another component order.
      int32_t ci = ChannelIndex(k + 1);
      JP2KTileComponent* tc = TileComp(t, ci);
      p[k] = tc ? tc->output : nullptr;
      if (!p[k] || !p[k]->buffer) return 15;
    }
    // The conversion works in place with a single width and height, so planes of unequal size are
    // left unconverted and the call still succeeds.
    if (p[0]->width == p[1]->width && p[1]->width == p[2]->width && p[0]->height == p[1]->height &&
        p[1]->height == p[2]->height) {
      if (depth == 8)
        JP2KYCbCrToRGB8(static_cast<uint8_t*>(p[0]->buffer), static_cast<uint8_t*>(p[1]->buffer),
                        static_cast<uint8_t*>(p[2]->buffer), p[0]->width, p[0]->height);
      else if (depth == 16)
        JP2KYCbCrToRGB16(static_cast<uint16_t*>(p[0]->buffer), static_cast<uint16_t*>(p[1]->buffer),
                         static_cast<uint16_t*>(p[2]->buffer), p[0]->width, p[0]->height);
    }
  }
  for (int32_t c = 0; c < numComponents; ++c) TileComp(t, c)->dataReady = 1;
  return 0;
}

// Expects a finished DecodeTilePlanar with the same depth. If component 0 has no plane, it returns
// 0 and leaves `out` unchanged. On success the planes of the colour components are destroyed, so
// the tile must be decoded again before another call; other components keep theirs.
int32_t JP2KImage::GetInterleavedColorData(int32_t depth, int32_t t, JP2KImageData* out) {
  if (!out) return 15;
  JP2KTileComponent* first = TileComp(t, 0);
  if (!first || !first->output) return 0;
  JVec<int32_t> colourComps;
  for (int32_t k = 0; k < numComponents; ++k)
    if (ComponentType(k) == 0) colourComps.push_back(k);
  const int32_t channels = std::min(numComponents, NumColorChannels());
  JVec<uint8_t*> planes;
  JVec<int32_t> depths;
  const int32_t w = first->output->width, hgt = first->output->height;
  for (int32_t i = 0; i < channels && i < static_cast<int32_t>(colourComps.size()); ++i) {
    int32_t ci = ChannelIndex(i + 1);
    JP2KTileComponent* tc = TileComp(t, ci);
    // The interleaver takes one size for all planes, so each must match component 0. The error is
    // recorded without Fail, which leaves the state usable for other tiles.
    if (!tc || !tc->output || !tc->output->buffer || tc->output->width != w ||
        tc->output->height != hgt) {
      IJP2KException e{15, 730, kJP2KFileImage, 3};
      SetErrorRecord(e);
      return 15;
    }
    planes.push_back(static_cast<uint8_t*>(tc->output->buffer));
    depths.push_back(depth);
  }
  int32_t err = 0;
  uint8_t* buf = JP2KInterleavePlanes(planes.data(), static_cast<int32_t>(planes.size()), &err,
                                      depths.data(), w, hgt);
  if (!buf) {
    IJP2KException e{err, 731, kJP2KFileImage, 3};
    SetErrorRecord(e);
    return err;
  }
  // The planes are released only after interleaving has succeeded, so an error above leaves them
  // in place.
  for (int32_t k : colourComps) DestroyImageData(TileComp(t, k)->output);
  out->FreeBuffer();
  // `buf` is handed over to `out` and must not be freed here.
  out->Init(w, hgt, (depth + 7) / 8, 0, buf);
  return 0;
}

int32_t JP2KImage::DecodeTileInterleaved(int32_t t, int32_t resolution, int32_t depth,
                                         int32_t maxV, int32_t minV, JP2KImageData* out) {
  if (!out) return DecodeTilePlanar(t, resolution, depth, maxV, minV);
  int32_t r = DecodeTilePlanar(t, resolution, depth, maxV, minV);
  if (r) return r;
  return GetInterleavedColorData(depth, t, out);
}

// Decodes every tile at full resolution and stops at the first error; planes of the tiles before
// it remain available.
int32_t JP2KImage::DecodeImageWithoutSeeking(int32_t depth, int32_t maxV, int32_t minV) {
  if (!state) return 15;
  for (int32_t t = 0; t < numTiles; ++t) {
    if (int32_t r = DecodeTilePlanar(t, levels, depth, maxV, minV)) return r;
  }
  return 0;
}

// Only the first colour specification is consulted. The result can exceed the number of
// components, for instance 4 for EnumCS 12 in a three-component file, so NumColorChannels caps it.
// An unlisted EnumCS goes to JP2KRaise with code 18.
int32_t JP2KImage::NumChannelsFromColorSpec() {
  const JP2KFileFormat* f = File();
  if (!f || !f->colourSpecList.first) return numComponents;
  const JP2KColorSpec* s = f->colourSpecList.first;
  if (s->METH == 1) {
    switch (s->EnumCS) {
      case 0: case 15: case 17: return 1;
      case 1: case 3: case 4: case 9: case 11: case 14: case 16:
      case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: return 3;
      case 12: case 13: return 4;
      default: JP2KRaise(18, kJP2KFileImage, 740);
    }
  }
  if (s->METH == 2) return 3;
  return numComponents;
}

bool JP2KImage::IsYCCColorSpec() {
  const JP2KFileFormat* f = File();
  const JP2KColorSpec* s = f ? f->colourSpecList.first : nullptr;
  return s && s->METH == 1 && (s->EnumCS == 18 || s->EnumCS == 24);
}

// Channel definitions, when present, override the colour specification: the count is then the
// number of entries of type 0, which can be zero.
int32_t JP2KImage::NumColorChannels() {
  const JP2KFileFormat* f = File();
  if (f && f->hasChannelDefs) {
    int32_t n = 0;
    for (int32_t i = 0; i < f->channelDefs.count; ++i)
      if (f->channelDefs.Typ[i] == 0) ++n;
    return n;
  }
  return std::min(NumChannelsFromColorSpec(), numComponents);
}

// Returns 0 for a colour component. Without channel definitions the leading components are the
// colours: with 3 colour channels and 4 components, 0 to 2 give 0 and component 3 gives 0xFFFF. A
// component that the definitions do not list also gives 0xFFFF.
int32_t JP2KImage::ComponentType(int32_t n) {
  const JP2KFileFormat* f = File();
  if (f && f->hasChannelDefs) {
    for (int32_t i = 0; i < f->channelDefs.count; ++i)
      if (f->channelDefs.Cn[i] == n) return f->channelDefs.Typ[i];
    return 0xFFFF;
  }
  return n < NumChannelsFromColorSpec() ? 0 : 0xFFFF;
}

// `colour` counts from 1, the result from 0. Without channel definitions colour 1 is component 0
// and no upper limit is checked here, so callers depend on TileComp to reject a component that
// does not exist.
int32_t JP2KImage::ChannelIndex(int32_t colour) {
  const JP2KFileFormat* f = File();
  if (f && f->hasChannelDefs) {
    if (colour < 1 || colour > f->channelDefs.count) return -1;
    return f->channelDefs.map[static_cast<size_t>(colour - 1)];
  }
  return colour - 1;
}
