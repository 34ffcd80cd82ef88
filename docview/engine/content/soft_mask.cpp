#include "engine/content/soft_mask.h"

#include <cstring>

#include "engine/compositing/constant_color.h"
#include "engine/compositing/group_target.h"
#include "engine/content/color_space_factory.h"
#include "engine/content/function.h"
#include "engine/content/parsed_content.h"
#include "engine/content/rendering_handler.h"
#include "engine/raster/color_converter.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/runtime/heap.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace graphics {
namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// A boolean entry of the group dictionary (absent: false).
bool groupFlag(const pdf::Optional<pdf::DictionaryHandle>& group, const char* key) {
  return group.engaged() && pdf::Dictionary::getBoolean(*group, key, 0) != 0;
}

// The byte table of TR (null when it is absent or Identity).
bool transferTable(AppContext* context, const pdf::ObjectHandle& mask, uint8_t table[256]) {
  const pdf::ObjectHandle tr = pdf::Dictionary::get(mask, "TR");
  if (tr.isNull()) return false;
  if (tr.type() == pdf::kName) {
    if (!tr.nameEquals("Identity")) bad();
    return false;
  }
  if (tr.type() != pdf::kDictionary) bad();
  FunctionRef f = Function::create(context, tr);
  if (f->inputCount() != 1 || f->outputCount() < 1) bad();
  Fixed out[kMaxColorants * 4];
  if (f->outputCount() > sizeof(out) / sizeof(out[0])) bad();
  for (int32_t b = 0; b < 256; ++b) {
    const Fixed in = widenUnitByte(static_cast<uint8_t>(b));
    f->evaluate(&in, out, true);
    Fixed v = out[0];
    if (v < 0) v = 0;
    if (v > kFixedOne) v = kFixedOne;
    table[b] = narrowUnitFixed(v);
  }
  return true;
}

// The gray value (luminosity) of one pixel of n bytes through converter.
uint8_t luminosityOf(color::ColorConverter* toGray, const uint8_t* pixel, int32_t step) {
  uint8_t out = 0;
  toGray->convertPixel(&out, 1, pixel, step);
  return out;
}

// count words (little-endian) from p.
void fillWords(uint8_t* p, uint32_t word, int32_t count) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are written as little-endian words");
  for (int32_t i = 0; i < count; ++i, p += 4) std::memcpy(p, &word, sizeof word);
}

void fillPairs(uint8_t* p, uint16_t pair, int32_t count) {
  for (int32_t i = 0; i < count; ++i, p += 2) std::memcpy(p, &pair, sizeof pair);
}

// The low bytes of sixteen Words at a time (sixteen pixels whose byte is
// the first of a word) into out, while a pixel follows the sixteen (so the
// words' other bytes lie inside the row); the pixels done.
template <typename Words>
int32_t gatherLowBytes(uint8_t*& out, const uint8_t*& src, int32_t count) {
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  int32_t i = 0;
  for (; count - i > 16; i += 16, src += sizeof(Words), out += 16) {
    Words w;
    std::memcpy(&w, src, sizeof w);
    const Bytes b = __builtin_convertvector(w & 0xFF, Bytes);
    std::memcpy(out, &b, sizeof b);
  }
  return i;
}

// The bytes at src, src + step, ... of count pixels into out. Bytes two or
// four apart go sixteen at a time.
void gatherBytes(uint8_t* out, const uint8_t* src, int32_t step, int32_t count) {
  typedef uint16_t Pairs __attribute__((vector_size(32)));
  typedef uint32_t Quads __attribute__((vector_size(64)));
  int32_t i = 0;
  if (step == 2) i = gatherLowBytes<Pairs>(out, src, count);
  if (step == 4) i = gatherLowBytes<Quads>(out, src, count);
  for (; i < count; ++i, src += step) *out++ = *src;
}

}  // namespace

SoftMask::SoftMask(Heap* heap, const IntRect& rect) : heap_(heap), bytes_(nullptr) {
  const uint32_t w = static_cast<uint32_t>(rect.x1 - rect.x0), h = static_cast<uint32_t>(rect.y1 - rect.y0);
  const uint32_t n = checkedMulSize(w, h).value;
  bytes_ = static_cast<uint8_t*>(heap_->allocate(n == 0 ? 1 : n));
  std::memset(bytes_, 0, n == 0 ? 1 : n);
  plane.data = bytes_;
  plane.rect = rect;
}

SoftMask::~SoftMask() { heap_->free(bytes_); }

