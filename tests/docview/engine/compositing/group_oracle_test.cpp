// Transparency groups painted through the compositor against pycairo's
// push_group / pop_group_to_source / paint_with_alpha (group_oracle.py):
// isolated and non-isolated groups, opacity 0.5, Normal and Multiply, and
// nesting, on a white RGB page. Rectangles are pixel-aligned, so edges are
// exact on both sides and every pixel must agree within 2 per channel.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/blend_mode.h"
#include "engine/compositing/group_target.h"

using namespace lumora;
using namespace lumora::raster;

namespace {

// One step of a scene, read by both paint() and json(). A kRect uses rect, rgb, alpha and blend; a
// kPush uses just isolated; a kPop uses alpha and blend, which apply to the finished group.
struct Op {
  enum Kind { kRect, kPush, kPop } kind;
  IntRect rect;
  uint8_t rgb[3];
  double alpha;
  // Also the index into json()'s two-entry blends table, so a scene may use Normal (0) or kMul,
  // and kMul has to equal 1 for the names to match.
  int32_t blend;
  bool isolated;
};

struct Scene {
  const char* name;
  std::vector<Op> ops;
};

Op rect(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b, double a = 1.0, int32_t blend = 0) {
  return Op{Op::kRect, IntRect{x0, y0, x1, y1}, {r, g, b}, a, blend, false};
}
Op push(bool isolated) { return Op{Op::kPush, IntRect{}, {0, 0, 0}, 1.0, 0, isolated}; }
Op pop(double a, int32_t blend = 0) { return Op{Op::kPop, IntRect{}, {0, 0, 0}, a, blend, false}; }

const int32_t kW = 48, kH = 32;
const int32_t kMul = transparency::kBlendMultiply;

// The backdrop leaves the lower right quarter (x 24..48, y 16..32) white, so a group can meet red,
// green and bare page in one scene. In isolated_half, pixel (10, 10) is blue (20, 60, 220) at half
// opacity over red (200, 40, 40), about (110, 50, 130).
std::vector<Scene> scenes() {
  const Op backdrop[] = {rect(0, 0, 24, 32, 200, 40, 40), rect(24, 0, 48, 16, 40, 180, 90)};
  auto with = [&](std::vector<Op> ops) {
    std::vector<Op> all(std::begin(backdrop), std::end(backdrop));
    all.insert(all.end(), ops.begin(), ops.end());
    return all;
  };
  return {
      {"isolated_half", with({push(true), rect(8, 4, 30, 20, 20, 60, 220), rect(20, 10, 40, 28, 240, 200, 30),
                              pop(0.5)})},
      {"non_isolated_half", with({push(false), rect(8, 4, 30, 20, 20, 60, 220), rect(20, 10, 40, 28, 240, 200, 30),
                                  pop(0.5)})},
      {"translucent_elements", with({push(true), rect(4, 4, 30, 24, 20, 60, 220, 0.5),
                                     rect(14, 8, 44, 30, 240, 200, 30, 0.7), pop(0.5)})},
      {"multiply_inside_isolated", with({push(true), rect(8, 4, 30, 20, 20, 60, 220),
                                         rect(20, 10, 40, 28, 240, 200, 30, 1.0, kMul), pop(0.5)})},
      {"multiply_inside_non_isolated", with({push(false), rect(20, 10, 40, 28, 120, 200, 230, 1.0, kMul),
                                             pop(0.5)})},
      {"group_multiplied", with({push(true), rect(8, 4, 30, 20, 20, 60, 220), rect(20, 10, 40, 28, 240, 200, 30),
                                 pop(0.5, kMul)})},
      {"nested", with({push(true), rect(2, 2, 30, 20, 20, 60, 220), push(false), rect(16, 8, 44, 30, 240, 200, 30),
                       rect(10, 14, 20, 24, 10, 10, 10, 0.6), pop(0.5), pop(0.5)})},
      {"nested_multiply", with({push(false), rect(2, 2, 30, 20, 20, 60, 220, 0.8), push(true),
                                rect(16, 8, 44, 30, 240, 200, 30), pop(1.0, kMul), pop(0.5)})},
  };
}

struct GroupOracle : rastertest::RasterFixture {
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);

