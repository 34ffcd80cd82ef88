/*
 * Decodes strings shown in composite PDF fonts into glyphs with horizontal and vertical metrics.
 * The CIDFont constructor loads the descendant's program, installs an encoding and, without an
 * embedded program, takes a system fallback for collections 1 to 4. After that decodeNext turns
 * bytes into a CID, by identity or a code CMap, and the CID into a glyph, then looks up its
 * metrics in the tables that CIDMetrics built, sorted once for binary search. Malformed
 * dictionaries throw, while an unknown CMap name or a collection with no fallback clears usable
 * instead.
 */
#include "engine/fonts/cid_font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/fonts/builtin_cmaps.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/font_stream.h"
#include "engine/fonts/truetype_font.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace fonts {

namespace {

// W2 numbers keep 8 fraction bits through the 1/1000 scaling.
Fixed w2Value(Fixed v) {
  // 16777 is 2^24/1000 rounded down, so with the two shifts this divides by about 1000. The
  // product needs 64 bits. The right shift rounds towards minus infinity: 1000 becomes 65535, just
  // under one em, but -1000 becomes -65536, exactly minus one em.
  return static_cast<Fixed>(((static_cast<int64_t>(v >> 8)) * 16777) >> 16);
}

// The last CID of a range: a literal beyond 32 bits reads as its saturated
// value (later capped to the CID limit).
uint32_t rangeEnd(const pdf::ObjectHandle& v) {
  // The saturated value is taken from clamped[0]. Callers must still cap the result to kMaxCID
  // before looping over it, since a negative end also turns into a huge unsigned number here.
  if (v.type() == pdf::kClampedInteger) return static_cast<uint32_t>(v.value->clamped[0]);
  return static_cast<uint32_t>(pdf::ObjectHandle::intValue(v.value));
}

bool isInteger(const pdf::ObjectHandle& v) {
  return v.type() == pdf::kInteger || v.type() == pdf::kClampedInteger;
}

// Sorts by CID; of equal CIDs the last inserted stays.
template <typename T>
void sortKeepingLast(std::vector<T>* v) {
  // The sort must be stable: equal CIDs then stay in insertion order, and the loop below keeps the
  // last of each run. Entries (5,a), (3,b), (5,c) sort to (3,b), (5,a), (5,c) and end as (3,b),
  // (5,c). Writing in place works because out never passes i.
  std::stable_sort(v->begin(), v->end(), [](const T& a, const T& b) { return a.cid < b.cid; });
  size_t out = 0;
  for (size_t i = 0; i < v->size(); ++i) {
    if (i + 1 < v->size() && (*v)[i + 1].cid == (*v)[i].cid) continue;
    (*v)[out++] = (*v)[i];
  }
  v->resize(out);
}

// Binary search, so v must already have gone through sortKeepingLast. Returns null when the CID
// has no entry. The pointer refers into the vector and is valid until the vector changes.
template <typename T>
const T* findCID(const std::vector<T>& v, uint32_t cid) {
  auto it = std::lower_bound(v.begin(), v.end(), cid,
                             [](const T& a, uint32_t c) { return a.cid < c; });
  return it != v.end() && it->cid == cid ? &*it : nullptr;
}

// Copies a PDF string into a NUL-terminated buffer (cut to fit).
void copyString(const pdf::ObjectHandle& s, char* out, size_t size) {
  int32_t n = s.value->bytes->length;
  // A negative length counts as empty. The buffer size must be at least 1, or size - 1 below would
  // wrap around.
  size_t take = n < 0 ? 0 : static_cast<size_t>(n);
  if (take > size - 1) take = size - 1;
  std::memcpy(out, s.value->bytes->bytes, take);
  out[take] = 0;
}

// Takes element 0 of DescendantFonts; further elements are ignored.
pdf::DictionaryHandle descendantOf(const pdf::ObjectHandle& type0) {
  pdf::ArrayHandle d = pdf::Dictionary::getRequiredArray(type0, "DescendantFonts");
  return pdf::Array::getDictionary(d, 0);
}

struct SystemInfo {
  char registry[128];
  char ordering[128];
  int collection;
};

// Reads the collection identity from CIDSystemInfo. Names longer than 127 bytes are cut before the
// collection is looked up. With needSupplement the Supplement entry is fetched just for its check
// as a required integer; its value is dropped.
SystemInfo readSystemInfo(const pdf::ObjectHandle& descendant, bool needSupplement) {
  pdf::DictionaryHandle info = pdf::Dictionary::getRequiredDictionary(descendant, "CIDSystemInfo");
  SystemInfo out;
  copyString(pdf::Dictionary::getRequiredString(info, "Registry"), out.registry, sizeof out.registry);
  copyString(pdf::Dictionary::getRequiredString(info, "Ordering"), out.ordering, sizeof out.ordering);
  if (needSupplement) pdf::Dictionary::getRequiredInteger(info, "Supplement");
  out.collection = CIDSystemInfo::isKnownCollection(out.registry, out.ordering);
  return out;
}

}  // namespace

