// Soft masks: the SMask entry of an extended graphics state. The mask group
// (a form) is rendered when the gs is applied, into a group over the current
// group's device box; an alpha mask keeps the group's alpha, a luminosity
// mask the luminosity of the group painted over its backdrop colour BC, and
// the transfer function TR maps every value. The result is a counted record
// that graphics states share; paints multiply their opacity by it.
// Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/soft_mask_source.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/shared_object.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
class Heap;
namespace content {
class RenderingHandler;
}
namespace graphics {

class SoftMask final : public SharedObject {
 public:
  // Builds the mask that value (the ExtGState's SMask) selects for painting
  // through handler, in its render state's current group: the empty handle
  // for /None. Runtime error 2 for malformed dictionaries (another name, no
  // G or BBox, S not a name, K or I not booleans, a luminosity Group
  // without CS, a BC shorter than the group space's components, a TR name
  // other than Identity or a TR that is no function of one input); error 5
  // for an S other than Alpha and Luminosity or a group space that is not
  // gray, RGB or CMYK. Errors of the mask group's content propagate;
  // nothing is kept on failure.
  static SharedRef<SoftMask> create(content::RenderingHandler* handler, const pdf::ObjectHandle& value);

  SoftMask(Heap* heap, const IntRect& rect);
  ~SoftMask() override;
  SoftMask(const SoftMask&) = delete;
  SoftMask& operator=(const SoftMask&) = delete;

  uint8_t* bytes() { return bytes_; }

  raster::SoftMaskPlane plane;  // over the device box, its bytes owned here
  FixedRect bbox{0, 0, 0, 0};   // the mask group's BBox
  Matrix matrix = Matrix::identity();

 private:
  Heap* heap_;
  uint8_t* bytes_;
};

}  // namespace graphics
}  // namespace lumora
