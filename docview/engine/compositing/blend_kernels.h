// Blend kernels and the node factories of the blend modes. A blend node's
// output is the element's modified source: its shape and alpha unchanged and
// the colour that, composited over the backdrop with the Normal rule, gives
// the blended result (arithmetic in blend_math.h). The backdrop is the
// node's first input (alpha and colour are read), the element its second
// (shape, alpha and colour). Nodes live in the raster arena; engine mutex.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compositing/blend_math.h"
#include "engine/compositing/combine_node.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace graphics {
class ColorSpace;
}

namespace transparency {

// The blending colour space of a target and the raster context that builds
// nodes for it.
struct BlendSpace {
  const graphics::ColorSpace* space;
  raster::RasterContext* context;
};

}  // namespace transparency

namespace raster {

// The pixel walk shared by the blend kernels: the source's shape and alpha
// go to the output planes, then pixel(out, backdrop alpha, backdrop colour,
// source alpha, source colour) computes the colour of each pixel when the
// output has a colour plane.
template <class Pixel>
inline void blendRun(const CombineKernel& kernel, int32_t x, int32_t xEnd, Pixel pixel) {
  const PlaneSet& o = kernel.output();
  copyPlaneRun(o.shape, kernel.secondSet->shape, x, xEnd);
  copyPlaneRun(o.alpha, kernel.secondSet->alpha, x, xEnd);
  if (o.colour == nullptr || x >= xEnd) return;
  PlaneWalk out = PlaneWalk::at(o.colour, x);
  PlaneWalk ba = PlaneWalk::at(kernel.firstSet->alpha, x);
  PlaneWalk bc = PlaneWalk::at(kernel.firstSet->colour, x);
  PlaneWalk sa = PlaneWalk::at(kernel.secondSet->alpha, x);
  PlaneWalk sc = PlaneWalk::at(kernel.secondSet->colour, x);
  for (int32_t px = x; px < xEnd; ++px) {
    pixel(out, ba, bc, sa, sc);
    out.next();
    ba.next();
    bc.next();
    sa.next();
    sc.next();
  }
}

// Block copies between a plane walk and kN bytes per pixel side by side,
// for m pixels from the walk's pixel. The usual layouts (components side by
// side; one value per pixel for every component) take direct copies; a
// gather may write up to 3 bytes past the m pixels' bytes.
template <int kN>
inline void gatherComponents(const PlaneWalk& w, int32_t m, uint8_t* dst) {
  if (w.componentStep == 1 && w.pixelStep == kN) {
    std::memcpy(dst, w.p, static_cast<size_t>(m) * kN);
  } else if (w.componentStep == 0) {
    if (kN == 1 && w.pixelStep == 1) {
      std::memcpy(dst, w.p, static_cast<size_t>(m));
      return;
    }
    // Each value's byte in every byte of a word (so in any byte order),
    // stored kN bytes apart.
    const int32_t step = w.pixelStep;
#pragma GCC unroll 4
    for (int32_t i = 0; i < m; ++i) {
      const uint32_t v = w.p[i * step] * 0x01010101u;
      std::memcpy(dst + i * kN, &v, sizeof v);
    }
  } else if (kN == 3 && w.componentStep == -1 && w.pixelStep == 4) {
    // The page's four-byte pixels: components at bytes 0, -1, -2.
    const uint8_t* p = w.p;
    for (int32_t i = 0; i < m; ++i, p += 4, dst += 3) {
      const uint8_t c0 = p[0], c1 = p[-1], c2 = p[-2];
      dst[0] = c0, dst[1] = c1, dst[2] = c2;
    }
  } else {
    const uint8_t* p = w.p;
    for (int32_t i = 0; i < m; ++i, p += w.pixelStep) {
      for (int32_t k = 0; k < kN; ++k) dst[i * kN + k] = p[k * w.componentStep];
    }
  }
}
template <int kN>
inline void scatterComponents(const uint8_t* src, int32_t m, const PlaneWalk& w) {
  if (w.componentStep == 1 && w.pixelStep == kN) {
    std::memcpy(w.p, src, static_cast<size_t>(m) * kN);
  } else if (kN == 3 && w.componentStep == -1 && w.pixelStep == 4) {
    uint8_t* p = w.p;
    for (int32_t i = 0; i < m; ++i, p += 4, src += 3) {
      const uint8_t c0 = src[0], c1 = src[1], c2 = src[2];
      p[0] = c0, p[-1] = c1, p[-2] = c2;
    }
  } else {
    uint8_t* p = w.p;
    for (int32_t i = 0; i < m; ++i, p += w.pixelStep) {
      for (int32_t k = 0; k < kN; ++k) p[k * w.componentStep] = src[i * kN + k];
    }
  }
}

// Kernel of a separable mode: per pixel it copies the source's shape and
// alpha components into the output planes (as many as each output plane
// has) and computes Term::out for every component of the output colour.
template <class Term>
class SeparableBlendKernel final : public CombineKernel {
 public:
  // Every plane read must be present with the components written.
  static void checkPlanes(const PlaneSet& out, const PlaneSet& first, const PlaneSet& second) {
    requireComponents(second.shape, writtenComponents(out.shape));
    requireComponents(second.alpha, writtenComponents(out.alpha));
    const int32_t n = writtenComponents(out.colour);
    requireComponents(first.alpha, n);
    requireComponents(first.colour, n);
    requireComponents(second.alpha, n);
    requireComponents(second.colour, n);
  }