text::CMapRef builtInCMap(AppContext* context, int collection, const char* name,
                          uint32_t unitSize) {
  uint32_t size = 0;
  const uint8_t* table = text::findBuiltInCMap(context, collection, name, &size);
  if (table == nullptr) return text::CMapRef();
  // The unit size is part of the key because it changes how destination strings are split while
  // parsing, so the same table parsed with units of 0 and of 2 gives two different CMaps.
  text::CMapCacheKey key{name, unitSize, table, size};
  return PurgeableCache::lookupOrCreateCMap(context, key);
}

// Unlike builtInCMap this bypasses the cache, so each call parses the stream again. Parsing runs
// inside the CMap constructor, and errors in the stream surface here as exceptions.
text::CMapRef parseCMapStream(AppContext* context, const pdf::ObjectHandle& stream,
                              uint32_t unitSize) {
  Heap* heap = &context->heap;
  return text::CMapRef(heap->create<text::CMap>(context, openStreamData(stream), unitSize), heap);
}

// W mixes two forms, told apart by the type of the second item: "first last width" takes three
// items, "first [w w ...]" takes two. For [10 12 500 11 [600]] the loop adds 10, 11 and 12 at 500,
// then 11 at 600. The final sort keeps the later 11, leaving three widths, while wCount stays at 4
// because it counts insertions.
CIDMetrics::CIDMetrics(const pdf::ObjectHandle& d) {
  pdf::ObjectHandle dw = pdf::Dictionary::get(d, "DW");
  if (!dw.isNull()) defaultWidth = integerThousandthsToEm(pdf::ObjectHandle::intValue(dw.value));
  pdf::ObjectHandle w = pdf::Dictionary::get(d, "W");
  if (!w.isNull()) {
    if (w.type() != pdf::kArray) throwRuntimeError(kErrBadData);
    uint32_t n = pdf::Array::count(w);
    for (uint32_t i = 0; i < n;) {
      uint32_t first = static_cast<uint32_t>(pdf::Array::getInteger(w, i));
      if (i + 1 >= n) throwRuntimeError(kErrBadData);
      pdf::ObjectHandle next = pdf::Array::get(w, i + 1);
      if (isInteger(next)) {
        uint32_t last = rangeEnd(next);
        Fixed v = thousandthsToEm(pdf::Array::getNumber(w, i + 2));
        // Capping before the loop bounds its cost. A first CID above the cap, or a negative one
        // read as unsigned, gives no entries.
        if (last > kMaxCID) last = kMaxCID;
        for (uint64_t c = first; c <= last; ++c) {
          widths.push_back(Width{static_cast<uint32_t>(c), v});
          ++wCount;
        }
        i += 3;
      } else if (next.type() == pdf::kArray) {
        uint32_t k = pdf::Array::count(next);
        for (uint32_t j = 0; j < k; ++j) {
          Fixed v = thousandthsToEm(pdf::Array::getNumber(next, j));
          // The 64-bit sum keeps a huge first from wrapping round to small CIDs: 0xFFFFFFFF + 1
          // stays above kMaxCID and ends the list.
          uint64_t c = static_cast<uint64_t>(first) + j;
          if (c > kMaxCID) break;
          widths.push_back(Width{static_cast<uint32_t>(c), v});
          ++wCount;
        }
        i += 2;
      } else {
        throwRuntimeError(kErrBadData);
      }
    }
    sortKeepingLast(&widths);
  }
  pdf::ObjectHandle dw2 = pdf::Dictionary::get(d, "DW2");
  if (!dw2.isNull()) {
    if (dw2.type() != pdf::kArray) throwRuntimeError(kErrBadData);
    // DW2 holds the vertical origin first and the advance second.
    defaultVy = thousandthsToEm(pdf::Array::getNumber(dw2, 0));
    defaultW1y = thousandthsToEm(pdf::Array::getNumber(dw2, 1));
  }
  pdf::ObjectHandle w2 = pdf::Dictionary::get(d, "W2");
  if (!w2.isNull()) {
    if (w2.type() != pdf::kArray) throwRuntimeError(kErrBadData);
    uint32_t n = pdf::Array::count(w2);
    for (uint32_t i = 0; i < n;) {
      uint32_t first = static_cast<uint32_t>(pdf::Array::getInteger(w2, i));
      if (i + 1 >= n) throwRuntimeError(kErrBadData);
      pdf::ObjectHandle next = pdf::Array::get(w2, i + 1);
      // W2 has the same two forms as W with three numbers per CID, in the order w1y, vx, vy. The
      // range form therefore takes five items.
      if (isInteger(next)) {
        uint32_t last = rangeEnd(next);
        Fixed w1y = w2Value(pdf::Array::getNumber(w2, i + 2));
        Fixed vx = w2Value(pdf::Array::getNumber(w2, i + 3));
        Fixed vy = w2Value(pdf::Array::getNumber(w2, i + 4));
        if (last > kMaxCID) last = kMaxCID;
        for (uint64_t c = first; c <= last; ++c) {
          verticals.push_back(Vertical{static_cast<uint32_t>(c), vy, w1y, vx});
          ++w2Count;
        }
        i += 5;
      } else if (next.type() == pdf::kArray) {
        uint32_t k = pdf::Array::count(next);
        // Each triple covers one CID, so j / 3 is the offset from first: with first 120, items 3
        // to 5 belong to CID 121. An incomplete triple at the end is ignored.
        for (uint32_t j = 0; j + 2 < k; j += 3) {
          uint64_t c = static_cast<uint64_t>(first) + j / 3;
          if (c > kMaxCID) break;
          Fixed w1y = w2Value(pdf::Array::getNumber(next, j));
          Fixed vx = w2Value(pdf::Array::getNumber(next, j + 1));
          Fixed vy = w2Value(pdf::Array::getNumber(next, j + 2));
          verticals.push_back(Vertical{static_cast<uint32_t>(c), vy, w1y, vx});
          ++w2Count;
        }
        i += 2;
      } else {
        throwRuntimeError(kErrBadData);
      }
    }
    sortKeepingLast(&verticals);
  }
}

