/*
 * Prepares process-wide state during static initialisation: the engine context, a shared empty
 * handle and the font metrics table. The accessors then hand out that state without copying it, so
 * callers must not free what they get.
 */
#include "host/host_start.h"

#include <cstdlib>

#include "base/value/value.h"

namespace pdfhost {

namespace {

StandardFontMetrics gMetrics[kStandardFontCount];
uint32_t gMetricsGuard = 0;

// The published metrics of the standard fonts, whole glyph units.
const struct {
    const char* name;
    int16_t v[6];
} kMetricsSource[kStandardFontCount] = {
    {"Courier", {-23, -250, 715, 805, 629, -157}},
    {"Courier-Bold", {-113, -250, 749, 801, 629, -157}},
    {"Courier-Oblique", {-27, -250, 849, 805, 629, -157}},
    {"Courier-BoldOblique", {-57, -250, 869, 801, 629, -157}},
    {"Helvetica", {-166, -225, 1000, 931, 718, -207}},
    {"Helvetica-Bold", {-170, -228, 1003, 962, 718, -207}},
    {"Helvetica-Oblique", {-170, -225, 1116, 931, 718, -207}},
    {"Helvetica-BoldOblique", {-174, -228, 1114, 962, 718, -207}},
    {"Times-Roman", {-168, -218, 1000, 898, 683, -217}},
    {"Times-Bold", {-168, -218, 1000, 935, 683, -217}},
    {"Times-Italic", {-169, -217, 1010, 883, 683, -217}},
    {"Times-BoldItalic", {-200, -218, 996, 921, 683, -217}},
    {"Symbol", {-180, -293, 1090, 1010, 0, 0}},
    {"ZapfDingbats", {-1, -143, 981, 820, 0, 0}},
};

lumora::pdf::Optional<lumora::pdf::ObjectHandle>* gEmptyHandle = nullptr;

void releaseEmptyHandle() {
    delete gEmptyHandle;
    // Cleared so that a later emptyObjectHandle() call uses its fallback instead of a deleted
    // object.
    gEmptyHandle = nullptr;
}

// Runs when the library is loaded.
struct HostStartup {
    HostStartup() {
        lumora::AppContext::instance();
        gEmptyHandle = new lumora::pdf::Optional<lumora::pdf::ObjectHandle>();
        // Exit handlers run in reverse order, so registering after the context call makes the
        // handle go before any exit work that call registered.
        std::atexit(releaseEmptyHandle);
        fillStandardFontMetrics();
    }
};

HostStartup gStartup;

}  // namespace

void fillStandardFontMetrics() {
    if (gMetricsGuard != 0) return;
    gMetricsGuard = 1;
    for (int i = 0; i < kStandardFontCount; ++i) {
        gMetrics[i].name = kMetricsSource[i].name;
        // Shifts whole units into 16.16 form: 718 becomes 47054848 and -250 becomes -16384000. The
        // product of any int16_t value and 65536 fits in 32 bits.
        for (int k = 0; k < 6; ++k)
            gMetrics[i].values[k] = static_cast<int32_t>(kMetricsSource[i].v[k]) * 65536;
    }
}

const StandardFontMetrics* standardFontMetrics() { return gMetrics; }

const lumora::pdf::Optional<lumora::pdf::ObjectHandle>& emptyObjectHandle() {
    static const lumora::pdf::Optional<lumora::pdf::ObjectHandle> fallback;
    // The fallback serves calls made before gStartup is constructed or after the exit handler has
    // run.
    return gEmptyHandle != nullptr ? *gEmptyHandle : fallback;
}

void trimEngineMemory(uint32_t goal) {
    lumora::AppContext::instance().purgeCaches(goal, false);
}

}  // namespace pdfhost
