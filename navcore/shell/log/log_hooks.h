// What the debug log needs of the layers above it: the output path its lines
// take. Declared here, defined by the port layer (shell/host/port.cpp).
#pragma once

#include <cstddef>

// The single output path of all sentences and debug lines (lock 3): the
// command port, the debug file (mode 1), the NMEA port for standard NMEA
// sentences only, and the progress log (mode 3). Always 0. Any thread.
int ruk_nmea_out(const char* text, size_t length);
