/*
 * Reads and edits dictionaries and arrays held as flat lists of values, a dictionary being
 * alternating keys and values. Reads find a slot first, then wrap it in a handle that may follow a
 * reference. Writes go through setEntry or setElement, which choose the slot, let a small callback
 * fill it from the right arena, and then record the body that changed. The address of the store's
 * shared null marks a missing key, which is how the setters tell it from a key whose value is
 * null.
 */
#include "engine/store/pdf/access.h"

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/pdf/document.h"

namespace lumora {
namespace pdf {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Lengths are compared first, so "D" does not match "DP" and memcmp stays within both keys.
bool keyMatches(const Value* k, const char* key, size_t keyLength) {
  return static_cast<size_t>(k->bytes->length) == keyLength &&
         std::memcmp(k->bytes->bytes, key, keyLength) == 0;
}

// Indexed directly by AbbreviationKey, so the rows must keep the order of that enum. "I" stands in
// two rows, Interpolate and Indexed; this works because lookups start from a row and never from an
// abbreviation.
const char* const kAbbreviations[][2] = {
    {"BitsPerComponent", "BPC"}, {"ColorSpace", "CS"},     {"Decode", "D"},
    {"DecodeParms", "DP"},       {"Filter", "F"},          {"Height", "H"},
    {"ImageMask", "IM"},         {"Interpolate", "I"},     {"Width", "W"},
    {"DeviceGray", "G"},         {"DeviceRGB", "RGB"},     {"DeviceCMYK", "CMYK"},
    {"Indexed", "I"},            {"ASCIIHexDecode", "AHx"}, {"ASCII85Decode", "A85"},
    {"LZWDecode", "LZW"},        {"FlateDecode", "Fl"},    {"RunLengthDecode", "RL"},
    {"CCITTFaxDecode", "CCF"},   {"DCTDecode", "DCT"},
};

// Does nothing for a handle without a document or for a null body, so such values can be edited
// without being recorded.
void record(const ObjectHandle& h, ObjectBody* body) {
  if (h.document != nullptr && body != nullptr) h.document->storeObjectValue(body, 2);
}

// Records that a value points to are allocated from the arena of the body holding that value, so
// that they live as long as it does. A handle without a body has no such arena and is an error.
MemoryContext* arenaOf(const ObjectHandle& h) {
  if (h.body == nullptr) bad();
  return &h.body->arena;
}

ByteRecord* copyBytes(MemoryContext* arena, const uint8_t* bytes, int32_t length, uint8_t hex) {
  // A negative length must be refused before the cast to unsigned below. A null pointer is
  // accepted only together with length 0.
  if (length < 0 || (bytes == nullptr && length != 0)) bad();
  ByteRecord* r = ByteRecord::allocate(arena, static_cast<uint32_t>(length));
  if (length) std::memcpy(r->bytes, bytes, static_cast<size_t>(length));
  r->length = length;
  r->hexFlag = hex;
  return r;
}

// The length comes from strlen, so a name passed this way ends at its first zero byte.
ByteRecord* nameRecord(MemoryContext* arena, const char* text) {
  if (text == nullptr) bad();
  return copyBytes(arena, reinterpret_cast<const uint8_t*>(text),
                   static_cast<int32_t>(std::strlen(text)), 0);
}

// The type is checked before the container pointer is read, since that member only has meaning for
// container values.
ContainerRecord* containerOf(const ObjectHandle& h, int32_t type) {
  if (h.type() != type) bad();
  return h.value->container;
}

// Appends key and v to the dictionary; returns the value slot.
Value* appendPair(const ObjectHandle& dict, const char* key, const Value& v) {
  // Two pushes keep keys at even positions and values at odd ones. No search for an existing key
  // is made here, so callers must have found it absent; lookups stop at the first match and would
  // never reach a second pair.
  ContainerRecord* c = containerOf(dict, kDictionary);
  Value k;
  k.type = kName;
  // Built before the first push, so a failure here leaves the list as it was.
  k.bytes = nameRecord(arenaOf(dict), key);
  c->elements.push(k);
  return c->elements.push(v);
}

// Where a setter writes: the followed value when present, otherwise a
// present null (or dangling reference) slot of the dictionary itself, or a
// new pair. Returns the slot and the body to record.
struct Target {
  Value* slot;
  ObjectBody* body;
  bool fresh;
};

// Writes one entry in one of three ways: over the followed value, over a null slot already in the
// dictionary, or as a new pair. make fills in the payload and allocates from the arena it is
// given; the type is set afterwards.
template <typename Make>
void setEntry(const ObjectHandle& dict, const char* key, int32_t type, bool realFromInt,
              Make make) {
  ObjectHandle found = Dictionary::get(dict, key);
  if (!found.isNull()) {
    // An existing value keeps its type. The one exception is a real written over an integer, which
    // only setReal allows.
    if (found.type() != type && !(realFromInt && found.type() == kInteger)) bad();
    // The value may belong to another body reached through a reference, so its new data must come
    // from that body's arena, and that body is the one recorded below.
    MemoryContext* arena = found.body ? &found.body->arena : arenaOf(dict);
    make(found.value, arena);
    // Changes the type only when a real has replaced an integer.
    found.value->type = type;
    record(dict, found.body ? found.body : dict.body);
    return;
  }
  Value* raw = Dictionary::findRaw(dict.store, dict.value, key);
  Value v;
  v.type = type;
  v.u = 0;
  // This compares addresses, not types: a null stored in the dictionary has its own slot and may
  // be overwritten. The shared null must never be written to, because it is the answer for every
  // missing key in the store.
  if (raw != dict.store->sharedNull()) {
    // Present but null (or a reference to nothing): replace it in place,
    // since an appended duplicate would be shadowed by the first key.
    make(raw, arenaOf(dict));
    raw->type = type;
  } else {
    Value* slot = appendPair(dict, key, v);
    make(slot, arenaOf(dict));
    slot->type = type;
  }
  // Both branches above changed the dictionary's own list, so its body is recorded, not that of a
  // referenced object.
  record(dict, dict.body);
}

}  // namespace

// The identity position comes from a counter in the document, incremented first, so containers
// made for the same document get different numbers. Without a document it is 0.
ContainerRecord* newContainer(MemoryContext* arena, Document* doc) {
  ContainerRecord* c = static_cast<ContainerRecord*>(arena->allocate(sizeof(ContainerRecord)));
  c->identityPosition = doc ? ++doc->containerCounter : 0;
  c->identityTag = -1;
  c->streamDataOffset = 0;
  // The arena returns raw storage, so the list has to be constructed in place before anything is
  // pushed.
  new (&c->elements) ValueList(arena, 10);
  c->inMemoryData = nullptr;
  return c;
}

namespace Dictionary {

// Linear scan in which the first matching key wins. Damage is noticed only when the scan reaches
// it: with five elements, a key found at position 0 is returned normally, while a missing key
// leads to position 4, which has no value, and raises the error.
Value* findRaw(ObjectStore* store, Value* dict, const char* key) {
  if (dict->type != kDictionary) bad();
  ValueList& e = dict->container->elements;
  size_t keyLength = std::strlen(key);
  uint32_t n = e.size();
  for (uint32_t i = 0; i < n; i += 2) {
    Value* k = e.at(i);
    if (k->type != kName) bad();
    if (i + 1 >= n) bad();
    if (keyMatches(k, key, keyLength)) return e.at(i + 1);
  }
  return store->sharedNull();
}

ObjectHandle getRaw(const ObjectHandle& dict, const char* key) {
  Value* v = findRaw(dict.store, dict.value, key);
  return dict.fromRawValue(v, false);
}

ObjectHandle get(const ObjectHandle& dict, const char* key) {
  Value* v = findRaw(dict.store, dict.value, key);
  return dict.fromRawValue(v, true);
}

// A null value counts as missing here, just as an absent key does.
ObjectHandle getRequired(const ObjectHandle& dict, const char* key) {
  ObjectHandle h = get(dict, key);
  if (h.isNull()) bad();
  return h;
}

// The fallback covers only a missing or null value. A value of another type goes on to intValue
// and is not replaced by the fallback.
int32_t getIntegerOr(const ObjectHandle& dict, const char* key, int32_t fallback) {
  ObjectHandle h = get(dict, key);
  if (h.isNull()) return fallback;
  return ObjectHandle::intValue(h.value);
}

int32_t getRequiredInteger(const ObjectHandle& dict, const char* key) {
  return ObjectHandle::intValue(getRequired(dict, key).value);
}

int32_t getBoolean(const ObjectHandle& dict, const char* key, int32_t fallback) {
  ObjectHandle h = get(dict, key);
  if (h.isNull()) return fallback;
  // Checked here because the payload is read straight from the slot, without a converting helper
  // such as intValue.
  if (h.type() != kBoolean) bad();
  return h.value->i;
}

// The fallback is returned unconverted, so callers must pass it in the same fixed-point form that
// fixedValue produces.
int32_t getNumber(const ObjectHandle& dict, const char* key, int32_t fallback) {
  ObjectHandle h = get(dict, key);
  if (h.isNull()) return fallback;
  return ObjectHandle::fixedValue(h.value);
}

int32_t getRequiredNumber(const ObjectHandle& dict, const char* key) {
  return ObjectHandle::fixedValue(getRequired(dict, key).value);
}

NameHandle getRequiredName(const ObjectHandle& d, const char* k) { return NameHandle(getRequired(d, k)); }
StringHandle getRequiredString(const ObjectHandle& d, const char* k) {
  return StringHandle(getRequired(d, k));
}
ArrayHandle getRequiredArray(const ObjectHandle& d, const char* k) { return ArrayHandle(getRequired(d, k)); }
DictionaryHandle getRequiredDictionary(const ObjectHandle& d, const char* k) {
  return DictionaryHandle(getRequired(d, k));
}

// Null becomes an empty Optional before H is constructed, so the typed handle is only ever built
// from a present value.
template <typename H>
Optional<H> optional(const ObjectHandle& dict, const char* key) {
  ObjectHandle h = get(dict, key);
  if (h.isNull()) return Optional<H>();
  return Optional<H>(H(h));
}

Optional<NameHandle> getOptionalName(const ObjectHandle& d, const char* k) {
  return optional<NameHandle>(d, k);
}
Optional<StringHandle> getOptionalString(const ObjectHandle& d, const char* k) {
  return optional<StringHandle>(d, k);
}
Optional<ArrayHandle> getOptionalArray(const ObjectHandle& d, const char* k) {
  return optional<ArrayHandle>(d, k);
}
Optional<DictionaryHandle> getOptionalDictionary(const ObjectHandle& d, const char* k) {
  return optional<DictionaryHandle>(d, k);
}

// On success the record is copied to out, so a later setReference on this entry does not alter the
// caller's copy. When false is returned, out is left untouched.
bool getOptionalReference(const ObjectHandle& dict, const char* key, ReferenceRecord* out) {
  Value* v = findRaw(dict.store, dict.value, key);
  if (v->type == kNull) return false;
  if (v->type != kReference) bad();
  *out = *v->ref;
  return true;
}

ObjectHandle getWithAbbreviation(const ObjectHandle& dict, int row, bool allow) {
  RawDictionary::Slot s = RawDictionary::findWithAbbreviation({dict.value, dict.store}, row, allow);
  // Following is switched off for the shared null, which stands for a missing key and has nothing
  // to follow.
  return dict.fromRawValue(s.value, s.value != dict.store->sharedNull());
}

ObjectHandle getNestedEntry(const ObjectHandle* outer, const char* category, const char* name) {
  // A null outer is an error on this path, whereas ResourceLookup::getOptionalEntry answers it
  // with an empty result.
  if (outer == nullptr) bad();
  return getRequired(getRequiredDictionary(*outer, category), name);
}

void setInteger(const ObjectHandle& d, const char* key, int32_t v) {
  setEntry(d, key, kInteger, false, [v](Value* s, MemoryContext*) { s->i = v; });
}

// An existing integer may be overwritten and becomes a real. The reverse does not hold: setInteger
// on an existing real is an error.
void setReal(const ObjectHandle& d, const char* key, int32_t fixed) {
  setEntry(d, key, kReal, true, [fixed](Value* s, MemoryContext*) { s->i = fixed; });
}

// The value is stored as given and is not reduced to 0 or 1.
void setBoolean(const ObjectHandle& d, const char* key, uint32_t v) {
  setEntry(d, key, kBoolean, false, [v](Value* s, MemoryContext*) { s->u = v; });
}

void setName(const ObjectHandle& d, const char* key, const char* name) {
  // Tested before setEntry runs, since nameRecord would notice the null only after a new pair had
  // been appended.
  if (name == nullptr) bad();
  setEntry(d, key, kName, false,
           [name](Value* s, MemoryContext* a) { s->bytes = nameRecord(a, name); });
}

void setString(const ObjectHandle& d, const char* key, const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr && length != 0) bad();
  setEntry(d, key, kString, false, [&](Value* s, MemoryContext* a) {
    uint8_t hex = s->type == kString ? s->bytes->hexFlag : 0;
    s->bytes = copyBytes(a, bytes, length, hex);
  });
}

// Works on the raw slot, because following it would edit the referenced object instead of the
// reference. An existing reference is retargeted in its own record, a null is replaced, a missing
// key is appended, and a value of another type is an error.
void setReference(const ObjectHandle& dict, const char* key, int32_t number, int32_t generation) {
  Value* raw = findRaw(dict.store, dict.value, key);
  if (raw != dict.store->sharedNull() && raw->type != kNull) {
    if (raw->type != kReference) bad();
    raw->ref->number = number;
    raw->ref->generation = generation;
  } else {
    ReferenceRecord* r =
        static_cast<ReferenceRecord*>(arenaOf(dict)->allocate(sizeof(ReferenceRecord)));
    r->number = number;
    r->generation = generation;
    Value v;
    v.type = kReference;
    v.ref = r;
    // A stored null is overwritten where it stands, as an appended pair would be hidden behind the
    // first key.
    if (raw != dict.store->sharedNull())
      *raw = v;
    else
      appendPair(dict, key, v);
  }
  record(dict, dict.body);
}

template <typename H, int32_t kType>
H getOrCreate(const ObjectHandle& dict, const char* key) {
  // Recorded before the lookup, so the dictionary's body is marked even when an existing container
  // is returned, which the caller may then fill.
  record(dict, dict.body);
  ObjectHandle found = get(dict, key);
  if (!found.isNull()) return H(found);
  Value v;
  v.type = kType;
  // The container is allocated in the dictionary's own body and stored directly, not behind a
  // reference.
  v.container = newContainer(arenaOf(dict), dict.document);
  Value* raw = findRaw(dict.store, dict.value, key);
  if (raw != dict.store->sharedNull())
    *raw = v;
  else
    appendPair(dict, key, v);
  // Looked up again so that the handle refers to the slot now in the list, not to the local v.
  return H(get(dict, key));
}

ArrayHandle setArray(const ObjectHandle& d, const char* key) { return getOrCreate<ArrayHandle, kArray>(d, key); }
DictionaryHandle setDictionary(const ObjectHandle& d, const char* key) {
  return getOrCreate<DictionaryHandle, kDictionary>(d, key);
}

void remove(const ObjectHandle& dict, const char* key) {
  if (dict.type() != kDictionary) bad();
  ValueList& e = dict.value->container->elements;
  size_t kl = std::strlen(key);
  uint32_t n = e.size();
  for (uint32_t i = 0; i < n; i += 2) {
    Value* k = e.at(i);
    if (k->type != kName) bad();
    if (keyMatches(k, key, kl)) {
      // The pairing is checked only for the matching key, so an unpaired last key with another
      // name does not stop a removal.
      if (i + 1 >= n) bad();
      // The value goes first: erasing the key first would shift the value down to position i.
      e.erase(i + 1);
      e.erase(i);
      break;
    }
  }
  record(dict, dict.body);
}

}  // namespace Dictionary