  // Replays the ops in order on a fresh page group and returns 48 * 32 * 3 = 4608 bytes, top row
  // first, R, G, B per pixel. Pushes and pops must balance: a surplus pop would read an empty
  // stack, and an unclosed group would be absent from the result, which is read from the root.
  std::vector<uint8_t> paint(const Scene& scene) {
    ArenaMark scope(rc.arena());
    const PaintBox page{0, 0, kW, kH, 0, kW};
    GroupTarget* root = createPageGroup(&rc, page, imaging::PixelLayout(3, 0, 0, 1, 0, 0), rgb, false);
    // White page.
    const PlaneDescriptor* c = root->writePlanes[2];
    // A new page group starts black, so white is written by hand. Components are reached through
    // componentStep, which is signed and differs between layouts.
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        for (int k = 0; k < 3; ++k) c->pixel(x, y)[k * c->layout->componentStep] = 255;
      }
    }
    RenderState rs{&rc};
    rs.currentGroup = root;
    std::vector<GroupTarget*> stack;
    for (const Op& op : scene.ops) {
      if (op.kind == Op::kRect) {
        // Converts to 16.16 fixed point with rounding: 0.5 becomes 32768 and 0.6 becomes 39322.
        rs.fillOpacity = static_cast<Fixed>(op.alpha * 65536.0 + 0.5);
        rs.blendMode = op.blend;
        rs.clip = rc.create<ClipRegion>(&rc, &rc.arena(), op.rect);
        const PaintBox box{op.rect.x0, op.rect.y0, op.rect.x1, op.rect.y1, op.rect.x0, op.rect.x1};
        PixelSource* colour = rc.createConstantColorSource(op.rect, op.rgb, op.rgb + 3);
        rs.paintWithBlend(box, rc.createOpaqueSource(op.rect), rs.paintSource(false), colour);
      } else if (op.kind == Op::kPush) {
        // The parent is saved before the new group replaces it. The group spans the whole page
        // whatever its elements cover, so no element is cut off by the group's own box.
        stack.push_back(rs.currentGroup);
        rs.currentGroup = rs.beginGroup(rs.currentGroup, page, op.isolated, false, false, rgb);
      } else {
        // The parent must be current again before compositing, because the finished group is
        // painted into it under the state set here.
        GroupTarget* group = rs.currentGroup;
        rs.currentGroup = stack.back();
        stack.pop_back();
        // The last rectangle's clip is still set at this point and would confine the whole group
        // to that rectangle.
        rs.clip = nullptr;
        // Overwrites the last element's opacity and blend mode with the group's own. Nothing has
        // to be restored afterwards, as each later rectangle or pop sets both again.
        rs.fillOpacity = static_cast<Fixed>(op.alpha * 65536.0 + 0.5);
        rs.blendMode = op.blend;
        rs.compositeLayer(nullptr, rs.currentGroup, group, false);
      }
    }
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        for (int k = 0; k < 3; ++k) out.push_back(c->pixel(x, y)[k * c->layout->componentStep]);
      }
    }
    return out;
  }
};

// Writes the scenes as the oracle's input, for example ["rect",0,0,24,32,200,40,40,1,"normal"].
// Names are written without escaping, so they must not contain quotes or backslashes.
std::string json(const std::vector<Scene>& all) {
  static const char* blends[] = {"normal", "multiply"};
  std::ostringstream o;
  o << "[";
  for (size_t i = 0; i < all.size(); ++i) {
    o << (i ? "," : "") << "{\"name\":\"" << all[i].name << "\",\"width\":" << kW << ",\"height\":" << kH
      << ",\"ops\":[";
    for (size_t j = 0; j < all[i].ops.size(); ++j) {
      const Op& op = all[i].ops[j];
      o << (j ? "," : "");
      if (op.kind == Op::kRect) {
        // The colour bytes are cast to int because a stream would print uint8_t values as
        // characters.
        o << "[\"rect\"," << op.rect.x0 << "," << op.rect.y0 << "," << op.rect.x1 << "," << op.rect.y1 << ","
          << int(op.rgb[0]) << "," << int(op.rgb[1]) << "," << int(op.rgb[2]) << "," << op.alpha << ",\""
          << blends[op.blend] << "\"]";
      } else if (op.kind == Op::kPush) {
        o << "[\"push\"," << (op.isolated ? "true" : "false") << "]";
      } else {
        o << "[\"pop\"," << op.alpha << ",\"" << blends[op.blend] << "\"]";
      }
    }
    o << "]}";
  }
  o << "]";
  return o.str();
}

// Both sides work from the same scene table: our pixels go to one .rgb file per scene, the ops to
// scenes.json, and the script is given the directory holding them.
TEST_F(GroupOracle, ScenesAgreeWithCairo) {
  rastertest::ScratchDir dir;
  const std::vector<Scene> all = scenes();
  // The scene name is also the file name, so names must be unique or a later scene would overwrite
  // an earlier one.
  for (const Scene& s : all) rastertest::writeBytes(dir.file(std::string(s.name) + ".rgb"), paint(s));
  const std::string j = json(all);
  rastertest::writeBytes(dir.file("scenes.json"), std::vector<uint8_t>(j.begin(), j.end()));
  bool ok = false;
  const std::string out = rastertest::runCommand(
      rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR "/tests/docview/engine/compositing/group_oracle.py' '" +
          dir.path + "'",
      &ok);
  // Success of the command and the summary phrase are both required, so a script that exits
  // cleanly without reaching its verdict still fails the test.
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("all scenes within 2"), std::string::npos) << out;
  std::printf("%s", out.c_str());
}

}  // namespace
