/*
 * Decodes JPEG data from the upstream source with libjpeg, one scan line per call. The constructor
 * reads the header, the first setScale or getNextBlock starts decompression, and the last line
 * finishes it. Each entry into libjpeg goes through a guarded function that sets the jump target
 * for errorExit. Failures of libjpeg and of the upstream are parked in the filter's fields, and
 * checkBridge throws them once the C frames are gone, so it has to follow every guarded call.
 */
#include "engine/store/dataio/dct.h"

#include <cstring>
#include <new>

#include <jerror.h>

#include "engine/content/color_space.h"
#include "engine/runtime/checked_size.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace dataio {

namespace {

const uint32_t kSourceBufferSize = 4096;

DCTFilter* filterOf(j_common_ptr cinfo) { return static_cast<DCTFilter*>(cinfo->client_data); }

}  // namespace

DCTFilter::DCTFilter(const BlockSourceRef& head) : Filter(head) {
  std::memset(&cinfo_, 0, sizeof cinfo_);
  // The error manager must be in place before guardedSetup, as creating the decompressor can
  // already report an error through it.
  cinfo_.err = jpeg_std_error(&errorManager_);
  errorManager_.error_exit = errorExit;
  errorManager_.output_message = outputMessage;
  cinfo_.client_data = this;
  guardedSetup();
  try {
    checkBridge();
  } catch (...) {
    // The destructor does not run when a constructor throws, so libjpeg's memory has to be
    // released here.
    destroyDecoder();
    throw;
  }
  switch (cinfo_.out_color_space) {
    case JCS_GRAYSCALE: components_ = 1; break;
    case JCS_RGB:
    case JCS_YCbCr: components_ = 3; break;
    case JCS_CMYK:
    case JCS_YCCK: components_ = 4; break;
    default: components_ = cinfo_.num_components; break;
  }
}

DCTFilter::~DCTFilter() {
  destroyDecoder();
  if (line_ != nullptr) heap_->free(line_);
}

void DCTFilter::destroyDecoder() {
  // No guarded call is active at this point, so jump_ is no valid target; closing_ makes errorExit
  // return instead of jumping.
  closing_ = true;
  if (created_) jpeg_destroy_decompress(&cinfo_);
  created_ = false;
  hasError_ = false;
  terminated_ = false;
}

// The guarded calls below hold no object with a destructor, so the jump
// from errorExit back to their setjmp skips only libjpeg's C frames.
bool DCTFilter::guardedSetup() {
  if (setjmp(jump_) != 0) return false;
  // The installed library's version and structure size, checked by libjpeg.
  jpeg_CreateDecompress(&cinfo_, JPEG_LIB_VERSION, sizeof(struct jpeg_decompress_struct));
  created_ = true;
  // Both allocations come from the permanent pool and live until jpeg_destroy_decompress. pub is
  // the first member of SourceManager, which lets the callbacks cast cinfo->src back to it.
  SourceManager* src = static_cast<SourceManager*>(
      cinfo_.mem->alloc_small(reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_PERMANENT,
                              sizeof(SourceManager)));
  src->buffer = static_cast<uint8_t*>(cinfo_.mem->alloc_small(
      reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_PERMANENT, kSourceBufferSize));
  src->startOfFile = true;
  src->pub.init_source = initSource;
  src->pub.fill_input_buffer = fillInputBuffer;
  src->pub.skip_input_data = skipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = termSource;
  src->pub.next_input_byte = nullptr;
  // An empty buffer makes libjpeg call fillInputBuffer for its first byte.
  src->pub.bytes_in_buffer = 0;
  cinfo_.src = &src->pub;
  jpeg_read_header(&cinfo_, TRUE);
  return true;
}

bool DCTFilter::guardedStart(int32_t denominator) {
  if (setjmp(jump_) != 0) return false;
  cinfo_.scale_num = 1;
  cinfo_.scale_denom = static_cast<unsigned int>(denominator);
  jpeg_start_decompress(&cinfo_);
  return true;
}

bool DCTFilter::guardedReadLine(uint8_t* line) {
  if (setjmp(jump_) != 0) return false;
  JSAMPROW row = line;
  jpeg_read_scanlines(&cinfo_, &row, 1);
  return true;
}

bool DCTFilter::guardedFinish() {
  if (setjmp(jump_) != 0) return false;
  jpeg_finish_decompress(&cinfo_);
  return true;
}

// The flags stay set after the throw, so later operations fail with the same error again.
void DCTFilter::checkBridge() {
  if (terminated_) throw ThreadTerminationException{};
  if (hasError_) throw error(storedError_);
}

void DCTFilter::errorExit(j_common_ptr cinfo) {
  DCTFilter* f = filterOf(cinfo);
  if (f->closing_) return;
  cinfo->err->output_message(cinfo);
  // The first failure wins. If the upstream throws before any data arrived, fetchInput stores that
  // error, and the JERR_INPUT_EMPTY that follows does not replace it.
  if (!f->hasError_ && !f->terminated_) {
    f->storedError_ = error(kRuntimeDomain,
                            cinfo->err->msg_code == JERR_OUT_OF_MEMORY ? kErrOutOfMemory
                                                                       : kErrBadData);
    f->hasError_ = true;
  }
  longjmp(f->jump_, 1);
}

