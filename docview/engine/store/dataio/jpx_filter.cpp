/*
 * Decodes a JPEG 2000 image one row of tiles at a time. The constructor measures the upstream,
 * rewinds it and opens the image header through static callbacks that read the cached upstream at
 * any position. Scale and channel selection are plain state that the next decoded row picks up, so
 * they should be set before reading. Exceptions raised inside a callback are stored in the filter
 * and thrown again once the decoder has returned. Each row is assembled in the decoder's own
 * memory, and the returned block then owns that buffer.
 */
#include "engine/store/dataio/jpx_filter.h"

#include <cstring>
#include <new>

#include "engine/content/color_space.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/store/pdf/heap_array.h"
#include "jpx/JP2KFileFormat.h"
#include "jpx/JP2KGeometry.h"
#include "jpx/JP2KImageData.h"

namespace lumora {
namespace dataio {

namespace {

// Engine error of decoder results 1..31.
const int8_t kResultMap[31] = {2, 2, 2, 2, 2, 2, 2, 0, 0, 2, 2, 2, 2, 2, 2, 2,
                               2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 5, 5, 5};

// Enumerated colour spaces the engine can use.
bool usableEnumerated(int32_t code) {
  switch (code) {
    // 14 and 19 pass here, so they do not set unhandledSpace_; if one of them is chosen,
    // colorSpace() raises the quiet error instead.
    case 0: case 12: case 14: case 15: case 16: case 17: case 18: case 19: case 24: return true;
    default: return false;
  }
}

// Sorts an unset 0 behind 1 to 4: with PREC 0 against PREC 2 the comparison is 5 against 2, and
// the second wins.
int32_t ranked(int32_t v) { return v == 0 ? 5 : v; }

// The decoder's memory table; the process-wide engine context installs it
// when it is built and the installer is linked. A program that takes the
// engine from a static archive links the installer only through this call,
// so the table is installed here when the context could not.
JP2KMemObjEx* decoderMemory() {
  JP2KMemObjEx* m = JP2KGetMemObjEx();
  if (m == nullptr) {
    JP2KLibInitEx(AppContext::instance().jp2kMemory());
    m = JP2KGetMemObjEx();
  }
  // The result of the install is not looked at; this second lookup decides whether the decoder can
  // be used.
  if (m == nullptr) throwRuntimeError(kErrEnvironment);
  return m;
}

// One decoded row of tiles in a buffer of the decoder's memory.
class JPXTileRowBlock final : public DataBlock {
 public:
  JPXTileRowBlock(JP2KMemObjEx* memory, void* handle, const uint8_t* data, uint32_t length)
      : DataBlock(data, length), memory_(memory), handle_(handle) {}
  // The handle was locked when the row was built and stays locked while the block lives, because
  // the base class points into it. It is unlocked before it is disposed of.
  ~JPXTileRowBlock() override {
    if (handle_ != nullptr) {
      memory_->UnlockHandle(handle_, 0, memory_);
      memory_->DisposeHandle(handle_, 0, memory_);
    }
  }
  uint32_t memoryUsed() const override { return length + 28; }

