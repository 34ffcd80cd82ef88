#include "connection.h"

std::atomic<int32_t> g_conn_fd{-1};
std::mutex g_conn_mutex;
