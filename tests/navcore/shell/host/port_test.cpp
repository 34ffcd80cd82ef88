/*
 * Drives the port layer without a chip attached: refused paths, calls made while the ports are
 * closed, and ownership of the command-port descriptor, watched from the far end of a socket pair.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

#include "shell/os/osal.h"
#include "shell/host/port.h"
#include "navcore/shell/test_util.h"

namespace {

TEST(PortLayer, OpenRefusesRelativeAndOverLongPaths) {
  EXPECT_EQ(ruk_port_open("dev/fm"), -1);
  EXPECT_EQ(ruk_port_open(nullptr), -1);
  // 45 characters: 5 of "/tmp/" plus 40.
  EXPECT_EQ(ruk_port_open(("/tmp/" + std::string(40, 'x')).c_str()), -1);
  EXPECT_GE(ruk_port_open("/dev/null"), 0);
}

TEST(PortLayer, ClosedPortsAreSkipped) {
  ruk_port_cfg ports{};
  ruk_port_configure(nullptr, &ports);
  EXPECT_EQ(ruk_port_set_baud(115200), -1);
  EXPECT_EQ(ruk_chip_write("x", 1), -1);
  EXPECT_EQ(ruk_write_byte(-1, 'x'), 0);
  EXPECT_EQ(ruk_nmea_out("$GPGGA\r\n", 8), 0);
}

TEST(PortLayer, CommandPortReplaceClosesTheOldDescriptor) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The port layer owns sv[0] from here on; the test itself closes sv[1].
  ruk_cmd_port_replace(sv[0]);
  ruk_cmd_port_replace(-1);
  char c;
  EXPECT_EQ(::read(sv[1], &c, 1), 0);  // the peer sees the close
  ruk_cmd_port_release(sv[0]);         // already replaced: not closed again
  close(sv[1]);
}

}  // namespace
