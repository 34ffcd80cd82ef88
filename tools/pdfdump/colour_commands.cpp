#include "colour_commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/content/function.h"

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
    double b = std::round(v * 255.0);
    inBytes.push_back(static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b));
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
  std::printf("fixed");
  for (uint32_t i = 0; i < n; ++i) std::printf(" %d", out[i]);
  std::printf("\nbytes");
  for (uint32_t i = 0; i < n; ++i) std::printf(" %u", outBytes[i]);
  std::printf("\n");
  return 0;
}

}  // namespace pdfdump
