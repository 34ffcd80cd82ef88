/*
 * Builds functions from their dictionaries and evaluates them in 16.16 fixed point, one input set
 * at a time or in lanes of many. Function::create checks the type, constructs the matching class
 * and then allocates the scratch arrays, which need the final counts. Function::evaluate
 * dispatches on the stored kind, and a stitching function calls back into it for the subfunction
 * it selects. Bound functions adapt strided words or bytes to it, and a function list fills one
 * output array from one or several functions. The scratch arrays belong to the function object, so
 * evaluations that use them must not overlap.
 */
#include "engine/content/function.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/content/ps_calculator.h"
#include "engine/content/stack_headroom.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace graphics {

namespace D = pdf::Dictionary;
namespace A = pdf::Array;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

Fixed clip(Fixed v, Fixed lo, Fixed hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

#if defined(__SSE2__)
// The low words of c + (x d >> 16) for four signed x and a signed d: the
// unsigned 64-bit products' bits 16 to 47, less what the signs subtract
// from the signed products (2^32 times d where x < 0 and x where d < 0).
struct ProductLanes {
  __m128i d, c, dNegative;
  ProductLanes(Fixed slope, Fixed start)
      : d(_mm_set1_epi32(slope)), c(_mm_set1_epi32(start)), dNegative(_mm_set1_epi32(slope < 0 ? -1 : 0)) {}
  __m128i of(__m128i x) const {
    // _mm_mul_epu32 multiplies lanes 0 and 2 only, so lanes 1 and 3 are shifted down for a second
    // product. Bits 16 to 47 land in the low word of the even products and, by the left shift, in
    // the high word of the odd ones, ready to be merged with lowWords.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, d), 16);
    const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), d), 16);
    const __m128i lowWords = _mm_set_epi32(0, -1, 0, -1);
    const __m128i product = _mm_or_si128(_mm_and_si128(even, lowWords), _mm_andnot_si128(lowWords, odd));
    // For x = -1.0 and d = 0.5 the unsigned product gives 0x7FFF8000. Here signs is 0x8000, which
    // moved up by 16 is 0x80000000, and the difference 0xFFFF8000 is -0.5.
    const __m128i signs = _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(x, 31), d), _mm_and_si128(dNegative, x));
    return _mm_add_epi32(_mm_sub_epi32(product, _mm_slli_epi32(signs, 16)), c);
  }
};
#endif

Fixed saturate(int64_t v) {
  if (v > kFixedMax) return kFixedMax;
  if (v < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(v);
}

// Maps x from [a0, a1] onto [b0, b1]; a degenerate source gives b0.
Fixed interpolate(Fixed x, Fixed a0, Fixed a1, Fixed b0, Fixed b1) {
  if (a1 == a0) return b0;
  int64_t num = (static_cast<int64_t>(x) - a0) * (static_cast<int64_t>(b1) - b0);
  return saturate(b0 + num / (static_cast<int64_t>(a1) - a0));
}

// interpolate where a1 - a0 is 2^shift: the quotient truncated toward zero
// by a shift, rounding a negative product up first.
Fixed interpolateByShift(Fixed x, Fixed a0, Fixed b0, Fixed b1, int32_t shift) {
  // A plain right shift rounds down where division truncates: -3 shifted by 1 would give -2.
  // Adding 2^shift - 1 to a negative product first gives -2 >> 1 = -1, the same as -3 / 2.
  const int64_t num = (static_cast<int64_t>(x) - a0) * (static_cast<int64_t>(b1) - b0);
  return saturate(b0 + ((num + ((num >> 63) & ((int64_t{1} << shift) - 1))) >> shift));
}

// The shift of interpolateByShift for a source [a0, a1] of a power-of-two
// width, else -1.
int32_t widthShift(Fixed a0, Fixed a1) {
  const int64_t width = static_cast<int64_t>(a1) - a0;
  if (width <= 0 || (width & (width - 1)) != 0) return -1;
  return __builtin_ctzll(static_cast<unsigned long long>(width));
}

bool isFunctionValue(const pdf::ObjectHandle& h) { return h.type() == pdf::kDictionary; }

bool isStream(const pdf::ObjectHandle& h) {
  return h.type() == pdf::kDictionary && h.value->container->isStream();
}

uint32_t evenPairs(uint32_t count) {
  if (count & 1) bad();
  return count / 2;
}

// Output k of a sampled function near the samples at s: blended along the
// first input by f0 towards the neighbour a0 away, then along the second by
// f1 (a1 away). A fraction of 0 keeps the first value, as a product with 0
// would.
inline Fixed blendNear(const Fixed* s, uint32_t k, uint32_t a0, uint32_t a1, Fixed f0, Fixed f1) {
  // Samples lie between 0 and 0x10000, so b - a fits 32 bits; the product with the fraction needs
  // 64. The shift rounds down, also for falling values.
  auto blend = [](Fixed a, Fixed b, Fixed f) {
    return a + static_cast<Fixed>((static_cast<int64_t>(b - a) * f) >> 16);
  };
  Fixed v = f0 != 0 ? blend(s[k], s[k + a0], f0) : s[k];
  if (f1 != 0) {
    const Fixed w = f0 != 0 ? blend(s[k + a1], s[k + a1 + a0], f0) : s[k + a1];
    v = blend(v, w, f1);
  }
  return v;
}

}  // namespace

// Copies the first size decoded bytes, block by block. An empty block marks the end of the data.
// Bytes beyond size are ignored, while a stream that ends early is runtime error 2 and leaves out
// partly filled.
void readStreamPrefix(const pdf::ObjectHandle& stream, uint8_t* out, uint32_t size) {
  dataio::BlockSourceRef chain = pdf::Stream::openDecoded(stream, false, nullptr);
  uint32_t have = 0;
  while (have < size) {
    dataio::BlockRef b = chain->getNextBlock();
    if (b->length == 0) break;
    uint32_t take = b->length < size - have ? b->length : size - have;
    std::memcpy(out + have, b->data, take);
    have += take;
  }
  if (have < size) bad();
}

