/*
 * Turns a pixel format code into separate descriptions of a raster's colour and alpha samples. The
 * code becomes a string with one letter per byte of a pixel, which parse scans from left to right
 * for offsets and channel order. Alpha then comes from an A byte, from the X byte, or from a
 * zeroed plane in the current thread's arena; withoutAlpha rules out the last two.
 */
#include "engine/raster/pixel_layout.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace raster {
namespace {

[[noreturn]] void fail(const char* message) { throw error(message, 0, 0, nullptr); }

}  // namespace

const char* PixelLayout::channelString(int32_t code) {
  switch (code) {
    case 0: return "L";
    case 1: return "RGB";
    case 2: return "BGR";
    case 16: return "AL";
    case 17: return "ARGB";
    case 18: return "ABGR";
    case 32: return "LA";
    case 33: return "RGBA";
    case 34: return "BGRA";
    case 257: return "XRGB";
    case 258: return "XBGR";
    case 513: return "RGBX";
    case 514: return "BGRX";
    // N is no channel letter, so an unknown code ends in parse's unrecognized channel error.
    default: return "N";
  }
}

void PixelLayout::parse(AppContext* app, int32_t code, uint8_t* pixels, int32_t stride, const IntRect& r, bool withoutAlpha) {
  data = pixels;
  rowStride = stride;
  rect = r;
  formatCode = code;
  // Having no current thread is accepted here and matters only if a scratch plane must be
  // allocated below.
  arena = app->currentThread != nullptr ? &app->currentThread->arena : nullptr;
  hasAlpha = 0;
  scratch = nullptr;
  scratchCapacity = 0;
  const char* s = channelString(code);
  const int32_t n = static_cast<int32_t>(std::strlen(s));
  int32_t alphaOffset = -1, padOffset = -1;
  bool colourSeen = false;
  int32_t count = 0, first = 0, step = 1;
  for (int32_t i = 0; i < n;) {
    const char c = s[i];
    if (c == 'A') {
      if (hasAlpha) fail("Multiple alpha channels in channel format.");
      hasAlpha = 1;
      alphaOffset = i;
      ++i;
    } else if (c == 'R' || c == 'B') {
      if (colourSeen) fail("Multiple color channel sets in channel format.");
      colourFamily = 1;
      if (i + 2 >= n || s[i + 1] != 'G' || s[i + 2] != (c == 'R' ? 'B' : 'R')) {
        fail("Unexpected color channel order in channel format.");
      }
      colourSeen = true;
      count = 3;
      first = c == 'R' ? i : i + 2;
      // Samples are addressed in R, G, B order however they are stored: ABGR gives first 3 and
      // step -1, so R, G and B lie at 3, 2 and 1.
      step = c == 'R' ? 1 : -1;
      i += 3;
    } else if (c == 'L') {
      if (colourSeen) fail("Multiple color channels in channel format.");
      // L must be the whole string, so AL and LA are refused.
      if (n != 1) fail("Unsupported monocrhome channel format.");
      colourSeen = true;
      colourFamily = 0;
      count = 1;
      first = 0;
      step = 1;
      ++i;
    } else if (c == 'X') {
      padOffset = i;
      ++i;
    } else {
      fail("Unrecognized channel in channel format.");
    }
  }
  if (!colourSeen) fail("No color channel(s) specified in channel format.");
  colour = PlaneLayout{count, first, step, n, stride, static_cast<uint8_t>(padOffset >= 0 ? 1 : 0)};
  colourData = data;
  alphaData = nullptr;
  if (hasAlpha) {
    alpha = PlaneLayout{-1, alphaOffset, 0, n, stride, 0};
    alphaData = data;
  } else if (!withoutAlpha && padOffset >= 0) {
    alpha = PlaneLayout{-1, padOffset, 0, n, stride, 0};
    alphaData = data;
    colour.exclusive = 0;
  } else if (!withoutAlpha) {
    // An empty or reversed side counts as 0. A rectangle of 20 by 5 pixels takes 100 bytes with a
    // row stride of 20, whatever the stride of the pixels.
    const uint32_t w = r.x1 > r.x0 ? static_cast<uint32_t>(r.x1 - r.x0) : 0;
    const uint32_t h = r.y1 > r.y0 ? static_cast<uint32_t>(r.y1 - r.y0) : 0;
    scratchCapacity = checkedMulSize(w, h).value;
    if (arena == nullptr) throwRuntimeError(kErrEnvironment);
    // An empty plane still requests one byte.
    scratch = static_cast<uint8_t*>(arena->allocate(scratchCapacity == 0 ? 1 : scratchCapacity));
    std::memset(scratch, 0, scratchCapacity);
    alpha = PlaneLayout{-1, 0, 0, 1, static_cast<int32_t>(w), 0};
    alphaData = scratch;
  }
}

}  // namespace raster
}  // namespace lumora
