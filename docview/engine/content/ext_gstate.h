// Extended graphics states: the ExtGState dictionary a `gs` names, parsed
// once per parsed content into a record kept in its arena, and handed to
// the handler's applyExtGState at every replay. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
class MemoryContext;
namespace pdf {
class Document;
}
namespace content {

class GraphicsState;

struct ExtGStateRecord {
  // Presence flags, one per key, in this order.
  enum Key : int32_t {
    kLineWidth, kLineCap, kLineJoin, kMiterLimit, kDash, kAlphaIsShape, kFillAlpha, kStrokeAlpha,
    kFont, kTextKnockout, kBlendMode, kStrokeOverprint, kFillOverprint, kIntent, kKeyCount
  };

  char* name = nullptr;
  Fixed lineWidth = 0;
  int32_t lineCap = 0;
  int32_t lineJoin = 0;
  Fixed miterLimit = 0;
  Fixed dashPhase = 0;
  uint32_t dashCount = 0;
  Fixed* dashes = nullptr;
  uint8_t alphaIsShape = 0;
  Fixed fillAlpha = kFixedOne;  // stored as given: 1.5 stays 1.5
  Fixed strokeAlpha = kFixedOne;
  int32_t fontNumber = 0;
  int32_t fontGeneration = 0;
  pdf::Document* fontDocument = nullptr;
  Fixed fontSize = 0;
  uint8_t textKnockout = 0;
  int32_t blendMode = 0;
  uint8_t strokeOverprint = 0;
  uint8_t fillOverprint = 0;
  int32_t renderingIntent = 1;
  uint8_t present[kKeyCount] = {};
  uint8_t softMaskPresent = 0;
  ExtGStateRecord* next = nullptr;  // the parsed content's list of records

  bool has(Key k) const { return present[k] != 0; }

  // Fills record from the dictionary of resource name; strings and the dash
  // array go into arena. Runtime error 2 for a malformed value.
  static void parse(ExtGStateRecord* record, MemoryContext* arena, const char* name,
                    const pdf::ObjectHandle& dictionary);
  // Copies the line, dash, alpha, blend, intent, knockout and overprint
  // values the record holds into state (the font is the handler's).
  void applyTo(GraphicsState* state) const;
};

}  // namespace content
}  // namespace lumora
