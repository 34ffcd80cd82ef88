/*
 * Turns an ExtGState dictionary into a flat record and later copies that record into a graphics
 * state. Parsing looks up each key, checks its type, stores the value and sets the key's presence
 * flag. Applying copies just the values whose flag is set, so a key left out of the dictionary
 * leaves the state as it was. Parsing must come first, since applying reads the record alone and
 * not the dictionary.
 */
#include "engine/content/ext_gstate.h"

#include <cstring>

#include "engine/compositing/blend_mode.h"
#include "engine/content/graphics_state.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace content {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

bool isNumber(const pdf::ObjectHandle& h) { return h.type() == pdf::kInteger || h.type() == pdf::kReal || h.type() == pdf::kTextReal; }

Fixed number(const pdf::ObjectHandle& h) {
  if (!isNumber(h)) bad();
  return pdf::ObjectHandle::fixedValue(h.value);
}

int32_t integer(const pdf::ObjectHandle& h) {
  // A real is refused here, so a line cap written as 1.0 is runtime error 2.
  if (h.type() != pdf::kInteger) bad();
  return pdf::ObjectHandle::intValue(h.value);
}

uint8_t boolean(const pdf::ObjectHandle& h) {
  if (h.type() != pdf::kBoolean) bad();
  return h.value->i != 0 ? 1 : 0;
}

const char* nameText(const pdf::ObjectHandle& h) { return reinterpret_cast<const char*>(h.value->bytes->bytes); }

}  // namespace