// ---- base ------------------------------------------------------------------

Function::Function(AppContext* context, int32_t kind) : arena_(context, 4096, 1024), kind_(kind) {}

uint32_t Function::memoryUsed() const { return arena_.total() + static_cast<uint32_t>(sizeof(*this)); }

Fixed* Function::allocateWords(uint32_t count) {
  uint32_t bytes = checkedMulSize(count, 4).value;
  return static_cast<Fixed*>(arena_.allocate(bytes == 0 ? 4 : bytes));
}

// Takes the input count from the pairs of Domain and, when Range is there, the output count from
// its pairs. Subclasses whose output count comes from elsewhere overwrite outputCount_ afterwards,
// while rangePairs_ keeps the length of range_.
void Function::readDomainAndRange(const pdf::ObjectHandle& dict, bool rangeRequired) {
  pdf::ArrayHandle domain = D::getRequiredArray(dict, "Domain");
  uint32_t count = A::count(domain);
  inputCount_ = evenPairs(count);
  domain_ = allocateWords(count);
  for (uint32_t i = 0; i < count; ++i) domain_[i] = A::getNumber(domain, i);
  pdf::ObjectHandle range = D::get(dict, "Range");
  if (range.isNull()) {
    if (rangeRequired) bad();
    return;
  }
  if (range.type() != pdf::kArray) bad();
  count = A::count(range);
  rangePairs_ = evenPairs(count);
  outputCount_ = rangePairs_;
  range_ = allocateWords(count);
  for (uint32_t i = 0; i < count; ++i) range_[i] = A::getNumber(range, i);
  for (uint32_t i = 0; i < rangePairs_; ++i)
    if (range_[2 * i + 1] < range_[2 * i]) bad();
}

// The result points to scratch_, which holds one input set and is overwritten by the next call.
// FunctionAccess::finish allocates it after the counts are final, so the constructors that read a
// dictionary cannot clip with it.
const Fixed* Function::clipInputs(const Fixed* in) {
  for (uint32_t i = 0; i < inputCount_; ++i) scratch_[i] = clip(in[i], domain_[2 * i], domain_[2 * i + 1]);
  return scratch_;
}

void Function::clipOutputs(Fixed* out) const {
  // range_ has just rangePairs_ pairs and the output count may differ from that, so the smaller
  // bounds the loop. Outputs without a pair stay unclipped.
  uint32_t n = outputCount_ < rangePairs_ ? outputCount_ : rangePairs_;
  for (uint32_t i = 0; i < n; ++i) out[i] = clip(out[i], range_[2 * i], range_[2 * i + 1]);
}

// The kind chosen at construction decides the cast, so kind_ must match the object's real class.
// unit asks for outputs on a 0 to 1 scale; the sampled, stitching and calculator kinds act on it,
// the others ignore it.
void Function::evaluate(const Fixed* in, Fixed* out, bool unit) {
  switch (kind_) {
    case kSampled:
      static_cast<SampledFunction*>(this)->evaluateSamples(in, out, unit);
      return;
    case kExponential:
      static_cast<ExponentialFunction*>(this)->evaluateExponential(in, out);
      return;
    case kStitching:
      static_cast<StitchingFunction*>(this)->evaluateStitching(in, out, unit);
      return;
    case kCalculator:
      static_cast<CalculatorFunction*>(this)->evaluateProgram(in, out, unit);
      return;
    case kIdentity:
      for (uint32_t i = 0; i < outputCount_; ++i) out[i] = in[i];
      return;
    case kColorantMap: {
      const auto* f = static_cast<ColorantMapFunction*>(this);
      Fixed slots[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < inputCount_ && i < 4; ++i) slots[i] = in[i];
      // A negative map entry gives 0, while another value picks an input slot. With inputs 0.2 and
      // 0.7 and map entries 1, -1, 0 the outputs are 0.7, 0 and 0.2.
      for (uint32_t j = 0; j < outputCount_; ++j) out[j] = f->map[j] < 0 ? 0 : slots[f->map[j]];
      return;
    }
    default:
      bad();
  }
}

struct FunctionAccess {
  // Scratch arrays of the bound routines, once the counts are final.
  static void finish(Function* f) {
    // The arrays are sized once and not grown later, so the counts must not change after this.
    // Functions built outside create call it from their own constructor.
    f->scratch_ = f->allocateWords(f->inputCount_);
    f->inputs_ = f->allocateWords(f->inputCount_);
    f->outputs_ = f->allocateWords(f->outputCount_);
  }
  static Fixed* inputs(Function* f) { return f->inputs_; }
  static Fixed* outputs(Function* f) { return f->outputs_; }
};

FunctionRef Function::create(AppContext* context, const pdf::ObjectHandle& value, int depth) {
  // Stops nested or self-referencing stitching functions: a function list starts at 0, and a
  // stitching function creates its subfunctions one level deeper.
  if (depth + 1 > kMaxFunctionDepth) bad();
  if (!isFunctionValue(value)) bad();
  pdf::ObjectHandle type = D::get(value, "FunctionType");
  if (type.type() != pdf::kInteger) bad();
  int32_t t = type.value->i;
  Heap* heap = &context->heap;
  Function* f = nullptr;
  switch (t) {
    case 0:
      if (!isStream(value)) bad();
      f = heap->create<SampledFunction>(context, value);
      break;
    case 2:
      f = heap->create<ExponentialFunction>(context, value);
      break;
    case 3:
      f = heap->create<StitchingFunction>(context, value, depth + 1);
      break;
    case 4:
      if (!isStream(value)) bad();
      f = heap->create<CalculatorFunction>(context, value);
      break;
    default:
      bad();
  }
  // The reference owns f before finish allocates, so a failure there releases it.
  FunctionRef ref(f, heap);
  FunctionAccess::finish(f);
  return ref;
}

