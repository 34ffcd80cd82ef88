// Start-up check of the stored fix-control record: the engine's fix interval
// is copied in, and a record whose fields break their limits is rebuilt
// from that interval and saved. Engine thread, before the first epoch.
#pragma once

#include <cstdint>

// 1 when the record was rebuilt, else 0.
int fix_control_check(uint32_t init_interval);
