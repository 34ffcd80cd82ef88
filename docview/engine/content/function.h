// PDF functions: sampled (0), exponential (2), stitching (3) and calculator
// (4) functions built from a function dictionary or stream, plus the identity
// and colorant-map functions of Separation and DeviceN tint transforms.
// A function is checked completely when built and afterwards only
// evaluated, through an evaluator routine bound once per user: the 16.16
// family works on Fixed words, the byte family on bytes standing for [0, 1].
// Counted engine objects (SharedRef); built and evaluated under the engine
// mutex, one evaluation of a function at a time (evaluations write scratch
// arrays inside the function).
#pragma once

#include <cstdint>

#include "engine/runtime/arena.h"
#include "engine/runtime/fixed.h"
#include "engine/runtime/shared_object.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
class AppContext;
namespace calculator {
class PSCalculator;
}
namespace graphics {

class Function;
typedef SharedRef<Function> FunctionRef;

// Functions nest at most this deep (the outermost at depth 0).
constexpr int kMaxFunctionDepth = 10;
// More inputs would need 2^m corners per sampled evaluation.
constexpr uint32_t kMaxFunctionInputs = 16;

class Function : public SharedObject {
 public:
  enum Kind : int32_t {
    kSampled = 0,
    kExponential = 2,
    kStitching = 3,
    kCalculator = 4,
    kIdentity = -3787,
    kColorantMap = -2787,
  };

  // Builds the function a dictionary or stream describes and returns one
  // counted handle. depth is 0 for outside callers. Runtime error 2 for
  // malformed, missing or wrongly typed entries and nesting beyond 10
  // levels, 4 for too little stack, 6 for sizes beyond 32 bits, 0 out of
  // memory; nothing is returned on failure.
  static FunctionRef create(AppContext* context, const pdf::ObjectHandle& value, int depth = 0);

  ~Function() override = default;
  // Bytes of the function's arena plus the object itself.
  virtual uint32_t memoryUsed() const;

  uint32_t inputCount() const { return inputCount_; }
  uint32_t outputCount() const { return outputCount_; }
  int32_t kind() const { return kind_; }
  // Domain pairs (2m words) or null; range pairs (2 x rangePairs words) or null.
  const Fixed* domain() const { return domain_; }
  const Fixed* range() const { return range_; }
  uint32_t rangePairs() const { return rangePairs_; }

  // Evaluates in 16.16: in holds m words, out receives n words. unit selects
  // the byte family's decoding (unit range of samples, output scale of a
  // calculator). Runtime errors of a calculator program pass through.
  void evaluate(const Fixed* in, Fixed* out, bool unit);

 protected:
  Function(AppContext* context, int32_t kind);
  // Reads Domain (required) and Range (optional unless rangeRequired).
  void readDomainAndRange(const pdf::ObjectHandle& dict, bool rangeRequired);
  Fixed* allocateWords(uint32_t count);
  // Clips each input to its domain pair into scratch_; returns scratch_.
  const Fixed* clipInputs(const Fixed* in);
  void clipOutputs(Fixed* out) const;

  MemoryContext arena_;
  uint32_t inputCount_ = 0;
  uint32_t outputCount_ = 0;
  int32_t kind_;
  Fixed* domain_ = nullptr;
  Fixed* range_ = nullptr;
  uint32_t rangePairs_ = 0;
  Fixed* scratch_ = nullptr;  // m words: clipped inputs
  Fixed* inputs_ = nullptr;   // m words: the bound routines' inputs
  Fixed* outputs_ = nullptr;  // n words: the bound routines' outputs
  friend struct FunctionAccess;
};

class SampledFunction final : public Function {
 public:
  SampledFunction(AppContext* context, const pdf::ObjectHandle& stream);
  void evaluateSamples(const Fixed* in, Fixed* out, bool unit);
  // evaluateSamples (unit false) of count evaluations of a function of one
  // or two inputs: input i of evaluation j at in[i * stride + j], output k
  // at out[k * stride + j]. Runtime error 2 for more inputs.
  void evaluateSampleLanes(const Fixed* in, Fixed* out, uint32_t count, uint32_t stride) const;
  const Fixed* samples() const { return samples_; }

 private:
  // Copies the n samples at the grid point index_ + the bits of corner.
  void copySamplesAt(uint32_t corner, Fixed* cursor) const;
  // evaluateSamples for one or two inputs.
  void evaluateNear(const Fixed* in, Fixed* out, bool unit) const;

  Fixed* encode_ = nullptr;
  Fixed* decode_ = nullptr;
  Fixed* unitRange_ = nullptr;
  Fixed* samples_ = nullptr;
  uint32_t* size_ = nullptr;
  uint32_t* stride_ = nullptr;
  Fixed* position_ = nullptr;
  Fixed* corners_ = nullptr;
  uint32_t* index_ = nullptr;
};

class ExponentialFunction final : public Function {
 public:
  ExponentialFunction(AppContext* context, const pdf::ObjectHandle& dict);
  void evaluateExponential(const Fixed* in, Fixed* out) const;
  // evaluateExponential of in[0 .. count - 1], output i of evaluation j at
  // out[i * stride + j].
  void evaluateExponentialLanes(const Fixed* in, Fixed* out, uint32_t count, uint32_t stride) const;