// ---- sampled ---------------------------------------------------------------

namespace {

// Reads bits MSB first from a byte buffer.
struct BitCursor {
  const uint8_t* data;
  uint64_t bit = 0;
  uint32_t read(uint32_t bits) {
    uint32_t v = 0;
    // Whole bytes on a byte boundary, the case for 8, 16, 24 and 32 bits, skip the bit loop. Other
    // widths go bit by bit: two 12-bit reads from AB CD EF give ABC and DEF.
    if ((bit & 7) == 0 && (bits & 7) == 0) {
      const uint8_t* p = data + (bit >> 3);
      for (uint32_t k = 0; k < bits; k += 8) v = (v << 8) | *p++;
      bit += bits;
      return v;
    }
    for (uint32_t k = 0; k < bits; ++k, ++bit) v = (v << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
  }
};

// Brings a sample to unit scale by repeating its bits or dropping low ones. The largest sample
// becomes 65535, as 15 * 4369 or 4095 * 16 + 15, except for 1 bit, where 1 becomes 65536;
// decodeUnit takes both as 1.0.
Fixed widenSample(uint32_t s, int32_t bps) {
  switch (bps) {
    case 1: return static_cast<Fixed>(s << 16);
    case 2: return static_cast<Fixed>(s * 21845);
    case 4: return static_cast<Fixed>(s * 4369);
    case 8: return static_cast<Fixed>(s * 257);
    case 12: return static_cast<Fixed>(s * 16 + s / 256);
    case 16: return static_cast<Fixed>(s);
    case 24: return static_cast<Fixed>(s >> 8);
    default: return static_cast<Fixed>(s >> 16);  // 32
  }
}

// A unit-scale value (0xFFFF or 0x10000 for 1.0) decoded onto [lo, hi].
Fixed decodeUnit(Fixed s, Fixed lo, Fixed hi) {
  // Adding s >> 15 stretches 65535 to 65536, so that the largest sample reaches hi exactly: on [0,
  // 2] it gives 65536 * 131072 >> 16, which is 2.0. The 0x8000 rounds to nearest.
  int64_t u = s <= 0xFFFF ? s + (s >> 15) : s;
  int64_t d = (u * (static_cast<int64_t>(hi) - lo) + 0x8000) >> 16;
  return saturate(lo + d);
}

}  // namespace

SampledFunction::SampledFunction(AppContext* context, const pdf::ObjectHandle& stream)
    : Function(context, kSampled) {
  readDomainAndRange(stream, true);
  uint32_t m = inputCount_, n = outputCount_;
  if (n == 0) bad();
  if (m == 0 || m > kMaxFunctionInputs) bad();
  pdf::ArrayHandle size = D::getRequiredArray(stream, "Size");
  int32_t bps = D::getRequiredInteger(stream, "BitsPerSample");
  if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32)
    bad();
  if (A::count(size) < m) bad();
  size_ = reinterpret_cast<uint32_t*>(allocateWords(m));
  stride_ = reinterpret_cast<uint32_t*>(allocateWords(m));
  // The outputs of one grid point lie together and the first input varies fastest. For Size [4 3]
  // and three outputs the strides are 3 and 12, and count ends at 36.
  uint32_t count = n;
  for (uint32_t i = 0; i < m; ++i) {
    int32_t s = A::getInteger(size, i);
    if (s < 1) bad();
    size_[i] = static_cast<uint32_t>(s);
    stride_[i] = count;
    count = checkedMulSize(count, size_[i]).value;
  }
  // Samples are packed without padding, and only the total is rounded up to bytes: 3 samples of 4
  // bits are 12 bits, so 2 bytes.
  uint32_t bits = checkedMulSize(count, static_cast<uint32_t>(bps)).value;
  uint32_t bytes = (checkedAddSize(bits, 7).value) / 8;

  decode_ = allocateWords(2 * n);
  pdf::ObjectHandle decode = D::get(stream, "Decode");
  if (decode.isNull()) {
    std::memcpy(decode_, range_, 8 * n);
  } else {
    if (decode.type() != pdf::kArray || A::count(decode) < 2 * n) bad();
    for (uint32_t i = 0; i < 2 * n; ++i) decode_[i] = A::getNumber(decode, i);
  }
  unitRange_ = allocateWords(2 * n);
  for (uint32_t i = 0; i < n; ++i) {
    Fixed lo = range_[2 * i], hi = range_[2 * i + 1];
    // A pair reaching outside 0 to 1 is replaced whole: with Range [-128 127] the unit results run
    // from 0 to 1 instead.
    bool outside = lo < 0 || lo > kFixedOne || hi < 0 || hi > kFixedOne;
    unitRange_[2 * i] = outside ? 0 : lo;
    unitRange_[2 * i + 1] = outside ? kFixedOne : hi;
  }
  encode_ = allocateWords(2 * m);
  pdf::ObjectHandle encode = D::get(stream, "Encode");
  if (encode.isNull()) {
    for (uint32_t i = 0; i < m; ++i) {
      encode_[2 * i] = 0;
      // Encode defaults to the whole grid, 0 to 3.0 for a size of 4. Past 32768 samples the last
      // index has no 16.16 form, so the end is capped.
      encode_[2 * i + 1] = static_cast<Fixed>((size_[i] - 1) > 32767 ? kFixedMax : (size_[i] - 1) << 16);
    }
  } else {
    if (encode.type() != pdf::kArray || A::count(encode) < 2 * m) bad();
    for (uint32_t i = 0; i < 2 * m; ++i) encode_[i] = A::getNumber(encode, i);
  }

