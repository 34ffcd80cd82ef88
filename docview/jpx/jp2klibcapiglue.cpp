// Exported plain functions. Image functions run their operation inside a
// handler that turns every exception into the image's error record.
#include <new>
#include <type_traits>

#include "jpx/jp2kimage.h"

namespace {

// Gives clients a plain C interface to images, geometry, tile components, sample buffers and
// colour data. Image operations such as decoding run inside Guard, which stores an exception in
// the image and turns it into a return value, so it does not cross the C boundary. Older stream
// tables are wrapped by adapters into the extended form before the decoder sees them. An image
// goes from JP2KImageCreate through one of the init calls to decoding and queries, and ends with
// JP2KImageDestroy. Metadata queries return pointers into the image's own records.
template <class F, class R>
R Guard(JP2KImage* image, R onError, bool returnCode, int32_t line, F&& f) {
  // A raise of code 8 makes a decode call return 8, while a query guarded with -1 and returnCode
  // false returns -1. Both handlers write to the image, so it must be non-null and still allocated
  // when the body fails.
  try {
    return f();
  } catch (const IJP2KException& e) {
    image->SetErrorRecord(e);
    // Drops the cast when R is a pointer, as in JP2KImageGetTileComponent, where turning an error
    // number into the result would not compile.
    if constexpr (std::is_integral_v<R>) {
      if (returnCode) return static_cast<R>(e.code);
    }
    return onError;
  } catch (...) {
    // Exceptions of any other type carry no place of their own, so code 32 is recorded with the
    // line of the guarded call.
    IJP2KException e{32, line, kJP2KFileGlue, 3};
    image->SetErrorRecord(e);
    if constexpr (std::is_integral_v<R>) {
      if (returnCode) return static_cast<R>(32);
    }
    return onError;
  }
}

// The body becomes a lambda that captures by reference, so its return statements must all have one
// type. A comma outside parentheses would split the macro argument, so declare one variable per
// statement.
#define JP2K_GUARD(image, onError, returnCode, body) \
  Guard(image, onError, returnCode, __LINE__, [&]() body)

// A failing decode result is also the image's error record.
int32_t Recorded(JP2KImage* image, int32_t result, int32_t line) {
  // Decode calls can fail by return value as well as by raising. If the record already holds the
  // same code it is kept, since it names the place closer to the failure; otherwise a new one is
  // written with the caller's line.
  if (result != 0 && image->error.code != result) {
    IJP2KException e{result, line, kJP2KFileImage, 3};
    image->SetErrorRecord(e);
  }
  return result;
}

// Older-form stream records: {client stream, older table}, and handles
// wrapped the same way.
struct OlderPair {
  void* value;
  JP2KStreamProcs* table;
};

// The base pair is shared by every open, so each opened handle gets a pair of its own that carries
// the table along. A failed open returns null and allocates no pair.
void* AdOpen(void* base, int32_t mode) {
  OlderPair* p = static_cast<OlderPair*>(base);
  void* h = p->table->open(p->value, mode, p->table);
  if (!h) return nullptr;
  OlderPair* w = static_cast<OlderPair*>(JP2KMemCalloc(1, sizeof(OlderPair)));
  w->value = h;
  w->table = p->table;
  return w;
}
// Frees the pair made by AdOpen whatever the client's close returns, so the handle must not be
// used again even after a failing close.
int32_t AdClose(void* h) {
  OlderPair* w = static_cast<OlderPair*>(h);
  int32_t r = w->table->close(w->value, w->table);
  JP2KMemFree(w);
  return r;
}
int32_t AdRead(void* h, uint8_t* d, int32_t n) {
  OlderPair* w = static_cast<OlderPair*>(h);
  return w->table->read(w->value, d, n, w->table);
}
int32_t AdWrite(void* h, const uint8_t* s, int32_t n) {
  OlderPair* w = static_cast<OlderPair*>(h);
  return w->table->write(w->value, s, n, w->table);
}
int64_t AdSeek(void* h, int32_t o, int32_t off) {
  OlderPair* w = static_cast<OlderPair*>(h);
  return w->table->seek(w->value, o, off, w->table);
}
int64_t AdTell(void* h) {
  OlderPair* w = static_cast<OlderPair*>(h);
  return w->table->tell(w->value, w->table);
}
// This and the next two calls take the base pair, like AdOpen, and not a handle from it. They can
// be asked before anything is opened.
int32_t AdSeekable(void* b) {
  OlderPair* p = static_cast<OlderPair*>(b);
  return p->table->isSeekable(p->value, p->table);
}
int32_t AdReadable(void* b) {
  OlderPair* p = static_cast<OlderPair*>(b);
  return p->table->isReadable(p->value, p->table);
}
int32_t AdWritable(void* b) {
  OlderPair* p = static_cast<OlderPair*>(b);
  return p->table->isWritable(p->value, p->table);
}

// The table comes from the library's allocator and must go back through JP2KMemFree. The entries
// are set by position, so their order has to follow the fields of JP2KStreamProcsEx.
JP2KStreamProcsEx* MakeAdapter() {
  JP2KStreamProcsEx* t = static_cast<JP2KStreamProcsEx*>(JP2KMemCalloc(1, sizeof(JP2KStreamProcsEx)));
  *t = {AdOpen, AdClose, AdRead, AdWrite, AdSeek, AdTell, AdSeekable, AdReadable, AdWritable};
  return t;
}

// Opens a temporary stream just for the signature check. The answer stays 0 if the stream cannot
// be set up, and Die is called only after a successful set-up.
int32_t FileTest(void* base, JP2KStreamProcsEx* procs) {
  JP2KCodeStm* s = JP2KNew<JP2KCodeStm>();
  int32_t answer = 0;
  if (s->InitJP2KCodeStm(0, 1, base, procs, 0, 0) == 0) {
    answer = JP2KStreamIsJP2K(*s);
    s->Die();
  }
  JP2KDelete(s);
  return answer;
}

// Null while the image has no state or no file record, so the queries below test the result before
// using it.
const JP2KFileFormat* FileOf(JP2KImage* image) { return image->File(); }

}  // namespace