  int32_t run(int32_t x, int32_t xEnd) override {
    // The usual component counts go by blocks.
    switch (writtenComponents(output().colour)) {
      case 1: runBlocks<1>(x, xEnd); break;
      case 3: runBlocks<3>(x, xEnd); break;
      case 4: runBlocks<4>(x, xEnd); break;
      default: {
        const int32_t n = writtenComponents(output().colour);
        blendRun(*this, x, xEnd,
                 [n](PlaneWalk& out, const PlaneWalk& ba, const PlaneWalk& bc, const PlaneWalk& sa,
                     const PlaneWalk& sc) {
                   for (int32_t k = 0; k < n; ++k) out[k] = Term::out(ba[k], bc[k], sa[k], sc[k]);
                 });
      }
    }
    activeIndex = ownIndex;
    return xEnd;
  }

 private:
  // Blocks of kPixels pixels: the four inputs gathered component by
  // component, Term::out over the whole block in one loop of a fixed length
  // (which the compiler vectorises; lanes past the run's end compute on
  // zeros or an earlier block's bytes and are not written), then the block
  // written out.
  template <int kN>
  void runBlocks(int32_t x, int32_t xEnd) {
    const PlaneSet& o = output();
    copyPlaneRun(o.shape, secondSet->shape, x, xEnd);
    copyPlaneRun(o.alpha, secondSet->alpha, x, xEnd);
    if (o.colour == nullptr || x >= xEnd) return;
    PlaneWalk out = PlaneWalk::at(o.colour, x);
    PlaneWalk ba = PlaneWalk::at(firstSet->alpha, x);
    PlaneWalk bc = PlaneWalk::at(firstSet->colour, x);
    PlaneWalk sa = PlaneWalk::at(secondSet->alpha, x);
    PlaneWalk sc = PlaneWalk::at(secondSet->colour, x);
    constexpr int32_t kPixels = 32, kLanes = kPixels * kN;
    // Room for the words gatherComponents may write past the block.
    uint8_t ab[kLanes + 3] = {}, cb[kLanes + 3] = {}, as[kLanes + 3] = {}, cs[kLanes + 3] = {}, r[kLanes];
    for (int32_t px = x; px < xEnd; px += kPixels) {
      const int32_t m = xEnd - px < kPixels ? xEnd - px : kPixels;
      gatherComponents<kN>(ba, m, ab);
      gatherComponents<kN>(bc, m, cb);
      gatherComponents<kN>(sa, m, as);
      gatherComponents<kN>(sc, m, cs);
      for (int32_t j = 0; j < kLanes; ++j) r[j] = Term::out(ab[j], cb[j], as[j], cs[j]);
      scatterComponents<kN>(r, m, out);
      ba.p += static_cast<ptrdiff_t>(m) * ba.pixelStep;
      bc.p += static_cast<ptrdiff_t>(m) * bc.pixelStep;
      sa.p += static_cast<ptrdiff_t>(m) * sa.pixelStep;
      sc.p += static_cast<ptrdiff_t>(m) * sc.pixelStep;
      out.p += static_cast<ptrdiff_t>(m) * out.pixelStep;
    }
  }
};

// Kernel of a non-separable mode: gray (kComponents 1), RGB (3, blended as
// they are) or CMYK (4, the first three blended as complements, black taken
// over from the backdrop, or from the source for Luminosity). Writes
// exactly kComponents colour components.
template <class Mode, int kComponents>
class NonSeparableBlendKernel final : public CombineKernel {
 public:
  // The output colour plane, when present, must hold kComponents; the
  // planes read must be present with as many.
  static void checkPlanes(const PlaneSet& out, const PlaneSet& first, const PlaneSet& second) {
    requireComponents(second.shape, writtenComponents(out.shape));
    requireComponents(second.alpha, writtenComponents(out.alpha));
    if (out.colour == nullptr) return;
    if (out.colour->layout->components() < kComponents) throwRuntimeError(kErrBadData);
    requireComponents(first.alpha, kComponents);
    requireComponents(first.colour, kComponents);
    requireComponents(second.alpha, kComponents);
    requireComponents(second.colour, kComponents);
  }