  // The sample bytes, decoded through the stream's filters.
  samples_ = allocateWords(count);
  Heap* heap = &context->heap;
  // The packed bytes are needed only until they are widened, so they go on the heap and not in the
  // arena, which lives as long as the function. They are freed by hand on both ways out.
  auto* raw = static_cast<uint8_t*>(heap->allocate(bytes == 0 ? 1 : bytes));
  try {
    readStreamPrefix(stream, raw, bytes);
    BitCursor cursor{raw};
    for (uint32_t i = 0; i < count; ++i) samples_[i] = widenSample(cursor.read(static_cast<uint32_t>(bps)), bps);
  } catch (...) {
    heap->free(raw);
    throw;
  }
  heap->free(raw);

  // Work space for the walk with three or more inputs, with 2^m corners of n outputs.
  position_ = allocateWords(m);
  index_ = reinterpret_cast<uint32_t*>(allocateWords(m));
  corners_ = allocateWords(checkedMulSize(n, 1u << m).value);
}

// Bit i of corner chooses the lower or upper neighbour along input i: corner 2 is lower for input
// 0 and upper for input 1. Past the edge the last sample is repeated.
void SampledFunction::copySamplesAt(uint32_t corner, Fixed* cursor) const {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < inputCount_; ++i) {
    uint32_t k = index_[i] + ((corner >> i) & 1);
    if (k > size_[i] - 1) k = size_[i] - 1;
    offset += stride_[i] * k;
  }
  std::memcpy(cursor, samples_ + offset, 4 * outputCount_);
}

void SampledFunction::evaluateSamples(const Fixed* in, Fixed* out, bool unit) {
  uint32_t m = inputCount_, n = outputCount_;
  if (m <= 2) {
    evaluateNear(in, out, unit);
    return;
  }
  const Fixed* x = clipInputs(in);
  uint32_t corners = 1;
  for (uint32_t i = 0; i < m; ++i) {
    Fixed e = domain_[2 * i] == domain_[2 * i + 1]
                  ? x[i]
                  : interpolate(x[i], domain_[2 * i], domain_[2 * i + 1], encode_[2 * i], encode_[2 * i + 1]);
    // Held in 64 bits, since size - 1 shifted by 16 can exceed 16.16. The clamp keeps index_
    // within the table even when Encode points beyond it.
    int64_t top = static_cast<int64_t>(size_[i] - 1) << 16;
    if (e < 0) e = 0;
    if (e > top) e = static_cast<Fixed>(top > kFixedMax ? kFixedMax : top);
    position_[i] = e;
    index_[i] = static_cast<uint32_t>(e) >> 16;
    // A fraction of 0 needs no upper neighbour along this input.
    if ((e & 0xFFFF) != 0) corners = 1u << (i + 1) > corners ? 1u << (i + 1) : corners;
  }
  // Corners above the last input with a fraction are never read.
  for (uint32_t c = 0; c < corners; ++c) copySamplesAt(c, corners_ + c * n);
  // Each pass blends the corners that differ in the lowest remaining bit and halves their number,
  // 8 to 4 to 2 to 1 for three inputs. Results are written at j, not ahead of the pairs still to
  // be read at 2 j and 2 j + 1. Stopping at one corner skips trailing inputs whose fraction is 0.
  uint32_t live = corners;
  for (uint32_t i = 0; i < m && live > 1; ++i) {
    Fixed f = position_[i] & 0xFFFF;
    for (uint32_t j = 0; j < live / 2; ++j) {
      const Fixed* a = corners_ + 2 * j * n;
      const Fixed* b = a + n;
      Fixed* r = corners_ + j * n;
      for (uint32_t k = 0; k < n; ++k) r[k] = a[k] + static_cast<Fixed>((static_cast<int64_t>(b[k] - a[k]) * f) >> 16);
    }
    live /= 2;
  }
  const Fixed* pairs = unit ? unitRange_ : decode_;
  for (uint32_t k = 0; k < n; ++k) out[k] = decodeUnit(corners_[k], pairs[2 * k], pairs[2 * k + 1]);
  clipOutputs(out);
}

// One or two inputs: the same positions, blends and rounding as the
// general walk over corners, with the samples read where they lie. A
// blend along an input whose fraction is 0 keeps its first value, as the
// general walk's product with 0 does.
void SampledFunction::evaluateNear(const Fixed* in, Fixed* out, bool unit) const {
  const uint32_t m = inputCount_, n = outputCount_;
  uint32_t offset = 0;
  uint32_t along[2] = {0, 0};  // offsets of the upper neighbours
  Fixed fraction[2] = {0, 0};
  for (uint32_t i = 0; i < m; ++i) {
    const Fixed x = clip(in[i], domain_[2 * i], domain_[2 * i + 1]);
    Fixed e = domain_[2 * i] == domain_[2 * i + 1]
                  ? x
                  : interpolate(x, domain_[2 * i], domain_[2 * i + 1], encode_[2 * i], encode_[2 * i + 1]);
    const int64_t top = static_cast<int64_t>(size_[i] - 1) << 16;
    if (e < 0) e = 0;
    if (e > top) e = static_cast<Fixed>(top > kFixedMax ? kFixedMax : top);
    const uint32_t index = static_cast<uint32_t>(e) >> 16;
    offset += stride_[i] * index;
    // At the last sample there is no upper neighbour, so the offset is 0 and the blend reads the
    // same sample instead of running past the table.
    along[i] = index < size_[i] - 1 ? stride_[i] : 0;
    fraction[i] = e & 0xFFFF;
  }
  const Fixed* s = samples_ + offset;
  const Fixed f0 = fraction[0], f1 = fraction[1];
  const uint32_t a0 = along[0], a1 = along[1];
  const Fixed* pairs = unit ? unitRange_ : decode_;
  const uint32_t clipped = outputCount_ < rangePairs_ ? outputCount_ : rangePairs_;
  for (uint32_t k = 0; k < n; ++k) {
    const Fixed v = decodeUnit(blendNear(s, k, a0, a1, f0, f1), pairs[2 * k], pairs[2 * k + 1]);
    out[k] = k < clipped ? clip(v, range_[2 * k], range_[2 * k + 1]) : v;
  }
}

