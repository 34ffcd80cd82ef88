// Inline images (BI ... ID ... EI) as objects of the byte code: the image
// decoded once at parse time into the program's arena, with its
// description, and replayed as a row source to the content handler's
// paintInlineImage. Also the deep copy of PDF values into an arena and the
// colour-space arguments over such copies. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/color_space_factory.h"
#include "engine/content/content_source.h"
#include "engine/content/image_description.h"
#include "engine/content/object_operations.h"
#include "engine/raster/image_row_pipeline.h"

namespace lumora {
namespace dataio {
class DataStream;
}
namespace pdf {

// A deep copy of v in arena: payloads of scalars, the bytes of names and
// strings (with the terminator), every element of arrays and dictionaries;
// a stream keeps its data source.
Value cloneTypedValue(MemoryContext* arena, const Value& v);

}  // namespace pdf

namespace content {

// Colour-space arguments over an array value that is not in a document
// (an inline image's ColorSpace): elements are read as stored.
class InlineColorSpaceArgs final : public graphics::ColorSpaceArgs {
 public:
  // Runtime error 2 when array is not an array.
  explicit InlineColorSpaceArgs(const pdf::Value* array);
  const char* nameAt(uint32_t i) const override;
  int32_t integerAt(uint32_t i) const override;
  ColorSpaceArgs* arrayAt(uint32_t i, MemoryContext* arena) const override;
  uint32_t length() const override;
  int32_t typeAt(uint32_t i) const override;
  pdf::ObjectHandle dictionaryAt(uint32_t i) const override;
  const uint8_t* stringAt(uint32_t i, uint32_t* length) const override;

 private:
  const pdf::Value* element(uint32_t i) const;
  const pdf::Value* array_;
};

// What paintInlineImage receives.
struct InlineImagePaint {
  const imaging::ImageDescription* description;
  imaging::ImageRowSource* rows;  // positioned before the first row
  uint32_t rowBytes;
};

class InlineImage final : public ObjectOperation {
 public:
  // Decoded images larger than this many bytes are not read: the image is
  // undecodable and paints nothing (its data is skipped up to EI).
  static uint32_t maxDataBytes;

  // Reads the image from data (positioned at its first byte) and leaves
  // data before the white space and EI that end it. Runtime error 2 for a
  // malformed dictionary, 6 when the decoded size overflows; an unsupported
  // filter (error 5) makes the image undecodable.
  InlineImage(AppContext* context, const pdf::Value* dictionary, dataio::DataStream* data,
              const OptionalDictionary& resources, MemoryContext* arena);
  void execute(ContentHandler* handler, ReplayCursor* cursor) override;
  int kind() const override { return 38; }

  uint8_t undecodable = 0;
  uint8_t* data = nullptr;
  uint32_t rowBytes = 0;
  imaging::ImageDescription description;
  pdf::Value colorSpaceValue{};

 private:
  // Resolves the stored colour space into description.
  void resolveColorSpace(MemoryContext* arena);
  void readData(const pdf::Value* dictionary, dataio::DataStream* stream, MemoryContext* arena);

  AppContext* context_;
  OptionalDictionary resources_;
};

// Skips to the next "EI" keyword that follows white space (or stands at
// the position); data is left on its E.
void skipToInlineImageEnd(dataio::DataStream* data);

}  // namespace content
}  // namespace lumora
