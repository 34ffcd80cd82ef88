/*
 * Scans a dictionary's flat element list from the front and returns a pointer to the stored value
 * itself, not a copy, so the result depends on the dictionary's own storage.
 */
#include "engine/content/inline_dict.h"

#include <cstring>

#include "engine/runtime/error.h"

namespace lumora {
namespace content {

namespace {

bool nameIs(const pdf::Value* v, const char* text) {
  return v->bytes->length == static_cast<int32_t>(std::strlen(text)) &&
         std::memcmp(v->bytes->bytes, text, static_cast<size_t>(v->bytes->length)) == 0;
}

}  // namespace

const pdf::Value* InlineImageDict::findKey(const pdf::Value* dict, const char* key, const char* abbreviation) {
  if (dict->type != pdf::kDictionary) throwRuntimeError(kErrBadData);
  pdf::ValueList& e = dict->container->elements;
  uint32_t n = e.size();
  // Keys sit at even indexes with their values right after. The first match wins: if W is stored
  // before Width, W's value is returned.
  for (uint32_t i = 0; i < n; i += 2) {
    const pdf::Value* k = e.at(i);
    if (k->type != pdf::kName) throwRuntimeError(kErrBadData);
    if (nameIs(k, key) || (abbreviation != nullptr && nameIs(k, abbreviation))) {
      if (i + 1 >= n) throwRuntimeError(kErrBadData);
      return e.at(i + 1);
    }
  }
  return nullptr;
}

}  // namespace content
}  // namespace lumora
