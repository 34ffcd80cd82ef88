// rasterpath [--even-odd] [--exact] [--clip X0,Y0,X1,Y1] [--matrix A,B,C,D,E,F]
//            [--stroke WIDTH [--cap 0|1|2] [--join 0|1|2] [--miter LIMIT]
//             [--dash "L1 L2 ..." PHASE]] WIDTH HEIGHT PATH OUT.pgm
//
// Reads PDF path operators (m l c v y h re) from PATH, maps them by the
// matrix (identity: device pixels), fills them under the non-zero (or
// even-odd) rule, or with --stroke strokes them with the line parameters,
// into a WIDTH x HEIGHT shape plane through the clip rectangle, with 4 x 4
// sampled coverage or exact-area coverage (--exact), and writes the plane as
// an 8-bit PGM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/compositing/compositor.h"
#include "engine/content/path_collector.h"
#include "engine/raster/raster_target.h"
#include "engine/raster/stroke_coverage.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/source.h"

using namespace lumora;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: rasterpath [--even-odd] [--exact] [--clip X0,Y0,X1,Y1] "
               "[--matrix A,B,C,D,E,F] [--stroke WIDTH [--cap 0|1|2] [--join 0|1|2] "
               "[--miter LIMIT] [--dash \"L1 L2 ...\" PHASE]] WIDTH HEIGHT PATH OUT.pgm\n");
  return 2;
}

// Accepts a whole string within lo to hi, both included; *out is written only on success.
bool parseInt(const char* s, long lo, long hi, int32_t* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// A real number as 16.16 (within +-32767).
bool parseFixed(const char* s, Fixed* out) {
  char* end = nullptr;
  double v = std::strtod(s, &end);
  // The negated range also refuses NaN. The limit keeps the scaled value within 32 bits: 32767 x
  // 65536 is 2147418112.
  if (end == s || !(v >= -32767.0 && v <= 32767.0)) return false;
  *out = static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
  // Trailing characters are checked last, so *out may already be set when the result is false;
  // callers must go by the result.
  return *end == '\0';
}

// Up to max reals separated by sep (commas) or white space (sep 0); at
// least one.
bool parseFixedList(const char* s, char sep, std::vector<Fixed>* out, size_t max) {
  std::string text(s);
  size_t i = 0;
  // Each turn cuts out one item from i to j and parses it alone. With commas, "1,,2" fails because
  // the middle item is empty. With sep 0, runs of blanks count as one gap, so "3  2 " gives 3 and
  // 2.
  while (true) {
    while (sep == 0 && i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && text[j] != sep && !(sep == 0 && (text[j] == ' ' || text[j] == '\t'))) ++j;
    Fixed v;
    if (out->size() >= max || !parseFixed(text.substr(i, j - i).c_str(), &v)) return false;
    out->push_back(v);
    if (j >= text.size()) break;
    i = j + 1;
    // A comma must be followed by another item, so "1,2," is refused; trailing blanks in the sep 0
    // form are fine.
    if (sep != 0 && i >= text.size()) return false;
  }
  return !out->empty();
}

// The dash lengths live in their own vector while options are parsed; run points the line
// parameters at them just before stroking.
struct StrokeOptions {
  bool stroke = false;
  raster::LineParams line;
  std::vector<Fixed> dashes;
};

bool parseClip(const char* s, IntRect* r) {
  long v[4];
  const char* p = s;
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    v[i] = std::strtol(p, &end, 10);
    if (end == p || v[i] < -2147483647L || v[i] > 2147483647L) return false;
    // The first three numbers must each be followed directly by a comma and the fourth by the end
    // of the text. Corners outside the canvas are allowed here, since run cuts the rectangle to
    // it.
    if (i < 3 && *end != ',') return false;
    if (i == 3 && *end != '\0') return false;
    p = end + 1;
  }
  *r = IntRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
               static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
  return true;
}

