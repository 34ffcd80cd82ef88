// Shared by the font-program tests: fontTools' reading of fonts (through
// outline_oracle.py) and the comparison of our glyph outlines with it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "docview/engine/store/io_support.h"
#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_path.h"

namespace lumora {
namespace fonts {
namespace testing {

// M and L hold one x, y pair; C holds three pairs, the two controls and the end point. The x
// values therefore sit at even places, which compareOutlines relies on.
struct Segment {
  char op;  // M L C
  std::vector<double> xy;
};
typedef std::vector<std::vector<Segment>> Outline;  // subpaths

struct OracleGlyph {
  int gid;
  std::string name;
  Outline outline;
};

// Filled by readOracle from keyword lines; fdCount, fdSelect and fdMatrices keep their empty
// defaults when the output has no such lines.
struct OracleFont {
  std::string path;
  int count = 0;
  double matrix[6] = {};
  int fdCount = 0;
  std::vector<int> fdSelect;
  std::vector<std::vector<double>> fdMatrices;
  std::vector<OracleGlyph> glyphs;
};

// The access check comes first, so no shell is started when the interpreter is absent.
inline bool haveFontTools() {
  return access("/usr/bin/python3", X_OK) == 0 &&
         storetest::runCommand("/usr/bin/python3 -c 'import fontTools'").status == 0;
}

// Runs the oracle over the fonts ("cff" or "t1").
inline std::vector<OracleFont> readOracle(const std::string& kind,
                                          const std::vector<std::string>& fonts) {
  std::string cmd = "/usr/bin/python3 " HN_SOURCE_DIR "/tests/docview/engine/fonts/outline_oracle.py " + kind;
  for (const std::string& f : fonts) cmd += " '" + f + "'";
  storetest::CommandResult r = storetest::runCommand(cmd);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. Parsing goes on after a failure.
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::vector<OracleFont> out;
  std::istringstream in(r.out);
  std::string line;
  // Points into the newest glyph of the newest font. Adding a glyph may move the vector's
  // elements, so it is set again right after each push_back.
  Outline* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    // Later lines fill out.back(), so a font line has to come before anything that describes the
    // font.
    if (key == "font") {
      out.emplace_back();
      ls >> out.back().path;
    } else if (key == "count") {
      ls >> out.back().count;
    } else if (key == "matrix") {
      for (double& v : out.back().matrix) ls >> v;
    } else if (key == "fdarray") {
      ls >> out.back().fdCount;
    } else if (key == "fdmatrix") {
      int i;
      ls >> i;
      std::vector<double> m(6);
      for (double& v : m) ls >> v;
      out.back().fdMatrices.push_back(m);
    } else if (key == "fdselect") {
      // Items look like "3:1", of which the part after the colon is kept, here 1. Without a colon
      // find gives npos, npos + 1 wraps to 0 and the whole item is read.
      std::string item;
      while (ls >> item) out.back().fdSelect.push_back(std::stoi(item.substr(item.find(':') + 1)));
    } else if (key == "glyph") {
      OracleGlyph g;
      ls >> g.gid >> g.name;
      out.back().glyphs.push_back(g);
      current = &out.back().glyphs.back().outline;
    } else if (key == "M" || key == "L" || key == "C") {
      // A first segment that is not a move opens a subpath too, so back() below is not called on
      // an empty outline.
      if (key == "M" || current->empty()) current->emplace_back();
      Segment s{key[0], {}};
      double v;
      while (ls >> v) s.xy.push_back(v);
      current->back().push_back(s);
    }
  }
  return out;
}

// Our path as subpaths of segments in pixels, with the orientation applied.
inline Outline outlineOf(const GlyphPath& path, const Matrix& o) {
  Outline out;
  std::vector<double> pending;
  // Bit 0 of each coordinate carries the point's kind and is masked off first: a stored 65537
  // becomes 65536, or 1.0. Only the four linear terms of the matrix are applied, not its
  // translation.
  auto dev = [&](const GlyphPoint& p, double* x, double* y) {
    double gx = (p.x & ~1) / 65536.0, gy = (p.y & ~1) / 65536.0;
    *x = o.a / 65536.0 * gx + o.c / 65536.0 * gy;
    *y = o.b / 65536.0 * gx + o.d / 65536.0 * gy;
  };
  for (auto it = path.points.begin(); it != path.points.end(); ++it) {
    const GlyphPoint& p = *it;
    double x, y;
    dev(p, &x, &y);
    switch (p.kind()) {
      case kPointMove:
        out.emplace_back();
        out.back().push_back(Segment{'M', {x, y}});
        break;
      case kPointLine:
        out.back().push_back(Segment{'L', {x, y}});
        break;
      case kPointCurve:
        // Curve points arrive one at a time; the third brings pending to six numbers and completes
        // a segment.
        pending.push_back(x);
        pending.push_back(y);
        if (pending.size() == 6) {
          out.back().push_back(Segment{'C', pending});
          pending.clear();
        }
        break;
      // A close adds nothing, as the oracle's segments have no letter for it.
      default:
        break;
    }
  }
  return out;
}

// Drops subpaths that hold nothing but their move.
inline Outline withoutEmptySubpaths(const Outline& o) {
  Outline out;
  for (const auto& sp : o)
    if (sp.size() > 1) out.push_back(sp);
  return out;
}

// Empty when equal: x within 1/64, y within yTolerance.
inline std::string compareOutlines(const Outline& ours, const Outline& theirs, double yTolerance) {
  // Counts and kinds are compared before coordinates, so the indexing below stays in range for
  // both sides. The first difference ends the comparison and is returned as text.
  Outline a = withoutEmptySubpaths(ours), b = withoutEmptySubpaths(theirs);
  if (a.size() != b.size())
    return "subpaths " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size())
      return "subpath " + std::to_string(i) + " segments " + std::to_string(a[i].size()) + " vs " +
             std::to_string(b[i].size());
    for (size_t k = 0; k < a[i].size(); ++k) {
      if (a[i][k].op != b[i][k].op || a[i][k].xy.size() != b[i][k].xy.size())
        return "subpath " + std::to_string(i) + " segment " + std::to_string(k) + " kind";
      for (size_t j = 0; j < a[i][k].xy.size(); ++j) {
        double tol = j % 2 == 0 ? 1.0 / 64 : yTolerance;
        // The extra 1e-9 lets a difference of exactly the tolerance pass despite rounding in the
        // doubles.
        if (std::fabs(a[i][k].xy[j] - b[i][k].xy[j]) > tol + 1e-9) {
          std::ostringstream m;
          m << "subpath " << i << " segment " << k << " coord " << j << ": " << a[i][k].xy[j]
            << " vs " << b[i][k].xy[j];
          return m.str();
        }
      }
    }
  }
  return "";
}

// Rounds to the nearest unit: 0.001 is 65.536 units and gives 66, where a plain cast would give
// 65.
inline Fixed toFixed(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

}  // namespace testing
}  // namespace fonts
}  // namespace lumora