const CIDMetrics::Width* CIDMetrics::findWidth(uint32_t cid) const { return findCID(widths, cid); }

const CIDMetrics::Vertical* CIDMetrics::findVertical(uint32_t cid) const {
  return findCID(verticals, cid);
}

uint32_t CIDMetrics::memorySize() const {
  return static_cast<uint32_t>(sizeof(*this) + widths.capacity() * sizeof(Width) +
                               verticals.capacity() * sizeof(Vertical));
}

uint32_t CIDEncoding::memorySize() const {
  // metrics.memorySize() already includes sizeof(CIDMetrics), which is also part of sizeof(*this),
  // so it is subtracted once. The two CMaps are left out of the sum.
  return static_cast<uint32_t>(sizeof(*this) - sizeof(metrics) + metrics.memorySize() +
                               cidToGid.capacity());
}

// Decodes one code and moves the cursor past it; at the end of the input it returns 0 and leaves
// the cursor alone. The CID is settled first, including the replacement for CID 0, because the
// glyph, width and vertical lookups all depend on it.
Fixed CIDEncoding::decodeNext(const uint8_t** cursor, const uint8_t* end, DecodedGlyph* out) const {
  // A horizontal record keeps its vertical fields as they were.
  if (*cursor >= end) {
    out->glyph = 0;
    out->width = 0;
    out->isSpace = 0;
    return 0;
  }
  uint32_t cid;
  int space = 0;
  if (identity) {
    if (end - *cursor >= 2) {
      cid = static_cast<uint32_t>((*cursor)[0]) << 8 | (*cursor)[1];
      *cursor += 2;
    } else {
      // An odd last byte is consumed as CID 0. Without this step the cursor would stay before end
      // and a caller looping on it would not finish.
      ++*cursor;
      cid = 0;
    }
  } else {
    text::CMapResult r{0, nullptr, nullptr};
    codeMap->decode(&r, cursor, end, &space);
    // A CID must be a single number, so a code mapped to a string is an error.
    if (r.begin != nullptr) throwRuntimeError(kErrBadData);
    cid = r.value;
  }
  // spaceCID stays 0 outside the collections named in the constructor, which makes this a no-op
  // for them.
  if (cid == 0) cid = static_cast<uint32_t>(spaceCID);
  if (!cidToGid.empty()) {
    // Two big-endian bytes per CID: CID 5 reads bytes 10 and 11. A CID past the end of the map
    // gives glyph 0.
    uint64_t at = 2ull * cid;
    out->glyph = at + 1 < cidToGid.size() ? cidToGid[at] << 8 | cidToGid[at + 1] : 0;
  } else if (ucs2Map) {
    uint8_t two[2] = {static_cast<uint8_t>(cid >> 8), static_cast<uint8_t>(cid)};
    const uint8_t* p = two;
    text::CMapResult r{0, nullptr, nullptr};
    ucs2Map->decode(&r, &p, two + 2, nullptr);
    // Here the glyph number is a Unicode value for the fallback font. If the CID maps to several
    // units, the first one is used.
    out->glyph = static_cast<int32_t>(r.begin != nullptr && r.begin < r.end ? *r.begin : r.value);
  } else {
    out->glyph = static_cast<int32_t>(cid);
  }
  const CIDMetrics::Width* w = metrics.findWidth(cid);
  out->width = w != nullptr ? w->width : metrics.defaultWidth;
  if (vertical) {
    const CIDMetrics::Vertical* v = metrics.findVertical(cid);
    if (v != nullptr) {
      out->w1y = v->w1y;
      out->vx = v->vx;
      out->vy = v->vy;
    } else {
      out->w1y = metrics.defaultW1y;
      // Without a W2 entry the origin sits at half the horizontal advance, so width has to be set
      // before this point.
      out->vx = out->width / 2;
      out->vy = metrics.defaultVy;
    }
  }
  out->isSpace = static_cast<uint8_t>(space != 0);
  return out->width;
}