// Evaluates count input sets laid out in planes: input i of set j is at in[i * stride + j], output
// k at out[k * stride + j]. It works from Decode, so results match evaluateSamples without unit.
// Nothing in the function object is written.
void SampledFunction::evaluateSampleLanes(const Fixed* in, Fixed* out, uint32_t count, uint32_t stride) const {
  const uint32_t m = inputCount_, n = outputCount_;
  if (m == 0 || m > 2) bad();
  // evaluateNear's steps, what they read of the function in locals (the
  // output stores could alias the members' arrays).
  // A Domain of a power-of-two width (such as [0 1]) maps onto the Encode
  // range by a shift in place of the division.
  struct Axis {
    Fixed d0, d1, e0, e1;
    int64_t top;
    uint32_t last, stride;
    int32_t shift;
  };
  Axis axes[2] = {};
  for (uint32_t i = 0; i < m; ++i) {
    axes[i] = Axis{domain_[2 * i], domain_[2 * i + 1], encode_[2 * i], encode_[2 * i + 1],
                   static_cast<int64_t>(size_[i] - 1) << 16, size_[i] - 1, stride_[i],
                   widthShift(domain_[2 * i], domain_[2 * i + 1])};
  }
  const Fixed* samples = samples_;
  const Fixed* pairs = decode_;
  const Fixed* range = range_;
  const uint32_t clipped = outputCount_ < rangePairs_ ? outputCount_ : rangePairs_;
  // Written for kInputs inputs and kOutputs outputs (0: n), so that the
  // usual one or two inputs and three outputs are unrolled.
  auto evaluations = [&](auto inputsTag, auto outputsTag) {
    constexpr uint32_t kInputs = decltype(inputsTag)::value;
    constexpr uint32_t kOutputs = decltype(outputsTag)::value;
    const uint32_t outputs = kOutputs != 0 ? kOutputs : n;
    for (uint32_t j = 0; j < count; ++j) {
      uint32_t offset = 0;
      uint32_t along[2] = {0, 0};
      Fixed fraction[2] = {0, 0};
      for (uint32_t i = 0; i < kInputs; ++i) {
        const Axis& a = axes[i];
        const Fixed x = clip(in[i * stride + j], a.d0, a.d1);
        // Equal domain ends have a shift of -1 and keep x unencoded; widths that are no power of
        // two go on to the division.
        Fixed e = a.shift >= 0     ? interpolateByShift(x, a.d0, a.e0, a.e1, a.shift)
                  : a.d0 == a.d1 ? x
                                 : interpolate(x, a.d0, a.d1, a.e0, a.e1);
        if (e < 0) e = 0;
        if (e > a.top) e = static_cast<Fixed>(a.top > kFixedMax ? kFixedMax : a.top);
        const uint32_t index = static_cast<uint32_t>(e) >> 16;
        offset += a.stride * index;
        along[i] = index < a.last ? a.stride : 0;
        fraction[i] = e & 0xFFFF;
      }
      const Fixed* s = samples + offset;
      const Fixed f0 = fraction[0], f1 = fraction[1];
      const uint32_t a0 = along[0], a1 = along[1];
      for (uint32_t k = 0; k < outputs; ++k) {
        const Fixed v = decodeUnit(blendNear(s, k, a0, a1, f0, f1), pairs[2 * k], pairs[2 * k + 1]);
        out[k * stride + j] = k < clipped ? clip(v, range[2 * k], range[2 * k + 1]) : v;
      }
    }
  };
  using One = std::integral_constant<uint32_t, 1>;
  using Two = std::integral_constant<uint32_t, 2>;
  using Three = std::integral_constant<uint32_t, 3>;
  using Any = std::integral_constant<uint32_t, 0>;
  if (m == 2) {
    if (n == 3) {
      evaluations(Two{}, Three{});
    } else {
      evaluations(Two{}, Any{});
    }
  } else if (n == 3) {
    evaluations(One{}, Three{});
  } else {
    evaluations(One{}, Any{});
  }
}

// ---- exponential -----------------------------------------------------------

ExponentialFunction::ExponentialFunction(AppContext* context, const pdf::ObjectHandle& dict)
    : Function(context, kExponential) {
  readDomainAndRange(dict, false);
  exponent_ = D::getRequiredNumber(dict, "N");
  if (inputCount_ != 1) bad();
  pdf::ObjectHandle c0 = D::get(dict, "C0");
  pdf::ObjectHandle c1 = D::get(dict, "C1");
  // C0 fixes the number of outputs, also over a count taken from Range. Without it there is one
  // output starting at 0, and without C1 the end is 1.0, which is accepted for a single output
  // only.
  uint32_t n = 1;
  if (!c0.isNull()) {
    if (c0.type() != pdf::kArray) bad();
    n = A::count(c0);
  }
  outputCount_ = n;
  c0_ = allocateWords(n);
  delta_ = allocateWords(n);
  for (uint32_t i = 0; i < n; ++i) c0_[i] = c0.isNull() ? 0 : A::getNumber(c0, i);
  if (!c1.isNull()) {
    if (c1.type() != pdf::kArray || A::count(c1) != n) bad();
    // The difference C1 - C0 is stored, so evaluation needs one product per output. It can exceed
    // 16.16, as from -30000 to 30000, and is then held at the limit.
    for (uint32_t i = 0; i < n; ++i) delta_[i] = saturate(static_cast<int64_t>(A::getNumber(c1, i)) - c0_[i]);
  } else {
    if (n != 1) bad();
    delta_[0] = saturate(static_cast<int64_t>(kFixedOne) - c0_[0]);
  }
  linearUnsaturated_ = exponent_ == kFixedOne;
  for (uint32_t i = 0; i < n; ++i) linearUnsaturated_ = linearUnsaturated_ && linearOutputFits(i);
}