  int32_t run(int32_t x, int32_t xEnd) override {
    const PlaneSet& o = output();
    copyPlaneRun(o.shape, secondSet->shape, x, xEnd);
    copyPlaneRun(o.alpha, secondSet->alpha, x, xEnd);
    if (o.colour != nullptr && x < xEnd) {
      if constexpr (kComponents == 1) {
        PlaneWalk out = PlaneWalk::at(o.colour, x), ba = PlaneWalk::at(firstSet->alpha, x),
                  bc = PlaneWalk::at(firstSet->colour, x), sa = PlaneWalk::at(secondSet->alpha, x),
                  sc = PlaneWalk::at(secondSet->colour, x);
        for (int32_t px = x; px < xEnd; ++px) {
          const int32_t ab = ba[0], cb = bc[0], as = sa[0], cs = sc[0];
          uint8_t r;
          transparency::nonSeparablePixel<Mode, 1>(&ab, &cb, &as, &cs, &r);
          out[0] = r;
          out.next();
          ba.next();
          bc.next();
          sa.next();
          sc.next();
        }
      } else {
        runBlocks(x, xEnd);
      }
    }
    activeIndex = ownIndex;
    return xEnd;
  }

 private:
  static constexpr int32_t kPixels = 32;
  typedef int32_t Planes[kComponents][kPixels];
  typedef double Scales[kComponents][kPixels];

