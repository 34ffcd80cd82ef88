#include "engine/content/page_drawing.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/content/color_space.h"
#include "engine/content/content_cache.h"
#include "engine/content/parsed_content.h"
#include "engine/content/small_image_cache.h"
#include "engine/fonts/font_cache.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

namespace {

namespace Dict = pdf::Dictionary;

// The rendering handler that asks the hook at every painting operation.
class CheckingHandler final : public RenderingHandler {
 public:
  CheckingHandler(AppContext* context, GraphicsStateFactory* factory, ContentSource* scope,
                  raster::RenderState* render, RenderingEventSink* sink, PaintHook* hook)
      : RenderingHandler(context, factory, scope, render, sink), hook_(hook) {}
  void reportProgress(const IntRect&) override {
    if (hook_ != nullptr) hook_->keepGoing();
  }

 private:
  PaintHook* hook_;
};

uint8_t grayOf(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((r * 77 + g * 151 + b * 28 + 128) >> 8);
}

// B, G and R of a premultiplied record (B in the low byte, alpha in the
// high one) over opaque white, in the low three bytes: each component plus
// 255 less alpha, saturated. Two components at a time in 16-bit lanes.
inline uint32_t recordOverWhite(uint32_t w) {
  const uint32_t k = (255u - (w >> 24)) * 0x00010101u;
  uint32_t br = (w & 0x00FF00FFu) + (k & 0x00FF00FFu);
  uint32_t g = ((w >> 8) & 0xFFu) + ((k >> 8) & 0xFFu);
  br |= ((br & 0x01000100u) >> 8) * 0xFFu;
  g |= ((g & 0x100u) >> 8) * 0xFFu;
  return (br & 0x00FF00FFu) | ((g & 0xFFu) << 8);
}

// The page group's own layout: B, G, R and alpha in one 4-byte record.
template <int32_t kBytes, bool kGray>
void recordRowOverWhite(const uint8_t* record, int32_t count, uint8_t* out, const OutputChannels& c) {
  const int32_t r = c.red, g = c.green, b = c.blue, k = c.gray;
  for (int32_t i = 0; i < count; ++i, record += 4, out += kBytes) {
    if (count - i >= 4) {
      // Four transparent pixels (all sixteen bytes 0) are white.
      uint64_t q[2];
      std::memcpy(q, record, sizeof q);
      if ((q[0] | q[1]) == 0) {
        if (!kGray && kBytes == 3) {
          std::memset(out, 255, 12);
        } else {
          for (int32_t j = 0; j < 4; ++j) {
            uint8_t* o = out + j * kBytes;
            if (kGray) {
              o[k] = 255;
            } else {
              o[r] = o[g] = o[b] = 255;
            }
          }
        }
        i += 3, record += 12, out += 3 * kBytes;
        continue;
      }
    }
    const uint32_t w = static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8 |
                       static_cast<uint32_t>(record[2]) << 16 | static_cast<uint32_t>(record[3]) << 24;
    const uint32_t v = recordOverWhite(w);
    if (kGray) {
      out[k] = grayOf((v >> 16) & 255, (v >> 8) & 255, v & 255);
    } else {
      out[r] = static_cast<uint8_t>(v >> 16);
      out[g] = static_cast<uint8_t>(v >> 8);
      out[b] = static_cast<uint8_t>(v);
    }
  }
}

// Memory bytes R, G, B of recordOverWhite's result, then a 0.
inline uint32_t rgbBytes(uint32_t v) { return __builtin_bswap32(v) >> 8; }

// The page group's records into R, G, B bytes in that order (pdfrender's
// rows), four pixels at a time but the last; four opaque pixels take their
// colour as it stands.
void rgbRowOverWhite(const uint8_t* record, int32_t count, uint8_t* out) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are read as little-endian words");
  constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels a pass while more follow. Each 64-bit lane of two
  // pixels is stored as one eight-byte word at a six-byte step, its last
  // two bytes written over by the next store (past the sixteen pixels,
  // by the pixels after them).
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
  const __m128i redBlue = _mm_set1_epi32(0x00FF00FF), green = _mm_set1_epi32(0x0000FF00);
  const __m128i firstPixel = _mm_set1_epi64x(0x0000000000FFFFFFll), secondPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  // Four pixels to R, G, B bytes, two at the bottom of each 64-bit lane,
  // each colour byte plus 255 less alpha, saturated (recordOverWhite),
  // unless opaque.
  auto pack = [&](__m128i v, bool opaque, uint8_t* to) {
    if (!opaque) {
      __m128i k = _mm_srli_epi32(_mm_xor_si128(v, ones), 24);
      k = _mm_or_si128(k, _mm_slli_epi32(k, 8));
      v = _mm_adds_epu8(v, _mm_or_si128(k, _mm_slli_epi32(k, 16)));
    }
    // B, G, R, alpha to R, G, B, 0: red and blue swap their 16-bit halves.
    __m128i rb = _mm_and_si128(v, redBlue);
    rb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rb, 0xB1), 0xB1);
    const __m128i rgb = _mm_or_si128(rb, _mm_and_si128(v, green));
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(rgb, firstPixel), _mm_and_si128(_mm_srli_epi64(rgb, 8), secondPixel));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), pairs);
    _mm_storeh_pi(reinterpret_cast<__m64*>(to + 6), _mm_castsi128_ps(pairs));
  };
  for (; count - i > 16; i += 16, record += 64, out += 48) {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16));
    const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 32));
    const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 48));
    const __m128i any = _mm_or_si128(_mm_or_si128(w0, w1), _mm_or_si128(w2, w3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) {
      // Sixteen transparent pixels are white.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ones);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), ones);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), ones);
      continue;
    }
    // Sixteen opaque pixels take their colour as it stands.
    const __m128i all = _mm_and_si128(_mm_and_si128(w0, w1), _mm_and_si128(w2, w3));
    const bool opaque = (_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) & 0x8888) == 0x8888;
    auto packAll = [&](bool opaqueBlock) {
      pack(w0, opaqueBlock, out);
      pack(w1, opaqueBlock, out + 12);
      pack(w2, opaqueBlock, out + 24);
      pack(w3, opaqueBlock, out + 36);
    };
    if (opaque) packAll(true);
    else packAll(false);
  }
