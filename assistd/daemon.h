// Start-up of the daemon: groups, banner, the SUPL client library, init's
// control socket, then the poll loop.
#pragma once

// The descriptor of the socket that init created for "assistd" and named in
// ANDROID_SOCKET_assistd, or -1 when the variable is absent or is not a
// descriptor number.
int get_control_socket();

// The program entry; returns only through exit.
[[noreturn]] void assistd_main();