bool ExponentialFunction::linearOutputFits(uint32_t i) const {
  // With the exponent 1 the powers lie between the domain's ends, and
  // c0 + (p delta >> 16) runs monotonically in p: where both ends stay
  // within 16.16, no value needs saturating.
  const int64_t lowest = domain_[0] < domain_[1] ? domain_[0] : domain_[1];
  const int64_t highest = domain_[0] < domain_[1] ? domain_[1] : domain_[0];
  const int64_t c0 = c0_[i], delta = delta_[i];
  // A C0 of 32000 with a delta of 1000 over [0, 1] reaches 33000 at the upper end, above 16.16, so
  // such an output keeps the saturating path.
  const int64_t atLowest = c0 + ((lowest * delta) >> 16), atHighest = c0 + ((highest * delta) >> 16);
  return atLowest >= kFixedMin && atLowest <= kFixedMax && atHighest >= kFixedMin && atHighest <= kFixedMax;
}

void ExponentialFunction::evaluateExponential(const Fixed* in, Fixed* out) const {
  Fixed x = clip(in[0], domain_[0], domain_[1]);
  Fixed p;
  // The order of cases matters: an exponent of 0 gives 1.0 even for x = 0, and 0 to a negative
  // power gives the largest value without a call to FixedPow. With C0 1, C1 0, N 2 and x 0.5, p is
  // 0.25 and the output 0.75.
  if (exponent_ == kFixedOne)
    p = x;
  else if (exponent_ == 0)
    p = kFixedOne;
  else if (x == 0)
    p = exponent_ > 0 ? 0 : kFixedMax;
  else
    p = FixedPow(x, exponent_);
  for (uint32_t i = 0; i < outputCount_; ++i)
    out[i] = saturate(c0_[i] + ((static_cast<int64_t>(p) * delta_[i]) >> 16));
  clipOutputs(out);
}

void ExponentialFunction::evaluateExponentialLanes(const Fixed* in, Fixed* out, uint32_t count, uint32_t stride) const {
  // The powers first, then each output over every evaluation.
  Fixed p[64];
  // Runs of 64 keep the powers in a small stack array, however large count is.
  for (uint32_t done = 0; done < count; done += 64) {
    const uint32_t run = count - done < 64 ? count - done : 64;
    if (exponent_ == kFixedOne) {
      const Fixed lo = domain_[0], hi = domain_[1];
      uint32_t j = 0;
#if defined(__SSE2__)
      const __m128i low = _mm_set1_epi32(lo), high = _mm_set1_epi32(hi);
      for (; j + 4 <= run; j += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + j));
        const __m128i below = _mm_cmplt_epi32(x, low), above = _mm_cmpgt_epi32(x, high);
        // SSE2 has no signed 32-bit minimum or maximum, so both limits are applied by compare
        // masks. The lower limit is applied last and wins, as in clip.
        const __m128i upper = _mm_or_si128(_mm_and_si128(above, high), _mm_andnot_si128(above, x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j),
                         _mm_or_si128(_mm_and_si128(below, low), _mm_andnot_si128(below, upper)));
      }
#endif
      for (; j < run; ++j) p[j] = clip(in[done + j], lo, hi);
    } else {
      for (uint32_t j = 0; j < run; ++j) {
        const Fixed x = clip(in[done + j], domain_[0], domain_[1]);
        // The same cases in the same order as evaluateExponential, so that both routes give equal
        // results; a change to one belongs in the other.
        if (exponent_ == 0)
          p[j] = kFixedOne;
        else if (x == 0)
          p[j] = exponent_ > 0 ? 0 : kFixedMax;
        else
          p[j] = FixedPow(x, exponent_);
      }
    }
    const uint32_t clipped = outputCount_ < rangePairs_ ? outputCount_ : rangePairs_;
    for (uint32_t i = 0; i < outputCount_; ++i) {
      Fixed* o = out + static_cast<size_t>(i) * stride + done;
      const int64_t c0 = c0_[i], delta = delta_[i];
      // The lane arithmetic keeps just the low 32 bits of a sum, so it may run only where
      // linearOutputFits has shown that both ends stay in range.
      if (linearUnsaturated_ || (exponent_ == kFixedOne && linearOutputFits(i))) {
        uint32_t j = 0;
#if defined(__SSE2__)
        const ProductLanes lanes(static_cast<Fixed>(delta), static_cast<Fixed>(c0));
        for (; j + 4 <= run; j += 4) {
          const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j), lanes.of(x));
        }
#endif
        for (; j < run; ++j) o[j] = static_cast<Fixed>(c0 + ((static_cast<int64_t>(p[j]) * delta) >> 16));
      } else {
        for (uint32_t j = 0; j < run; ++j) o[j] = saturate(c0 + ((static_cast<int64_t>(p[j]) * delta) >> 16));
      }
      if (i < clipped) {
        const Fixed lo = range_[2 * i], hi = range_[2 * i + 1];
        for (uint32_t j = 0; j < run; ++j) o[j] = clip(o[j], lo, hi);
      }
    }
  }
}

// ---- stitching -------------------------------------------------------------

