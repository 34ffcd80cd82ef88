#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "shell/host/peer_check.h"

namespace {

sockaddr_in v4(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// Lines as the kernel writes them (127.0.0.1 is 0100007F on a little-endian
// host; port 7000 is 1B58).
const char kTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1B58 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0\n"
    "   1: 0100007F:1B58 0100007F:A000 01 00000000:00000000 00:00000000 00000000     0        0 2 1 0\n"
    "   2: 0100007F:A000 0100007F:1B58 01 00000000:00000000 00:00000000 00000000  1000        0 3 1 0\n"
    "   3: 0100007F:A001 0100007F:1B58 06 00000000:00000000 03:00000C92 00000000     0        0 0 3 0\n"
    "   4: 0200007F:A002 0100007F:1B58 01 00000000:00000000 00:00000000 00000000  2000        0 4 1 0\n";
const char kTcp6[] =
    "  sl  local_address                         remote_address                        st tx_queue\n"
    "   0: 0000000000000000FFFF00000100007F:A003 0000000000000000FFFF00000100007F:1B58 01 "
    "00000000:00000000 00:00000000 00000000 10050        0 5 1 0\n"
    "   1: 00000000000000000000000001000000:A004 0000000000000000FFFF00000100007F:1B58 01 "
    "00000000:00000000 00:00000000 00000000  3000        0 6 1 0\n";

TEST(PeerCheck, OwnerIsFoundByBothEndsOfAnEstablishedSocket) {
  struct Case {
    const char* name;
    const char* table;
    const char* peer_ip;
    uint16_t peer_port;
    int found;
    uint32_t uid;
  };
  const Case cases[] = {
      {"established peer", kTcp, "127.0.0.1", 0xA000, 1, 1000},
      {"closing peer (uid reads 0)", kTcp, "127.0.0.1", 0xA001, 0, 0},
      {"other peer address", kTcp, "127.0.0.2", 0xA002, 1, 2000},
      {"address differs", kTcp, "127.0.0.1", 0xA002, 0, 0},
      {"mapped IPv6 peer", kTcp6, "127.0.0.1", 0xA003, 1, 10050},
      {"plain IPv6 peer", kTcp6, "127.0.0.1", 0xA004, 0, 0},
      {"no such port", kTcp, "127.0.0.1", 0xB000, 0, 0},
  };
  const sockaddr_in local = v4("127.0.0.1", 7000);
  for (const Case& c : cases) {
    std::string text(c.table);
    FILE* f = fmemopen(&text[0], text.size(), "r");
    ASSERT_NE(f, nullptr);
    uint32_t uid = 0;
    EXPECT_EQ(tcp_table_owner(f, v4(c.peer_ip, c.peer_port), local, &uid), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(uid, c.uid) << c.name;
    }
    std::fclose(f);
  }
}

TEST(PeerCheck, OnlyListedUidsAreAllowed) {
  const uint32_t allowed[] = {0, 1000};
  EXPECT_TRUE(peer_uid_allowed(0, allowed, 2));
  EXPECT_TRUE(peer_uid_allowed(1000, allowed, 2));
  EXPECT_FALSE(peer_uid_allowed(65534, allowed, 2));
  EXPECT_FALSE(peer_uid_allowed(0, allowed, 0));
}

}  // namespace
