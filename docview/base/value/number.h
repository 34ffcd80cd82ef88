// ovl: number text readers and formatters, white-space and token scanners.
//
// Readers take a byte range [p, end); a null end means "no end": reading stops
// at the first byte that does not fit (a NUL included). They return the
// position after what they consumed, or p (output untouched) when nothing
// was read. Integer overflow wraps. No locale is used.
#pragma once

#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace ovl {

const char* parseInt(const char* p, int32_t& out, const char* end);
const char* parseInt64(const char* p, int64_t& out, const char* end);
const char* parseNumber(const char* p, double& out, const char* end);
// As parseNumber narrowed to float; out is 0 when nothing was read.
const char* parseFloat(const char* p, float& out, const char* end);
float parseFloatText(const char* z);
// Float of exactly n bytes. A token that is not a plain decimal is read by the
// general reader over a NUL-terminated copy (the caller's bytes are not
// touched).
float parseFloatToken(const char* bytes, uint32_t n);

// Bytes 1..32 are white space.
const char* skipSpaces(const char* p, const char* end);
// White space, at most one ',', white space; sawComma tells whether a ',' was passed.
const char* skipSeparator(const char* p, bool& sawComma, const char* end);
// Letters, digits, '_' (and '-' when allowed); a non-empty name is interned into out.
const char* scanName(const char* p, Value& out, bool allowHyphen, const char* end);
// Bytes above 32; a non-empty token is stored in *out (when given) as a new string.
const char* scanToken(const char* p, Value* out, const char* end);

}  // namespace ovl