StitchingFunction::StitchingFunction(AppContext* context, const pdf::ObjectHandle& dict, int depth)
    : Function(context, kStitching) {
  readDomainAndRange(dict, false);
  if (inputCount_ != 1) bad();
  pdf::ArrayHandle functions = D::getRequiredArray(dict, "Functions");
  pdf::ArrayHandle bounds = D::getRequiredArray(dict, "Bounds");
  pdf::ArrayHandle encode = D::getRequiredArray(dict, "Encode");
  uint32_t k = A::count(functions);
  if (k == 0) bad();
  // Raw arena storage: the references are built one by one with placement new, and functionCount_
  // tells how many exist and must be destroyed.
  functions_ = static_cast<FunctionRef*>(arena_.allocate(checkedMulSize(k, sizeof(FunctionRef)).value));
  try {
    for (uint32_t i = 0; i < k; ++i) {
      pdf::ObjectHandle entry = A::get(functions, i);
      if (!isFunctionValue(entry)) bad();
      content::checkContentHeadroom(context);
      new (&functions_[functionCount_]) FunctionRef(Function::create(context, entry, depth));
      ++functionCount_;
      Function* sub = functions_[i].get();
      if (sub->inputCount() != 1) bad();
      if (i == 0)
        outputCount_ = sub->outputCount();
      else if (sub->outputCount() != outputCount_)
        bad();
    }
    if (A::count(bounds) != k - 1) bad();
    bounds_ = allocateWords(k - 1);
    for (uint32_t i = 0; i + 1 < k; ++i) {
      bounds_[i] = A::getNumber(bounds, i);
      // Bounds must rise or stay level inside the domain. Equal neighbours are allowed and leave
      // an empty interval that selectSubfunction passes over.
      if (i == 0 && bounds_[0] < domain_[0]) bad();
      if (i > 0 && bounds_[i] < bounds_[i - 1]) bad();
    }
    if (k > 1 && domain_[1] < bounds_[k - 2]) bad();
    if (A::count(encode) != 2 * k) bad();
    encode_ = allocateWords(2 * k);
    for (uint32_t i = 0; i < 2 * k; ++i) encode_[i] = A::getNumber(encode, i);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the references made
    // so far are destroyed here.
    for (uint32_t i = functionCount_; i-- > 0;) functions_[i].~FunctionRef();
    functionCount_ = 0;
    throw;
  }
}

// The references were built by hand in arena storage, so they are destroyed by hand too, last
// first.
StitchingFunction::~StitchingFunction() {
  for (uint32_t i = functionCount_; i-- > 0;) functions_[i].~FunctionRef();
}

uint32_t StitchingFunction::memoryUsed() const {
  uint32_t total = Function::memoryUsed();
  for (uint32_t i = 0; i < functionCount_; ++i) total += functions_[i]->memoryUsed();
  return total;
}

uint32_t StitchingFunction::selectSubfunction(Fixed* x) const {
  // With Domain [0 1], Bounds [0.5] and Encode [0 1 0 1], an x of 0.75 selects subfunction 1 on
  // [0.5, 1] and becomes 0.25 / 0.5 = 0.5.
  Fixed v = clip(*x, domain_[0], domain_[1]);
  const uint32_t k = functionCount_;
  uint32_t i = 0;
  // An input on a bound belongs to the interval that starts there.
  while (i + 1 < k && v >= bounds_[i]) ++i;
  const Fixed lo = i == 0 ? domain_[0] : bounds_[i - 1];
  const Fixed hi = i + 1 == k ? domain_[1] : bounds_[i];
  // An interval of zero width would divide by zero; its clipped input is passed on unencoded.
  if (hi != lo) {
    const Fixed e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
    const int64_t product = (static_cast<int64_t>(v) - lo) * (static_cast<int64_t>(e1) - e0);
    // floor(product / 2^16) kept to 32 bits, then a 16.16 divide; the sum wraps.
    const Fixed p = static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(product >> 16)));
    const Fixed hiLo = static_cast<Fixed>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo));
    v = static_cast<Fixed>(static_cast<uint32_t>(e0) + static_cast<uint32_t>(FixedDiv(p, hiLo)));
  }
  *x = v;
  return i;
}

void StitchingFunction::evaluateStitching(const Fixed* in, Fixed* out, bool unit) {
  Fixed x = in[0];
  // x is a local copy, so the encoding does not touch the caller's input. This function's own
  // Range is applied after the subfunction has written its outputs.
  const uint32_t i = selectSubfunction(&x);
  functions_[i]->evaluate(&x, out, unit);
  clipOutputs(out);
}

// ---- calculator ------------------------------------------------------------

CalculatorFunction::CalculatorFunction(AppContext* context, const pdf::ObjectHandle& stream)
    : Function(context, kCalculator) {
  pdf::ArrayHandle domain = D::getRequiredArray(stream, "Domain");
  pdf::ObjectHandle rangeValue = D::get(stream, "Range");
  if (rangeValue.type() != pdf::kArray) bad();
  pdf::ArrayHandle range(rangeValue);
  inputCount_ = evenPairs(A::count(domain));
  outputCount_ = evenPairs(A::count(range));
  bool scaled = false;
  for (uint32_t i = 0; i < outputCount_; ++i)
    if (A::getNumber(range, 2 * i) < 0 || A::getNumber(range, 2 * i + 1) > kFixedOne) scaled = true;
  // One pair reaching outside 0 to 1 gives all outputs a scale: the low end and the reciprocal of
  // the width, so that evaluation multiplies instead of dividing.
  if (scaled) {
    outputScale_ = allocateWords(2 * outputCount_);
    for (uint32_t i = 0; i < outputCount_; ++i) {
      Fixed lo = A::getNumber(range, 2 * i), hi = A::getNumber(range, 2 * i + 1);
      outputScale_[2 * i] = lo;
      outputScale_[2 * i + 1] = FixedDiv(kFixedOne, saturate(static_cast<int64_t>(hi) - lo));
    }
  }
  dataio::BlockSourceRef source = pdf::Stream::openDecoded(stream, false, nullptr);
  calculator_ = arena_.create<calculator::PSCalculator>(context, &arena_, source);
}

CalculatorFunction::~CalculatorFunction() {
  // The calculator is an arena object: the arena's finaliser destroys it.
}

void CalculatorFunction::evaluateProgram(const Fixed* in, Fixed* out, bool unit) {
  calculator_->evaluate(in, inputCount_, out, outputCount_);
  // For Range [-1 1] the scale is -1.0 and 0.5, so an output of 0 becomes (0 + 1) * 0.5 = 0.5.
  // Without a scale array the outputs are left as they are.
  if (unit && outputScale_ != nullptr)
    for (uint32_t i = 0; i < outputCount_; ++i)
      out[i] = saturate(((static_cast<int64_t>(out[i]) - outputScale_[2 * i]) * outputScale_[2 * i + 1]) >> 16);
}

