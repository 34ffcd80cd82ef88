// Text elements of text extraction: every shown glyph, and every other
// element placed in the text (an item with a box of its own), answers a set
// of flag and size queries and records where it lies: it keeps the current
// run of elements sharing one font key and matrix, stores its offset in that
// run, and adds its device box to the location record of every content
// position it carries, so that selections, search hits and highlights can
// later be drawn from boxes. Arena objects of the extraction; engine mutex
// held.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/geometry.h"

namespace lumora {
namespace text {

// The five values that identify a glyph's font and size in a run.
struct ElementFontKey {
  int32_t v[5];
  bool operator==(const ElementFontKey& o) const {
    for (int i = 0; i < 5; ++i)
      if (v[i] != o.v[i]) return false;
    return true;
  }
};

// Elements in a row that share one font key: the run's matrix, a second
// matrix (glyph space to device of the latest element) and the entries
// {matrix, offset, count} of its elements.
struct ElementRun {
  struct Entry {
    const Matrix* matrix;
    Fixed dx, dy;
    int32_t count;
  };
  ElementFontKey key{};
  bool started = false;
  Matrix matrix = Matrix::identity();
  Matrix second = Matrix::identity();
  std::vector<Entry> entries;

  // A new run of key; its entries start empty.
  void restart(const ElementFontKey& k) {
    key = k;
    started = true;
    entries.clear();
  }
  // Index of the last entry, 0 when there is none.
  int32_t lastEntry() const { return entries.empty() ? 0 : static_cast<int32_t>(entries.size() - 1); }
};

// Where the text of each content position lies: per position its own
// rectangle (glyph space) and the device boxes and location-entry indices
// recorded for it; and the location entries {run, last entry, y end,
// height} with the count they had when the latest element was recorded.
struct LocationNodeList {
  struct Record {
    FixedRect rect;
    std::vector<FixedRect> boxes;
    std::vector<int32_t> indices;
  };
  struct Entry {
    int32_t textObject;
    int32_t lastRunEntry;
    Fixed yEnd;
    Fixed height;
    int32_t zero;
  };
  std::vector<Record> records;  // by content position
  std::vector<Entry> entries;
  int32_t marker = 0;

  // The record of a content position; runtime error 2 beyond the list.
  Record& at(uint32_t position);
  // Notes the count as the marker and appends an entry.
  void addEntry(const Entry& e) {
    marker = static_cast<int32_t>(entries.size());
    entries.push_back(e);
  }
};

// The text object the elements of a show belong to.
struct ElementTextObject {
  int32_t id = 0;
  Matrix matrix = Matrix::identity();  // text space to device
  bool recordsLocations = false;
};

// The state elements record into: the current run and the node list.
struct ElementState {
  ElementRun run;
  LocationNodeList* nodes = nullptr;
};

class TextElement {
 public:
  virtual ~TextElement() = default;
  // Slots 0 to 12 and 15: flag queries of the text handlers.
  virtual uint8_t flag0() const = 0;
  virtual uint8_t flag1() const = 0;
  virtual uint8_t flag2() const = 0;
  virtual uint8_t flag3() const = 0;
  virtual uint8_t flag4() const = 0;
  virtual uint8_t flag5() const = 0;
  virtual uint8_t flag6() const = 0;
  virtual uint8_t flag7() const = 0;
  virtual uint8_t flag8() const = 0;
  virtual uint8_t flag9() const = 0;
  virtual uint8_t flag10() const = 0;
  virtual uint8_t flag11() const = 0;
  virtual uint8_t advancesBackwards() const = 0;  // slot 12
  virtual void markRecorded() = 0;                // slot 13
  virtual Fixed advance() const = 0;              // slot 14
  virtual uint8_t flag15() const = 0;
  virtual Fixed lineRise() const = 0;             // slot 16
  virtual Fixed below() const = 0;                // slot 17
  virtual Fixed above() const = 0;                // slot 18
  virtual Fixed metricCentre() const = 0;         // slot 19
  virtual void begin() = 0;                       // slot 20
  // Slot 21: records the element at device position (x, y).
  virtual void recordLocation(Fixed x, Fixed y, bool newEntry) = 0;
};

// One shown glyph.
class GlyphElement final : public TextElement {
 public:
  struct Glyph {
    const ElementTextObject* textObject;
    ElementFontKey key;
    Fixed originX, originY;  // text space
    Fixed offsetX, offsetY;  // device
    uint32_t first, end;     // content positions [first, end)
  };
  // The builder's flags: 0 and 1 from the handler, 10 and 11 set, 14 for a
  // negative advance, the rest clear.
  GlyphElement(ElementState* state, const Glyph& glyph, Fixed startX, Fixed centreY, Fixed advance,
               Fixed below, Fixed above, Fixed lineRise, Fixed metricCentre, uint8_t handlerFlag0,
               uint8_t handlerFlag1);