void ExtGStateRecord::parse(ExtGStateRecord* r, MemoryContext* arena, const char* name,
                            const pdf::ObjectHandle& dict) {
  const size_t length = std::strlen(name);
  // The name is copied with its terminating zero, so the record does not depend on the caller's
  // buffer.
  r->name = static_cast<char*>(arena->allocate(length + 1));
  std::memcpy(r->name, name, length + 1);
  r->renderingIntent = 1;
  using namespace pdf;
  ObjectHandle v = Dictionary::get(dict, "LW");
  if (!v.isNull()) {
    r->lineWidth = number(v);
    r->present[kLineWidth] = 1;
  }
  v = Dictionary::get(dict, "LC");
  if (!v.isNull()) {
    r->lineCap = integer(v);
    r->present[kLineCap] = 1;
  }
  v = Dictionary::get(dict, "LJ");
  if (!v.isNull()) {
    r->lineJoin = integer(v);
    r->present[kLineJoin] = 1;
  }
  v = Dictionary::get(dict, "ML");
  if (!v.isNull()) {
    r->miterLimit = number(v);
    r->present[kMiterLimit] = 1;
  }
  v = Dictionary::get(dict, "D");
  if (!v.isNull()) {
    // D is a pair, the dash array at 0 and the phase at 1; further elements are ignored.
    if (v.type() != kArray || Array::count(v) < 2) bad();
    r->dashPhase = number(Array::get(v, 1));
    ObjectHandle entries = Array::get(v, 0);
    if (entries.type() != kArray) bad();
    const uint32_t n = Array::count(entries);
    // An empty array still gets one word, so that no zero-size block is asked for; dashCount is
    // then 0.
    r->dashes = static_cast<Fixed*>(arena->allocate((n == 0 ? 1 : n) * sizeof(Fixed)));
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const Fixed e = number(Array::get(entries, i));
      if (e < 0) bad();
      r->dashes[i] = e;
      sum += e;
    }
    // Lengths such as [0 0] would never advance along the line, so they are refused, while an
    // empty array passes. The 64-bit sum keeps large lengths from wrapping to 0.
    if (n > 0 && sum == 0) bad();
    r->dashCount = n;
    r->present[kDash] = 1;
  }
  v = Dictionary::get(dict, "RI");
  if (!v.isNull()) {
    if (v.type() != kName) bad();
    if (v.nameEquals("AbsoluteColorimetric")) r->renderingIntent = 3;
    else if (v.nameEquals("Saturation")) r->renderingIntent = 2;
    else if (v.nameEquals("Perceptual")) r->renderingIntent = 0;
    else r->renderingIntent = 1;
    r->present[kIntent] = 1;
  }
  // OP alone sets both overprints; op alone sets just the fill's. With OP true and op false,
  // strokes overprint and fills do not.
  ObjectHandle fillOp = Dictionary::get(dict, "op");
  ObjectHandle strokeOp = Dictionary::get(dict, "OP");
  if (!fillOp.isNull()) {
    r->fillOverprint = boolean(fillOp);
    r->present[kFillOverprint] = 1;
    if (!strokeOp.isNull()) {
      r->strokeOverprint = boolean(strokeOp);
      r->present[kStrokeOverprint] = 1;
    }
  } else if (!strokeOp.isNull()) {
    r->strokeOverprint = r->fillOverprint = boolean(strokeOp);
    r->present[kStrokeOverprint] = r->present[kFillOverprint] = 1;
  }
  v = Dictionary::get(dict, "BM");
  if (!v.isNull()) {
    int32_t mode = 0;
    if (v.type() == kName) {
      transparency::blendModeFromName(v, &mode);
    } else if (v.type() == kArray) {
      // The search stops at the first name the lookup accepts; an empty array leaves mode at 0.
      const uint32_t n = Array::count(v);
      for (uint32_t i = 0; i < n; ++i) {
        ObjectHandle e = Array::get(v, i);
        if (e.type() != kName) bad();
        if (transparency::blendModeFromText(nameText(e), &mode)) break;
      }
    } else {
      bad();
    }
    r->blendMode = mode;
    r->present[kBlendMode] = 1;
  }
  v = Dictionary::get(dict, "AIS");
  if (!v.isNull()) {
    r->alphaIsShape = boolean(v);
    r->present[kAlphaIsShape] = 1;
  }
  v = Dictionary::get(dict, "ca");
  if (!v.isNull()) {
    r->fillAlpha = number(v);
    r->present[kFillAlpha] = 1;
  }
  v = Dictionary::get(dict, "CA");
  if (!v.isNull()) {
    r->strokeAlpha = number(v);
    r->present[kStrokeAlpha] = 1;
  }
  v = Dictionary::getRaw(dict, "Font");
  if (!v.isNull()) {
    ObjectHandle array = v.type() == kReference ? Dictionary::get(dict, "Font") : v;
    if (array.type() != kArray || Array::count(array) < 2) bad();
    // The font is recorded by object number and generation, so the element is taken unresolved and
    // must be a reference; a font dictionary written in place is an error.
    Value* first = Array::elementAt(array, 0);
    if (first == nullptr || first->type != kReference) bad();
    r->fontNumber = first->ref->number;
    r->fontGeneration = first->ref->generation;
    r->fontDocument = dict.document;
    r->fontSize = number(Array::get(array, 1));
    r->present[kFont] = 1;
  }
  // Only the presence of a soft mask is recorded; the raw lookup is enough for that.
  if (!Dictionary::getRaw(dict, "SMask").isNull()) r->softMaskPresent = 1;
  v = Dictionary::get(dict, "TK");
  if (!v.isNull()) {
    r->textKnockout = boolean(v);
    r->present[kTextKnockout] = 1;
  }
}

// The font and the soft mask flag are not copied. Dashes go through setDash, which takes the
// array, its count and the phase together.
void ExtGStateRecord::applyTo(GraphicsState* s) const {
  if (has(kLineWidth)) s->lineWidth = lineWidth;
  if (has(kLineCap)) s->lineCap = lineCap;
  if (has(kLineJoin)) s->lineJoin = lineJoin;
  if (has(kMiterLimit)) s->miterLimit = miterLimit;
  if (has(kDash)) s->setDash(dashes, static_cast<int32_t>(dashCount), dashPhase);
  if (has(kAlphaIsShape)) s->alphaIsShape = alphaIsShape;
  if (has(kFillAlpha)) s->fillAlpha = fillAlpha;
  if (has(kStrokeAlpha)) s->strokeAlpha = strokeAlpha;
  if (has(kBlendMode)) s->blendMode = blendMode;
  if (has(kIntent)) s->renderingIntent = renderingIntent;
  if (has(kTextKnockout)) s->textKnockout = textKnockout;
  if (has(kStrokeOverprint)) s->strokeOverprint = strokeOverprint;
  if (has(kFillOverprint)) s->fillOverprint = fillOverprint;
}

}  // namespace content
}  // namespace lumora