#endif
  for (; count - i > 4; i += 4, record += 16, out += 12) {
    uint64_t q[2];
    std::memcpy(q, record, sizeof q);
    if ((q[0] | q[1]) == 0) {
      std::memset(out, 255, 12);
      continue;
    }
    uint32_t w[4];
    std::memcpy(w, record, sizeof w);
    if ((q[0] & q[1] & kAlphas) != kAlphas) {
      for (uint32_t& v : w) v = recordOverWhite(v);
    }
    // The four pixels' twelve bytes as one eight-byte and one four-byte word.
    const uint64_t c0 = rgbBytes(w[0]), c1 = rgbBytes(w[1]), c2 = rgbBytes(w[2]), c3 = rgbBytes(w[3]);
    const uint64_t low = c0 | c1 << 24 | c2 << 48;
    const uint32_t high = static_cast<uint32_t>(c2 >> 16 | c3 << 8);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 4);
  }
  for (; i < count; ++i, record += 4, out += 3) {
    uint32_t w;
    std::memcpy(&w, record, 4);
    const uint32_t v = recordOverWhite(w);
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
  }
}

// recordOverWhite's B, G, R moved to the byte offsets of a four-byte pixel:
// kPlace 0 keeps them (B, G, R), 1 reverses the word (X, R, G, B), 2 moves
// each by its shift.
template <int kPlace>
inline uint32_t placeColour(uint32_t v, uint32_t sr, uint32_t sg, uint32_t sb) {
  if (kPlace == 0) return v;
  if (kPlace == 1) return __builtin_bswap32(v);
  return (v >> 16 & 0xFFu) << sr | (v >> 8 & 0xFFu) << sg | (v & 0xFFu) << sb;
}