namespace RawDictionary {

Slot find(Slot dict, const char* key) { return {Dictionary::findRaw(dict.store, dict.value, key), dict.store}; }

// Whichever spelling comes first in the dictionary wins. For the Width row, a dictionary holding W
// 8 and then Width 16 gives 8 when abbreviations are allowed and 16 when they are not. The row is
// used as an index without a check, so it must be an AbbreviationKey value.
Slot findWithAbbreviation(Slot dict, int row, bool allow) {
  if (dict.value->type != kDictionary) bad();
  const char* full = kAbbreviations[row][0];
  const char* abbr = kAbbreviations[row][1];
  size_t fl = std::strlen(full), al = std::strlen(abbr);
  ValueList& e = dict.value->container->elements;
  uint32_t n = e.size();
  for (uint32_t i = 0; i < n; i += 2) {
    Value* k = e.at(i);
    if (k->type != kName) bad();
    if (i + 1 >= n) bad();
    if (keyMatches(k, full, fl) || (allow && keyMatches(k, abbr, al))) return {e.at(i + 1), dict.store};
  }
  return {dict.store->sharedNull(), dict.store};
}

}  // namespace RawDictionary

namespace ResourceLookup {

DictionaryHandle getRequiredDictionary(const ObjectHandle* outer, const char* category, const char* name) {
  return DictionaryHandle(Dictionary::getNestedEntry(outer, category, name));
}

// There are two kinds of absence: a missing category gives an empty Optional, while a missing name
// inside an existing category gives an engaged Optional holding null. Callers have to test for
// both.
Optional<ObjectHandle> getOptionalEntry(const ObjectHandle* outer, const char* category, const char* name) {
  if (outer == nullptr) return Optional<ObjectHandle>();
  Optional<DictionaryHandle> cat = Dictionary::getOptionalDictionary(*outer, category);
  if (!cat.engaged()) return Optional<ObjectHandle>();
  return Optional<ObjectHandle>(Dictionary::get(*cat, name));
}

Optional<DictionaryHandle> getOptionalDictionary(const ObjectHandle* outer, const char* category,
                                                 const char* name) {
  Optional<ObjectHandle> e = getOptionalEntry(outer, category, name);
  // Folds both kinds of absence into one empty result, so a DictionaryHandle is never built from
  // null.
  if (!e.engaged() || e->isNull()) return Optional<DictionaryHandle>();
  return Optional<DictionaryHandle>(DictionaryHandle(*e));
}

}  // namespace ResourceLookup

