// Owner check of a command-port peer: the uid that owns the connecting
// socket, found in the kernel's TCP tables by the peer's and our address and
// port, must be one of the allowed uids. Any thread.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Looks through a TCP table in the kernel's text form (/proc/net/tcp or
// /proc/net/tcp6; IPv4-mapped IPv6 addresses match their IPv4 address) for
// the established socket whose local end is `peer` and whose remote end is
// `local`. 1 with *uid set when found, else 0.
int tcp_table_owner(FILE* table, const sockaddr_in& peer, const sockaddr_in& local, uint32_t* uid);

// The owner uid of the peer of the accepted socket `fd` (whose peer address
// is `peer`), from /proc/net/tcp and then /proc/net/tcp6. 1 with *uid set,
// or 0 when neither table has it.
int tcp_peer_owner(int fd, const sockaddr_in& peer, uint32_t* uid);

// True when `uid` is one of the `count` allowed uids.
bool peer_uid_allowed(uint32_t uid, const uint32_t* allowed, size_t count);