 private:
  // Whether output i of the exponent 1 stays within 16.16 over the domain.
  bool linearOutputFits(uint32_t i) const;

  Fixed* c0_ = nullptr;
  Fixed* delta_ = nullptr;
  Fixed exponent_ = 0;
  // The exponent is 1 and every output stays within 16.16 over the domain.
  bool linearUnsaturated_ = false;
};

class StitchingFunction final : public Function {
 public:
  StitchingFunction(AppContext* context, const pdf::ObjectHandle& dict, int depth);
  ~StitchingFunction() override;
  void evaluateStitching(const Fixed* in, Fixed* out, bool unit);
  // Clamps *x to the domain, picks the sub-function of its interval and maps
  // *x onto that sub-function's Encode pair (kept as clamped over an empty
  // interval); returns the sub-function's index.
  uint32_t selectSubfunction(Fixed* x) const;
  uint32_t memoryUsed() const override;

 private:
  FunctionRef* functions_ = nullptr;
  uint32_t functionCount_ = 0;
  Fixed* encode_ = nullptr;
  Fixed* bounds_ = nullptr;
};

class CalculatorFunction final : public Function {
 public:
  CalculatorFunction(AppContext* context, const pdf::ObjectHandle& stream);
  ~CalculatorFunction() override;
  void evaluateProgram(const Fixed* in, Fixed* out, bool unit);
  // count sets of inputs (m words each) at once into count sets of outputs
  // (n words each), as count evaluateProgram calls (unit false) would;
  // false with nothing written when the calculator cannot (see
  // PSCalculator::evaluateLanes).
  bool evaluateProgramLanes(const Fixed* in, Fixed* out, uint32_t count) const;
  calculator::PSCalculator* calculator() const { return calculator_; }

 private:
  calculator::PSCalculator* calculator_ = nullptr;
  Fixed* outputScale_ = nullptr;  // (min, 1 / (max - min)) per output, or null
};

// output i = input i, n = m = the colorant count.
class IdentityFunction final : public Function {
 public:
  IdentityFunction(AppContext* context, uint32_t colorants);
};

// output j = the input map[j] names, 0 for -1; m <= 4 colorants onto 3 or 4
// process components.
class ColorantMapFunction final : public Function {
 public:
  ColorantMapFunction(AppContext* context, uint32_t colorants, uint32_t components);
  int32_t map[4] = {-1, -1, -1, -1};
};

struct BoundFunction;
// (binding, outputs, output stride, inputs, input stride); strides in bytes.
typedef void (*FunctionEvaluator)(const BoundFunction* f, void* out, int32_t outStride,
                                  const void* in, int32_t inStride);

// A function bound to the evaluator routine of its kind; holds one count.
struct BoundFunction {
  int32_t reserved = 0;
  FunctionRef function;
  FunctionEvaluator evaluate = nullptr;
  void operator()(void* out, int32_t outStride, const void* in, int32_t inStride) const {
    evaluate(this, out, outStride, in, inStride);
  }
};

enum class FunctionFamily { kFixed, kByte };
// Binds fn to its family's routine (retains fn); error 2 for an unknown kind.
BoundFunction bindFunction(const FunctionRef& fn, FunctionFamily family);

// Copies the first size decoded bytes of a stream into out; runtime error 2
// when the stream has fewer. Errors of its filters pass through.
void readStreamPrefix(const pdf::ObjectHandle& stream, uint8_t* out, uint32_t size);

// Byte b standing for [0, 1] as 16.16 (255 is exactly 1.0), and back.
inline Fixed widenUnitByte(uint8_t b) { return static_cast<Fixed>(b * 257 + (b >> 7)); }
inline uint8_t narrowUnitFixed(Fixed v) {
  if (v <= 0) return 0;
  if (v >= kFixedOne) return 255;
  return static_cast<uint8_t>((v - (v > 0x7FFF ? 1 : 0)) >> 8);
}

// The bound functions of one shading: one function for all outputs, or one
// per output. Lives where its owner puts it; releases its functions.
class FunctionList {
 public:
  // value: a function dictionary or stream, or an array of them. Errors of
  // Function::create pass through; any other value is error 2.
  FunctionList(AppContext* context, const pdf::ObjectHandle& value);
  FunctionList(const FunctionList&) = delete;
  FunctionList& operator=(const FunctionList&) = delete;
  ~FunctionList();
  // 16.16 inputs and outputs.
  void evaluate(Fixed* outputs, const Fixed* inputs) const;
  uint32_t count() const { return count_; }
  const BoundFunction& at(uint32_t i) const { return entries_[i]; }

 private:
  Heap* heap_;
  BoundFunction* entries_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace graphics
}  // namespace lumora
