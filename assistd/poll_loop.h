// The daemon's poll table (the listening socket at entry 0, at most one
// client after it) and the loop that serves it. Main thread only.
#pragma once

constexpr int kPollCapacity = 4;
constexpr int kPollTimeoutMs = 600000;

// Appends fd to the poll table; returns 0, or -1 when the table is full.
int reg_poll(int fd);

// Drops the current client: removes it from the table, closes it and sets
// g_conn_fd to -1. Does nothing when the client is not in the table.
void unreg_poll();

// Serves the listening socket and the client until the process ends.
[[noreturn]] void poll_loop(int listen_fd);
