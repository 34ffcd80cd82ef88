// The graphics state of one nesting level of a replay: colour-space
// choices and current colours (kept as positions in the program), alphas,
// matrices with the device matrix and its inverse, line style, dash, text
// state, font and transparency flags, and the clip box in device and user
// space. States live in the engine thread arena's current scope and are
// destroyed when it closes; a factory makes the initial state of a run and
// the copy for each level. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/byte_code.h"
#include "engine/content/color_space.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/shared_object.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace content {

class ContentSource;

// Families of a colour-space choice.
enum ColorFamily : int32_t { kSpaceGray = 0, kSpaceRGB = 1, kSpaceCMYK = 2, kSpaceNamed = 3 };

// A colour-space choice shared between a state and its copies (copied on
// write). Counted; the last release frees it on the heap.
struct ColorSpaceSelection {
  int32_t refCount;
  graphics::ColorSpaceHandle resolved;  // filled on first use, cleared on change
  Heap* heap;
  int32_t family;
  BytePosition name;  // counted string in the program (family 3 only)
  ContentSource* scope;

  static ColorSpaceSelection* create(Heap* heap, int32_t family, BytePosition name, ContentSource* scope);
  void retain() { ++refCount; }
  void release();
  // The space, resolved against the scope's resources on first use (device
  // families through their names, so Default spaces apply). A handle left
  // without an object (a plain Pattern) is resolved again next time. Errors
  // of the resolution pass through and leave the selection unresolved.
  const graphics::ColorSpaceHandle& resolve(AppContext* context);
};

// What the current colour is without decoding it.
struct CurrentColor {
  uint8_t hasComponents;
  uint8_t flag;
  int32_t count;
  WordPosition components;
  BytePosition patternName;  // p null: none

  void reset() {
    hasComponents = 1;
    flag = 0;
    count = 0;
    components = WordPosition{nullptr, nullptr};
    patternName = BytePosition{nullptr, nullptr};
  }
};

// The value of a current colour: one 16.16 word per component of its space
// (null when the space has none) and the pattern name (null when none).
// Both live in the arena read into.
struct ColorOperands {
  Fixed* components = nullptr;
  int32_t count = 0;
  char* patternName = nullptr;

  // Decodes a colour record for its space: a Pattern space needs a pattern
  // name and any other space forbids one; with operands, the last n of them
  // (fewer than n is an error); without, the space's initial colour (zeros
  // when the record's flag is set). Runtime error 2 on a mismatch.
  static void read(const CurrentColor& record, const graphics::ColorSpaceHandle& space, MemoryContext* arena,
                   ColorOperands* out);
};

class GraphicsState {
 public:
  // The fill (stroke 0) or stroke space, resolved on first use.
  const graphics::ColorSpaceHandle& colorSpace(int stroke);
  // The fill or stroke colour decoded for its space into arena.
  void currentColor(int stroke, MemoryContext* arena, ColorOperands* out);

  virtual ~GraphicsState();
  // Fill and stroke alpha 1.0, blend mode Normal.
  virtual void resetTransparency();

  // CTM := m x CTM, then the derived matrices.
  void concatMatrix(const Matrix& m);
  // Device matrix := CTM x base, its inverse and the user clip box.
  void updateDeviceMatrix();
  // User clip box from the device clip box (unbounded when not invertible
  // or when the mapping would overflow).
  void updateUserClip();
  // Chooses a colour space for a side (stroke 1) and resets its colour.
  void chooseColorSpace(int stroke, int32_t family, BytePosition name, ContentSource* scope);
  // Stores a dash (values copied); more than 8 values go to a heap buffer.
  void setDash(const Fixed* values, int32_t count, Fixed phase);
  const Fixed* dashValues() const { return dashCount > 8 ? dashHeap : dashInline; }

  AppContext* context;
  void* factoryValue;
  ContentSource* resourceScope = nullptr;
  ColorSpaceSelection* fillSpace = nullptr;
  ColorSpaceSelection* strokeSpace = nullptr;
  CurrentColor fillColor;
  CurrentColor strokeColor;
  Fixed fillAlpha = kFixedOne;
  Fixed strokeAlpha = kFixedOne;
  int32_t renderingIntent = 1;
  Matrix ctm = Matrix::identity();
  Matrix base;
  Matrix device;
  Matrix inverseDevice;
  uint8_t invertible = 0;
  Fixed lineWidth = kFixedOne;
  Fixed miterLimit = 10 * kFixedOne;
  int32_t lineJoin = 0;
  int32_t lineCap = 0;
  Fixed dashPhase = 0;
  int32_t dashCount = 0;
  int32_t dashBytes = 0;
  Fixed* dashHeap = nullptr;
  Fixed dashInline[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  Fixed charSpacing = 0;
  Fixed wordSpacing = 0;
  Fixed horizontalScaling = kFixedOne;
  Fixed negatedLeading = 0;
  int32_t renderMode = 0;
  Fixed rise = 0;
  pdf::ObjectHandle font;  // the font dictionary until fonts are loaded
  Fixed fontSize = 0;
  uint8_t textKnockout = 1;
  uint8_t alphaIsShape = 0;
  int32_t blendMode = 0;
  uint8_t fillOverprint = 0;
  uint8_t strokeOverprint = 0;
  FixedRect deviceClip;
  FixedRect userClip;

 public:
  GraphicsState(AppContext* context, void* factoryValue, const Matrix& base, const IntRect& device);
  // Copies every field; shared selections gain a reference, the dash is
  // copied into own storage.
  GraphicsState(const GraphicsState& other);
  GraphicsState& operator=(const GraphicsState&) = delete;
};

// The painting handlers' state: adds the soft mask.
class RenderGraphicsState final : public GraphicsState {
 public:
  // Also drops the soft mask.
  void resetTransparency() override;

  using GraphicsState::GraphicsState;
  RenderGraphicsState(const RenderGraphicsState& other) = default;

  Fixed softMaskValue = 0;
  SharedRef<SharedObject> softMask;
};

// Makes the initial state of a run and the copy of each level, in the
// current thread arena's scope (destroyed when that scope closes).
class GraphicsStateFactory {
 public:
  GraphicsStateFactory(AppContext* context, const Matrix& base, const IntRect& device, void* value,
                       bool painting)
      : base_(base), context_(context), value_(value), device_(device), painting_(painting) {}
  virtual ~GraphicsStateFactory() = default;

  virtual GraphicsState* createInitial();
  virtual GraphicsState* createSaved(const GraphicsState& current);

  const Matrix& baseMatrix() const { return base_; }
  AppContext* context() const { return context_; }

 private:
  Matrix base_;
  AppContext* context_;
  void* value_;
  IntRect device_;
  bool painting_;
};

}  // namespace content
}  // namespace lumora
