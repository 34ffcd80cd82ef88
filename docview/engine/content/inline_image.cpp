/*
 * Turns an inline image's dictionary and the bytes after it into a replayable operation. The
 * constructor fills the description first, because readData derives the row size from it, then
 * decodes the rows into the caller's arena. The colour space is resolved twice: while parsing, to
 * validate it and set up the description, and again on each execute of an image that is not a
 * mask. Between those uses just a cloned value is kept, in colorSpaceValue. An image that is too
 * large or uses an unsupported filter stays in the program as undecodable and paints nothing.
 */
#include "engine/content/inline_image.h"

#include <cstring>

#include "engine/content/content_handler.h"
#include "engine/content/inline_dict.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/filter.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/image_rows.h"

namespace lumora {
namespace pdf {

// Copies recursively, so nested arrays and dictionaries get storage of their own in arena. A type
// without a case of its own comes out as null.
Value cloneTypedValue(MemoryContext* arena, const Value& v) {
  Value out;
  out.type = v.type;
  out.u = 0;
  switch (v.type) {
    case kBoolean:
      out.u = v.u != 0 ? 1 : 0;
      break;
    case kInteger:
    case kReal:
      out.i = v.i;
      break;
    case kTextReal:  // the copy keeps the number, not its text
      out.type = kReal;
      out.i = ObjectHandle::fixedValue(&v);
      break;
    case kName:
    case kString: {
      const uint32_t n = static_cast<uint32_t>(v.bytes->length);
      out.bytes = ByteRecord::allocate(arena, n);
      out.bytes->length = v.bytes->length;
      out.bytes->hexFlag = v.bytes->hexFlag;
      std::memcpy(out.bytes->bytes, v.bytes->bytes, n);
      // The zero sits just past length and is not counted by it. InlineColorSpaceArgs::nameAt and
      // resolveColorSpace hand these bytes out as C strings and need it.
      out.bytes->bytes[n] = 0;
      break;
    }
    case kReference:
      // The record is copied but its target is not followed, so the copy still refers to the same
      // object.
      out.ref = arena->create<ReferenceRecord>(*v.ref);
      break;
    case kClampedInteger:
      out.clamped = static_cast<int32_t*>(arena->allocate(2 * sizeof(int32_t)));
      out.clamped[0] = v.clamped[0];
      out.clamped[1] = v.clamped[1];
      break;
    case kArray:
    case kDictionary: {
      ContainerRecord* c = static_cast<ContainerRecord*>(arena->allocate(sizeof(ContainerRecord)));
      c->identityPosition = v.container->identityPosition;
      c->identityTag = v.container->identityTag;
      c->streamDataOffset = v.container->streamDataOffset;
      c->inMemoryData = v.container->inMemoryData;
      // The record is raw arena memory, so the list has to be constructed in place before the
      // first push.
      new (&c->elements) ValueList(arena, 10);
      const uint32_t n = v.container->elements.size();
      // Elements keep their order, which preserves the alternation of keys and values that findKey
      // relies on.
      for (uint32_t i = 0; i < n; ++i) c->elements.push(cloneTypedValue(arena, *v.container->elements.at(i)));
      out.container = c;
      break;
    }
    default:
      out.u = 0;
      out.type = kNull;
      break;
  }
  return out;
}

}  // namespace pdf

namespace content {
namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// A missing key arrives here as null and is an error, so this suits required integers. A real
// number is refused too, even one with a whole value.
int32_t integerOf(const pdf::Value* v) {
  if (v == nullptr || v->type != pdf::kInteger) bad();
  return v->i;
}

// The filters an inline image may name, in full or abbreviated.
bool isInlineFilter(const pdf::Value* name) {
  static const char* const kNames[] = {"ASCIIHexDecode", "AHx", "ASCII85Decode", "A85",  "DCTDecode",
                                       "DCT",            "JPXDecode", "CCITTFaxDecode", "CCF", "LZWDecode",
                                       "LZW",            "FlateDecode", "Fl",  "RunLengthDecode"};
  for (const char* n : kNames) {
    if (name->bytes->length == static_cast<int32_t>(std::strlen(n)) &&
        std::memcmp(name->bytes->bytes, n, static_cast<size_t>(name->bytes->length)) == 0) {
      return true;
    }
  }
  return false;
}

bool isWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

}  // namespace

// The limit is 67,108,864 bytes and is inclusive: 4096 rows of 16,384 bytes are exactly that many
// and are still read, while one more row makes the image undecodable.
uint32_t InlineImage::maxDataBytes = 64u << 20;

// Keeps the pointer without copying the array, so the value must outlive this object.
// resolveColorSpace passes the image's own colorSpaceValue.
InlineColorSpaceArgs::InlineColorSpaceArgs(const pdf::Value* array) : array_(array) {
  if (array_ == nullptr || array_->type != pdf::kArray) bad();
}

// The one bounds check behind the indexed accessors: an index past the end is bad data, not a null
// result, so callers need no null test.
const pdf::Value* InlineColorSpaceArgs::element(uint32_t i) const {
  if (i >= array_->container->elements.size()) bad();
  return array_->container->elements.at(i);
}

const char* InlineColorSpaceArgs::nameAt(uint32_t i) const {
  const pdf::Value* v = element(i);
  if (v->type != pdf::kName) bad();
  return reinterpret_cast<const char*>(v->bytes->bytes);
}

int32_t InlineColorSpaceArgs::integerAt(uint32_t i) const { return integerOf(element(i)); }

// The nested array gets a wrapper of its own, created in arena and pointing at the same stored
// value.
graphics::ColorSpaceArgs* InlineColorSpaceArgs::arrayAt(uint32_t i, MemoryContext* arena) const {
  const pdf::Value* v = element(i);
  if (v->type != pdf::kArray) bad();
  return arena->create<InlineColorSpaceArgs>(v);
}

uint32_t InlineColorSpaceArgs::length() const { return array_->container->elements.size(); }

int32_t InlineColorSpaceArgs::typeAt(uint32_t i) const { return element(i)->type; }

// Raises bad data for every index, so a colour space that asks for a dictionary argument cannot be
// built from an inline array.
pdf::ObjectHandle InlineColorSpaceArgs::dictionaryAt(uint32_t) const { bad(); }

const uint8_t* InlineColorSpaceArgs::stringAt(uint32_t i, uint32_t* length) const {
  const pdf::Value* v = element(i);
  if (v->type != pdf::kString) bad();
  *length = static_cast<uint32_t>(v->bytes->length);
  return v->bytes->bytes;
}

// Moves one byte at a time and remembers whether the byte just passed was white space. In "xEI EI"
// the first EI follows x and is skipped; the second follows a space, and the stream stops on its
// E. The flag starts true so that an EI right at the position counts.
void skipToInlineImageEnd(dataio::DataStream* data) {
  bool afterWhite = true;
  for (;;) {
    dataio::Window w = data->peekContiguous(2);
    if (w.count < 2) {
      // A lone last byte cannot hold the keyword, so it is consumed and the stream ends up at its
      // end.
      if (w.count == 1) data->consume(1);
      return;
    }
    if (afterWhite && w.ptr[0] == 'E' && w.ptr[1] == 'I') return;
    afterWhite = isWhite(w.ptr[0]);
    data->consume(1);
  }
}

// Needs bitsPerComponent to be set already. Whatever it puts in description.colorSpace has to be
// cleared by the caller before the arena it was given is rewound.
void InlineImage::resolveColorSpace(MemoryContext* arena) {
  graphics::ColorSpaceRequest request;
  request.inlineAbbreviations = true;
  request.sixteenBit = description.bitsPerComponent == 16;
  const pdf::ObjectHandle* resources = resources_.engaged() ? &*resources_ : nullptr;
  if (colorSpaceValue.type == pdf::kName) {
    description.colorSpace =
        graphics::resolveColorSpace(context_, arena, reinterpret_cast<const char*>(colorSpaceValue.bytes->bytes),
                                    resources, request, nullptr);
    // A plain name may lead to an Indexed space through the resources, so the resolved kind
    // decides here. For an array below, the first element's spelling decides.
    description.isIndexed = description.colorSpace.kind == graphics::kKindIndexed ? 1 : 0;
  } else if (colorSpaceValue.type == pdf::kArray) {
    InlineColorSpaceArgs* args = arena->create<InlineColorSpaceArgs>(&colorSpaceValue);
    const char* first = args->nameAt(0);
    description.colorSpace = graphics::resolveColorSpace(context_, arena, first, resources, request, args);
    description.isIndexed = (std::strcmp(first, "Indexed") == 0 || std::strcmp(first, "I") == 0) ? 1 : 0;
  } else {
    bad();
  }
  description.checkColorSpace();
}

InlineImage::InlineImage(AppContext* context, const pdf::Value* dict, dataio::DataStream* stream,
                         const OptionalDictionary& resources, MemoryContext* arena)
    : context_(context), resources_(resources) {
  const pdf::Value* cs = InlineImageDict::findKey(dict, "ColorSpace", "CS");
  // execute resolves the colour space again long after this constructor returns, so the value is
  // cloned rather than kept as a pointer into dict.
  if (cs != nullptr) colorSpaceValue = pdf::cloneTypedValue(arena, *cs);
  description.width = integerOf(InlineImageDict::findKey(dict, "Width", "W"));
  description.height = integerOf(InlineImageDict::findKey(dict, "Height", "H"));
  // Zero width or height is accepted; the allocations in readData allow for an image of no bytes.
  if (description.width < 0 || description.height < 0) bad();
  const pdf::Value* mask = InlineImageDict::findKey(dict, "ImageMask", "IM");
  if (mask != nullptr && mask->type != pdf::kNull) {
    if (mask->type != pdf::kBoolean) bad();
    description.isImageMask = mask->u != 0 ? 1 : 0;
  }
  // A stencil mask has one bit and one component by definition, so its BitsPerComponent and
  // ColorSpace entries are not consulted.
  if (description.isImageMask) {
    description.bitsPerComponent = 1;
    description.componentCount = 1;
  } else {
    const pdf::Value* smask = InlineImageDict::findKey(dict, "SMask", nullptr);
    const pdf::Value* m = InlineImageDict::findKey(dict, "Mask", nullptr);
    // A soft mask takes precedence: Mask is looked at when SMask is missing or null. An array
    // there is a colour key range, and another non-null value counts as a stencil.
    if (smask != nullptr && smask->type != pdf::kNull) {
      if (smask->type != pdf::kDictionary) bad();
      description.maskKind = imaging::kMaskSoft;
    } else if (m != nullptr && m->type != pdf::kNull) {
      description.maskKind = m->type == pdf::kArray ? imaging::kMaskColorKey : imaging::kMaskStencil;
    }
    description.bitsPerComponent = integerOf(InlineImageDict::findKey(dict, "BitsPerComponent", "BPC"));
    resolveColorSpace(arena);
  }
  const pdf::Value* decode = InlineImageDict::findKey(dict, "Decode", "D");
  if (decode != nullptr && decode->type != pdf::kNull) {
    if (decode->type != pdf::kArray) bad();
    const uint32_t n = decode->container->elements.size();
    // An empty array still gets room for one entry, so applyDecode receives a real pointer with a
    // count of 0, while a missing Decode is passed as null.
    Fixed* values = static_cast<Fixed*>(arena->allocate(checkedMulSize(n == 0 ? 1 : n, sizeof(Fixed)).value));
    for (uint32_t i = 0; i < n; ++i) {
      const pdf::Value* v = decode->container->elements.at(i);
      if (v->type != pdf::kInteger && v->type != pdf::kReal && v->type != pdf::kTextReal) bad();
      values[i] = pdf::ObjectHandle::fixedValue(v);
    }
    description.applyDecode(arena, values, n);
  } else {
    description.applyDecode(arena, nullptr, 0);
  }
  readData(dict, stream, arena);
  // The cached byte code holds no colour-space object.
  description.colorSpace = graphics::ColorSpaceHandle();
}

// Leaves the image in one of two states: data filled with height rows of rowBytes each, or
// undecodable set. Malformed input raises an error instead.
void InlineImage::readData(const pdf::Value* dict, dataio::DataStream* stream, MemoryContext* arena) {
  rowBytes = description.rowBytes();
  const uint32_t total = checkedMulSize(rowBytes, static_cast<uint32_t>(description.height)).value;
  // Checked before allocating, so a huge declared size costs no memory.
  if (total > maxDataBytes) {
    undecodable = 1;
    skipToInlineImageEnd(stream);
    return;
  }
  const pdf::Value* filter = InlineImageDict::findKey(dict, "Filter", "F");
  // Without a filter the data length is known exactly, so total bytes are read and no search for
  // EI is needed, which could stop early on sample bytes that look like the keyword.
  if (filter == nullptr || filter->type == pdf::kNull) {
    data = static_cast<uint8_t*>(arena->allocate(total == 0 ? 1 : total));
    stream->readBytes(data, total);
    return;
  }
  const pdf::Value* parms = InlineImageDict::findKey(dict, "DecodeParms", "DP");
  Heap* heap = &context_->heap;
  pdf::ObjectStore store(heap);
  try {
    dataio::BlockSourceRef head(heap->create<dataio::InlineImageSource>(stream), heap);
    auto apply = [&](const pdf::Value* name, const pdf::Value* p) {
      if (name == nullptr || name->type != pdf::kName) bad();
      // Raised inside the try block, so the handler below turns it into an undecodable image,
      // whereas bad() passes through to the caller.
      if (!isInlineFilter(name)) throwRuntimeError(kErrUnsupported);
      dataio::InlineFilterRegistry::create(&head, name->bytes->bytes, name->bytes->length,
                                           const_cast<pdf::Value*>(p != nullptr && p->type != pdf::kNull ? p : nullptr),
                                           &store, true, nullptr, false);
    };
    if (filter->type == pdf::kName) {
      apply(filter, parms);
    } else if (filter->type == pdf::kArray) {
      const uint32_t n = filter->container->elements.size();
      // With a filter array, DecodeParms must be missing, null or an array of the same length. Two
      // filters with [null, dictionary] are accepted; two filters with one plain dictionary are an
      // error.
      if (parms != nullptr && parms->type != pdf::kNull &&
          (parms->type != pdf::kArray || parms->container->elements.size() != n)) {
        bad();
      }
      // Filters are applied in array order, the first one on the raw bytes and the next on its
      // output. An empty array leaves head as the raw source.
      for (uint32_t i = 0; i < n; ++i) {
        const pdf::Value* p = parms != nullptr && parms->type == pdf::kArray ? parms->container->elements.at(i) : nullptr;
        apply(filter->container->elements.at(i), p);
      }
    } else {
      bad();
    }
    pdf::ImageRowReader reader(context_, head,
                               pdf::ImageGeometry{description.width, description.height, description.componentCount,
                                                  description.bitsPerComponent});
    data = static_cast<uint8_t*>(arena->allocate(total == 0 ? 1 : total));
    for (int32_t y = 0; y < description.height; ++y) {
      // Rows of no bytes read as no storage at the end of the data.
      const uint8_t* row = reader.nextRow();
      if (rowBytes != 0) std::memcpy(data + static_cast<size_t>(y) * rowBytes, row, rowBytes);
    }
  } catch (const error& e) {
    // Just the unsupported-filter error is absorbed. Rows decoded before it are dropped by
    // clearing data, and other errors go on to the caller.
    if (e.domain != kRuntimeDomain || e.code != kErrUnsupported) throw;
    undecodable = 1;
    data = nullptr;
  }
  // The filters need not stop exactly at the end of the image data, so the stream is moved to EI
  // by searching, also after an unsupported filter.
  skipToInlineImageEnd(stream);
}

void InlineImage::execute(ContentHandler* handler, ReplayCursor*) {
  if (undecodable) return;
  MemoryContext* arena = &context_->currentThread->arena;
  // Releases what this replay allocates in the thread's arena when the function exits, which is
  // why the colour space handle is reset before both exits after painting.
  ArenaMark scope(*arena);
  if (!description.isImageMask) resolveColorSpace(arena);
  // The row source is built anew on each call, so a repeated replay starts again at the first row.
  imaging::MemoryImageRows rows(data, rowBytes, description.width, description.height);
  InlineImagePaint paint{&description, &rows, rowBytes};
  try {
    handler->paintInlineImage(&paint);
  } catch (...) {
    description.colorSpace = graphics::ColorSpaceHandle();
    throw;
  }
  description.colorSpace = graphics::ColorSpaceHandle();
}

}  // namespace content
}  // namespace lumora
