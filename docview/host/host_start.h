// Start-up of the host layer (run when the library is loaded): the value
// runtime and the process-wide engine context exist before any host object,
// and the metrics of the 14 standard fonts are filled. Memory trimming and
// the engine-heap delete of host objects.
#pragma once

#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/store/pdf/handle.h"

namespace pdfhost {

// Font bounding box left, bottom, right, top, ascent, descent: 16.16 values
// in glyph-space units (1/1000 of the text size).
struct StandardFontMetrics {
    const char* name;
    int32_t values[6];
};

constexpr int kStandardFontCount = 14;

// The table, in the order Courier (4 faces), Helvetica (4), Times (4),
// Symbol, ZapfDingbats; filled at load.
const StandardFontMetrics* standardFontMetrics();
// Fills the table unless its guard is set (the loader calls it once).
void fillStandardFontMetrics();

// The empty optional handle the field property look-ups pass as their base.
const lumora::pdf::Optional<lumora::pdf::ObjectHandle>& emptyObjectHandle();

// Brings the engine's purgeable caches down to goal bytes (0 empties them).
// Engine thread context held.
void trimEngineMemory(uint32_t goal);

// Runs the destructor of a host object allocated on the engine heap and
// gives its block back (null is ignored).
template <typename T>
void deleteEngineObject(T* object) {
    lumora::AppContext::instance().heap.deleteObject(object);
}

}  // namespace pdfhost
