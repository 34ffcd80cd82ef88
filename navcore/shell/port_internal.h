// Port-layer pieces shared between its own files.
#pragma once

// Opens the debug file (debug output mode 1) named by the engine's port
// record, a point and the local date and time.
void port_open_debug_file();
