// A content handler that writes one line per handler operation the replay
// calls, with its operands: numbers as 16.16 integers, names and strings in
// hex, path points as kind:x,y at 1/128 of a unit (painted paths also show
// the CTM as ctm=a,b,c,d,e,f). Operations that the base
// handler calls on itself (the leading set by TD, the line move of T*) are
// not written again.
#pragma once

#include <string>

#include "engine/content/content_handler.h"
#include "engine/content/path_cache.h"

namespace contenttrace {

class TraceHandler : public lumora::content::ContentHandler {
 public:
  using Fixed = lumora::Fixed;
  TraceHandler(lumora::AppContext* context, lumora::content::GraphicsStateFactory* factory,
               lumora::content::ContentSource* scope)
      : ContentHandler(context, factory, 0, scope), cache_(context) {}

  // The lines written so far.
  std::string text;

  void applyExtGState(void* record) override;
  void runNested(lumora::content::ContentView* view, lumora::content::ReplayCursor* cursor) override;
  void beginMarkedContent(uint8_t hasMCID, uint8_t isFigure, int32_t mcid, int32_t structParents,
                          lumora::pdf::Document* document, const char* ocName) override;
  void endMarkedContent() override;
  void setRenderingIntent(int32_t intent) override;
  void setColorSpace(int32_t family, int stroke, lumora::content::BytePosition name) override;
  void setColor(int stroke, int32_t count, lumora::content::WordPosition components,
                lumora::content::BytePosition pattern) override;
  void concatMatrix(const lumora::Matrix& m) override;
  void setLineWidth(Fixed w) override;
  void setLineCap(int32_t cap) override;
  void setLineJoin(int32_t join) override;
  void setMiterLimit(Fixed m) override;
  void setDash(const Fixed* values, int32_t count, Fixed phase) override;
  void setFlatness(Fixed f) override;
  int checkPathBounds(const Fixed bounds[4], int stroke) override;
  void paintPath(lumora::content::ReplayCursor* cursor, int visible, lumora::content::PointPosition first,
                 lumora::content::PointPosition end, int stroke, int fillMode, int clipMode) override;
  void markPathOperation(lumora::content::ReplayCursor*, int, lumora::content::PointPosition,
                         lumora::content::PointPosition, int, int, int) override {}
  void drawFormXObject(const char* name, const lumora::Matrix& matrix, const lumora::FixedRect& bbox) override;
  void paintImageXObject(const char* name) override;
  void paintInlineImage(void*) override { add("paintInlineImage"); }
  void paintShading(const char* name) override;
  void setCharSpacing(Fixed v) override;
  void setWordSpacing(Fixed v) override;
  void setHorizontalScaling(Fixed v) override;
  void setLeading(Fixed v) override;
  void setTextRenderMode(int32_t mode) override;
  void setTextRise(Fixed v) override;
  void moveTextLine(Fixed tx, Fixed ty, int setLeading) override;
  void setTextMatrix(const lumora::Matrix& m) override;
  void nextLine() override;
  void setFont(Fixed size, const char* name) override;
  void showText(const uint8_t* bytes, int32_t length, lumora::content::ShowRecord*) override;
  void showTextArray(lumora::content::TextArrayElement** elements, int32_t count,
                     lumora::content::ShowRecord*) override;
  lumora::content::PathCache* pathCache() override { return &cache_; }
  void* fontCache() override { return nullptr; }
  void* contentContext(lumora::AppContext*) override { return nullptr; }
  void* auxiliaryCache() override { return nullptr; }
  void beginTextObject(int, int) override { add("BT"); }
  void endTextObject(lumora::content::ContentView*, lumora::content::ReplayCursor*) override { add("ET"); }

 private:
  // Writes the line unless a base body is running on the handler's behalf.
  void add(const std::string& line);
  struct Inner {
    TraceHandler* h;
    explicit Inner(TraceHandler* t) : h(t) { ++h->inner_; }
    ~Inner() { --h->inner_; }
  };

  int inner_ = 0;
  lumora::content::PathCache cache_;
};

// "%d" of a 16.16 value.
std::string number(Fixed v);
// Lowercase hex of bytes in angle brackets.
std::string hex(const uint8_t* bytes, size_t length);

}  // namespace contenttrace
