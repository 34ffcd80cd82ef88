// qb: one-time platform initialisation and the process-wide settings table.
// Call platformInit once on the loading thread before other threads use the
// platform base; settings are not safe for concurrent writers.
#pragma once

#include <cstdint>

#include "base/platform/ref.h"

namespace qb {

// Creates the settings table and the reference managers. Returns 0, or 1 when
// already initialised (nothing changes then).
int platformInit(int32_t argument);

class Settings {
public:
    // Stores value under key (an empty value stores null).
    static void set(const String& key, const String& value);
    // The value, or the empty reference when unset.
    static String get(const String& key);
};

}  // namespace qb