SharedRef<SoftMask> SoftMask::create(content::RenderingHandler* handler, const pdf::ObjectHandle& value) {
  if (value.type() == pdf::kName) {
    if (value.nameEquals("None")) return SharedRef<SoftMask>();
    bad();
  }
  if (value.type() != pdf::kDictionary) bad();
  AppContext* context = handler->context();
  raster::RenderState* render = handler->renderState();
  raster::RasterContext* rc = render->context;
  raster::GroupTarget* current = render->currentGroup;

  const pdf::DictionaryHandle g = pdf::Dictionary::getRequiredDictionary(value, "G");
  Matrix matrix = Matrix::identity();
  const pdf::ObjectHandle m = pdf::Dictionary::get(g, "Matrix");
  if (!m.isNull()) {
    if (m.type() != pdf::kArray || pdf::Array::count(m) != 6) bad();
    matrix = pdf::Array::toMatrix(m);
  }
  const FixedRect bbox = pdf::Array::toRect(pdf::Dictionary::getRequiredArray(g, "BBox"));
  const pdf::Optional<pdf::DictionaryHandle> group = pdf::Dictionary::getOptionalDictionary(g, "Group");
  const pdf::NameHandle kind = pdf::Dictionary::getRequiredName(value, "S");
  const bool luminosity = kind.nameEquals("Luminosity");
  if (!luminosity && !kind.nameEquals("Alpha")) throwRuntimeError(kErrUnsupported);

  uint8_t table[256];
  const bool mapped = transferTable(context, value, table);

  const IntRect box = current->box.rect();
  SharedRef<SoftMask> mask(context->heap.create<SoftMask>(&context->heap, box), &context->heap);
  mask->bbox = bbox;
  mask->matrix = matrix;

  MemoryContext* arena = &rc->arena();
  ArenaMark scope(*arena);
  content::ParsedContent* content = handler->parseForm(g);
  const pdf::ObjectHandle* resources =
      content->source()->resources().engaged() ? &*content->source()->resources() : nullptr;

  // The group the mask is painted into: an alpha mask starts transparent in
  // the current group's space; a luminosity group lies in its own space
  // (the device space of its component count) over its opaque backdrop.
  ColorSpaceRef space = current->colourSpace;
  uint8_t backdrop[kMaxColorants] = {};
  bool knockout = groupFlag(group, "K");
  if (luminosity) {
    if (!group.engaged()) bad();
    ColorSpaceHandle cs = colorSpaceFromValue(context, arena, pdf::Dictionary::getRequired(*group, "CS"),
                                              resources, ColorSpaceRequest());
    if (cs.object.get() == nullptr) throwRuntimeError(kErrUnsupported);
    groupFlag(group, "I");  // checked for its type; the group is isolated either way
    const int32_t n = cs.object->componentCount();
    if (n != 1 && n != 3 && n != 4) throwRuntimeError(kErrUnsupported);
    space = defaultDeviceSpace(context, n);
    // BC has (at least) the group space's components; further ones are ignored.
    Fixed colour[kMaxColorants];
    const pdf::ObjectHandle bc = pdf::Dictionary::get(value, "BC");
    if (!bc.isNull()) {
      if (bc.type() != pdf::kArray || pdf::Array::count(bc) < static_cast<uint32_t>(n)) bad();
      for (int32_t i = 0; i < n; ++i) colour[i] = pdf::Array::getNumber(bc, static_cast<uint32_t>(i));
    } else {
      for (int32_t i = 0; i < n; ++i) colour[i] = cs.initialColor != nullptr ? cs.initialColor[i] : kInitialColor[i];
    }
    Fixed device[kMaxColorants] = {};
    color::ColorConverter* converter = cs.object->createConverter16(space.get(), false, arena);
    converter->convertPixel(device, sizeof(Fixed), colour, sizeof(Fixed));
    for (int32_t i = 0; i < n; ++i) backdrop[i] = raster::fixedToColourByte(device[i]);
  }
  const int32_t n = space->componentCount();
  raster::GroupTarget* target =
      raster::createPageGroup(rc, current->box, imaging::PixelLayout(n, 0, 3, 1, 0, 0), space, knockout);
  const raster::PlaneDescriptor* colourPlane = target->writePlanes[2];
  const raster::PlaneDescriptor* alphaPlane = target->writePlanes[1];
  const int32_t width = box.x1 > box.x0 ? box.x1 - box.x0 : 0;
  if (luminosity) {
    // Locals: the byte stores could alias the layouts and the backdrop.
    const int32_t step = colourPlane->layout->componentStep, pixelStep = colourPlane->layout->pixelStep;
    const int32_t alphaStep = alphaPlane->layout->pixelStep;
    uint8_t colour[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < n && k < 4; ++k) colour[k] = backdrop[k];
    for (int32_t y = box.y0; y < box.y1; ++y) {
      uint8_t* c = colourPlane->pixel(box.x0, y);
      uint8_t* a = alphaPlane->pixel(box.x0, y);
      if (n == 3 && step == -1 && pixelStep == 4 && alphaStep == 4 && a == c + 1) {
        // Records (B, G, R, alpha): one word a pixel.
        const uint32_t word = 0xFF000000u | static_cast<uint32_t>(colour[0]) << 16 |
                              static_cast<uint32_t>(colour[1]) << 8 | colour[2];
        fillWords(c - 2, word, width);
        continue;
      }
      if (n == 1 && pixelStep == 2 && alphaStep == 2 && a == c + 1) {
        // Gray and alpha pairs: one 16-bit word a pixel.
        fillPairs(c, static_cast<uint16_t>(0xFF00u | colour[0]), width);
        continue;
      }
      if (n == 3) {
        for (int32_t x = box.x0; x < box.x1; ++x, c += pixelStep, a += alphaStep) {
          c[0] = colour[0], c[step] = colour[1], c[2 * step] = colour[2];
          *a = 255;
        }
        continue;
      }
      if (n == 1) {
        for (int32_t x = box.x0; x < box.x1; ++x, c += pixelStep, a += alphaStep) {
          c[0] = colour[0];
          *a = 255;
        }
        continue;
      }
      for (int32_t x = box.x0; x < box.x1; ++x, c += pixelStep, a += alphaStep) {
        for (int32_t k = 0; k < n; ++k) c[k * step] = backdrop[k];
        *a = 255;
      }
    }
  }

  content::RenderingHandler::NestedRun run;
  run.group = target;
  run.matrix = matrix;
  run.bbox = bbox;
  run.inheritState = true;
  handler->runNestedContent(content, run);

  // The mask values: alpha, or the luminosity of the composited colour.
  uint8_t* out = mask->bytes();
  if (luminosity) {
    color::ColorConverter* toGray = space->createConverter8(defaultDeviceGray(context).get(), false, arena);
    const int32_t step = colourPlane->layout->componentStep;
    const int32_t pixelStep = colourPlane->layout->pixelStep;
    // A gray group's luminosity is its gray byte.
    const bool copies = toGray->copiesComponents == color::ColorConverter::kCopiesBytes && toGray->linearize == 0;
    const int32_t from = copies ? toGray->copiedFrom[0] * step : 0;
    for (int32_t y = box.y0; y < box.y1; ++y) {
      const uint8_t* c = colourPlane->pixel(box.x0, y);
      if (copies) {
        gatherBytes(out, c + from, pixelStep, width);
        out += width;
      } else if (n == 3) {
        // Runs of one colour are common: a pixel that repeats the last
        // converted one takes its luminosity.
        uint32_t last = 0;
        uint8_t lastGray = 0;
        bool known = false;
        for (int32_t x = box.x0; x < box.x1; ++x, c += pixelStep) {
          const uint32_t key = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[step]) << 8 |
                               static_cast<uint32_t>(c[2 * step]) << 16;
          if (!known || key != last) {
            lastGray = luminosityOf(toGray, c, step);
            last = key;
            known = true;
          }
          *out++ = lastGray;
        }
      } else {
        for (int32_t x = box.x0; x < box.x1; ++x, c += pixelStep) *out++ = luminosityOf(toGray, c, step);
      }
    }
    mask->plane.outside = luminosityOf(toGray, backdrop, 1);
  } else {
    const int32_t alphaStep = alphaPlane->layout->pixelStep;
    for (int32_t y = box.y0; y < box.y1; ++y) {
      gatherBytes(out, alphaPlane->pixel(box.x0, y), alphaStep, width);
      out += width;
    }
    mask->plane.outside = 0;
  }
  if (mapped) {
    const size_t count = static_cast<size_t>(box.x1 - box.x0) * static_cast<size_t>(box.y1 - box.y0);
    uint8_t* p = mask->bytes();
    for (size_t i = 0; i < count; ++i) p[i] = table[p[i]];
    mask->plane.outside = table[mask->plane.outside];
  }
  return mask;
}

}  // namespace graphics
}  // namespace lumora
