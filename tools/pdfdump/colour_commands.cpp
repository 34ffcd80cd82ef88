#include "colour_commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/content/color_space_factory.h"
#include "engine/content/function.h"
#include "engine/runtime/arena.h"

using namespace lumora;

namespace pdfdump {

namespace {

bool parseReal(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v < -32767.0 || v > 32767.0)
    return false;
  *out = v;
  return true;
}

pdf::ObjectHandle loadNumbered(pdf::Document* doc, int32_t n) {
  pdf::XRefEntry e = doc->getXRefEntry(n);
  int32_t gen = e.type == pdf::kInUse ? e.generation : 0;
  return doc->loadObject(n, gen);
}

void printResults(const Fixed* out, const uint8_t* bytes, uint32_t n) {
  std::printf("fixed");
  for (uint32_t i = 0; i < n; ++i) std::printf(" %d", out[i]);
  std::printf("\nbytes");
  for (uint32_t i = 0; i < n; ++i) std::printf(" %u", bytes[i]);
  std::printf("\n");
}

uint8_t toByte(double v) {
  double b = std::round(v * 255.0);
  return static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
}

}  // namespace

int runFunction(AppContext* context, pdf::Document* doc, int32_t number, int argc, char** argv) {
  std::vector<Fixed> in;
  std::vector<uint8_t> inBytes;
  for (int i = 0; i < argc; ++i) {
    double v;
    if (!parseReal(argv[i], &v)) {
      std::fprintf(stderr, "pdfdump: bad input %s\n", argv[i]);
      return 2;
    }
    in.push_back(static_cast<Fixed>(std::lround(v * 65536.0)));
    inBytes.push_back(toByte(v));
  }
  graphics::FunctionRef f = graphics::Function::create(context, loadNumbered(doc, number), 0);
  if (f->inputCount() != in.size()) {
    std::fprintf(stderr, "pdfdump: the function takes %u inputs\n", f->inputCount());
    return 2;
  }
  uint32_t n = f->outputCount();
  std::vector<Fixed> out(n == 0 ? 1 : n);
  std::vector<uint8_t> outBytes(n == 0 ? 1 : n);
  graphics::BoundFunction fixed = graphics::bindFunction(f, graphics::FunctionFamily::kFixed);
  graphics::BoundFunction bytes = graphics::bindFunction(f, graphics::FunctionFamily::kByte);
  fixed(out.data(), 4, in.data(), 4);
  bytes(outBytes.data(), 1, inBytes.data(), 1);
  printResults(out.data(), outBytes.data(), n);
  return 0;
}

int runColour(AppContext* context, pdf::Document* doc, int32_t number, const char* target, int argc, char** argv) {
  std::string t = target;
  graphics::ColorSpaceRef destination;
  if (t == "gray")
    destination = graphics::defaultDeviceGray(context);
  else if (t == "rgb")
    destination = graphics::defaultDeviceRGB(context);
  else if (t == "cmyk")
    destination = graphics::defaultDeviceCMYK(context);
  else {
    std::fprintf(stderr, "pdfdump: the target is gray, rgb or cmyk\n");
    return 2;
  }
  std::vector<double> in;
  for (int i = 0; i < argc; ++i) {
    double v;
    if (!parseReal(argv[i], &v)) {
      std::fprintf(stderr, "pdfdump: bad component %s\n", argv[i]);
      return 2;
    }
    in.push_back(v);
  }
  MemoryContext arena(context, 16384, 4096);
  graphics::ColorSpaceHandle h =
      graphics::colorSpaceFromValue(context, &arena, loadNumbered(doc, number), nullptr, graphics::ColorSpaceRequest());
  if (!h.object || h.kind == graphics::kKindPattern) {
    std::fprintf(stderr, "pdfdump: not a colour space with components\n");
    return 2;
  }
  const graphics::ColorSpace* space = h.object.get();
  if (in.size() != static_cast<size_t>(space->componentCount())) {
    std::fprintf(stderr, "pdfdump: the space has %d components\n", space->componentCount());
    return 2;
  }
  std::vector<Fixed> fixedIn;
  std::vector<uint8_t> byteIn;
  const auto* device = dynamic_cast<const graphics::DeviceColorSpace*>(space);
  bool lab = device != nullptr && device->family() == color::kFamilyLab;
  for (size_t i = 0; i < in.size(); ++i) {
    fixedIn.push_back(static_cast<Fixed>(std::lround(in[i] * 65536.0)));
    double lo = 0, hi = 1;
    if (space->isIndexed()) {
      hi = 255;
    } else if (lab) {
      lo = i == 0 ? 0 : -128;
      hi = i == 0 ? 100 : 127;
      if (i > 0 && space->rangeCount() >= 6) {
        lo = space->rangeValues()[2 * i] / 65536.0;
        hi = space->rangeValues()[2 * i + 1] / 65536.0;
      }
    }
    byteIn.push_back(toByte(hi == lo ? 0 : (in[i] - lo) / (hi - lo)));
  }
  uint32_t n = static_cast<uint32_t>(destination->componentCount());
  Fixed out[4];
  uint8_t outBytes[4];
  space->createConverter16(destination.get(), false, &arena)->convertPixel(out, 4, fixedIn.data(), 4);
  space->createConverter8(destination.get(), false, &arena)->convertPixel(outBytes, 1, byteIn.data(), 1);
  printResults(out, outBytes, n);
  return 0;
}

}  // namespace pdfdump
