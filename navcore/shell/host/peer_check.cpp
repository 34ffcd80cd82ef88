#include "shell/host/peer_check.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr unsigned kEstablished = 1;

// Parses "HHHHHHHH[...]:PPPP" (each group of 8 hex digits a 32-bit word in
// host order, as the kernel prints the address words) into the address
// bytes in network order; false when malformed.
bool parse_endpoint(const char* text, uint8_t addr[16], size_t* addr_len, uint16_t* port) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  const size_t digits = static_cast<size_t>(colon - text);
  if (digits != 8 && digits != 32) return false;
  for (size_t w = 0; w < digits / 8; ++w) {
    char group[9];
    std::memcpy(group, text + 8 * w, 8);
    group[8] = '\0';
    char* end = nullptr;
    uint32_t word = static_cast<uint32_t>(std::strtoul(group, &end, 16));
    if (end != group + 8) return false;
    std::memcpy(addr + 4 * w, &word, 4);  // back into the kernel's byte order
  }
  *addr_len = digits / 2;
  char* end = nullptr;
  unsigned long p = std::strtoul(colon + 1, &end, 16);
  if (end == colon + 1 || p > 0xFFFF) return false;
  *port = static_cast<uint16_t>(p);
  return true;
}

// True when the parsed address is the IPv4 address `v4` (plain or mapped).
bool same_v4(const uint8_t* addr, size_t len, const in_addr& v4) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (len == 4) return std::memcmp(addr, &v4, 4) == 0;
  return len == 16 && std::memcmp(addr, kMapped, 12) == 0 && std::memcmp(addr + 12, &v4, 4) == 0;
}

}  // namespace

int tcp_table_owner(FILE* table, const sockaddr_in& peer, const sockaddr_in& local, uint32_t* uid) {
  char line[512];
  while (std::fgets(line, sizeof(line), table) != nullptr) {
    char a[40], b[40];
    unsigned state = 0, owner = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid
    if (std::sscanf(line, " %*d: %39s %39s %x %*x:%*x %*x:%*x %*x %u", a, b, &state, &owner) != 4) continue;
    uint8_t la[16], ra[16];
    size_t ll = 0, rl = 0;
    uint16_t lp = 0, rp = 0;
    if (!parse_endpoint(a, la, &ll, &lp) || !parse_endpoint(b, ra, &rl, &rp)) continue;
    if (state != kEstablished) continue;
    if (lp == ntohs(peer.sin_port) && rp == ntohs(local.sin_port) && same_v4(la, ll, peer.sin_addr) &&
        same_v4(ra, rl, local.sin_addr)) {
      *uid = owner;
      return 1;
    }
  }
  return 0;
}

int tcp_peer_owner(int fd, const sockaddr_in& peer, uint32_t* uid) {
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) continue;
    int found = tcp_table_owner(f, peer, local, uid);
    std::fclose(f);
    if (found) return 1;
  }
  return 0;
}

bool peer_uid_allowed(uint32_t uid, const uint32_t* allowed, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (allowed[i] == uid) return true;
  return false;
}
