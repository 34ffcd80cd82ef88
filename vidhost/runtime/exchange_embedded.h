// Exported word-update primitives with plain symbol names.
#pragma once

#include <cstdint>

extern "C" {
// Stores v into *p.
void exchangeEmbedded(int32_t* p, int32_t v);
// Adds 1 to *p (wrapping).
void incrementEmbedded(int32_t* p);
// Subtracts 1 from *p (wrapping).
void decrementEmbedded(int32_t* p);
// Adds d to *p (wrapping).
void exchangeAddEmbedded(int32_t* p, int32_t d);
}