namespace Array {

uint32_t count(const ObjectHandle& a) { return containerOf(a, kArray)->elements.size(); }

// The list reports an index out of range as a null pointer, which becomes an error here, so
// callers may use the slot without a test.
Value* elementAt(const ObjectHandle& a, uint32_t i) {
  Value* v = containerOf(a, kArray)->elements.at(i);
  if (v == nullptr) bad();
  return v;
}

ObjectHandle get(const ObjectHandle& a, uint32_t i) { return a.fromRawValue(elementAt(a, i), true); }
int32_t getInteger(const ObjectHandle& a, uint32_t i) { return ObjectHandle::intValue(get(a, i).value); }
int32_t getNumber(const ObjectHandle& a, uint32_t i) { return ObjectHandle::fixedValue(get(a, i).value); }
NameHandle getName(const ObjectHandle& a, uint32_t i) { return NameHandle(get(a, i)); }
StringHandle getString(const ObjectHandle& a, uint32_t i) { return StringHandle(get(a, i)); }
ArrayHandle getArray(const ObjectHandle& a, uint32_t i) { return ArrayHandle(get(a, i)); }
DictionaryHandle getDictionary(const ObjectHandle& a, uint32_t i) { return DictionaryHandle(get(a, i)); }

// Needs at least six elements and ignores those after the sixth.
Matrix toMatrix(const ObjectHandle& a) {
  if (count(a) < 6) bad();
  return Matrix{getNumber(a, 0), getNumber(a, 1), getNumber(a, 2),
                getNumber(a, 3), getNumber(a, 4), getNumber(a, 5)};
}

FixedRect toRect(const ObjectHandle& a) {
  if (count(a) < 4) bad();
  int32_t x1 = getNumber(a, 0), y1 = getNumber(a, 1), x2 = getNumber(a, 2), y2 = getNumber(a, 3);
  // The two corners may come in either order and are sorted per axis: 100, 200, 50, 20 becomes 50,
  // 20, 100, 200.
  return FixedRect{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

namespace {

// An index equal to the count appends and a larger one is an error: with three elements, 3 appends
// and 4 fails. Smaller indexes overwrite the existing element.
template <typename Make>
void setElement(const ObjectHandle& a, uint32_t i, int32_t type, bool realFromInt, bool follow,
                Make make) {
  ContainerRecord* c = containerOf(a, kArray);
  uint32_t n = c->elements.size();
  if (i > n) bad();
  if (i == n) {
    Value v;
    v.type = type;
    v.u = 0;
    Value* slot = c->elements.push(v);
    make(slot, arenaOf(a));
    slot->type = type;
    record(a, a.body);
    return;
  }
  // With follow off the slot itself is edited, which setReference needs in order to change the
  // reference and not the object behind it.
  ObjectHandle e = follow ? get(a, i) : a.sibling(elementAt(a, i));
  // A null element fails this test too, unlike a null dictionary entry, which setEntry replaces.
  if (e.type() != type && !(realFromInt && e.type() == kInteger)) bad();
  make(e.value, e.body ? &e.body->arena : arenaOf(a));
  e.value->type = type;
  // When a reference was followed, the changed value lies in the other body, so that one is
  // recorded instead of the array's.
  record(a, e.body ? e.body : a.body);
}

}  // namespace

void setInteger(const ObjectHandle& a, uint32_t i, int32_t v) {
  setElement(a, i, kInteger, false, true, [v](Value* s, MemoryContext*) { s->i = v; });
}
void setReal(const ObjectHandle& a, uint32_t i, int32_t f) {
  setElement(a, i, kReal, true, true, [f](Value* s, MemoryContext*) { s->i = f; });
}
void setName(const ObjectHandle& a, uint32_t i, const char* name) {
  if (name == nullptr) bad();
  setElement(a, i, kName, false, true,
             [name](Value* s, MemoryContext* m) { s->bytes = nameRecord(m, name); });
}
void setString(const ObjectHandle& a, uint32_t i, const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr && length != 0) bad();
  setElement(a, i, kString, false, true, [&](Value* s, MemoryContext* m) {
    uint8_t hex = s->type == kString ? s->bytes->hexFlag : 0;
    s->bytes = copyBytes(m, bytes, length, hex);
  });
}
void setReference(const ObjectHandle& a, uint32_t i, int32_t number, int32_t generation) {
  setElement(a, i, kReference, false, false, [&](Value* s, MemoryContext* m) {
    if (s->type != kReference) {
      s->ref = static_cast<ReferenceRecord*>(m->allocate(sizeof(ReferenceRecord)));
    }
    s->ref->number = number;
    s->ref->generation = generation;
  });
}

// The new array is pushed at the end and then rotated into place: inserting X at 1 into a, b, c
// goes through a, b, c, X to a, X, b, c. An index equal to the count is allowed and leaves it
// last.
ArrayHandle insertArray(const ObjectHandle& a, uint32_t i) {
  ContainerRecord* c = containerOf(a, kArray);
  if (i > c->elements.size()) bad();
  Value v;
  v.type = kArray;
  v.container = newContainer(arenaOf(a), a.document);
  c->elements.push(v);
  c->elements.rotateLastTo(i);
  record(a, a.body);
  return getArray(a, i);
}

void removeAt(const ObjectHandle& a, uint32_t i) {
  ContainerRecord* c = containerOf(a, kArray);
  // Stricter than insertArray, since an index equal to the count names no element. Later elements
  // move down by one, so indexes held by the caller beyond i no longer fit.
  if (i >= c->elements.size()) bad();
  c->elements.erase(i);
  record(a, a.body);
}

}  // namespace Array

}  // namespace pdf
}  // namespace lumora
