// Where a content stream comes from and in which Resources its names are
// resolved: page contents (one stream or an array of streams), form
// XObjects and appearance streams, and glyph procedures. A source is owned
// by one parsed content, lives on the engine heap and holds its handles
// counted. Malformed structure is runtime error 2. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace content {

typedef pdf::Optional<pdf::DictionaryHandle> OptionalDictionary;

class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // The decoded bytes of the content, from the start.
  virtual dataio::BlockSourceRef open() = 0;
  // The stream object (a page's dictionary for page contents).
  virtual const pdf::ObjectHandle& streamObject() const = 0;
  // The Resources in which names are looked up (none when absent).
  virtual const OptionalDictionary& resources() const = 0;
  // The resources that apply when the content has none of its own.
  virtual const OptionalDictionary& defaultResources() const = 0;
  // Bytes charged for the source.
  virtual uint32_t size() const = 0;
};

class PageContentSource final : public ContentSource {
 public:
  // Reads the page's (inherited) Resources.
  explicit PageContentSource(const pdf::ObjectHandle& page);
  dataio::BlockSourceRef open() override;
  const pdf::ObjectHandle& streamObject() const override { return page_; }
  const OptionalDictionary& resources() const override { return resources_; }
  const OptionalDictionary& defaultResources() const override { return resources_; }
  uint32_t size() const override { return 48; }

 private:
  pdf::ObjectHandle page_;
  OptionalDictionary resources_;
};

// A content stream object with its own and its parent's resources.
class StreamContentSource : public ContentSource {
 public:
  dataio::BlockSourceRef open() override;
  const pdf::ObjectHandle& streamObject() const override { return stream_; }
  const OptionalDictionary& resources() const override { return own_; }
  const OptionalDictionary& defaultResources() const override { return parent_; }
  uint32_t size() const override { return 72; }

 protected:
  StreamContentSource(const pdf::ObjectHandle& stream, const OptionalDictionary& own,
                      const OptionalDictionary& parent)
      : stream_(stream), own_(own), parent_(parent) {}
  pdf::ObjectHandle stream_;
  OptionalDictionary own_;
  OptionalDictionary parent_;
};

// Form XObjects and appearance streams: names resolve in own (none when
// absent).
class FormContentSource final : public StreamContentSource {
 public:
  FormContentSource(const pdf::ObjectHandle& stream, const OptionalDictionary& own,
                    const OptionalDictionary& parent)
      : StreamContentSource(stream, own, parent) {}
};

// Glyph procedures: names resolve in the font's Resources, else the parent's.
class GlyphContentSource final : public StreamContentSource {
 public:
  GlyphContentSource(const pdf::ObjectHandle& stream, const OptionalDictionary& fontResources,
                     const OptionalDictionary& parent)
      : StreamContentSource(stream, fontResources, parent) {}
  const OptionalDictionary& resources() const override { return own_.engaged() ? own_ : parent_; }
};

// The page's Resources, from the page or up the page tree; none when
// absent everywhere; runtime error 2 when the value found is no dictionary.
OptionalDictionary getPageResources(const pdf::ObjectHandle& page);
// A stream dictionary's own Resources entry (runtime error 2 when present
// and not a dictionary).
OptionalDictionary getOwnResources(const pdf::ObjectHandle& stream);

}  // namespace content
}  // namespace lumora
