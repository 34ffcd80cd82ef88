// imagedraw IN.pnm WIDTH HEIGHT ANGLE OUT.png
//
// Reads a binary PGM or PPM (8 or 16 bits per sample) or a PBM, draws it
// scaled to WIDTH x HEIGHT device pixels and turned by ANGLE degrees
// (clockwise on the page) about its centre onto a white WIDTH x HEIGHT RGB
// page through the image renderer and the compositor, and writes the page
// as an 8-bit RGB PNG. A PBM is painted as a stencil mask in black.
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/compositing/image_paint.h"
#include "engine/content/color_space.h"
#include "engine/content/image_description.h"
#include "engine/raster/image_renderer.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

using namespace lumora;

namespace {

int usage() {
  std::fprintf(stderr, "usage: imagedraw IN.pnm WIDTH HEIGHT ANGLE OUT.png\n");
  return 2;
}

struct Pnm {
  int kind = 0;  // 4 bitmap, 5 gray, 6 RGB
  int32_t width = 0, height = 0;
  int32_t maxval = 1;
  std::vector<uint8_t> data;
};

// Skips white space and comments; false at the end.
bool skipSpace(const std::string& s, size_t* p) {
  while (*p < s.size()) {
    const char c = s[*p];
    if (c == '#') {
      while (*p < s.size() && s[*p] != '\n') ++*p;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++*p;
    } else {
      return true;
    }
  }
  return false;
}

bool readNumber(const std::string& s, size_t* p, long lo, long hi, int32_t* out) {
  if (!skipSpace(s, p)) return false;
  long v = 0;
  size_t start = *p;
  while (*p < s.size() && s[*p] >= '0' && s[*p] <= '9' && *p - start < 9) v = v * 10 + (s[(*p)++] - '0');
  if (*p == start || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool parsePnm(const std::string& s, Pnm* img) {
  if (s.size() < 2 || s[0] != 'P' || (s[1] != '4' && s[1] != '5' && s[1] != '6')) return false;
  img->kind = s[1] - '0';
  size_t p = 2;
  if (!readNumber(s, &p, 1, 32767, &img->width) || !readNumber(s, &p, 1, 32767, &img->height)) return false;
  if (img->kind != 4 && !readNumber(s, &p, 1, 65535, &img->maxval)) return false;
  if (p >= s.size()) return false;
  ++p;  // the single white-space byte before the samples
  const uint64_t comps = img->kind == 6 ? 3 : 1;
  const uint64_t bytesPerSample = img->maxval > 255 ? 2 : 1;
  const uint64_t rowBytes =
      img->kind == 4 ? (static_cast<uint64_t>(img->width) + 7) / 8 : img->width * comps * bytesPerSample;
  const uint64_t need = rowBytes * static_cast<uint64_t>(img->height);
  if (s.size() - p < need) return false;
  img->data.assign(s.begin() + static_cast<std::ptrdiff_t>(p), s.begin() + static_cast<std::ptrdiff_t>(p + need));
  return true;
}

void put32(std::string* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void chunk(std::string* png, const char* type, const std::string& body) {
  put32(png, static_cast<uint32_t>(body.size()));
  std::string t(type, 4);
  t += body;
  png->append(t);
  put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()))));
}