void CIDFont::ucs2CMapName(const pdf::ObjectHandle& type0, char* name, uint32_t size,
                           int* collection) {
  SystemInfo info = readSystemInfo(descendantOf(type0), false);
  std::snprintf(name, size, "%s-%s-UCS2", info.registry, info.ordering);
  *collection = info.collection;
}

// The encoding is installed before the program fallback because the fallback is chosen by writing
// direction. An Encoding that is neither a name nor a stream throws.
CIDFont::CIDFont(AppContext* context, const pdf::ObjectHandle& dict) : DescriptorFont(context, dict) {
  pdf::DictionaryHandle descendant = descendantOf(dict);
  pdf::DictionaryHandle descriptor = pdf::Dictionary::getRequiredDictionary(descendant, "FontDescriptor");
  readAscentDescent(descriptor);
  bool embedded = loadEmbeddedProgram(descriptor, 0) != 0;
  SystemInfo info = readSystemInfo(descendant, true);
  collection = info.collection;
  pdf::NameHandle descendantType = pdf::Dictionary::getRequiredName(descendant, "Subtype");
  pdf::ObjectHandle e = pdf::Dictionary::get(dict, "Encoding");
  Heap* heap = &context->heap;
  bool identityEncoding = false;
  if (e.nameEquals("Identity-H") || e.nameEquals("Identity-V")) {
    CIDEncoding* enc = heap->create<CIDEncoding>(descendant);
    installEncoding(enc);
    enc->identity = 1;
    enc->vertical = e.nameEquals("Identity-V") ? 1 : 0;
    identityEncoding = true;
  } else if (e.type() == pdf::kName) {
    text::CMapRef map =
        builtInCMap(context, collection, reinterpret_cast<const char*>(e.value->bytes->bytes), 0);
    if (!map) {
      usable = 0;
    } else {
      CIDEncoding* enc = heap->create<CIDEncoding>(descendant);
      installEncoding(enc);
      // The writing mode has to be read before the next line moves map away.
      enc->vertical = static_cast<uint8_t>(map->writingMode() == 1);
      enc->codeMap = static_cast<text::CMapRef&&>(map);
    }
  } else if (isStreamHandle(e)) {
    text::CMapRef map = parseCMapStream(context, e, 0);
    CIDEncoding* enc = heap->create<CIDEncoding>(descendant);
    installEncoding(enc);
    enc->vertical = static_cast<uint8_t>(map->writingMode() == 1);
    enc->codeMap = static_cast<text::CMapRef&&>(map);
  } else {
    throwRuntimeError(kErrBadData);
  }
  if (!embedded) {
    // When the named CMap was not found no encoding was installed by this constructor, so this
    // check and the one below must come before cidEncoding() is dereferenced.
    if (!usable) return;
    pdf::Dictionary::getRequiredName(descendant, "BaseFont");
    if (collection >= 1 && collection <= 4) {
      FontProgram* p = createFallbackTrueTypeProgram(context, collection, cidEncoding()->vertical != 0);
      if (p == nullptr) throw error(kDataIODomain, 0);
      program = FontProgramRef(p, heap);
      programSource = kProgramFallback;
      fallbackFont = true;
    } else {
      usable = 0;
    }
  }
  if (!usable) return;
  CIDEncoding* enc = cidEncoding();
  if (fallbackFont) {
    char name[300];
    ucs2CMapName(dict, name, sizeof name, &collection);
    // Units of 2 bytes split the destinations into 16-bit Unicode units. If there is no such
    // built-in CMap, ucs2Map stays null and decodeNext uses the CID itself as the glyph.
    enc->ucs2Map = builtInCMap(context, collection, name, 2);
  }
  if (std::strcmp(info.registry, text::kStandardRegistry) == 0) {
    if (std::strcmp(info.ordering, "Japan1") == 0) enc->spaceCID = 633;
    if (std::strcmp(info.ordering, "CNS1") == 0) enc->spaceCID = 99;
    if (std::strcmp(info.ordering, "GB1") == 0) enc->spaceCID = 96;
    if (std::strcmp(info.ordering, "Korea1") == 0) enc->spaceCID = 101;
  }
  bool mapStream = false;
  if (descendantType.nameEquals("CIDFontType2")) {
    pdf::ObjectHandle m = pdf::Dictionary::get(descendant, "CIDToGIDMap");
    if (isStreamHandle(m)) {
      mapStream = true;
      // The limit is two bytes for each of 65,536 CIDs. The map is skipped without an embedded
      // program because decodeNext would prefer it to ucs2Map, and its glyph numbers belong to the
      // font's own program. A name instead of a stream leaves CIDs as glyph numbers.
      if (embedded) readStreamBytes(m, 131072, &enc->cidToGid, true);
    } else if (!m.isNull() && m.type() != pdf::kName) {
      throwRuntimeError(kErrBadData);
    }
  }
  if (programRejectedAgain && identityEncoding && !mapStream) usable = 0;
}

pdf::ObjectHandle CIDFont::boxDescriptor() const {
  return pdf::Dictionary::getRequiredDictionary(descendantOf(fontDict), "FontDescriptor");
}

// Both values are returned as the dictionary holds them, without the thousandths scaling applied
// to widths.
void CIDFont::getAscentDescent(Fixed* a, Fixed* d) const {
  pdf::ObjectHandle desc = boxDescriptor();
  *a = pdf::Dictionary::getRequiredNumber(desc, "Ascent");
  *d = pdf::Dictionary::getRequiredNumber(desc, "Descent");
}

}  // namespace fonts
}  // namespace lumora