  // Component k of m pixels from the walk's pixel to dst[k], and in rows[k]
  // the row to read for it: a walk with one value for every component
  // fills dst[0] only, the row of every component.
  static void gather(const PlaneWalk& w, int32_t m, Planes& dst, const int32_t** rows) {
    const uint8_t* p = w.p;
    if (w.componentStep == 0) {
      if (w.pixelStep == 1) {
        for (int32_t i = 0; i < m; ++i) dst[0][i] = p[i];
      } else {
        for (int32_t i = 0; i < m; ++i, p += w.pixelStep) dst[0][i] = p[0];
      }
      for (int32_t k = 0; k < kComponents; ++k) rows[k] = dst[0];
      return;
    }
    if (w.componentStep == 1) {
#pragma GCC unroll 2
      for (int32_t i = 0; i < m; ++i, p += w.pixelStep) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < kComponents; ++k) dst[k][i] = p[k];
      }
    } else {
      for (int32_t k = 0; k < kComponents; ++k) {
        const uint8_t* q = p + static_cast<ptrdiff_t>(k) * w.componentStep;
        for (int32_t i = 0; i < m; ++i, q += w.pixelStep) dst[k][i] = q[0];
      }
    }
    for (int32_t k = 0; k < kComponents; ++k) rows[k] = dst[k];
  }
  // gather for an alpha plane, with the unpremultiplying scale of each
  // alpha byte (and the rows of those in scaleRows).
  static void gatherAlpha(const PlaneWalk& w, int32_t m, Planes& dst, const int32_t** rows, Scales& scales,
                          const double** scaleRows) {
    const double* table = transparency::kUnpremultiplyScales;
    if (w.componentStep == 0) {
      const uint8_t* p = w.p;
#pragma GCC unroll 4
      for (int32_t i = 0; i < m; ++i, p += w.pixelStep) {
        dst[0][i] = p[0];
        scales[0][i] = table[p[0]];
      }
      for (int32_t k = 0; k < kComponents; ++k) {
        rows[k] = dst[0];
        scaleRows[k] = scales[0];
      }
      return;
    }
    gather(w, m, dst, rows);
    for (int32_t k = 0; k < kComponents; ++k) {
      for (int32_t i = 0; i < m; ++i) scales[k][i] = table[dst[k][i] & 255];
      scaleRows[k] = scales[k];
    }
  }
  static transparency::Lanes load(const int32_t* p) {
    transparency::Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // Blocks of kPixels pixels: the inputs gathered component by component,
  // four pixels at a time through the Lanes arithmetic (lanes past the
  // run's end compute on an earlier block's bytes and are not written),
  // pixels with a colour byte above its alpha again through the scalar
  // functions, then the block written out.
  void runBlocks(int32_t x, int32_t xEnd) {
    using namespace transparency;
    constexpr bool cmyk = kComponents == 4;
    PlaneWalk out = PlaneWalk::at(output().colour, x), ba = PlaneWalk::at(firstSet->alpha, x),
              bc = PlaneWalk::at(firstSet->colour, x), sa = PlaneWalk::at(secondSet->alpha, x),
              sc = PlaneWalk::at(secondSet->colour, x);
    alignas(16) Planes ab = {}, cb = {}, as = {}, cs = {}, r;
    alignas(16) Scales abScale = {}, asScale = {};
    const double *pabScale[kComponents], *pasScale[kComponents];
    alignas(16) int32_t outside[kPixels];
    const int32_t *pab[kComponents], *pcb[kComponents], *pas[kComponents], *pcs[kComponents];
    for (int32_t px = x; px < xEnd; px += kPixels) {
      const int32_t m = xEnd - px < kPixels ? xEnd - px : kPixels;
      gatherAlpha(ba, m, ab, pab, abScale, pabScale);
      gather(bc, m, cb, pcb);
      gatherAlpha(sa, m, as, pas, asScale, pasScale);
      gather(sc, m, cs, pcs);
      Lanes anyOver{};
      for (int32_t j = 0; j < kPixels; j += 4) {
        Lanes vab[kComponents], vas[kComponents], vcs[kComponents], b[3], s[3];
        Lanes over{};
#pragma GCC unroll 4
        for (int k = 0; k < kComponents; ++k) {
          vab[k] = load(pab[k] + j);
          vas[k] = load(pas[k] + j);
          vcs[k] = load(pcs[k] + j);
        }
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
          // Colour above alpha is computed on 0 here and again below.
          const Lanes vcb = load(pcb[k] + j);
          const Lanes overB = vcb > vab[k], overS = vcs[k] > vas[k];
          over |= overB | overS;
          b[k] = unpremultiplyLanes(vcb & ~overB, pabScale[k] + j);
          s[k] = unpremultiplyLanes(vcs[k] & ~overS, pasScale[k] + j);
          if (cmyk) {
            b[k] = 0x10000 - b[k];
            s[k] = 0x10000 - s[k];
          }
        }
        Lanes c[3];
        Mode::colour(b, s, c);
        setLumLanes(c, Mode::luminosity(b, s));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
          const Lanes v = cmyk ? 0x10000 - c[k] : c[k];
          const Lanes o = nonSeparableOutputLanes(vab[k], vas[k], vcs[k], (v + (v > 32767)) >> 8);
          std::memcpy(&r[k][j], &o, sizeof o);
        }
        if (cmyk) {
          const Lanes black = Mode::kTakesSourceBlack ? vcs[kComponents - 1] : load(pcb[kComponents - 1] + j);
          const Lanes o = nonSeparableOutputLanes(vab[kComponents - 1], vas[kComponents - 1],
                                                  vcs[kComponents - 1], black);
          std::memcpy(&r[kComponents - 1][j], &o, sizeof o);
        }
        std::memcpy(&outside[j], &over, sizeof over);
        anyOver |= over;
      }
      const bool someOver = (anyOver[0] | anyOver[1] | anyOver[2] | anyOver[3]) != 0;
      for (int32_t i = 0; someOver && i < m; ++i) {
        if (outside[i] == 0) continue;
        int32_t qab[kComponents], qcb[kComponents], qas[kComponents], qcs[kComponents];
        uint8_t o[kComponents];
        for (int32_t k = 0; k < kComponents; ++k) {
          qab[k] = pab[k][i];
          qcb[k] = pcb[k][i];
          qas[k] = pas[k][i];
          qcs[k] = pcs[k][i];
        }
        nonSeparablePixel<Mode, kComponents>(qab, qcb, qas, qcs, o);
        for (int32_t k = 0; k < kComponents; ++k) r[k][i] = o[k];
      }
      if (out.componentStep == 1) {
        uint8_t* p = out.p;
        for (int32_t i = 0; i < m; ++i, p += out.pixelStep) {
#pragma GCC unroll 4
          for (int32_t k = 0; k < kComponents; ++k) p[k] = static_cast<uint8_t>(r[k][i]);
        }
      } else {
        for (int32_t k = 0; k < kComponents; ++k) {
          uint8_t* p = out.p + static_cast<ptrdiff_t>(k) * out.componentStep;
          for (int32_t i = 0; i < m; ++i, p += out.pixelStep) *p = static_cast<uint8_t>(r[k][i]);
        }
      }
      ba.p += static_cast<ptrdiff_t>(m) * ba.pixelStep;
      bc.p += static_cast<ptrdiff_t>(m) * bc.pixelStep;
      sa.p += static_cast<ptrdiff_t>(m) * sa.pixelStep;
      sc.p += static_cast<ptrdiff_t>(m) * sc.pixelStep;
      out.p += static_cast<ptrdiff_t>(m) * out.pixelStep;
    }
  }
};

