// Writes PDF values as PDF syntax for pdfdump's output.
#pragma once

#include <string>

#include "engine/store/pdf/handle.h"

namespace pdfdump {

// Appends v (containers recursively, references as "N G R") to out.
void writeValue(std::string* out, const lumora::pdf::Value* v);

}  // namespace pdfdump