// Collects the path, optionally replaces it by its stroke outline, paints its coverage into a
// plane and writes that plane out. The output file is opened only after painting, so an engine
// error leaves an existing file untouched.
int run(bool evenOdd, bool exact, const IntRect* clipArg, const Matrix& matrix,
        const StrokeOptions& stroke, int32_t width, int32_t height, const std::string& text,
        const char* outPath) {
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) {
    std::fprintf(stderr, "rasterpath: cannot enter the engine\n");
    return 1;
  }
  raster::RasterContext rc(&app);
  ArenaMark scope(rc.arena());

  HeapPathPointList heapPoints(&app, 100);
  {
    dataio::RandomAccessSourceRef source(
        app.heap.create<dataio::MemorySource>(&app.heap,
                                              reinterpret_cast<const uint8_t*>(text.data()),
                                              static_cast<uint32_t>(text.size())),
        &app.heap);
    dataio::RandomAccessDataStream stream(source);
    content::PathCollector collector(&app);
    collector.collect(&stream, &heapPoints, &rc.arena());
  }
  ArenaPathPointList points(&app, &rc.arena(), 100);
  // The collected points are copied into an arena list, the same kind that the stroke outline
  // uses, so shape can point at either one.
  for (auto it = heapPoints.begin(); it != heapPoints.end(); ++it) points.push(*it);

  IntRect canvas{0, 0, width, height};
  IntRect clip = canvas;
  // The given rectangle can only narrow the canvas: on 100 x 50, a clip of -10,5,40,80 becomes
  // 0,5,40,50.
  if (clipArg != nullptr) IntRect::intersect(&clip, canvas, *clipArg);
  raster::PaintBox box{clip.x0, clip.y0, clip.x1, clip.y1, 0, width};

  raster::RasterBuffer plane;
  // The plane spans the whole canvas and not just the clip, because every row is written to the
  // file at full width.
  raster::RasterBuffer::create(&plane, &rc, &rc.arena(), canvas,
                               imaging::PixelLayout(-1, 2, 0, 0, 0, 0), true);
  // A stroke is its outline in device pixels, filled under the non-zero rule.
  ArenaPathPointList outline(&app, &rc.arena(), 256);
  ArenaPathPointList* shape = &points;
  Matrix toDevice = matrix;
  int32_t rule = evenOdd ? 1 : 0;
  if (stroke.stroke) {
    // Works on a copy, since the options are const. The dash pointer borrows from the vector in
    // the options, which outlives this call.
    raster::LineParams line = stroke.line;
    line.dashes = stroke.dashes.empty() ? nullptr : stroke.dashes.data();
    line.dashCount = static_cast<int32_t>(stroke.dashes.size());
    raster::strokeOutline(&rc, points.begin(), points.end(), line, matrix, &clip, &outline);
    shape = &outline;
    // strokeOutline has already applied the matrix, so using it again for the fill would transform
    // the shape twice. The rule is reset as well, so --even-odd has no effect on a stroke.
    toDevice = Matrix::identity();
    rule = 0;
  }
  raster::PixelSource* source;
  // Both sources receive the same box, points, matrix and rule; --exact changes only how the
  // coverage of a pixel is worked out.
  if (exact) {
    source = rc.create<imaging::RasterTarget>(&rc, box, shape->begin(), shape->end(), toDevice,
                                              rule);
  } else {
    source = rc.create<raster::SampledCoverageSource>(&rc, box, shape->begin(), shape->end(),
                                                      toDevice, rule, 0);
  }
  const raster::PlaneDescriptor* destination[3] = {plane.writePlanes[0], nullptr, nullptr};
  // With an empty clip there is nothing to paint, but the PGM is still written at its full size.
  if (!clip.isEmpty()) raster::Compositor::createLayer(&rc, box, destination, nullptr, source);

  FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "rasterpath: cannot write %s\n", outPath);
    return 1;
  }
  // The binary PGM header: width, height and the largest sample value, followed by one byte for
  // each pixel.
  std::fprintf(out, "P5\n%d %d\n255\n", width, height);
  const int32_t stride = plane.layouts[0].rowStride;
  bool ok = true;
  for (int32_t y = 0; y < height && ok; ++y) {
    // Rows are written one by one because the plane's stride may be larger than the width, and the
    // file must not contain padding.
    ok = std::fwrite(plane.data + static_cast<size_t>(y) * stride, 1, static_cast<size_t>(width),
                     out) == static_cast<size_t>(width);
  }
  // fclose stands first in the test so that the file is closed even after a failed row; it can
  // also reveal an error in data that was still buffered.
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "rasterpath: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool evenOdd = false, exact = false, haveClip = false;
  IntRect clip{0, 0, 0, 0};
  Matrix matrix = Matrix::identity();
  StrokeOptions stroke;
  bool lineOption = false;
  int i = 1;
  // Options end at the first argument that does not begin with two dashes. An option that lacks
  // its value fails its own test and falls through to the usage text.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--even-odd") == 0) {
      evenOdd = true;
    } else if (std::strcmp(argv[i], "--exact") == 0) {
      exact = true;
    } else if (std::strcmp(argv[i], "--clip") == 0 && i + 1 < argc) {
      if (!parseClip(argv[++i], &clip)) return usage();
      haveClip = true;
    } else if (std::strcmp(argv[i], "--matrix") == 0 && i + 1 < argc) {
      std::vector<Fixed> m;
      // The parser accepts fewer than the maximum, so the count is checked separately: a matrix
      // needs exactly six numbers.
      if (!parseFixedList(argv[++i], ',', &m, 6) || m.size() != 6) return usage();
      matrix = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
    } else if (std::strcmp(argv[i], "--stroke") == 0 && i + 1 < argc) {
      // A width of 0 is accepted and only negative widths are refused.
      if (!parseFixed(argv[++i], &stroke.line.lineWidth) || stroke.line.lineWidth < 0) {
        return usage();
      }
      stroke.stroke = true;
    } else if ((std::strcmp(argv[i], "--cap") == 0 || std::strcmp(argv[i], "--join") == 0) &&
               i + 1 < argc) {
      // The third character tells the two options apart: "c" in --cap, "j" in --join. Both take 0,
      // 1 or 2.
      int32_t* field = argv[i][2] == 'c' ? &stroke.line.cap : &stroke.line.join;
      if (!parseInt(argv[++i], 0, 2, field)) return usage();
      lineOption = true;
    } else if (std::strcmp(argv[i], "--miter") == 0 && i + 1 < argc) {
      if (!parseFixed(argv[++i], &stroke.line.miterLimit)) return usage();
      lineOption = true;
    } else if (std::strcmp(argv[i], "--dash") == 0 && i + 2 < argc) {
      // This option takes two arguments, the list and the phase, so i moves on by two only after
      // both have been parsed.
      if (!parseFixedList(argv[i + 1], 0, &stroke.dashes, 256) ||
          !parseFixed(argv[i + 2], &stroke.line.dashPhase)) {
        return usage();
      }
      i += 2;
      lineOption = true;
    } else {
      return usage();
    }
  }
  int32_t width, height;
  // Tested after the loop so that --cap, --join, --miter and --dash may come before or after
  // --stroke, but are refused without it.
  if (lineOption && !stroke.stroke) return usage();
  // i now stands at WIDTH, and exactly four arguments must be left.
  if (argc - i != 4 || !parseInt(argv[i], 1, 32767, &width) ||
      !parseInt(argv[i + 1], 1, 32767, &height)) {
    return usage();
  }
  std::ifstream in(argv[i + 2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rasterpath: cannot read %s\n", argv[i + 2]);
    return 1;
  }
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    // A null clip means that none was given, which differs from a given clip that is empty: the
    // first paints the whole canvas, the second nothing.
    return run(evenOdd, exact, haveClip ? &clip : nullptr, matrix, stroke, width, height, text,
               argv[i + 3]);
  } catch (const error& e) {
    std::fprintf(stderr, "rasterpath: engine error %s %d\n", e.domain, e.code);
    return 1;
  }
}
