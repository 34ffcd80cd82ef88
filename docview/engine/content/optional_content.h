// Optional-content visibility from the document's default configuration:
// the state table (one entry per group of OCProperties OCGs, identified by
// Name bytes) is read on the first question and kept for the evaluator's
// life; groups and membership dictionaries then evaluate to visible or
// hidden. Malformed configuration is runtime error 2. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/store/pdf/document.h"

namespace lumora {
namespace content {

class OptionalContent {
 public:
  explicit OptionalContent(AppContext* context) : context_(context), entries_(&context->heap, 8) {}
  ~OptionalContent();
  OptionalContent(const OptionalContent&) = delete;
  OptionalContent& operator=(const OptionalContent&) = delete;

  // Whether content under dict (an OCG, an OCMD or anything else) may be
  // painted. Loads the state table of dict's document first.
  bool isVisible(const pdf::ObjectHandle& dict);
  // Reads the configuration once (the loaded flag is set first, so a
  // failing load is not retried).
  void load(pdf::Document* document);
  uint32_t groupCount() const { return entries_.size(); }

 private:
  struct Entry {
    uint8_t on;
    uint8_t viewControlled;
    int32_t length;
    uint8_t* name;
  };

  Entry* find(const uint8_t* name, int32_t length);
  bool groupState(const pdf::ObjectHandle& group);

  AppContext* context_;
  uint8_t loaded_ = 0;
  SegmentedQueue<Entry> entries_;
};

}  // namespace content
}  // namespace lumora
