// Fuzzes the command reader and dispatcher with arbitrary record streams: the
// input is written into one end of a socket pair and every record is read
// and handled from the other end, as from a client that then closes. With
// input of 512 bytes or more whose first byte is odd, its last 512 bytes also
// go to the requestor callback as the two name slots.
#include "commands.h"
#include "indication.h"
#include "transfer.h"
#include "wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    setenv("ASSISTSUPL_LOG_FILE", "/dev/null", 1);
    unsetenv("ASSISTSUPL_CALL_LOG");
    unsetenv("ASSISTSUPL_CONTROL");
    return true;
  }();
  (void)once;
  // Stays well within a socket pair's buffer, so the write never blocks.
  if (size > 32768) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fds[1], data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fds[1]);
  uint8_t raw[kRecordSize];
  while (safe_read(fds[0], raw) == 0) handle_command(fds[0], raw);
  close(fds[0]);
  if (size >= 512 && (data[0] & 1)) {
    agps_requestor_indication_cb(1, reinterpret_cast<const char*>(data + size - 512));
  }
  return 0;
}
