// Internals shared by the stand-in library's files.
#pragma once

#include "assistsupl.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace assistsupl {

// Escapes CR, LF, backslash, double quote and every byte outside printable
// ASCII as "\r", "\n", "\\", "\"" and "\xNN", so that one record is one line.
std::string escape_bytes(const char* data, size_t size);

// Appends one line to the file named by environment variable `env_name`, or
// to standard error when it is unset and `to_stderr` is true.
void append_line(const char* env_name, bool to_stderr, const std::string& line);

// Records one call: "<name> <args>" in the call log.
void record_call(const std::string& line);

// A terminated text as a quoted, escaped argument (at most 4096 bytes).
std::string quoted(const char* text);

// The callbacks of the latest cm_agps_set_cb.
struct Callbacks {
  agps_indication_cb_t cb_1111 = nullptr;
  agps_indication_cb_t cb_2222 = nullptr;
  agps_requestor_cb_t requestor_cb = nullptr;
  agps_indication_cb_t cb_4444 = nullptr;
  agps_open_gps_cb_t open_gps_cb = nullptr;
};
void set_callbacks(const Callbacks& callbacks);
Callbacks current_callbacks();

// Creates the control socket named by ASSISTSUPL_CONTROL (once per process)
// and serves it on a thread of its own.
void start_control();

}  // namespace assistsupl
