#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "navcore/shell/test_util.h"
#include "shell/host/sink_out.h"

namespace {

std::string line(int i) { return "$PKSN001," + std::to_string(i) + std::string(60, 'x') + "\r\n"; }

TEST(SinkOut, ClientBacklogKeepsTheStreamWholeUntilItIsFull) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sink_client_reset();
  // The reader does not read: sends return at once; once the kernel's
  // buffers are full the rest is held.
  std::string sent;
  int i = 0;
  for (; i < 100000 && sink_client_backlog() == 0; ++i) {
    ASSERT_EQ(sink_client_send(sv[0], line(i).data(), line(i).size()), RUK_SINK_SENT);
    sent += line(i);
  }
  ASSERT_GT(sink_client_backlog(), 0u);
  // The reader catches up: the held bytes go out first, the stream is whole.
  std::string got = nctest::drain(sv[1], 100);
  ASSERT_EQ(sink_client_send(sv[0], line(i).data(), line(i).size()), RUK_SINK_SENT);
  sent += line(i);
  for (int k = 0; k < 50 && got.size() < sent.size(); ++k) {
    got += nctest::drain(sv[1], 50);
    sink_client_send(sv[0], "", 0);  // moves the backlog on
  }
  EXPECT_EQ(got, sent);
  // A reader that stops for good: the backlog reaches its bound.
  ruk_sink_result r = RUK_SINK_SENT;
  for (int k = 0; k < 100000 && r == RUK_SINK_SENT; ++k) r = sink_client_send(sv[0], line(k).data(), line(k).size());
  EXPECT_EQ(r, RUK_SINK_FULL);
  EXPECT_EQ(sink_client_backlog(), 0u);  // given up with the client
  close(sv[1]);
  EXPECT_EQ(sink_client_send(sv[0], "x", 1), RUK_SINK_FAILED);  // the reader is gone
  close(sv[0]);
}

TEST(SinkOut, DeviceWriteThatWouldBlockDropsTheSentenceAndCountsIt) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  fcntl(p[1], F_SETPIPE_SZ, 4096);
  const uint32_t before = sink_device_dropped(RUK_SINK_NMEA_PORT);
  for (int i = 0; i < 200; ++i) sink_device_write(RUK_SINK_NMEA_PORT, p[1], line(i).data(), line(i).size());
  const uint32_t dropped = sink_device_dropped(RUK_SINK_NMEA_PORT) - before;
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, 200u);
  EXPECT_EQ(sink_device_dropped(RUK_SINK_CMD_LINE), 0u);
  close(p[0]);
  close(p[1]);
}

}  // namespace
