// The current client connection, shared by the poll loop and the library's
// callback threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The current client's descriptor; -1 while no client is connected.
extern std::atomic<int32_t> g_conn_fd;

// Held while a record and its texts go out, and while the client descriptor
// is replaced or closed, so that records from the main thread and from the
// library's threads never interleave and never reach a reused descriptor.
extern std::mutex g_conn_mutex;