void DCTFilter::initSource(j_decompress_ptr cinfo) {
  reinterpret_cast<SourceManager*>(cinfo->src)->startOfFile = true;
}

// No exception may pass through libjpeg's C frames, so each one is caught and stored here. After a
// failure the upstream is not asked again.
bool DCTFilter::fetchInput() {
  if (hasError_ || terminated_) return false;
  try {
    nextInputBlock();
    return !endFlag_;
  } catch (const ThreadTerminationException&) {
    terminated_ = true;
  } catch (const error& e) {
    storedError_ = e;
    hasError_ = true;
  } catch (...) {
    storedError_ = error(kRuntimeDomain, kErrEnvironment);
    hasError_ = true;
  }
  return false;
}

boolean DCTFilter::fillInputBuffer(j_decompress_ptr cinfo) {
  DCTFilter* f = filterOf(reinterpret_cast<j_common_ptr>(cinfo));
  SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
  // The upstream's end sets the base end flag; it is not ours until the
  // last line has been read.
  bool got = f->fetchInput();
  f->endFlag_ = 0;
  if (got) {
    src->pub.next_input_byte = f->in_;
    src->pub.bytes_in_buffer = static_cast<size_t>(f->inEnd_ - f->in_);
    src->startOfFile = false;
    return TRUE;
  }
  if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  // A made-up end-of-image marker lets libjpeg wind up by itself. An upstream failure in mid-image
  // takes this path too, and its stored error is thrown when the guarded call has returned.
  src->buffer[0] = 0xFF;
  src->buffer[1] = JPEG_EOI;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

void DCTFilter::skipInputData(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  // Skipping 5000 bytes with 3000 buffered empties the buffer, refills it and goes on with 2000.
  while (n > static_cast<long>(src->bytes_in_buffer)) {
    n -= static_cast<long>(src->bytes_in_buffer);
    src->bytes_in_buffer = 0;
    fillInputBuffer(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= static_cast<size_t>(n);
}

void DCTFilter::start(int32_t denominator) {
  // Set before the attempt, so a failed start is not repeated and setScale returns 0 from then on.
  started_ = true;
  guardedStart(denominator);
  checkBridge();
  lineBytes_ = checkedMulSize(static_cast<uint32_t>(components_), cinfo_.output_width).value;
  // libjpeg writes output_components bytes per pixel, while the line length is worked out from
  // components_.
  if (cinfo_.output_components != components_) throwRuntimeError(kErrBadData);
}

// Works only before decoding has started; otherwise, or for another denominator, it returns 0 and
// leaves width and height alone. Sizes round up: 1001 pixels at 1/8 become 126.
int32_t DCTFilter::setScale(int32_t d, int32_t* width, int32_t* height) {
  if (started_ || !(d == 1 || d == 2 || d == 4 || d == 8)) return 0;
  start(d);
  *width = static_cast<int32_t>((cinfo_.image_width + d - 1) / d);
  *height = static_cast<int32_t>((cinfo_.image_height + d - 1) / d);
  return d;
}

BlockRef DCTFilter::getNextBlock() {
  checkBridge();
  if (!started_) start(1);
  if (endFlag_) return makeEmptyBlock(heap_);
  // Allocated here because the line length is known only after start; 3 components at 640 pixels
  // need 1920 bytes.
  if (line_ == nullptr) line_ = static_cast<uint8_t*>(heap_->allocate(lineBytes_ == 0 ? 1 : lineBytes_));
  decode(line_, lineBytes_);
  return BlockRef(heap_->create<BufferBlock>(heap_, line_, lineBytes_), heap_);
}

// The buffer must hold a full line of lineBytes_ bytes, since libjpeg writes a whole line at a
// time. Reading the last line also finishes decompression and sets endFlag_, so the next
// getNextBlock returns an empty block.
uint32_t DCTFilter::decode(uint8_t* buffer, uint32_t length) {
  guardedReadLine(buffer);
  checkBridge();
  if (cinfo_.output_scanline >= cinfo_.output_height) {
    guardedFinish();
    checkBridge();
    endFlag_ = 1;
  }
  return length;
}

void DCTFilter::colorSpace(graphics::ColorSpaceHandle* out) { *out = graphics::ColorSpaceHandle(); }

void makeDCTFilter(BlockSourceRef* head, const pdf::ObjectHandle&, bool, void* extra) {
  Heap* heap = head->heap();
  // The header is read during this call, so if it throws, *head is still the old source. The info
  // pointer handed out below belongs to the filter and lives only as long as it does.
  DCTFilter* f = heap->create<DCTFilter>(*head);
  BlockSourceRef ref(f, heap);
  if (extra != nullptr) *static_cast<ImageDecoderInfo**>(extra) = f->info();
  *head = ref;
}

}  // namespace dataio
}  // namespace lumora
