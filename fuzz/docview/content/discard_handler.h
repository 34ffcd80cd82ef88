// A content handler that keeps nothing: every marking operation is counted
// and dropped, out-of-line paths are re-read through its path cache. For the
// fuzz target and the benchmark of the replay.
#pragma once

#include <cstdint>

#include "engine/content/content_handler.h"
#include "engine/content/path_cache.h"

namespace contentfuzz {

class DiscardHandler final : public lumora::content::ContentHandler {
 public:
  DiscardHandler(lumora::AppContext* context, lumora::content::GraphicsStateFactory* factory,
                 lumora::content::ContentSource* scope)
      : ContentHandler(context, factory, 0, scope), cache_(context) {}

  uint64_t marks = 0;  // paths, points, images, shadings and text shows seen

  int checkPathBounds(const lumora::Fixed*, int) override { return 1; }
  void paintPath(lumora::content::ReplayCursor*, int, lumora::content::PointPosition first,
                 lumora::content::PointPosition end, int, int, int) override {
    ++marks;
    if (first.p == nullptr) return;
    for (lumora::content::PointPosition p = first; p != end; p.advance(1)) marks += (*p).b[0] & 1;
  }
  void markPathOperation(lumora::content::ReplayCursor*, int, lumora::content::PointPosition,
                         lumora::content::PointPosition, int, int, int) override {}
  void paintImageXObject(const char*) override { ++marks; }
  void paintInlineImage(void*) override { ++marks; }
  void paintShading(const char*) override { ++marks; }
  void showText(const uint8_t*, int32_t length, lumora::content::ShowRecord*) override { marks += length; }
  void showTextArray(lumora::content::TextArrayElement**, int32_t count, lumora::content::ShowRecord*) override {
    marks += count;
  }
  lumora::content::PathCache* pathCache() override { return &cache_; }
  void* fontCache() override { return nullptr; }
  void* contentContext(lumora::AppContext*) override { return nullptr; }
  void* auxiliaryCache() override { return nullptr; }
  void beginTextObject(int, int) override {}
  void endTextObject(lumora::content::ContentView*, lumora::content::ReplayCursor*) override {}

 private:
  lumora::content::PathCache cache_;
};

}  // namespace contentfuzz