  uint8_t flag0() const override { return flags[0]; }
  uint8_t flag1() const override { return flags[1]; }
  uint8_t flag2() const override { return flags[2]; }
  uint8_t flag3() const override { return flags[5]; }
  uint8_t flag4() const override { return flags[6]; }
  uint8_t flag5() const override { return flags[7]; }
  uint8_t flag6() const override { return flags[8]; }
  uint8_t flag7() const override { return flags[9]; }
  uint8_t flag8() const override { return flags[10]; }
  uint8_t flag9() const override { return flags[11]; }
  uint8_t flag10() const override { return flags[3]; }
  uint8_t flag11() const override { return flags[4]; }
  uint8_t advancesBackwards() const override { return flags[14]; }
  void markRecorded() override { flags[13] = 1; }
  Fixed advance() const override { return advance_; }
  uint8_t flag15() const override { return flags[15]; }
  Fixed lineRise() const override { return lineRise_; }
  Fixed below() const override { return below_; }
  Fixed above() const override { return above_; }
  Fixed metricCentre() const override { return metricCentre_; }
  void begin() override;
  void recordLocation(Fixed x, Fixed y, bool newEntry) override;

  // Where the glyph box starts in x and the middle of its height (device).
  Fixed startX() const { return startX_; }
  Fixed centreY() const { return centreY_; }

  uint8_t flags[16] = {};  // 12: starts a run; 13: locations recorded; 14: negative advance

 private:
  ElementState* state_;
  Glyph glyph_;
  Fixed startX_, centreY_, advance_, below_, above_, lineRise_, metricCentre_;
};

// An element that is not a glyph: an item with a device box of its own.
class PlacedElement final : public TextElement {
 public:
  struct Item {
    const ElementTextObject* textObject;
    Fixed originX, originY;  // the item's origin (text space)
    Fixed offsetX, offsetY;  // device
    uint32_t first, end;     // content positions [first, end)
    FixedRect box;           // device box
    uint8_t flag;            // from the text handler
  };
  // d: the item's vertical offset from the y where the handler's current
  // line started.
  PlacedElement(ElementState* state, const Item& item, Fixed d, uint8_t flag);

  uint8_t flag0() const override { return item_.flag; }
  uint8_t flag1() const override { return flag_; }
  uint8_t flag2() const override { return 0; }
  uint8_t flag3() const override { return static_cast<uint8_t>(1 - begun_); }
  uint8_t flag4() const override { return 0; }
  uint8_t flag5() const override { return 0; }
  uint8_t flag6() const override { return 0; }
  uint8_t flag7() const override { return 1; }
  uint8_t flag8() const override { return 1; }
  uint8_t flag9() const override { return 1; }
  uint8_t flag10() const override { return 0; }
  uint8_t flag11() const override { return 0; }
  uint8_t advancesBackwards() const override { return 0; }
  void markRecorded() override { recordLocations_ = 1; }
  Fixed advance() const override;
  uint8_t flag15() const override { return 0; }
  Fixed lineRise() const override { return lineRise_; }
  Fixed below() const override { return below_; }
  Fixed above() const override { return above_; }
  Fixed metricCentre() const override { return 0; }
  void begin() override;
  void recordLocation(Fixed x, Fixed y, bool newEntry) override;

  // The device box recorded by begin.
  const FixedRect& begunBox() const { return begunBox_; }

 private:
  ElementState* state_;
  Item item_;
  Fixed below_, above_, lineRise_;
  uint8_t flag_;
  uint8_t recordLocations_ = 0;
  uint8_t begun_ = 0;
  FixedRect begunBox_{0, 0, 0, 0};
};

}  // namespace text
}  // namespace lumora
