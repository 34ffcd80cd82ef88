#include "service.h"

#include <cstring>

namespace {

uint8_t g_sv_enabled[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

const uint8_t* hrz_sv_enabled_table() { return g_sv_enabled; }
