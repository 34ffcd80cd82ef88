// Engine message 503: the extension hand-over texts the agent relays from
// the generator, dispatched by their keyword to the ephemeris exchange.
// Engine thread only.
#pragma once

#include <cstddef>

// `text` holds `length` bytes (not necessarily ended by a zero); always 0.
int hrz_text_in(const char* text, size_t length);
