// TLXVC::DspTable: the process-wide table of pixel kernels. Every pixel-level
// operation of the codec is a call through it. It is 96 pointer-sized words
// with fixed positions: words 0..15 are reserved (null), word 16 is the
// `filled` flag and words 17..95 hold the kernels. Members of a group differ
// only in block width and are picked as group[width >> 3]. The plain level is
// written first; per-processor levels override entries (built only for ARM).
#pragma once

#include <cstddef>
#include <cstdint>

namespace TLXVC {

// Three six-tap half-sample planes of a reference region and its full plane,
// sharing one stride: h[y][x] lies between full[y][x] and full[y][x + 1],
// v[y][x] between full[y][x] and full[y + 1][x], hv[y][x] in the centre of
// those four. HalfPelPlanes(planes, width, height, stride) fills, for rows
// -4 .. height + 3, v over columns -6 .. width + 6 and h and hv over
// columns -4 .. width + 3; full must hold samples 8 columns left, 10
// right, 6 rows above and 7 below the picture area. The ring kernels (RingFn) take the
// planes, a source block with a stride of 32 and the block's position in
// them as a vector (quarter samples from the planes' origin; full-sample for
// the half-sample ring, at a full or half position for the quarter-sample
// ring) and write the SADs of
// its eight neighbours in the order (-,-), (0,-), (+,-), (+,0), (+,+),
// (0,+), (-,+), (-,0), half or quarter a sample away.
struct HalfPelPlaneSet {
  uint8_t* full;
  uint8_t* h;
  uint8_t* v;
  uint8_t* hv;
};

typedef void (*CopyFn)(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t rows);
typedef void (*AverageFn)(uint8_t* dst, int32_t dstStride, const uint8_t* a, const uint8_t* b, int32_t srcStride,
                          int32_t rows);
typedef int32_t (*SadFn)(const uint8_t* src, int32_t srcStride, const uint8_t* ref, int32_t refStride, int32_t rows);
typedef void (*Sad3Fn)(const uint8_t* src, int32_t srcStride, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                       int32_t refStride, int32_t rows, int32_t out[3]);
typedef void (*Sad4Fn)(const uint8_t* src, int32_t srcStride, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                       const uint8_t* r3, int32_t refStride, int32_t rows, int32_t out[4]);
typedef int32_t (*SadAvgFn)(const uint8_t* src, int32_t srcStride, const uint8_t* a, const uint8_t* b,
                            int32_t refStride, int32_t rows);
typedef int32_t (*SadPartitionsFn)(const uint8_t* src, int32_t srcStride, const uint8_t* ref, int32_t refStride,
                                   int32_t vector, int32_t bestVector[8], int16_t bestCost[8]);
typedef void (*SadPartitions3Fn)(const uint8_t* src, int32_t srcStride, const uint8_t* r0, const uint8_t* r1,
                                 const uint8_t* r2, int32_t refStride, const int32_t vectors[3], int32_t bestVector[8],
                                 int16_t bestCost[8], int32_t out[3]);
typedef void (*SadPartitions4Fn)(const uint8_t* src, int32_t srcStride, const uint8_t* r0, const uint8_t* r1,
                                 const uint8_t* r2, const uint8_t* r3, int32_t refStride, const int32_t vectors[4],
                                 int32_t bestVector[8], int16_t bestCost[8], int32_t out[4]);
typedef void (*RingFn)(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t planeStride, int32_t rows,
                       int32_t mvx, int32_t mvy, uint16_t out[8]);
typedef void (*IntraPredFn)(uint8_t* dst, int32_t dstStride, const uint8_t* pic, int32_t picStride, int32_t mode,
                            int32_t flags);
typedef void (*IntraCostFn)(uint8_t* scratch, const uint8_t* pic, int32_t picStride, int32_t flags,
                            const uint8_t* src, int32_t srcStride, int32_t* costs);
typedef void (*LumaMcFn)(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t dx,
                         int32_t dy, int32_t rows);
typedef void (*LumaMcKernelFn)(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t rows);
typedef void (*ChromaMcFn)(const uint8_t* srcCb, const uint8_t* srcCr, int32_t srcStride, uint8_t* dstCb,
                           uint8_t* dstCr, int32_t dstStride, const uint8_t* weights, int32_t rows);
typedef void (*HalfPelPlanesFn)(const HalfPelPlaneSet* planes, int32_t width, int32_t height, int32_t stride);
typedef void (*WeightedFn)(uint8_t* samples, int32_t stride, int32_t logWD, int32_t weight, int32_t offset,
                           int32_t rows);
// The 4x4 quantisers return (or write to last) each block's last zig-zag
// scan position with a nonzero level, -1 when there is none, and write its
// zig-zag nonzero mask (bit k: the level at scan position k is nonzero).
typedef int32_t (*ForwardQuant4x4Fn)(const uint8_t* src, int32_t srcStride, const uint8_t* pred, int32_t predStride,
                                     int32_t qp, int32_t offsetClass, int16_t coef[16], uint16_t* mask,
                                     int16_t* dcOut);
typedef void (*ForwardQuant4x4QuadFn)(const uint8_t* src, int32_t srcStride, const uint8_t* pred, int32_t predStride,
                                      int32_t qp, int16_t coef[64], uint8_t last[4], uint16_t masks[4],
                                      int32_t offsetClass,
                                      int16_t* dcTop, int16_t* dcBottom);
typedef void (*DequantIdctAdd4x4Fn)(const int16_t coef[16], const int16_t* dcIn, int32_t qp, const uint8_t* pred,
                                    int32_t predStride, uint8_t* dst, int32_t dstStride, int32_t hasAc);
typedef int32_t (*ForwardQuant8x8Fn)(const uint8_t* src, int32_t srcStride, const uint8_t* pred, int32_t predStride,
                                     int32_t qp, int32_t offsetClass, int16_t coef[64]);
typedef void (*DequantIdctAdd8x8Fn)(const int16_t coef[64], int32_t qp, const uint8_t* pred, int32_t predStride,
                                    uint8_t* dst, int32_t dstStride, int32_t hasAc);
typedef int32_t (*LumaDcForwardQuantFn)(int16_t dc[16], int32_t qp);
typedef void (*LumaDcDequantFn)(int16_t dc[16], int32_t qp);
typedef void (*IdctAddFn)(int16_t* coef, uint8_t* samples, int32_t stride);
// tc0 as deblockLumaTc0 / deblockChromaTc0 give it for bs: negative for the
// segments of strength 0.
typedef void (*DeblockLumaMbFn)(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3],
                                const int8_t tc0[32], const uint8_t bs[32]);
