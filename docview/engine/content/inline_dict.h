// Lookups in a dictionary value read by the content parser (inline image
// dictionaries, inline property lists): no reference is followed.
#pragma once

#include "engine/store/pdf/value.h"

namespace lumora {
namespace content {

struct InlineImageDict {
  // The value stored after key (or, when given, its abbreviation), or null
  // when neither is present. Runtime error 2 when dict is not a dictionary,
  // a key is not a name or the last key has no value.
  static const pdf::Value* findKey(const pdf::Value* dict, const char* key, const char* abbreviation);
};

}  // namespace content
}  // namespace lumora