// The page group's records into four-byte pixels whose colour bytes are
// at c's offsets: each pixel read and written as one word, its fourth byte
// kept; four transparent pixels are white without the sum.
template <int kPlace>
void quadRowOverWhite(const uint8_t* record, int32_t count, uint8_t* out, const OutputChannels& c) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");
  const uint32_t sr = 8u * static_cast<uint32_t>(c.red), sg = 8u * static_cast<uint32_t>(c.green),
                 sb = 8u * static_cast<uint32_t>(c.blue);
  const uint32_t colour = 0xFFu << sr | 0xFFu << sg | 0xFFu << sb;
  int32_t i = 0;
  if (kPlace == 0) {
    // B, G, R kept in place: eight pixels a pass, four at once. Each colour
    // byte c plus 255 less alpha, saturated, is c + min(255 - alpha,
    // 255 - c), which cannot wrap; 255 less alpha is spread over a pixel's
    // bytes by a shuffle of 16-bit lanes and a product.
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    typedef uint16_t Halves8 __attribute__((vector_size(16)));
    typedef uint32_t Words4 __attribute__((vector_size(16)));
    auto isZero = [](Words4 v) {
      uint64_t q[2];
      std::memcpy(q, &v, sizeof q);
      return (q[0] | q[1]) == 0;
    };
    auto four = [colour](const uint8_t* from, uint8_t* to) {
      Words4 w, o;
      std::memcpy(&w, from, sizeof w);
      std::memcpy(&o, to, sizeof o);
      const Words4 inverse = ~w;
      const Halves8 high = reinterpret_cast<Halves8>(inverse) >> 8;
      const Halves8 spread = __builtin_shufflevector(high, high, 1, 1, 3, 3, 5, 5, 7, 7);
      const Bytes16 k = reinterpret_cast<Bytes16>(spread * uint16_t{0x0101});
      const Bytes16 room = reinterpret_cast<Bytes16>(inverse);
      const Bytes16 sum = reinterpret_cast<Bytes16>(w) + (k < room ? k : room);
      o = (o & ~colour) | (reinterpret_cast<Words4>(sum) & colour);
      std::memcpy(to, &o, sizeof o);
    };
    const int32_t blocks = count / 8;
    for (int32_t n = 0; n < blocks; ++n, record += 32, out += 32) {
      Words4 w[2];
      std::memcpy(w, record, sizeof w);
      if (isZero(w[0] | w[1])) {
        // Eight transparent pixels are white.
        Words4 o[2];
        std::memcpy(o, out, sizeof o);
        o[0] |= colour;
        o[1] |= colour;
        std::memcpy(out, o, sizeof o);
        continue;
      }
      if (isZero(~(w[0] & w[1]) & ~colour)) {
        // Eight opaque pixels keep their colour.
        Words4 o[2];
        std::memcpy(o, out, sizeof o);
        o[0] = (o[0] & ~colour) | (w[0] & colour);
        o[1] = (o[1] & ~colour) | (w[1] & colour);
        std::memcpy(out, o, sizeof o);
        continue;
      }
      four(record, out);
      four(record + 16, out + 16);
    }
    i = blocks * 8;
    if (count - i >= 4) {
      four(record, out);
      i += 4, record += 16, out += 16;
    }
  }
  for (; count - i >= 4; i += 4, record += 16, out += 16) {
    uint32_t w[4], o[4];
    std::memcpy(w, record, sizeof w);
    std::memcpy(o, out, sizeof o);
    if ((w[0] | w[1] | w[2] | w[3]) == 0) {
      for (uint32_t& v : o) v |= colour;
    } else {
      for (int32_t j = 0; j < 4; ++j) o[j] = (o[j] & ~colour) | placeColour<kPlace>(recordOverWhite(w[j]), sr, sg, sb);
    }
    std::memcpy(out, o, sizeof o);
  }
  for (; i < count; ++i, record += 4, out += 4) {
    uint32_t w, o;
    std::memcpy(&w, record, 4);
    std::memcpy(&o, out, 4);
    o = (o & ~colour) | placeColour<kPlace>(recordOverWhite(w), sr, sg, sb);
    std::memcpy(out, &o, 4);
  }
}