typedef void (*DeblockChromaMbFn)(uint8_t* pix, int32_t stride, const uint8_t alpha[3], const uint8_t beta[3],
                                  const int8_t tc0[16], const uint8_t bs[32]);
typedef void (*DeblockTc0Fn)(int8_t* tc0, const uint8_t bs[32], const uint8_t* internalRow, const uint8_t* leftRow,
                             const uint8_t* topRow);
typedef int32_t (*BoundaryStrengthFn)(uint8_t bs[32], const int8_t* hasCoef, const int8_t* ref, const int16_t* mv);
typedef void (*BoundaryStrengthOuterFn)(uint8_t bs[32], const int8_t* hasCoef, const int8_t* ref, const int16_t* mv,
                                        int32_t* any);
typedef void (*DeinterleaveFn)(uint8_t* dstA, uint8_t* dstB, int32_t dstStride, const uint8_t* src,
                               int32_t srcStride);
typedef void (*PlaneTransformFn)(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                                 int32_t dstStride, int32_t mode);
struct ChromaPlanes {
  uint8_t* first;
  uint8_t* second;
};
typedef void (*ChromaPlaneTransformFn)(const uint8_t* src, const ChromaPlanes* dst, int32_t widthPairs,
                                       int32_t height, int32_t srcStride, int32_t dstStride, int32_t mode);
typedef void (*I420ToRgb565Fn)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width,
                               int32_t height, int32_t yStride, int32_t chromaStride, int32_t outStride);

