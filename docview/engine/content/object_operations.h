// Operations the byte code keeps as objects in the program's arena (text
// showing and marked content); the replay runs them against a handler.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace pdf {
class Document;
}
namespace content {

class ContentHandler;
struct ReplayCursor;

class ObjectOperation {
 public:
  virtual ~ObjectOperation() = default;
  virtual void execute(ContentHandler* handler, ReplayCursor* cursor) = 0;
  virtual int kind() const = 0;
};

// What a handler may keep about one text show for later replays: its bounds
// (unbounded until known) and the text position after it.
struct ShowRecord {
  Fixed bounds[4] = {kFixedMin, kFixedMin, kFixedMax, kFixedMax};
  Fixed textPosition[2] = {0, 0};
};

// Tj, and ' with the next-line flag.
class TextShowOperation : public ObjectOperation {
 public:
  void execute(ContentHandler* handler, ReplayCursor* cursor) override;
  int kind() const override { return 39; }

  uint8_t* bytes = nullptr;
  int32_t length = 0;
  uint8_t nextLine = 0;
  ShowRecord show;
};

// ".
class SpacedTextShowOperation final : public TextShowOperation {
 public:
  void execute(ContentHandler* handler, ReplayCursor* cursor) override;
  int kind() const override { return 41; }

  Fixed wordSpacing = 0;
  Fixed charSpacing = 0;
};

// One TJ element: type 3 with a 16.16 number, or type 5 with a string
// record {length, hex flag, bytes}.
struct TextArrayElement {
  int32_t type;
  union {
    Fixed number;
    pdf::ByteRecord* string;
  };
};

class TextArrayShowOperation final : public ObjectOperation {
 public:
  void execute(ContentHandler* handler, ReplayCursor* cursor) override;
  int kind() const override { return 40; }

  int32_t count = 0;
  TextArrayElement** elements = nullptr;
  ShowRecord show;
};

// BDC, BMC, and the first half of MP and DP.
class MarkedContentOperation final : public ObjectOperation {
 public:
  void execute(ContentHandler* handler, ReplayCursor* cursor) override;
  int kind() const override { return 42; }

  uint8_t hasMCID = 0;
  int32_t mcid = 0;
  int32_t structParents = 0;
  pdf::Document* document = nullptr;
  uint8_t isFigure = 0;
  char* optionalContentName = nullptr;
};

}  // namespace content
}  // namespace lumora