typedef SeparableBlendKernel<transparency::MultiplyTerm> MultiplyKernel;
typedef SeparableBlendKernel<transparency::ScreenTerm> ScreenKernel;
typedef SeparableBlendKernel<transparency::LightenTerm> LightenKernel;
typedef SeparableBlendKernel<transparency::DarkenTerm> DarkenKernel;
typedef SeparableBlendKernel<transparency::ColorDodgeTerm> ColorDodgeKernel;
typedef SeparableBlendKernel<transparency::ColorBurnTerm> ColorBurnKernel;
typedef SeparableBlendKernel<transparency::OverlayTerm> OverlayKernel;
typedef SeparableBlendKernel<transparency::HardLightTerm> HardLightKernel;
typedef SeparableBlendKernel<transparency::SoftLightTerm> SoftLightKernel;
typedef SeparableBlendKernel<transparency::DifferenceTerm> DifferenceKernel;
typedef SeparableBlendKernel<transparency::ExclusionTerm> ExclusionKernel;
typedef SeparableBlendKernel<transparency::SubtractiveTerm<transparency::OverlayTerm>>
    OverlaySubtractiveKernel;
typedef SeparableBlendKernel<transparency::SubtractiveTerm<transparency::HardLightTerm>>
    HardLightSubtractiveKernel;