bool writePng(const char* path, const std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t stride) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<size_t>(y) * stride,
               static_cast<size_t>(width) * 3);
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&z[0]), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK) {
    return false;
  }
  z.resize(zlen);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(&ihdr, static_cast<uint32_t>(width));
  put32(&ihdr, static_cast<uint32_t>(height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(&png, "IHDR", ihdr);
  chunk(&png, "IDAT", z);
  chunk(&png, "IEND", std::string());
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

int run(const Pnm& img, int32_t width, int32_t height, double angle, const char* outPath) {
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) {
    std::fprintf(stderr, "imagedraw: cannot enter the engine\n");
    return 1;
  }
  raster::RasterContext rc(&app);
  ArenaMark scope(rc.arena());

  // The white page: interleaved RGB.
  const int32_t stride = width * 3;
  std::vector<uint8_t> page(static_cast<size_t>(stride) * static_cast<size_t>(height), 255);
  IntRect pageRect{0, 0, width, height};
  raster::PlaneLayout pageLayout{3, 0, 1, 3, stride, 0};
  raster::PlaneDescriptor colour{page.data(), &pageRect, &pageLayout};
  raster::PlanePainter painter(&rc, nullptr, nullptr, &colour);

  // The unit square to the page: scaled to width x height, turned about the
  // page centre (clockwise for a positive angle, y running down).
  const double t = angle * M_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
  const double cx = width / 2.0, cy = height / 2.0;
  auto fixed = [](double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); };
  // Unit (u, v) to the upright page: (width u, height (1 - v)), then rotated.
  const double a = width * cs, b = width * sn, c = -height * -sn, d = -height * cs;
  const double e = cx + cs * (0 - cx) - sn * (height - cy), f = cy + sn * (0 - cx) + cs * (height - cy);
  const Matrix ctm{fixed(a), fixed(b), fixed(c), fixed(d), fixed(e), fixed(f)};

  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  raster::ImageDrawTarget target{pageRect, rgb.get()};

  imaging::ImageDescription desc;
  desc.width = img.width;
  desc.height = img.height;
  const uint32_t rowBytes =
      static_cast<uint32_t>(img.data.size() / static_cast<size_t>(img.height));
  imaging::MemoryImageRows rows(img.data.data(), rowBytes, img.width, img.height);
  if (img.kind == 4) {
    desc.isImageMask = 1;
    desc.bitsPerComponent = 1;
    desc.componentCount = 1;
    // PBM: 1 is black, the painted sample.
    desc.decode = static_cast<Fixed*>(rc.allocate(2 * sizeof(Fixed)));
    desc.decode[0] = 0;
    desc.decode[1] = kFixedOne;
    raster::PaintBox box{};
    raster::PixelSource* stencil =
        raster::ImagePainting::paintImage(&rc, &box, target, ctm, desc, &rows, nullptr);
    if (stencil != nullptr) {
      static const uint8_t black[3] = {0, 0, 0};
      raster::PixelSource* ink = rc.createConstantColorSource(box.rect(), black, black + 3);
      painter.paint(box, nullptr, stencil, ink);
    }
  } else {
    desc.bitsPerComponent = img.maxval > 255 ? 16 : 8;
    const int32_t comps = img.kind == 6 ? 3 : 1;
    desc.colorSpace.kind = graphics::kKindDirect;
    desc.colorSpace.object = comps == 3 ? rgb : graphics::defaultDeviceGray(&app);
    desc.colorSpace.componentCount = comps;
    desc.checkColorSpace();
    const int32_t full = desc.bitsPerComponent == 16 ? 65535 : 255;
    if (img.maxval != full) {
      // Samples up to maxval stand for 0..1.
      desc.decode = static_cast<Fixed*>(rc.allocate(2 * sizeof(Fixed) * static_cast<size_t>(comps)));
      for (int32_t k = 0; k < comps; ++k) {
        desc.decode[2 * k] = 0;
        desc.decode[2 * k + 1] = fixed(static_cast<double>(full) / img.maxval);
      }
    }
    raster::ImagePainting::paintMaskedImage(&rc, target, ctm, desc, &rows, nullptr, nullptr, nullptr, nullptr,
                                            &painter, nullptr);
  }
  if (!writePng(outPath, page, width, height, stride)) {
    std::fprintf(stderr, "imagedraw: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return usage();
  char* end = nullptr;
  const long w = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || w < 1 || w > 32767) return usage();
  const long h = std::strtol(argv[3], &end, 10);
  if (*end != '\0' || h < 1 || h > 32767) return usage();
  const double angle = std::strtod(argv[4], &end);
  if (*end != '\0' || !std::isfinite(angle)) return usage();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "imagedraw: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Pnm img;
  if (!parsePnm(text, &img)) {
    std::fprintf(stderr, "imagedraw: %s is not a binary PBM, PGM or PPM\n", argv[1]);
    return 1;
  }
  try {
    return run(img, static_cast<int32_t>(w), static_cast<int32_t>(h), angle, argv[5]);
  } catch (const error& e) {
    std::fprintf(stderr, "imagedraw: engine error %s %d\n", e.domain, e.code);
    return 1;
  }
}
