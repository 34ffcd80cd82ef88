// Call recording for the stand-in's cm_ calls.
#include "stand_in.h"

#include <cstring>

namespace assistsupl {

void record_call(const std::string& line) { append_line("ASSISTSUPL_CALL_LOG", false, line); }

std::string quoted(const char* text) {
  if (text == nullptr) return "NULL";
  return "\"" + escape_bytes(text, strnlen(text, 4096)) + "\"";
}

}  // namespace assistsupl