// Red, green and blue at three different offsets of a four-byte pixel.
bool distinctQuadOffsets(const OutputChannels& c) {
  auto in = [](int32_t k) { return k >= 0 && k < 4; };
  return in(c.red) && in(c.green) && in(c.blue) && c.red != c.green && c.red != c.blue && c.green != c.blue;
}

// count white pixels from out, other bytes of each left as they are.
void whiteRun(uint8_t* out, int32_t count, const OutputChannels& c) {
  if (c.gray < 0 && c.bytes == 3) {
    std::memset(out, 255, static_cast<size_t>(count) * 3);
    return;
  }
  if (c.gray >= 0 && c.bytes == 1) {
    std::memset(out, 255, static_cast<size_t>(count));
    return;
  }
  if (c.gray < 0 && c.bytes == 4 && distinctQuadOffsets(c)) {
    const uint32_t colour = 0xFFu << 8 * c.red | 0xFFu << 8 * c.green | 0xFFu << 8 * c.blue;
    // Eight pixels at a time (the mask in every 32-bit lane).
    typedef uint32_t Words4 __attribute__((vector_size(16)));
    const Words4 colours = Words4{} + colour;
    const int32_t blocks = count / 8;
    for (int32_t n = 0; n < blocks; ++n, out += 32) {
      Words4 o[2];
      std::memcpy(o, out, sizeof o);
      o[0] |= colours;
      o[1] |= colours;
      std::memcpy(out, o, sizeof o);
    }
    for (int32_t i = blocks * 8; i < count; ++i, out += 4) {
      uint32_t o;
      std::memcpy(&o, out, 4);
      o |= colour;
      std::memcpy(out, &o, 4);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i, out += c.bytes) {
    if (c.gray >= 0) {
      out[c.gray] = 255;
    } else {
      out[c.red] = out[c.green] = out[c.blue] = 255;
    }
  }
}

}  // namespace

bool pageGroupKnockout(const pdf::ObjectHandle& page) {
  pdf::Optional<pdf::DictionaryHandle> group = Dict::getOptionalDictionary(page, "Group");
  if (!group.engaged()) return false;
  pdf::Optional<pdf::NameHandle> s = Dict::getOptionalName(*group, "S");
  if (!s.engaged() || !s->nameEquals("Transparency")) return false;
  return Dict::getBoolean(*group, "K", 0) != 0;
}

void drawPage(AppContext* context, const PageDrawing& drawing, PageGroupSink* out) {
  MemoryContext& arena = context->currentThread->arena;
  ArenaMark scope(arena);
  raster::RasterContext rc(context);
  const IntRect device{0, 0, drawing.width, drawing.height};
  const raster::PaintBox box{0, 0, drawing.width, drawing.height, 0, drawing.width};
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(context);
  raster::GroupTarget* page = raster::createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 3, 1, 0, 0), rgb,
                                                      pageGroupKnockout(drawing.page), true);
  raster::RenderState render{&rc};
  render.currentGroup = page;
  render.smallTextThreshold = drawing.smallTextThreshold;
  IntRect clip = drawing.clip;
  if (clip.x0 < 0) clip.x0 = 0;
  if (clip.y0 < 0) clip.y0 = 0;
  if (clip.x1 > drawing.width) clip.x1 = drawing.width;
  if (clip.y1 > drawing.height) clip.y1 = drawing.height;
  if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) {
    out->take(page);
    return;
  }
  render.clip = rc.create<raster::ClipRegion>(&rc, &rc.arena(), clip);

  ContentCache* cache = drawing.cache;
  struct OwnCache {
    ContentCache* cache = nullptr;
    ~OwnCache() { delete cache; }
  } own;
  if (cache == nullptr) cache = own.cache = new ContentCache(context, ContentCache::kPages, nullptr);
  ParsedContentRecord* record = cache->acquire(drawing.page);
  struct Release {
    AppContext* context;
    ParsedContentRecord* record;
    ~Release() { ContentCache::release(context, record); }
  } release{context, record};
  GraphicsStateFactory factory(context, drawing.matrix, device, nullptr, true);
  pdf::FontCache ownFonts(context);
  SmallImageCache ownImages(context);
  CheckingHandler handler(context, &factory, record->content.source(), &render, drawing.sink, drawing.hook);
  handler.setFontCache(drawing.fonts != nullptr ? drawing.fonts : &ownFonts);
  handler.setSmallImageCache(drawing.smallImages != nullptr ? drawing.smallImages : &ownImages);
  const uint32_t before = handler.position().operation;
  try {
    record->content.execute(&handler);
  } catch (...) {
    out->take(page);
    throw;
  }
  if (drawing.operatorCount != nullptr)
    *drawing.operatorCount += static_cast<int32_t>(handler.position().operation - before);
  out->take(page);
}