typedef SeparableBlendKernel<transparency::SubtractiveTerm<transparency::SoftLightTerm>>
    SoftLightSubtractiveKernel;
typedef SeparableBlendKernel<transparency::SubtractiveTerm<transparency::DifferenceTerm>>
    DifferenceSubtractiveKernel;
typedef SeparableBlendKernel<transparency::SubtractiveTerm<transparency::ExclusionTerm>>
    ExclusionSubtractiveKernel;

// Node factories of the blend modes. Each builds a combine node over
// (backdrop, source) writing outputPlanes; box is not used. Runtime error 2
// for a pair of plane sets a kernel cannot read (see checkPlanes) and, for
// the non-separable modes, for a colour space they do not support:
// subtractive with 3 or fewer components, or additive with 0 or 2 (1 takes
// the gray kernel, 3 or more the RGB one, subtractive the CMYK one).
// Factories with a colour space build in its raster context; a null space is
// error 2.
CombineNode* createMultiplyNode(RasterContext* context, const IntRect& box,
                                const PlaneSet& outputPlanes, PixelSource* backdrop,
                                PixelSource* source);
CombineNode* createScreenNode(RasterContext* context, const IntRect& box,
                              const PlaneSet& outputPlanes, PixelSource* backdrop,
                              PixelSource* source);
CombineNode* createDarkenNode(RasterContext* context, const IntRect& box,
                              const PlaneSet& outputPlanes, PixelSource* backdrop,
                              PixelSource* source);
CombineNode* createLightenNode(RasterContext* context, const IntRect& box,
                               const PlaneSet& outputPlanes, PixelSource* backdrop,
                               PixelSource* source);
CombineNode* createColorDodgeNode(RasterContext* context, const IntRect& box,
                                  const PlaneSet& outputPlanes, PixelSource* backdrop,
                                  PixelSource* source);
CombineNode* createColorBurnNode(RasterContext* context, const IntRect& box,
                                 const PlaneSet& outputPlanes, PixelSource* backdrop,
                                 PixelSource* source);
CombineNode* createOverlayNode(const IntRect& box, const transparency::BlendSpace& space,
                               const PlaneSet& outputPlanes, PixelSource* backdrop,
                               PixelSource* source);
CombineNode* createHardLightNode(const IntRect& box, const transparency::BlendSpace& space,
                                 const PlaneSet& outputPlanes, PixelSource* backdrop,
                                 PixelSource* source);
CombineNode* createSoftLightNode(const IntRect& box, const transparency::BlendSpace& space,
                                 const PlaneSet& outputPlanes, PixelSource* backdrop,
                                 PixelSource* source);
CombineNode* createDifferenceNode(const IntRect& box, const transparency::BlendSpace& space,
                                  const PlaneSet& outputPlanes, PixelSource* backdrop,
                                  PixelSource* source);
CombineNode* createExclusionNode(const IntRect& box, const transparency::BlendSpace& space,
                                 const PlaneSet& outputPlanes, PixelSource* backdrop,
                                 PixelSource* source);
CombineNode* createHueNode(const IntRect& box, const transparency::BlendSpace& space,
                           const PlaneSet& outputPlanes, PixelSource* backdrop,
                           PixelSource* source);
CombineNode* createSaturationNode(const IntRect& box, const transparency::BlendSpace& space,
                                  const PlaneSet& outputPlanes, PixelSource* backdrop,
                                  PixelSource* source);
CombineNode* createColorNode(const IntRect& box, const transparency::BlendSpace& space,
                             const PlaneSet& outputPlanes, PixelSource* backdrop,
                             PixelSource* source);
CombineNode* createLuminosityNode(const IntRect& box, const transparency::BlendSpace& space,
                                  const PlaneSet& outputPlanes, PixelSource* backdrop,
                                  PixelSource* source);

// Whether the blending space is subtractive (runtime error 2 for a null
// space).
bool blendSpaceIsSubtractive(const transparency::BlendSpace& space);

}  // namespace raster
}  // namespace lumora