struct DspTable {
  void* reserved[16];
  intptr_t filled;
  CopyFn copy[3];                          // 17
  AverageFn average[3];                    // 20
  SadFn sad[3];                            // 23
  Sad3Fn sad3[3];                          // 26
  Sad4Fn sad4[3];                          // 29
  SadAvgFn sadAvg[3];                      // 32
  SadPartitionsFn sadPartitions;           // 35
  SadPartitions3Fn sadPartitions3;         // 36
  SadPartitions4Fn sadPartitions4;         // 37
  RingFn sadHalfPelRing[3];                // 38
  RingFn sadQuarterPelRing[3];             // 41
  SadFn satd[3];                           // 44
  SadAvgFn satdAvg[3];                     // 47
  SadFn sa8d[3];                           // 50
  SadFn ssd[3];                            // 53
  IntraPredFn intraPred16x16;              // 56
  IntraCostFn intraCost16x16;              // 57
  IntraPredFn intraPred4x4;                // 58
  IntraCostFn intraCost4x4;                // 59
  IntraPredFn intraPred8x8;                // 60
  IntraCostFn intraCost8x8;                // 61
  IntraPredFn intraPredChroma;             // 62
  IntraCostFn intraCostChroma;             // 63
  LumaMcFn lumaMc[3];                      // 64
  ChromaMcFn chromaMc[3];                  // 67
  HalfPelPlanesFn halfPelPlanes;           // 70
  WeightedFn weighted[4];                  // 71
  ForwardQuant4x4Fn forwardQuant4x4;       // 75
  ForwardQuant4x4QuadFn forwardQuant4x4Quad;  // 76
  DequantIdctAdd4x4Fn dequantIdctAdd4x4;   // 77
  ForwardQuant8x8Fn forwardQuant8x8;       // 78
  DequantIdctAdd8x8Fn dequantIdctAdd8x8;   // 79
  LumaDcForwardQuantFn lumaDcForwardQuant; // 80
  LumaDcDequantFn lumaDcDequant;           // 81
  IdctAddFn idctAdd4x4;                    // 82
  IdctAddFn dcAdd4x4;                      // 83
  IdctAddFn idctAdd8x8;                    // 84
  IdctAddFn dcAdd8x8;                      // 85
  DeblockLumaMbFn deblockLumaMb;           // 86
  DeblockChromaMbFn deblockChromaMb;       // 87
  DeblockTc0Fn deblockLumaTc0;             // 88
  DeblockTc0Fn deblockChromaTc0;           // 89
  BoundaryStrengthFn boundaryStrength;     // 90
  BoundaryStrengthOuterFn boundaryStrengthOuter;  // 91
  DeinterleaveFn deinterleaveChroma8x8;    // 92
  PlaneTransformFn planeTransform;         // 93
  ChromaPlaneTransformFn chromaPlaneTransform;  // 94
  I420ToRgb565Fn i420ToRgb565;             // 95
};

static_assert(sizeof(DspTable) == 96 * sizeof(void*), "kernel table is 96 words");
static_assert(offsetof(DspTable, filled) == 16 * sizeof(void*), "filled flag is word 16");
static_assert(offsetof(DspTable, lumaMc) == 64 * sizeof(void*), "LumaMc at word 64");
static_assert(offsetof(DspTable, i420ToRgb565) == 95 * sizeof(void*), "last entry at word 95");

// Processor feature bits.
constexpr int32_t kCpuArmv6 = 0x10000;
constexpr int32_t kCpuNeon = 0x20000;

// Reads /proc/cpuinfo: 0x10000, plus 0x20000 when a "Features" line lists "neon".
int32_t DetectCpuFeatures();
// The same over another description file (tests give their own features).
int32_t DetectCpuFeaturesFrom(const char* path);

// Writes the plain level into table when its filled word is 0.
void FillPlainKernels(DspTable* table);
// Builds the level chosen by features into a local table and copies it into
// table unless that is already filled.
void BuildDspTable(DspTable* table, int32_t features);
// Fills the given (process-wide) table once, from the detected features.
// Safe against concurrent first calls.
void InitDspTable(DspTable* table);

// The process-wide table; filled by the first codec context.
DspTable& Dsp();
// Fills (once) and returns the process-wide table.
const DspTable& InitializedDsp();

// Constant table of the 48 luma quarter-sample kernels: index
// widthBlock * 16 + dy * 4 + dx with widthBlock 0 = 16, 1 = 8, 2 = 4 wide.
extern const LumaMcKernelFn LumaMcKernels[48];

}  // namespace TLXVC