void pageRowOverWhite(const raster::GroupTarget* page, int32_t y, int32_t x0, int32_t x1, uint8_t* out,
                      const OutputChannels& channels) {
  if (x1 <= x0) return;
  if (page->clearsOnDemand()) {
    // Outside the area painting reached the group is transparent: white.
    const IntRect& c = page->clearedArea();
    if (y < c.y0 || y >= c.y1 || x1 <= c.x0 || x0 >= c.x1) {
      whiteRun(out, x1 - x0, channels);
      return;
    }
    if (x0 < c.x0) {
      whiteRun(out, c.x0 - x0, channels);
      out += static_cast<size_t>(c.x0 - x0) * static_cast<size_t>(channels.bytes);
      x0 = c.x0;
    }
    if (x1 > c.x1) {
      whiteRun(out + static_cast<size_t>(c.x1 - x0) * static_cast<size_t>(channels.bytes), x1 - c.x1, channels);
      x1 = c.x1;
    }
  }
  const raster::PlaneDescriptor* c = page->writePlanes[2];
  const raster::PlaneDescriptor* a = page->writePlanes[1];
  const uint8_t* p = c->pixel(x0, y);
  const int32_t step = c->layout->componentStep, pixel = c->layout->pixelStep;
  const int32_t count = x1 - x0;
  if (a != nullptr && pixel == 4 && step == -1 && a->layout->pixelStep == 4 && a->pixel(x0, y) == p + 1) {
    const uint8_t* record = p - 2;
    if (channels.gray >= 0) {
      if (channels.bytes == 1) recordRowOverWhite<1, true>(record, count, out, channels);
      else recordRowOverWhite<2, true>(record, count, out, channels);
      return;
    }
    if (channels.bytes == 3 && channels.red == 0 && channels.green == 1 && channels.blue == 2) {
      rgbRowOverWhite(record, count, out);
    } else if (channels.bytes == 3) {
      recordRowOverWhite<3, false>(record, count, out, channels);
    } else if (channels.bytes == 4 && distinctQuadOffsets(channels)) {
      if (channels.blue == 0 && channels.green == 1 && channels.red == 2) {
        quadRowOverWhite<0>(record, count, out, channels);
      } else if (channels.red == 1 && channels.green == 2 && channels.blue == 3) {
        quadRowOverWhite<1>(record, count, out, channels);
      } else {
        quadRowOverWhite<2>(record, count, out, channels);
      }
    } else {
      recordRowOverWhite<4, false>(record, count, out, channels);
    }
    return;
  }
  // Any other layout of the group, pixel by pixel.
  static const uint8_t kOpaque = 255;
  const uint8_t* alpha = a != nullptr ? a->pixel(x0, y) : &kOpaque;
  const int32_t alphaStep = a != nullptr ? a->layout->pixelStep : 0;
  for (int32_t i = 0; i < count; ++i, p += pixel, alpha += alphaStep, out += channels.bytes) {
    const int32_t white = 255 - *alpha;
    int32_t v[3];
    for (int32_t n = 0; n < 3; ++n) {
      const int32_t s = p[n * step] + white;
      v[n] = s > 255 ? 255 : s;
    }
    if (channels.gray >= 0) {
      out[channels.gray] = grayOf(v[0], v[1], v[2]);
    } else {
      out[channels.red] = static_cast<uint8_t>(v[0]);
      out[channels.green] = static_cast<uint8_t>(v[1]);
      out[channels.blue] = static_cast<uint8_t>(v[2]);
    }
  }
}

}  // namespace content
}  // namespace lumora