bool CalculatorFunction::evaluateProgramLanes(const Fixed* in, Fixed* out, uint32_t count) const {
  // outputScale_ is not applied here, so outputs are on the program's own scale, as from
  // evaluateProgram without unit.
  return calculator_->evaluateLanes(in, inputCount_, out, outputCount_, count);
}

// ---- identity and colorant map ---------------------------------------------

IdentityFunction::IdentityFunction(AppContext* context, uint32_t colorants) : Function(context, kIdentity) {
  inputCount_ = outputCount_ = colorants;
  // This kind is not built through create, so it allocates its scratch arrays itself.
  FunctionAccess::finish(this);
}

ColorantMapFunction::ColorantMapFunction(AppContext* context, uint32_t colorants, uint32_t components)
    : Function(context, kColorantMap) {
  // evaluate gathers the inputs in four slots, hence the limit on colorants.
  if (colorants > 4 || (components != 3 && components != 4)) bad();
  inputCount_ = colorants;
  outputCount_ = components;
  FunctionAccess::finish(this);
}

// ---- bound evaluators ------------------------------------------------------

namespace {

// Strides count bytes, and memcpy allows words at unaligned addresses. All inputs are gathered
// before any output is written, so in and out may overlap.
void evaluateFixedFamily(const BoundFunction* b, void* out, int32_t outStride, const void* in, int32_t inStride) {
  Function* f = b->function.get();
  Fixed* x = FunctionAccess::inputs(f);
  Fixed* y = FunctionAccess::outputs(f);
  const auto* src = static_cast<const uint8_t*>(in);
  for (uint32_t i = 0; i < f->inputCount(); ++i) std::memcpy(&x[i], src + i * inStride, 4);
  f->evaluate(x, y, false);
  auto* dst = static_cast<uint8_t*>(out);
  // A colorant map writes its outputs one after another.
  int32_t step = f->kind() == Function::kColorantMap ? 4 : outStride;
  for (uint32_t i = 0; i < f->outputCount(); ++i) std::memcpy(dst + i * step, &y[i], 4);
}

// Bytes are widened to unit fixed values on the way in and narrowed on the way out. unit is set so
// that sampled and calculator outputs with wide ranges come back on a scale a byte can hold.
void evaluateByteFamily(const BoundFunction* b, void* out, int32_t outStride, const void* in, int32_t inStride) {
  Function* f = b->function.get();
  Fixed* x = FunctionAccess::inputs(f);
  Fixed* y = FunctionAccess::outputs(f);
  const auto* src = static_cast<const uint8_t*>(in);
  for (uint32_t i = 0; i < f->inputCount(); ++i) x[i] = widenUnitByte(src[i * inStride]);
  f->evaluate(x, y, true);
  auto* dst = static_cast<uint8_t*>(out);
  int32_t step = f->kind() == Function::kColorantMap ? 1 : outStride;
  for (uint32_t i = 0; i < f->outputCount(); ++i) dst[i * step] = narrowUnitFixed(y[i]);
}

}  // namespace

BoundFunction bindFunction(const FunctionRef& fn, FunctionFamily family) {
  switch (fn->kind()) {
    case Function::kSampled:
    case Function::kExponential:
    case Function::kStitching:
    case Function::kCalculator:
    case Function::kIdentity:
    case Function::kColorantMap:
      break;
    default:
      bad();
  }
  BoundFunction b;
  b.function = fn;
  b.evaluate = family == FunctionFamily::kFixed ? evaluateFixedFamily : evaluateByteFamily;
  return b;
}

// ---- function list ---------------------------------------------------------

FunctionList::FunctionList(AppContext* context, const pdf::ObjectHandle& value) : heap_(&context->heap) {
  uint32_t n;
  if (value.type() == pdf::kDictionary)
    n = 1;
  else if (value.type() == pdf::kArray)
    n = A::count(value);
  else
    bad();
  if (n == 0) bad();
  entries_ = static_cast<BoundFunction*>(heap_->allocate(checkedMulSize(n, sizeof(BoundFunction)).value));
  try {
    for (uint32_t i = 0; i < n; ++i) {
      pdf::ObjectHandle h = value.type() == pdf::kArray ? A::get(value, i) : value;
      FunctionRef f = Function::create(context, h, 0);
      // One function per output: each must deliver exactly one component.
      if (n > 1 && f->outputCount() != 1) bad();
      // count_ goes up only after an entry is built, so the destructor touches no raw storage when
      // a later entry fails.
      new (&entries_[count_]) BoundFunction(bindFunction(f, FunctionFamily::kFixed));
      ++count_;
    }
  } catch (...) {
    // The constructor has not finished, so the destructor must be called by hand to release the
    // entries and their block.
    this->~FunctionList();
    throw;
  }
}

FunctionList::~FunctionList() {
  for (uint32_t i = count_; i-- > 0;) entries_[i].~BoundFunction();
  count_ = 0;
  heap_->free(entries_);
  entries_ = nullptr;
}

// The entries are bound to the 16.16 family with contiguous words on both
// sides, so each function is evaluated straight from the caller's arrays:
// every kind reads its m inputs and writes its n outputs and nothing else.
void FunctionList::evaluate(Fixed* outputs, const Fixed* inputs) const {
  // A single function writes all its outputs at once. Several functions are each given the same
  // inputs and write one word each, so outputs must not overlap inputs, or a later function would
  // read an earlier result.
  if (count_ == 1) {
    entries_[0].function->evaluate(inputs, outputs, false);
    return;
  }
  for (uint32_t i = 0; i < count_; ++i) entries_[i].function->evaluate(inputs, outputs + i, false);
}

}  // namespace graphics
}  // namespace lumora