 private:
  JP2KMemObjEx* memory_;
  void* handle_;
};

// Frees a row buffer unless a block took it over.
struct RowBuffer {
  JP2KMemObjEx* memory;
  void* handle = nullptr;
  uint8_t* data = nullptr;
  ~RowBuffer() {
    // Runs with a handle still set when a later tile of the row throws; decodeTileRow() clears the
    // handle once a block owns it.
    if (handle != nullptr) {
      memory->UnlockHandle(handle, 0, memory);
      memory->DisposeHandle(handle, 0, memory);
    }
  }
};

}  // namespace

int32_t mapJPXResult(int32_t result) {
  // The table starts at result 1: result 8 reads entry 7, which is 0, and result 28 reads entry
  // 27, which is 1. Zero, negative values and values above 31 take the return below.
  if (result >= 1 && result <= 31) return kResultMap[result - 1];
  return kErrEnvironment;
}

// May be called repeatedly: the pointers are cleared, so the holder's destructor does nothing
// after an explicit reset. A half-finished create() is also cleaned up here.
void JPXImageHolder::reset() {
  if (image != nullptr) JP2KImageDestroy(image);
  if (options != nullptr) JP2KDecOptDestroy(options);
  image = nullptr;
  options = nullptr;
}

void JPXImageHolder::create() {
  // Called for its effect: the memory table has to be in place before the decoder allocates its
  // first object.
  decoderMemory();
  options = JP2KDecOptCreate();
  if (options == nullptr || JP2KDecOptInitToDefaults(options) != 0) throwRuntimeError(kErrOutOfMemory);
  image = JP2KImageCreate();
  if (image == nullptr) throwRuntimeError(kErrOutOfMemory);
}

JPXFilter::JPXFilter(const BlockSourceRef& head) : heap_(head.heap()) {
  procs_ = JP2KStreamProcsEx{streamOpen, streamClose,    streamRead,     streamWrite,   streamSeek,
                             streamTell, streamSeekable, streamReadable, streamWritable};
  // The input length: the upstream read once to its end.
  int64_t total = 0;
  // A zero-length block marks the end. The limit is tested after each block, so the 64-bit sum
  // stays small and the later cast to int32_t loses nothing.
  for (;;) {
    BlockRef b = head->getNextBlock();
    if (b->length == 0) break;
    total += b->length;
    if (total > 0x7FFFFFFF) throwRuntimeError(kErrOverflow);
  }
  // The counting pass used up the upstream; without this rewind the cached access would start at
  // its end.
  head->reset();
  inputLength_ = static_cast<int32_t>(total);
  access_ = RandomAccessSourceRef(heap_->create<CachedSourceAccess>(head), heap_);
  stream_ = heap_->create<RandomAccessDataStream>(access_);
  // The destructor does not run when a constructor throws, so the raw stream_ pointer is released
  // by hand. The image goes first because its callbacks use the stream.
  try {
    holder_.create();
    // The filter itself is the stream base; streamOpen() returns it unchanged, so each callback
    // gets the filter back as its handle.
    int32_t r = JP2KImageInitDecoderEx(holder_.image, this, &procs_, holder_.options, nullptr);
    // Tested before r, so that an upstream error is reported as itself and also surfaces when the
    // decoder returned 0.
    throwStored();
    if (r != 0) throwDecoderError(r);
    JP2KImage* im = holder_.image;
    const int32_t* depths = JP2KImageGetBitDepths(im);
    const int32_t n = JP2KImageGetNumComponents(im);
    if (depths == nullptr || n < 1) throwRuntimeError(kErrBadData);
    transparency_ = JP2KImageGetTransparencyType(im);
    throwStored();
    // Only the side effect counts here: unhandledSpace_ is set early, so unhandledColorSpace() can
    // answer before colorSpace() is asked.
    chooseColorSpec();
  } catch (...) {
    holder_.reset();
    heap_->deleteObject(stream_);
    stream_ = nullptr;
    throw;
  }
}

JPXFilter::~JPXFilter() {
  // Teardown runs against the order of construction: the image reads through stream_, and stream_
  // reads through access_.
  holder_.reset();
  heap_->deleteObject(stream_);
  stream_ = nullptr;
  access_.reset();
}

// Must be called from inside a catch handler, since the bare throw below rethrows the exception
// being handled. The first error is kept; later ones are usually its consequences.
void JPXFilter::storeCurrentException() {
  if (hasError_) return;
  try {
    throw;
  } catch (const error& e) {
    storedError_ = e;
  } catch (const ThreadTerminationException&) {
    // Termination is not an engine error, so only a flag is kept and throwStored() raises a new
    // exception of that type.
    terminated_ = true;
  } catch (...) {
    storedError_ = error(kRuntimeDomain, kErrEnvironment);
  }
  hasError_ = true;
}

// The stored error is not cleared, so after one failure each later call to getNextBlock() throws
// it again.
void JPXFilter::throwStored() {
  if (!hasError_) return;
  if (terminated_) throw ThreadTerminationException();
  throw storedError_;
}

void JPXFilter::throwDecoderError(int32_t result) {
  // A callback that failed returned -1 to the decoder, so the stored cause is preferred to the
  // decoder's own result code.
  throwStored();
  throwRuntimeError(mapJPXResult(result));
}

// In both cases components are addressed by plain index and channel definitions are not consulted.
bool JPXFilter::paletteOrSingle() {
  return JP2KImagePalettePresent(holder_.image) != 0 || JP2KImageGetNumComponents(holder_.image) == 1;
}

int32_t JPXFilter::colourChannels() {
  int32_t n = JP2KImageGetNumColorChannels(holder_.image);
  if (n < 0) {
    IJP2KException e;
    // A negative count signals failure; the reason has to be fetched from the image separately.
    JP2KImageGetErrorDetails(holder_.image, &e);
    throwDecoderError(e.code);
  }
  int32_t components = JP2KImageGetNumComponents(holder_.image);
  return n < components ? n : components;
}

int32_t JPXFilter::colourComponent(int32_t channel) {
  // Channel definitions may store the colours in another order; without a
  // usable entry the components are taken in order.
  int32_t c = JP2KImageGetChannelIndex(holder_.image, channel + 1);
  if (c < 0 || c >= JP2KImageGetNumComponents(holder_.image)) c = channel;
  return c;
}

int32_t JPXFilter::componentBitDepth(int32_t component) {
  throwStored();
  const int32_t* depths = JP2KImageGetBitDepths(holder_.image);
  if (depths == nullptr || component < 0 || component >= JP2KImageGetNumComponents(holder_.image))
    throwRuntimeError(kErrBadData);
  return depths[component];
}

// With denominator 3 and enough levels, r stops at 2 and the answer is 4; with a single level it
// stops at 1 and the answer is 2. A denominator of 1 or less gives r = 0, the full size. The limit
// of 30 keeps 1 << r within int32_t.
int32_t JPXFilter::setScale(int32_t denominator, int32_t* width, int32_t* height) {
  throwStored();
  const int32_t levels = JP2KImageGetMaxRes(holder_.image);
  int32_t r = 0;
  while (r < levels && r < 30 && (1 << r) < denominator) ++r;
  reduction_ = r;
  const JP2KImageGeometry* g = JP2KImageGetGeometryParams(holder_.image);
  JP2KRect area = JP2KReduceRect(JP2KRect{g->XOsiz, g->YOsiz, g->Xsiz, g->Ysiz}, r);
  if (width != nullptr) *width = area.Width();
  if (height != nullptr) *height = area.Height();
  return 1 << r;
}

int32_t JPXFilter::unhandledColorSpace(int32_t* out3) {
  // When 0 is returned, out3 is left untouched.
  if (!unhandledSpace_) return 0;
  out3[0] = 0;
  out3[1] = 3;
  out3[2] = 4;
  return 1;
}

// Picks the candidate with the lowest ranked PREC, then the lowest ranked APPROX; on a full tie
// the earlier entry stays. METH 2 and 3 are candidates although colorSpace() rejects them, so one
// of them can win over a usable enumerated space.
const JP2KColorSpec* JPXFilter::chooseColorSpec() {
  const JP2KColorSpecList* list = JP2KImageGetColorSpecList(holder_.image);
  const JP2KColorSpec* chosen = nullptr;
  int32_t seen = 0;
  // The count bounds the walk even if the list links back to itself.
  for (const JP2KColorSpec* s = list ? list->first : nullptr; s != nullptr && seen < 4096;
       s = s->next, ++seen) {
    bool candidate;
    if (s->METH == 2 || s->METH == 3) {
      candidate = true;
    } else if (s->METH == 1) {
      candidate = usableEnumerated(s->EnumCS);
      // Set even when another specification is chosen in the end, and not cleared afterwards.
      if (!candidate) unhandledSpace_ = 1;
    } else {
      candidate = false;
    }
    if (!candidate) continue;
    if (chosen == nullptr || ranked(s->PREC) < ranked(chosen->PREC) ||
        (ranked(s->PREC) == ranked(chosen->PREC) && ranked(s->APPROX) < ranked(chosen->APPROX)))
      chosen = s;
  }
  return chosen;
}

namespace {

void setHandle(graphics::ColorSpaceHandle* out, graphics::ColorSpaceRef space, int32_t kind, int32_t channels) {
  out->kind = kind;
  out->object = std::move(space);
  out->componentCount = channels;
  out->initialColor = graphics::kInitialColor;
}

}  // namespace

void JPXFilter::colorSpace(graphics::ColorSpaceHandle* out) {
  *out = graphics::ColorSpaceHandle();
  throwStored();
  // A heap without an owner falls back to the process-wide context.
  AppContext* context = heap_->owner != nullptr ? heap_->owner : &AppContext::instance();
  if (!selectColour_) {
    setHandle(out, graphics::defaultDeviceGray(context), graphics::kKindDirect, 1);
    return;
  }
  // The file's own colour is used only where the image dictionary gives
  // none; the engine takes it at up to 15 bits a component.
  const int32_t* depths = JP2KImageGetBitDepths(holder_.image);
  // With a palette or a single component only component 0 is tested. A depth of 15 passes and 16
  // is refused.
  const int32_t checked = paletteOrSingle() ? 1 : colourChannels();
  for (int32_t i = 0; i < checked; ++i) {
    int32_t c = paletteOrSingle() ? 0 : colourComponent(i);
    if (depths[c] >= 16) throwRuntimeError(kErrUnsupported);
  }
  const JP2KColorSpec* chosen = chooseColorSpec();
  const int32_t channels = colourChannels();
  // The channel count decides only when no specification was chosen: 1 gives gray, 3 RGB, any
  // other count CMYK. Otherwise the switch below replaces it.
  int32_t family = channels == 1 ? 1 : channels == 3 ? 3 : 4;
  if (chosen != nullptr) {
    if (chosen->METH != 1) throwRuntimeErrorQuiet();
    switch (chosen->EnumCS) {
      case 0: case 15: case 17: family = 1; break;
      case 16: case 18: case 24: family = 3; break;  // sYCC decodes to RGB
      case 12: family = 4; break;
      default: throwRuntimeErrorQuiet();  // CIELab, CIEJab
    }
  }
  graphics::ColorSpaceRef base = graphics::defaultDeviceSpace(context, family);
  if (JP2KImagePalettePresent(holder_.image) == 0) {
    setHandle(out, base, graphics::kKindDirect, channels);
    return;
  }
  const JP2KPalette* p = JP2KImageGetPalette(holder_.image);
  // NPC may not exceed the base's component count, or the copy below would write past the end of
  // an entry.
  if (p == nullptr || p->NE < 1 || p->NE > 1024 || p->NPC < 1 || p->NPC > base->componentCount() ||
      p->B == nullptr || p->columns == nullptr)
    throwRuntimeError(kErrBadData);
  for (int32_t c = 0; c < p->NPC; ++c) {
    // The low seven bits hold the depth minus one: 7 means 8 bits and passes, 8 means 9 bits and
    // is refused, because the table has one byte per component.
    if ((p->B[c] & 0x7F) + 1 > 8 || p->columns[c] == nullptr) throwRuntimeError(kErrBadData);
  }
  // Entries of the base's width; components the palette lacks stay 0.
  const int32_t width = base->componentCount();
  uint8_t* table = static_cast<uint8_t*>(context->heap.allocate(static_cast<size_t>(p->NE) * width));
  std::memset(table, 0, static_cast<size_t>(p->NE) * width);
  for (int32_t j = 0; j < p->NE; ++j)
    for (int32_t c = 0; c < p->NPC; ++c) table[j * width + c] = p->columns[c][j];
  graphics::ColorSpaceRef indexed;
  try {
    // The space takes the highest index, not the number of entries: 256 entries give 255. The
    // table is scratch memory, freed on the normal and the failing path alike.
    indexed = graphics::ColorSpaceRef(context->heap.create<graphics::IndexedColorSpace>(context, base, p->NE - 1, table),
                                      &context->heap);
  } catch (...) {
    context->heap.free(table);
    throw;
  }
  context->heap.free(table);
  setHandle(out, indexed, graphics::kKindIndexed, 1);
}

BlockRef JPXFilter::getNextBlock() {
  throwStored();
  if (endFlag_) return makeEmptyBlock(heap_);
  BlockRef b = decodeTileRow();
  // The end is remembered, and since reset() does nothing the filter cannot be read a second time.
  if (b->length == 0) endFlag_ = 1;
  return b;
}

BlockRef JPXFilter::decodeTileRow() {
  JP2KImage* im = holder_.image;
  const JP2KImageGeometry* g = JP2KImageGetGeometryParams(im);
  const int32_t levels = JP2KImageGetMaxRes(im);
  const int32_t components = JP2KImageGetNumComponents(im);
  const int32_t* depths = JP2KImageGetBitDepths(im);
  const int32_t r = reduction_ < levels ? reduction_ : levels;
  const JP2KRect area = JP2KReduceRect(JP2KRect{g->XOsiz, g->YOsiz, g->Xsiz, g->Ysiz}, r);

  // The delivered components.
  pdf::HeapArray<int32_t> chosen(heap_);
  int32_t channels = 0;
  // Colour delivery lists one component per channel. The other branch looks for the single
  // component with a nonzero type: two are an error, and with none the index stays -1 and the row
  // is delivered as zeros.
  if (selectColour_) {
    channels = paletteOrSingle() ? components : colourChannels();
    chosen.resize(channels > 0 ? static_cast<uint32_t>(channels) : 0);
    for (int32_t i = 0; i < channels; ++i) chosen[i] = paletteOrSingle() ? i : colourComponent(i);
  } else {
    chosen.resize(1);
    int32_t found = 0;
    chosen[0] = -1;
    for (int32_t c = 0; c < components; ++c) {
      if (JP2KImageGetComponentType(im, c) == 0) continue;
      if (++found > 1) throwRuntimeError(kErrBadData);
      chosen[0] = c;
    }
    channels = 1;
  }
  if (channels < 1) throwRuntimeError(kErrBadData);
  int32_t deepest = 1;
  for (int32_t i = 0; i < channels; ++i)
    if (chosen[i] >= 0 && depths[chosen[i]] > deepest) deepest = depths[chosen[i]];
  // One sample size serves the whole pixel: a 12-bit channel makes an 8-bit neighbour take two
  // bytes as well.
  const int32_t bytes = deepest > 8 ? 2 : 1;
  // Decode in 8 bits when every component is 8-bit, else in 16 and shift.
  bool all8 = true;
  // Looks at all components, not just the chosen ones, because a tile is decoded at one depth for
  // all of them.
  for (int32_t c = 0; c < components; ++c) all8 = all8 && depths[c] == 8;
  const int32_t decodeDepth = all8 ? 8 : 16;

  // Rows of tiles that vanish at this reduction hold no samples.
  JP2KRect rowRect;
  for (;;) {
    if (nextRow_ >= g->tilesDown) return makeEmptyBlock(heap_);
    rowRect = JP2KReduceRect(g->TileRect(0, nextRow_), r);
    if (!rowRect.Empty() && !area.Empty()) break;
    ++nextRow_;
  }
  // Advanced before decoding, so a row that fails is not tried again.
  const int32_t row = nextRow_++;
  const int32_t width = area.Width();
  const int32_t height = rowRect.Height();
  // Lines are packed without padding: 3 one-byte channels at width 100 make 300 bytes a line, and
  // 64 lines make 19200.
  const uint32_t pixelBytes = checkedMulSize(static_cast<uint32_t>(channels), bytes).value;
  const uint32_t lineBytes = checkedMulSize(pixelBytes, static_cast<uint32_t>(width)).value;
  const uint32_t size = checkedMulSize(lineBytes, static_cast<uint32_t>(height)).value;
  if (size > 0x7FFFFFFFu) throwRuntimeError(kErrOutOfMemory);

  RowBuffer buffer{decoderMemory()};
  for (int32_t col = 0; col < g->tilesAcross; ++col) {
    const int32_t t = row * g->tilesAcross + col;
    const JP2KRect tr = JP2KReduceRect(g->TileRect(col, row), r);
    if (tr.Empty()) continue;
    int32_t result = JP2KImageDecodeTilePlanar(im, t, levels - r, decodeDepth,
                                               decodeDepth == 8 ? 255 : 65535, 0);
    throwStored();
    if (result != 0) throwDecoderError(result);
    // Allocated after the first tile has decoded, so a failure there costs no buffer. Zero filling
    // gives a defined value to samples that no tile supplies.
    if (buffer.handle == nullptr) {
      buffer.handle = buffer.memory->NewHandle(size == 0 ? 1 : size, 0);
      if (buffer.handle == nullptr) throwRuntimeError(kErrOutOfMemory);
      buffer.data = static_cast<uint8_t*>(buffer.memory->LockHandle(buffer.handle, 0, buffer.memory));
      if (buffer.data == nullptr) throwRuntimeError(kErrOutOfMemory);
      std::memset(buffer.data, 0, size);
    }
    // Tiles need only a horizontal offset, since the block starts at the top of its own row of
    // tiles.
    const int32_t x0 = tr.x0 - area.x0;
    for (int32_t i = 0; i < channels; ++i) {
      if (chosen[i] < 0) continue;
      JP2KImageData* d = JP2KTileComponentGetOutputImage(JP2KImageGetTileComponent(im, t, chosen[i]));
      if (d == nullptr || d->buffer == nullptr) continue;
      // Moves a 16-bit result down to the component's own precision: 12 bits shift by 4, so 0xABC0
      // becomes 0x0ABC and is stored as 0A BC. One bit shifts by 15, so 65535 becomes 1.
      const int32_t shift = decodeDepth == 16 ? 16 - (depths[chosen[i]] < 16 ? depths[chosen[i]] : 16) : 0;
      const int32_t w = d->width < tr.Width() ? d->width : tr.Width();
      const int32_t h = d->height < height ? d->height : height;
      // A component that would fall outside the line, or whose sample size is not the one
      // requested, is left at zero.
      if (x0 < 0 || w <= 0 || x0 + w > width || d->bytesPerSample != decodeDepth / 8) continue;
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = buffer.data + static_cast<size_t>(y) * lineBytes +
                       static_cast<size_t>(x0) * pixelBytes + static_cast<size_t>(i) * bytes;
        // Here all depths are 8, so bytes is 1 and a single store per pixel is enough.
        if (decodeDepth == 8) {
          const uint8_t* in = static_cast<const uint8_t*>(d->buffer) + static_cast<size_t>(y) * d->width;
          for (int32_t x = 0; x < w; ++x, out += pixelBytes) *out = in[x];
        } else {
          const uint16_t* in = static_cast<const uint16_t*>(d->buffer) + static_cast<size_t>(y) * d->width;
          for (int32_t x = 0; x < w; ++x, out += pixelBytes) {
            uint32_t v = static_cast<uint32_t>(in[x]) >> shift;
            if (bytes == 1) {
              out[0] = static_cast<uint8_t>(v);
            } else {
              out[0] = static_cast<uint8_t>(v >> 8);
              out[1] = static_cast<uint8_t>(v);
            }
          }
        }
      }
    }
    // Frees the output of all components, including those not delivered, so decoded samples do not
    // pile up from tile to tile.
    for (int32_t c = 0; c < components; ++c)
      JP2KImageDataFreeImageBuffer(JP2KTileComponentGetOutputImage(JP2KImageGetTileComponent(im, t, c)));
  }
  if (buffer.handle == nullptr) return makeEmptyBlock(heap_);
  BlockRef block(heap_->create<JPXTileRowBlock>(buffer.memory, buffer.handle, buffer.data, size), heap_);
  // Cleared only after the block exists: if create() throws, RowBuffer still frees the memory.
  buffer.handle = nullptr;
  return block;
}

void* JPXFilter::streamOpen(void* base, int32_t) { return base; }
int32_t JPXFilter::streamClose(void*) { return 0; }
int32_t JPXFilter::streamWrite(void*, const uint8_t*, int32_t) { return 0; }
int32_t JPXFilter::streamSeekable(void*) { return 1; }
int32_t JPXFilter::streamReadable(void*) { return 1; }
int32_t JPXFilter::streamWritable(void*) { return 0; }

int32_t JPXFilter::streamRead(void* handle, uint8_t* dst, int32_t count) {
  JPXFilter* f = static_cast<JPXFilter*>(handle);
  if (f->hasError_) return -1;
  try {
    // Reads are cut at the measured length, so a request for 100 bytes with 30 left returns 30,
    // and the next one returns 0.
    int64_t left = static_cast<int64_t>(f->inputLength_) - f->stream_->position();
    if (count <= 0 || left <= 0) return 0;
    int32_t n = left < count ? static_cast<int32_t>(left) : count;
    f->stream_->readBytes(dst, static_cast<uint32_t>(n));
    return n;
  } catch (...) {
    // No exception may pass through the decoder's frames; it is parked here and thrown by
    // throwStored().
    f->storeCurrentException();
    return -1;
  }
}

// Origin 0 counts from the current position, 2 from the end, and any other value from the start.
// With 1000 input bytes, origin 2 and offset -10 give 990, which is also the return value.
int64_t JPXFilter::streamSeek(void* handle, int32_t origin, int32_t offset) {
  JPXFilter* f = static_cast<JPXFilter*>(handle);
  if (f->hasError_) return -1;
  try {
    int64_t target = offset;
    if (origin == 0) target += f->stream_->position();
    else if (origin == 2) target += f->inputLength_;
    if (target < 0 || target > 0x7FFFFFFF) throwRuntimeError(kErrBadData);
    f->stream_->seek(static_cast<int32_t>(target));
    return target;
  } catch (...) {
    f->storeCurrentException();
    return -1;
  }
}

int64_t JPXFilter::streamTell(void* handle) {
  JPXFilter* f = static_cast<JPXFilter*>(handle);
  if (f->hasError_) return -1;
  return f->stream_->position();
}

void makeJPXFilter(BlockSourceRef* head, const pdf::ObjectHandle&, bool, void* extra) {
  Heap* heap = head->heap();
  // Built before *head is replaced, so if the constructor throws the caller keeps its old chain.
  JPXFilter* f = heap->create<JPXFilter>(*head);
  *head = BlockSourceRef(f, heap);
  // The pointer is borrowed and stays valid only as long as the filter does.
  if (extra != nullptr) *static_cast<ImageDecoderInfo**>(extra) = f->info();
}

}  // namespace dataio
}  // namespace lumora
