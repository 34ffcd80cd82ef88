// Typed reading and in-place modification of PDF dictionaries and arrays.
// Absence reads as the shared null; every type mismatch is runtime error 2.
// Getters follow one indirect reference unless they say otherwise; setters
// edit the owning body's arena and record that body as modified.
#pragma once

#include "engine/runtime/geometry.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace pdf {

// Rows of the inline-image abbreviation table.
enum AbbreviationKey {
  kAbbrevBitsPerComponent, kAbbrevColorSpace, kAbbrevDecode, kAbbrevDecodeParms, kAbbrevFilter,
  kAbbrevHeight, kAbbrevImageMask, kAbbrevInterpolate, kAbbrevWidth, kAbbrevDeviceGray,
  kAbbrevDeviceRGB, kAbbrevDeviceCMYK, kAbbrevIndexed, kAbbrevASCIIHexDecode,
  kAbbrevASCII85Decode, kAbbrevLZWDecode, kAbbrevFlateDecode, kAbbrevRunLengthDecode,
  kAbbrevCCITTFaxDecode, kAbbrevDCTDecode,
};

namespace Dictionary {

// Raw slot of key in the dictionary value (no reference followed), or the
// store's shared null. Runtime error 2 when dict is not a dictionary or is
// damaged (a key position that is not a name, an unpaired key reached).
Value* findRaw(ObjectStore* store, Value* dict, const char* key);

ObjectHandle get(const ObjectHandle& dict, const char* key);
ObjectHandle getRaw(const ObjectHandle& dict, const char* key);
ObjectHandle getRequired(const ObjectHandle& dict, const char* key);
int32_t getIntegerOr(const ObjectHandle& dict, const char* key, int32_t fallback);
int32_t getRequiredInteger(const ObjectHandle& dict, const char* key);
int32_t getBoolean(const ObjectHandle& dict, const char* key, int32_t fallback);
int32_t getNumber(const ObjectHandle& dict, const char* key, int32_t fallback);
int32_t getRequiredNumber(const ObjectHandle& dict, const char* key);
NameHandle getRequiredName(const ObjectHandle& dict, const char* key);
StringHandle getRequiredString(const ObjectHandle& dict, const char* key);
ArrayHandle getRequiredArray(const ObjectHandle& dict, const char* key);
DictionaryHandle getRequiredDictionary(const ObjectHandle& dict, const char* key);
Optional<NameHandle> getOptionalName(const ObjectHandle& dict, const char* key);
Optional<StringHandle> getOptionalString(const ObjectHandle& dict, const char* key);
Optional<ArrayHandle> getOptionalArray(const ObjectHandle& dict, const char* key);
Optional<DictionaryHandle> getOptionalDictionary(const ObjectHandle& dict, const char* key);
// No reference followed; false when absent; error 2 when not a reference.
bool getOptionalReference(const ObjectHandle& dict, const char* key, ReferenceRecord* out);
// Key by its abbreviation-table row, also under the abbreviation when allowed.
ObjectHandle getWithAbbreviation(const ObjectHandle& dict, int row, bool allowAbbreviation);

void setInteger(const ObjectHandle& dict, const char* key, int32_t v);
void setReal(const ObjectHandle& dict, const char* key, int32_t fixed);
void setBoolean(const ObjectHandle& dict, const char* key, uint32_t v);
void setName(const ObjectHandle& dict, const char* key, const char* name);
void setString(const ObjectHandle& dict, const char* key, const uint8_t* bytes, int32_t length);
void setReference(const ObjectHandle& dict, const char* key, int32_t number, int32_t generation);
// Get-or-create of a container entry.
ArrayHandle setArray(const ObjectHandle& dict, const char* key);
DictionaryHandle setDictionary(const ObjectHandle& dict, const char* key);
// Erases the first pair of key (if any); the body is recorded either way.
void remove(const ObjectHandle& dict, const char* key);

// Two-level lookups (resources by category and name). outer may be null.
ObjectHandle getNestedEntry(const ObjectHandle* outer, const char* category, const char* name);

}  // namespace Dictionary

// Lookups on bare dictionary values (inline images): no reference is
// followed and no body is counted.
namespace RawDictionary {
struct Slot {
  Value* value;
  ObjectStore* store;
};
Slot find(Slot dict, const char* key);
Slot findWithAbbreviation(Slot dict, int row, bool allowAbbreviation);
}  // namespace RawDictionary

namespace ResourceLookup {
DictionaryHandle getRequiredDictionary(const ObjectHandle* outer, const char* category,
                                       const char* name);
// Empty when outer is null or the category is absent; otherwise the entry
// (the shared null when the name is absent).
Optional<ObjectHandle> getOptionalEntry(const ObjectHandle* outer, const char* category,
                                        const char* name);
Optional<DictionaryHandle> getOptionalDictionary(const ObjectHandle* outer, const char* category,
                                                 const char* name);
}  // namespace ResourceLookup

namespace Array {

uint32_t count(const ObjectHandle& array);
ObjectHandle get(const ObjectHandle& array, uint32_t i);
int32_t getInteger(const ObjectHandle& array, uint32_t i);
int32_t getNumber(const ObjectHandle& array, uint32_t i);
NameHandle getName(const ObjectHandle& array, uint32_t i);
StringHandle getString(const ObjectHandle& array, uint32_t i);
ArrayHandle getArray(const ObjectHandle& array, uint32_t i);
DictionaryHandle getDictionary(const ObjectHandle& array, uint32_t i);
// Slot of element i without following references; error 2 out of range.
Value* elementAt(const ObjectHandle& array, uint32_t i);

Matrix toMatrix(const ObjectHandle& array);
FixedRect toRect(const ObjectHandle& array);

void setInteger(const ObjectHandle& array, uint32_t i, int32_t v);
void setReal(const ObjectHandle& array, uint32_t i, int32_t fixed);
void setName(const ObjectHandle& array, uint32_t i, const char* name);
void setString(const ObjectHandle& array, uint32_t i, const uint8_t* bytes, int32_t length);
void setReference(const ObjectHandle& array, uint32_t i, int32_t number, int32_t generation);
ArrayHandle insertArray(const ObjectHandle& array, uint32_t i);
void removeAt(const ObjectHandle& array, uint32_t i);

}  // namespace Array

// A new empty container record in arena, with an in-memory identity.
ContainerRecord* newContainer(MemoryContext* arena, Document* doc);

}  // namespace pdf
}  // namespace lumora