extern "C" {

// ---- options ----

JP2KDecOpt* JP2KDecOptCreate() { return static_cast<JP2KDecOpt*>(JP2KMemCalloc(1, sizeof(JP2KDecOpt))); }

// May be called again: an existing description is kept, and one is allocated only when the field
// is null.
int32_t JP2KDecOptInitToDefaults(JP2KDecOpt* options) {
  if (!options) return 15;
  if (!options->description)
    options->description = static_cast<JP2KEncOpt*>(JP2KMemCalloc(1, sizeof(JP2KEncOpt)));
  return options->description ? 0 : 8;
}

// Frees the description and the options, but not the geometry that the description points to.
int32_t JP2KDecOptDestroy(JP2KDecOpt* options) {
  if (!options) return 0;
  JP2KMemFree(options->description);
  JP2KMemFree(options);
  return 0;
}

// ---- image life cycle ----

JP2KImage* JP2KImageCreate() {
  try {
    // The zeroed block is the valid starting state: with state null, File() gives null and the
    // metadata queries answer "none" before any init.
    return static_cast<JP2KImage*>(JP2KMemCalloc(1, sizeof(JP2KImage)));
  } catch (...) {
    // There is no image yet to hold an error record, so a failed allocation can be reported only
    // as null.
    return nullptr;
  }
}

int32_t JP2KImageInitDecoderEx(JP2KImage* image, void* base, JP2KStreamProcsEx* procs,
                               JP2KDecOpt* options, JP2KProgress* progress) {
  return JP2K_GUARD(image, 0, true, { return image->InitDecoder(base, procs, options, progress); });
}

// Releases the previous set-up, then wraps the older table so that InitDecoder sees the extended
// form. Without a table the stream goes straight through.
int32_t JP2KImageInitDecoder(JP2KImage* image, void* stream, JP2KStreamProcs* procs,
                             JP2KDecOpt* options, JP2KProgress* progress) {
  // The pair and the adapter are stored in the image before InitDecoder runs, so the image knows
  // them even if that call fails. Afterwards clientStream is set to the caller's own stream,
  // because the decoder was given the pair and JP2KImageGetCodeStream should return what the
  // client passed.
  return JP2K_GUARD(image, 0, true, {
    image->Release();
    if (!procs) return image->InitDecoder(stream, nullptr, options, progress);
    OlderPair* pair = static_cast<OlderPair*>(JP2KMemCalloc(1, sizeof(OlderPair)));
    pair->value = stream;
    pair->table = procs;
    JP2KStreamProcsEx* adapter = MakeAdapter();
    image->olderTable = procs;
    image->adapterPair = pair;
    image->adapterProcs = adapter;
    int32_t r = image->InitDecoder(pair, adapter, options, progress);
    image->clientStream = stream;
    return r;
  });
}

// The reserved argument is passed on as the minimum value, so it does affect the call and matches
// minValue in the incremental variant below.
int32_t JP2KImageDecodeTileInterleaved(JP2KImage* image, int32_t tile, int32_t resolution,
                                       int32_t bitsPerSample, int32_t maxValue, int32_t reserved,
                                       JP2KImageData* imageData) {
  return JP2K_GUARD(image, 0, true, {
    return Recorded(image, image->DecodeTileInterleaved(tile, resolution, bitsPerSample, maxValue, reserved, imageData), __LINE__);
  });
}

// Makes the same decoder call as the function above and ignores its last argument. It does not
// switch incremental decoding on; JP2KImageIncrementalDecodingIsRequired sets that flag.
int32_t JP2KImageDecodeTileInterleavedIncremental(JP2KImage* image, int32_t tile,
                                                  int32_t resolution, int32_t bitsPerSample,
                                                  int32_t maxValue, int32_t minValue,
                                                  JP2KImageData* imageData, int32_t) {
  return JP2K_GUARD(image, 0, true, {
    return Recorded(image, image->DecodeTileInterleaved(tile, resolution, bitsPerSample, maxValue, minValue, imageData), __LINE__);
  });
}

int32_t JP2KImageDecodeTilePlanar(JP2KImage* image, int32_t tile, int32_t resolution,
                                  int32_t bitsPerSample, int32_t maxValue, int32_t minValue) {
  return JP2K_GUARD(image, 0, true, {
    return Recorded(image, image->DecodeTilePlanar(tile, resolution, bitsPerSample, maxValue, minValue), __LINE__);
  });
}

int32_t JP2KImageDecodeImageWithoutSeeking(JP2KImage* image, int32_t bitsPerSample,
                                           int32_t maxValue, int32_t minValue) {
  return JP2K_GUARD(image, 0, true, {
    return Recorded(image, image->DecodeImageWithoutSeeking(bitsPerSample, maxValue, minValue), __LINE__);
  });
}

int32_t JP2KImageGetInterleavedColorData(JP2KImage* image, int32_t bitsPerSample, int32_t tile,
                                         JP2KImageData* imageData) {
  return JP2K_GUARD(image, 0, true, {
    return Recorded(image, image->GetInterleavedColorData(bitsPerSample, tile, imageData), __LINE__);
  });
}

// Accepts the four quarter turns in degrees. Any other value, such as 360 or -90, returns 15,
// leaves the old orientation in place and writes no error record.
int32_t JP2KImageSetOrientationForDecode(JP2KImage* image, int32_t orientation) {
  return JP2K_GUARD(image, 0, true, {
    if (orientation != 0 && orientation != 90 && orientation != 180 && orientation != 270) return 15;
    image->orientation = orientation;
    return 0;
  });
}

int32_t JP2KImageGetOrientationForDecode(JP2KImage* image) { return image->orientation; }

int32_t JP2KImageIncrementalDecodingIsRequired(JP2KImage* image) {
  image->incremental = 1;
  return 1;
}

int32_t JP2KImageIncrementalDecodingIsEnabled(JP2KImage* image) { return image->incremental; }

int32_t JP2KImageDestroy(JP2KImage* image) {
  int32_t r = JP2K_GUARD(image, 0, true, { return image->Release(); });
  // The image is freed only after a clean release. On failure it stays allocated, so the client
  // can still read the error record from it.
  if (r == 0) JP2KMemFree(image);
  return r;
}

int32_t JP2KImageFileIsJP2KEx(JP2KImage* image, void* base, JP2KStreamProcsEx* procs) {
  return JP2K_GUARD(image, 0, false, { return FileTest(base, procs); });
}

// The record must be laid out like OlderPair, the client stream first and its table second,
// because the adapter functions read it that way.
int32_t JP2KImageFileIsJP2K(JP2KImage* image, void* olderRecord) {
  return JP2K_GUARD(image, 0, false, {
    if (!olderRecord) return 0;
    JP2KStreamProcsEx* adapter = MakeAdapter();
    int32_t r = 0;
    try {
      r = FileTest(olderRecord, adapter);
    } catch (...) {
      // The adapter has to be freed on this path too; the exception is then passed on to Guard,
      // which records it.
      JP2KMemFree(adapter);
      throw;
    }
    JP2KMemFree(adapter);
    return r;
  });
}

// Fills the caller's record and keeps a copy in the image. The error itself is not cleared, so a
// second call gives the same answer.
void JP2KImageGetErrorDetails(JP2KImage* image, IJP2KException* out) {
  image->details.Clone(&image->error);
  out->Clone(&image->error);
}

// ---- metadata ----

JP2KColorSpecList* JP2KImageGetColorSpecList(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  // An empty list is reported as null. The const is cast away for the C interface, but the list
  // remains the image's and must not be freed by the caller.
  return f && f->colourSpecList.count ? const_cast<JP2KColorSpecList*>(&f->colourSpecList) : nullptr;
}

JP2KICCProfile* JP2KImageGetICCProfile(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  if (!f) return nullptr;
  const JP2KColorSpec* chosen = nullptr;
  for (const JP2KColorSpec* s = f->colourSpecList.first; s; s = s->next) {
    if (s->METH != 2 && s->METH != 3) continue;
    // A later profile replaces the choice if its PREC is higher or its APPROX is lower; one of the
    // two is enough. After PREC 5, APPROX 2, an entry with PREC 1, APPROX 1 is taken, so the order
    // of the list matters.
    if (!chosen || s->PREC > chosen->PREC || s->APPROX < chosen->APPROX) chosen = s;
  }
  return chosen ? chosen->icc : nullptr;
}

int32_t JP2KImagePalettePresent(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && f->hasPalette ? 1 : 0;
}

JP2KPalette* JP2KImageGetPalette(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && f->hasPalette ? const_cast<JP2KPalette*>(&f->palette) : nullptr;
}

int32_t JP2KImageResolutionInfoPresent(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && f->hasResolution ? 1 : 0;
}

int32_t JP2KImageXMLPresent(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && !f->xml.empty() ? 1 : 0;
}

int32_t JP2KImageUUIDPresent(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && !f->uuid.empty() ? 1 : 0;
}

int32_t JP2KImageIsGMLDataPresent(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && f->gml ? 1 : 0;
}

int32_t JP2KImageGetNumXMLBoxes(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f ? static_cast<int32_t>(f->xml.size()) : 0;
}

int32_t JP2KImageGetNumUUIDBoxes(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f ? static_cast<int32_t>(f->uuid.size()) : 0;
}

// Gives the first of the boxes; JP2KImageGetNumXMLBoxes tells how many follow. Null stands for
// none.
void* JP2KImageGetXMLBoxes(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && !f->xml.empty() ? const_cast<JP2KBlob*>(f->xml.data()) : nullptr;
}

void* JP2KImageGetUUIDBoxes(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f && !f->uuid.empty() ? const_cast<JP2KBlob*>(f->uuid.data()) : nullptr;
}

void* JP2KImageGetGMLData(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  return f ? f->gml : nullptr;
}

// Errors come back as -1 and not as their code, since a code such as 8 would look like a channel
// count.
int32_t JP2KImageGetNumColorChannels(JP2KImage* image) {
  return JP2K_GUARD(image, -1, false, { return image->NumColorChannels(); });
}

int32_t JP2KImageGetChannelIndex(JP2KImage* image, int32_t colour) {
  return JP2K_GUARD(image, -1, false, { return image->ChannelIndex(colour); });
}

// The error value is 0xFFFF here, so callers must not test for a negative result.
int32_t JP2KImageGetComponentType(JP2KImage* image, int32_t component) {
  return JP2K_GUARD(image, 0xFFFF, false, { return image->ComponentType(component); });
}

int32_t JP2KImageGetTransparencyType(JP2KImage* image) {
  return JP2K_GUARD(image, 5, false, {
    const JP2KFileFormat* f = FileOf(image);
    if (f && f->hasOpacity) return f->opacityType;
    if (f && f->hasChannelDefs) {
      // Looks for the first opacity channel that applies to the whole image, which is association
      // 0. Type 1 answers 0 and type 2 answers 1; channels tied to a single colour are skipped.
      // With no match the answer is 4, and a raise gives 5.
      for (int32_t i = 0; i < f->channelDefs.count; ++i) {
        if (f->channelDefs.Asoc[i] != 0) continue;
        if (f->channelDefs.Typ[i] == 1) return 0;
        if (f->channelDefs.Typ[i] == 2) return 1;
      }
    }
    return 4;
  });
}

// Finds the component that holds opacity, or -1. Channel definitions win when they exist, and the
// first match is taken; with the any flag the association is not compared.
static int32_t TransparencyChannel(JP2KImage* image, int32_t association, bool any) {
  const JP2KFileFormat* f = FileOf(image);
  if (!f) return -1;
  if (f->hasChannelDefs) {
    for (int32_t i = 0; i < f->channelDefs.count; ++i) {
      int32_t typ = f->channelDefs.Typ[i];
      if ((typ == 1 || typ == 2) && (any || f->channelDefs.Asoc[i] == association))
        return f->channelDefs.Cn[i];
    }
    return -1;
  }
  // Without channel definitions the opacity data can still say that the image has an opacity
  // channel, and then the last component is taken: index 3 in an image of four components. This
  // covers the whole image only, hence association 0.
  if (association == 0 && f->hasOpacity && (f->opacityType == 0 || f->opacityType == 1))
    return image->numComponents - 1;
  return -1;
}

// Counts opacity for a single colour as well as for the whole image, unlike the global query that
// follows.
int32_t JP2KImageTransparencyChannelPresent(JP2KImage* image) {
  return JP2K_GUARD(image, 0, false, {
    const JP2KFileFormat* f = FileOf(image);
    if (f && !f->hasChannelDefs) return f->hasOpacity && f->opacityType <= 1 ? 1 : 0;
    return TransparencyChannel(image, 0, true) >= 0 ? 1 : 0;
  });
}

int32_t JP2KImageGlobalTransparencyChannelPresent(JP2KImage* image) {
  return JP2K_GUARD(image, 0, false, { return TransparencyChannel(image, 0, false) >= 0 ? 1 : 0; });
}

// Needs channel definitions: without them it returns -1 even where the global query would name the
// last component. An association above the number of definitions is also refused.
int32_t JP2KImageGetTransparencyChannelNum(JP2KImage* image, int32_t association) {
  return JP2K_GUARD(image, -1, false, {
    const JP2KFileFormat* f = FileOf(image);
    if (!f || !f->hasChannelDefs || association > f->channelDefs.count) return -1;
    return TransparencyChannel(image, association, false);
  });
}

int32_t JP2KImageGetGlobalTransparencyChannelNum(JP2KImage* image) {
  return JP2K_GUARD(image, -1, false, { return TransparencyChannel(image, 0, false); });
}

// A key exists only for opacity type 2; other types return null. The values remain the image's.
void* JP2KImageGetChromaKey(JP2KImage* image) {
  const JP2KFileFormat* f = FileOf(image);
  if (!f || !f->hasOpacity || f->opacityType != 2) return nullptr;
  return const_cast<int32_t*>(f->chromaKey.data());
}

// A raise gives a null pointer here, and the reason is found through JP2KImageGetErrorDetails.
JP2KTileComponent* JP2KImageGetTileComponent(JP2KImage* image, int32_t tile, int32_t component) {
  return JP2K_GUARD(image, static_cast<JP2KTileComponent*>(nullptr), false,
                    { return image->TileComp(tile, component); });
}

void* JP2KImageGetCodeStream(JP2KImage* image) { return image->clientStream; }
void* JP2KImageGetTempFileStream(JP2KImage*) { return nullptr; }

JP2KStreamProcsEx* JP2KImageGetStreamProcsEx(JP2KImage* image) {
  return image->state && image->state->stream ? image->state->stream->GetStmProcs() : nullptr;
}

JP2KStreamProcs* JP2KImageGetStreamProcs(JP2KImage*) { return nullptr; }
JP2KMemObjEx* JP2KImageGetMemObjEx(JP2KImage*) { return JP2KGetMemObjEx(); }
JP2KMemObj* JP2KImageGetMemObj(JP2KImage*) { return JP2KGetMemObj(); }
int32_t JP2KImageGetNumComponents(JP2KImage* image) { return image->numComponents; }
int32_t JP2KImageGetNumTiles(JP2KImage* image) { return image->numTiles; }
int32_t JP2KImageGetNumTileComps(JP2KImage* image) { return image->numTileComps; }
int32_t JP2KImageGetMaxRes(JP2KImage* image) { return image->levels; }

// Null until the image has its state. The result points at the image's own geometry, so changes
// made through it reach the decoder.
JP2KImageGeometry* JP2KImageGetGeometryParams(JP2KImage* image) {
  return image->state ? &image->state->geometry : nullptr;
}

int32_t* JP2KImageGetBitDepths(JP2KImage* image) {
  return image->state ? image->state->geometry.bitDepths : nullptr;
}

JP2KDecOpt* JP2KImageGetDecodeOptions(JP2KImage* image) { return image->decOpt; }
JP2KEncOpt* JP2KImageGetEncodeOptions(JP2KImage*) { return nullptr; }
void* JP2KImageGetClientData(JP2KImage* image) { return image->clientData; }

// ---- geometry ----

JP2KImageGeometry* JP2KImageGeometryCreate() {
  return static_cast<JP2KImageGeometry*>(JP2KMemCalloc(1, sizeof(JP2KImageGeometry)));
}

// A null argument returns 0 like a success and leaves the geometry untouched.
int32_t JP2KImageGeometryInit(JP2KImageGeometry* g, const JP2KGeometryParams* p) {
  if (!g || !p) return 0;
  g->Init(*p);
  return 0;
}

// Goes through the parameter record, so Init works out the derived fields again instead of taking
// them from the source.
int32_t JP2KImageGeometryCopyInit(JP2KImageGeometry* g, const JP2KImageGeometry* s) {
  if (!g || !s) return 0;
  JP2KGeometryParams p;
  JP2KImageGeometryGetParams(&p, s);
  g->Init(p);
  return 0;
}

// The bit depths and the sampling steps are handed out as pointers to the geometry's own arrays,
// so the record is usable only as long as the geometry keeps them. A null geometry gives an empty
// record.
void JP2KImageGeometryGetParams(JP2KGeometryParams* out, const JP2KImageGeometry* g) {
  if (!out) return;
  if (!g) {
    *out = JP2KGeometryParams{};
    return;
  }
  *out = {g->numComponents, g->bitDepths, g->Xsiz, g->Ysiz, g->XOsiz, g->YOsiz,
          g->XRsiz,         g->YRsiz,     g->XTsiz, g->YTsiz, g->XTOsiz, g->YTOsiz};
}

int32_t JP2KImageGeometryDestroy(JP2KImageGeometry* g) {
  if (!g) return 0;
  // Members go first, because their pointers are lost once the struct is freed.
  g->ReleaseMembers();
  JP2KMemFree(g);
  return 0;
}

int32_t JP2KImageGeometryGetNumXTiles(const JP2KImageGeometry* g) { return g ? g->tilesAcross : -1; }
int32_t JP2KImageGeometryGetNumYTiles(const JP2KImageGeometry* g) { return g ? g->tilesDown : -1; }

// Tiles are numbered row by row. With 4 tiles across, column 1 of row 2 is tile 9, and the two
// functions below turn 9 back into 9 % 4 = 1 and 9 / 4 = 2. The position is not checked against
// the grid.
int32_t JP2KImageGeometryGetTileNum(const JP2KImageGeometry* g, int32_t column, int32_t row) {
  return g ? column + row * g->tilesAcross : -1;
}

int32_t JP2KImageGeometryGetXIndex(const JP2KImageGeometry* g, int32_t tile) {
  return g && g->tilesAcross > 0 ? tile % g->tilesAcross : -1;
}

int32_t JP2KImageGeometryGetYIndex(const JP2KImageGeometry* g, int32_t tile) {
  return g && g->tilesAcross > 0 ? tile / g->tilesAcross : -1;
}

// A null geometry counts as inconsistent, so a result of 0 also proves that there is one.
int32_t JP2KImageGeometryParamsAreInConsistent(const JP2KImageGeometry* g) {
  return g ? (g->Inconsistent() ? 1 : 0) : 1;
}

// Each output is optional; a null pointer skips that edge.
static void Out(const JP2KRect& r, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  if (x0) *x0 = r.x0;
  if (y0) *y0 = r.y0;
  if (x1) *x1 = r.x1;
  if (y1) *y1 = r.y1;
}

int32_t JP2KImageGeometryGetTileBoundingBox(const JP2KImageGeometry* g, int32_t column, int32_t row,
                                            int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  if (!g) return 15;
  Out(g->TileRect(column, row), x0, y0, x1, y1);
  return 0;
}

int32_t JP2KImageGeometryGetTileCompBoundingBox(const JP2KImageGeometry* g, int32_t column,
                                                int32_t row, int32_t component, int32_t* x0,
                                                int32_t* y0, int32_t* x1, int32_t* y1) {
  if (!g || component < 0 || component >= g->numComponents) return 15;
  Out(g->TileCompRect(column, row, component), x0, y0, x1, y1);
  return 0;
}

int32_t JP2KImageGeometryGetTileCompResolutionBoundingBox(const JP2KImageGeometry* g,
                                                          int32_t column, int32_t row,
                                                          int32_t component, int32_t levels,
                                                          int32_t resolution, int32_t* x0,
                                                          int32_t* y0, int32_t* x1, int32_t* y1) {
  // The bound resolution <= levels keeps the reduction below from going negative, and together
  // with resolution >= 0 it also rules out negative levels.
  if (!g || component < 0 || component >= g->numComponents || resolution < 0 || resolution > levels ||
      levels > kJP2KMaxLevels)
    return 15;
  // Resolution counts up from the smallest size, reduction counts down from the full one. With 5
  // levels, resolution 3 is reduced by 2, resolution 5 is full size and resolution 0 is reduced by
  // 5.
  Out(JP2KReduceRect(g->TileCompRect(column, row, component), levels - resolution), x0, y0, x1, y1);
  return 0;
}

int32_t JP2KImageGeometryMapRectToLowerRes(int32_t levels, int32_t* x0, int32_t* y0, int32_t* x1,
                                           int32_t* y1) {
  if (!x0 || !y0 || !x1 || !y1 || levels < 0 || levels > kJP2KMaxLevels) return 15;
  // The corners are both input and output. They are copied first, so the reduction works on the
  // old values while the new ones are written in place. All four pointers are required here.
  JP2KRect r{*x0, *y0, *x1, *y1};
  Out(JP2KReduceRect(r, levels), x0, y0, x1, y1);
  return 0;
}

// ---- tile geometry ----

JP2KTileGeometry* JP2KTileGeometryCreate() {
  return static_cast<JP2KTileGeometry*>(JP2KMemCalloc(1, sizeof(JP2KTileGeometry)));
}

int32_t JP2KTileGeometryDestroy(JP2KTileGeometry* tg) {
  JP2KMemFree(tg);
  return 0;
}

int32_t JP2KTileGeometryInit(JP2KTileGeometry* tg, const JP2KImageGeometry* g, int32_t component,
                             int32_t tile) {
  // The check on tilesAcross guards the division and remainder that split the tile number into
  // column and row.
  if (!tg || !g || component < 0 || component >= g->numComponents || g->tilesAcross <= 0) return 15;
  tg->component = component;
  tg->tile = tile;
  tg->depth = g->bitDepths[component];
  tg->XRsiz = g->XRsiz[component];
  tg->YRsiz = g->YRsiz[component];
  tg->rect = g->TileCompRect(tile % g->tilesAcross, tile / g->tilesAcross, component);
  return 0;
}

// ---- tile components ----

int32_t JP2KTileComponentGetWidth(const JP2KTileComponent* tc) { return tc->geometry.rect.Width(); }
int32_t JP2KTileComponentGetHeight(const JP2KTileComponent* tc) { return tc->geometry.rect.Height(); }
JP2KImageData* JP2KTileComponentGetOutputImage(const JP2KTileComponent* tc) { return tc->output; }
// Stores the pointer without freeing the one it replaces; whoever set the earlier image must still
// keep hold of it.
void JP2KTileComponentSetOutputImage(JP2KTileComponent* tc, JP2KImageData* d) { tc->output = d; }
JP2KDecOpt* JP2KTileComponentGetDecOpt(const JP2KTileComponent* tc) { return tc->decOpt; }
int32_t JP2KTileComponentTileCompDataIsValid(const JP2KTileComponent* tc) { return tc->dataValid; }
// Valid and ready are separate flags: setting or resetting one leaves the other as it was.
void JP2KTileComponentSetTileCompDataIsValid(JP2KTileComponent* tc) { tc->dataValid = 1; }
void JP2KTileComponentResetTileCompDataIsValid(JP2KTileComponent* tc) { tc->dataValid = 0; }
int32_t JP2KTileComponentTileCompDataReady(const JP2KTileComponent* tc) { return tc->dataReady; }
void JP2KTileComponentSetTileCompDataReady(JP2KTileComponent* tc) { tc->dataReady = 1; }
void JP2KTileComponentResetTileCompDataReady(JP2KTileComponent* tc) { tc->dataReady = 0; }
void JP2KTileComponentSetIsAlphaChannel(JP2KTileComponent* tc, int32_t f) { tc->alpha = f ? 1 : 0; }
void* JP2KTileComponentGetProgData(const JP2KTileComponent* tc) { return tc->progData; }
void JP2KTileComponentSetProgData(JP2KTileComponent* tc, void* d) { tc->progData = d; }
int32_t JP2KTileComponentValidate(JP2KTileComponent*) { return 1; }
// Returns the resolution kept for incremental decoding. It stays the decoder's, and the pointer is
// stale after JP2KTileComponentReleaseWaveletData.
void* JP2KTileComponentGetWaveletData(JP2KTileComponent* tc) { return tc ? tc->kept : nullptr; }
// Kept data is the decoder's own; a client cannot hand any in.
void JP2KTileComponentSetWaveletData(JP2KTileComponent*, void*) {}
void JP2KTileComponentReleaseWaveletData(JP2KTileComponent* tc) {
  if (!tc) return;
  JP2KDelete(tc->kept);
  // Clearing the field lets later calls see that nothing is kept and prevents a second delete.
  tc->kept = nullptr;
}

// ---- image data ----

JP2KImageData* JP2KImageDataCreate() {
  return static_cast<JP2KImageData*>(JP2KMemCalloc(1, sizeof(JP2KImageData)));
}

int32_t JP2KImageDataInit(JP2KImageData* d, int32_t width, int32_t height, int32_t bytes,
                          int32_t type, void* buffer) {
  if (!d) return 15;
  // Rejects negative sizes before Init sees them; zero is let through.
  if (width < 0 || height < 0 || bytes < 0) return 15;
  return d->Init(width, height, bytes, type, buffer);
}

int32_t JP2KImageDataDestroy(JP2KImageData* d) {
  if (!d) return 0;
  // The buffer must be dealt with while the struct that describes it still exists.
  d->FreeBuffer();
  JP2KMemFree(d);
  return 0;
}

int32_t JP2KImageDataFreeImageBuffer(JP2KImageData* d) {
  if (d) d->FreeBuffer();
  return 0;
}

// Replaces the pointer and does not free the old buffer, so call JP2KImageDataFreeImageBuffer
// first if that one is no longer needed. Size and sample type stay as they were and must suit the
// new buffer.
int32_t JP2KImageDataSetImageBuffer(JP2KImageData* d, void* buffer) {
  if (!d) return 0;
  d->buffer = buffer;
  d->notOwned = 0;
  // A minimum above the maximum is a range that no samples can have, so bounds from the earlier
  // buffer do not live on.
  d->minimum = 1.0f;
  d->maximum = 0.0f;
  return 0;
}

int32_t JP2KImageDataSetImageBufferType(JP2KImageData* d, int32_t type) {
  if (d) d->sampleType = type;
  return 0;
}

// Changes the description only. The buffer is neither resized nor converted, which holds for the
// type, width and height setters too.
int32_t JP2KImageDataSetSizeOfImageDataType(JP2KImageData* d, int32_t bytes) {
  if (d) d->bytesPerSample = bytes;
  return 0;
}

// A null object is an error here and in the height setter, whereas the buffer, type and sample
// size setters ignore it and return 0.
int32_t JP2KImageDataSetWidth(JP2KImageData* d, int32_t width) {
  if (!d) return 15;
  d->width = width;
  return 0;
}

int32_t JP2KImageDataSetHeight(JP2KImageData* d, int32_t height) {
  if (!d) return 15;
  d->height = height;
  return 0;
}

void* JP2KImageDataGetImageBuffer(JP2KImageData* d) { return d ? d->buffer : nullptr; }
int32_t JP2KImageDataGetSizeofImageDataType(const JP2KImageData* d) { return d ? d->bytesPerSample : 0; }
int32_t JP2KImageDataGetWidth(const JP2KImageData* d) { return d ? d->width : 0; }
int32_t JP2KImageDataGetHeight(const JP2KImageData* d) { return d ? d->height : 0; }

// ---- colour specifications ----

int32_t ColorSpecIsJP2Compatibile(const JP2KColorSpec* s) {
  if (!s) return 0;
  // METH 2 passes whatever its profile holds. METH 1 passes only with the enumerated spaces 16, 17
  // and 18, which are sRGB, greyscale and sYCC. Other methods, such as 3, give 0.
  if (s->METH == 2) return 1;
  return s->METH == 1 && (s->EnumCS == 16 || s->EnumCS == 17 || s->EnumCS == 18) ? 1 : 0;
}

// Exponents outside 0 to 31 give 0, which avoids an undefined shift.
static int64_t Pow2(int32_t e) { return e < 0 || e >= 32 ? 0 : (static_cast<int64_t>(1) << e); }

// The arguments a and b act as bit depths for the two offsets. For kind 1 with both at 8 the
// offsets are 2^7 = 128 and 2^6 + 2^5 = 96; for kind 2 both are 128. Kind 1 needs b above 2 so
// that b - 3 is not negative. Unsupported input returns 15 and leaves the record unchanged.
int32_t InitDefaultCIEParams(int32_t kind, JP2KCIEParams* p, int32_t a, int32_t b) {
  if (!p) return 15;
  if (kind == 1 && a != 0 && b > 2) {
    *p = JP2KCIEParams{1, {100, 0, 170, static_cast<int32_t>(Pow2(a - 1)), 200,
                           static_cast<int32_t>(Pow2(b - 2) + Pow2(b - 3))}, 1, 0x00443530, 0};
    return 0;
  }
  if (kind == 2 && a != 0 && b != 0) {
    *p = JP2KCIEParams{2, {100, 0, 255, static_cast<int32_t>(Pow2(a - 1)), 255,
                           static_cast<int32_t>(Pow2(b - 1))}, 0, 0, 0};
    return 0;
  }
  return 15;
}

// Builds the defaults for the same kind and depths and compares the six values, so the answer
// depends on a and b: an offset of 128 is a default at 8 bits but not at 10. Kinds without
// defaults give 0.
int32_t CIEParamsAreDefaults(const JP2KCIEParams* p, int32_t a, int32_t b) {
  if (!p) return 0;
  JP2KCIEParams d;
  if (InitDefaultCIEParams(p->kind, &d, a, b) != 0) return 0;
  for (int i = 0; i < 6; ++i)
    if (p->values[i] != d.values[i]) return 0;
  // The illuminant is compared for kind 1 only; for kind 2 it has no influence on the answer.
  if (p->kind == 1 && (p->illuminantKind != 1 || p->illuminantCode != 0x00443530)) return 0;
  return 1;
}

}  // extern "C"
