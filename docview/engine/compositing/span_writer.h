// Span writers of the plane writer: copy the pixels [x, runEnd) of the
// current row from one source plane set into the destination planes, chosen
// once per plane set, with dedicated forms for packed BGRA destinations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/compositing/pixel_source.h"

namespace lumora {

namespace raster {

// True for a record {flags, alpha, colour} describing the packed four-byte
// pixel with colour in bytes 2, 1, 0 and alpha in byte 3 of one storage:
// flags 0, alpha {1 or -1, offset 3, step 0, pixel step 4}, colour {3, 2,
// -1, 4}, and the same base pointer when the alpha plane has one.
bool isPackedBgraPair(uint32_t flags, const PlaneCursor* alpha, const PlaneCursor* colour);

// Coverage runs are mostly a few pixels long: runs of up to 8 bytes are
// stored as two overlapping words instead of through a library call. Both
// words are loaded before either is stored, as memmove requires.
constexpr size_t kShortRun = 8;

template <typename Word>
inline void moveTwoWords(uint8_t* p, const uint8_t* q, size_t n) {
  Word a, b;
  std::memcpy(&a, q, sizeof(Word));
  std::memcpy(&b, q + n - sizeof(Word), sizeof(Word));
  std::memcpy(p, &a, sizeof(Word));
  std::memcpy(p + n - sizeof(Word), &b, sizeof(Word));
}

// Moves n bytes, n <= kShortRun. One to three bytes (an edge's columns in
// a row, mostly) are the bytes at 0, n / 2 and n - 1, whatever n is, so
// that no branch depends on it.
inline void moveShort(uint8_t* p, const uint8_t* q, size_t n) {
  if (n - 1 < 3) {
    const uint8_t a = q[0], b = q[n >> 1], c = q[n - 1];
    p[0] = a;
    p[n >> 1] = b;
    p[n - 1] = c;
  } else if (n >= 4) {
    moveTwoWords<uint32_t>(p, q, n);
  }
}

// Sets n bytes to v, n <= kShortRun; one to three as moveShort.
inline void fillShort(uint8_t* p, uint8_t v, size_t n) {
  if (n - 1 < 3) {
    p[0] = v;
    p[n >> 1] = v;
    p[n - 1] = v;
  } else if (n >= 4) {
    const uint32_t word = v * 0x01010101u;
    std::memcpy(p, &word, 4);
    std::memcpy(p + n - 4, &word, 4);
  }
}

// n bytes from q to p, short runs inline.
inline void moveShapeBytes(uint8_t* p, const uint8_t* q, size_t n) {
  if (n <= kShortRun) {
    moveShort(p, q, n);
  } else {
    std::memmove(p, q, n);
  }
}

// n bytes at p set to v, short runs inline.
inline void fillShapeBytes(uint8_t* p, uint8_t v, size_t n) {
  if (n <= kShortRun) {
    fillShort(p, v, n);
  } else {
    std::memset(p, v, n);
  }
}

struct SpanWriter {
  enum Kind : uint8_t {
    kNothing,             // the source wrote into the destination itself
    kOpaqueConstantBgra,  // constant B, G, R colour, alpha 255
    kRgbToBgra,           // packed RGB bytes, alpha 255
    kBgraCopy,            // packed BGRA copied
    kBgrxClearAlpha,      // packed colour with pixel step 4, alpha 0
    kConstantClearAlpha,  // constant colour, alpha 0
    kShapeBytes,          // a one-byte shape plane alone, from one-byte or constant shape
    kGeneral,             // per plane, component by component
  };

  // Shape byte writers from a constant byte or from a one-byte row with
  // pixel step 1.
  enum ShapeForm : uint8_t { kNoShapeForm, kShapeFill, kShapeCopy };

  // Chooses the writer of source plane set s into destination d.
  static SpanWriter choose(const PlaneSet& d, const PlaneSet& s);
  void write(int32_t x, int32_t runEnd) const { routine(*this, x, runEnd); }

  void (*routine)(const SpanWriter&, int32_t, int32_t);
  Kind kind;
  PlaneSet destination;
  PlaneSet source;
  uint32_t colourWord;  // constant colour in memory order B, G, R, 0
  uint8_t fillByte;     // the byte of a constant source shape plane
  // One-byte shape planes with pixel step 1: pixel x of the current row is
  // the cursor's row + x + these (first offset less the rectangle's x0).
  // A cursor's rectangle and layout stay as they are for the pull.
  int64_t destinationColumn;
  int64_t sourceColumn;
  ShapeForm shapeForm;
};

}  // namespace raster

namespace transparency {

struct CompositePair {
  // Opaque (shape and alpha absent or full) with a constant colour in B, G,
  // R order (3 components, offset 2, step -1, pixel step 0).
  static bool matchesPackedLayoutA(const raster::PlaneSet& s);
  // Packed BGRA with alpha in byte 3 in one storage.
  static bool matchesPackedLayoutB(const raster::PlaneSet& s);
  // The same with no shape plane.
  static bool matchesPackedLayoutBNoShape(const raster::PlaneSet& s);
};

}  // namespace transparency
}  // namespace lumora
