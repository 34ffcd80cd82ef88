// Shared pieces of the TrueType tests: font files of the Debian font
// packages, FreeType as an outside oracle, and glyph outlines from our
// loader in FreeType's orientation (y up, 26.6).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/fonts/truetype_glyph_loader.h"

namespace tttest {

struct Outline {
  std::vector<int32_t> x, y;
  std::vector<uint8_t> on;
  std::vector<int32_t> ends;
  bool operator==(const Outline& o) const {
    return x == o.x && y == o.y && on == o.on && ends == o.ends;
  }
};

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}

inline std::vector<std::string> listFonts(const char* dir) {
  std::vector<std::string> out;
  std::string cmd = std::string("ls ") + dir + "/*.ttf 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[1024];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) out.push_back(s);
  }
  pclose(p);
  return out;
}

// FreeType, with the version-35 interpreter for hinted loads.
class FreeType {
 public:
  FreeType() {
    FT_Init_FreeType(&lib);
    FT_UInt v = 35;
    FT_Property_Set(lib, "truetype", "interpreter-version", &v);
  }
  ~FreeType() { FT_Done_FreeType(lib); }
  FT_Library lib = nullptr;
};

// The outline FreeType loads for glyph at ppem (hinted: v35, mono target).
inline bool freetypeOutline(FT_Face face, uint32_t glyph, int ppem, bool hinted, Outline* out) {
  FT_Set_Pixel_Sizes(face, 0, ppem);
  const FT_Int32 flags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT |
                         (hinted ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
  const FT_Outline& o = face->glyph->outline;
  *out = Outline();
  for (int i = 0; i < o.n_points; ++i) {
    out->x.push_back(static_cast<int32_t>(o.points[i].x));
    out->y.push_back(static_cast<int32_t>(o.points[i].y));
    out->on.push_back(o.tags[i] & 1);
  }
  for (int c = 0; c < o.n_contours; ++c) out->ends.push_back(o.contours[c]);
  return true;
}

// Our outline of glyph at ppem, y up, hinted ones moved so that the origin
// phantom point lies at x = 0; result code of the load.
inline int32_t ourOutline(lumora::fonts::TrueTypeInstance* instance,
                          lumora::fonts::TrueTypeGlyphLoader* loader,
                          lumora::fonts::GlyphZoneBuffer* zone, uint32_t glyph, int ppem,
                          bool hinted, Outline* out) {
  lumora::fonts::TTMatrix m;
  m.a = ppem << 16;
  m.d = -(ppem << 16);
  const bool hint = instance->prepare(m) && hinted;
  const int32_t r = loader->loadGlyphTree(glyph, hint, zone);
  *out = Outline();
  if (r != 0) return r;
  const lumora::fonts::TTZone& z = zone->zone;
  const int32_t n = lumora::fonts::TrueTypeScaler::pointCount(z);
  // FreeType places the hinted origin phantom at x = 0.
  const int32_t origin = hinted ? z.curX[n] : 0;
  for (int32_t i = 0; i < n; ++i) {
    out->x.push_back(z.curX[i] - origin);
    out->y.push_back(-z.curY[i]);
    out->on.push_back(z.onCurve[i] & 1);
  }
  for (int32_t c = 0; c < z.contourCount; ++c) out->ends.push_back(z.contourEnds[c]);
  // An empty glyph is one point at the origin here; FreeType has no points.
  if (n == 1 && z.contourCount == 1) *out = Outline();
  return 0;
}

}  // namespace tttest
