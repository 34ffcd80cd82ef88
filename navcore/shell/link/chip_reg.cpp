/*
 * Carries a register read from the calling thread to the chip and its answer back. request()
 * empties g_reply and gets the read sent, chip_reg_frame_in() fills g_reply from the input thread,
 * and await() polls it. There is one slot for all callers, so reads must be made one at a time.
 * The status word is kept apart and survives a failed read.
 */
#include "shell/link/chip_reg.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/engine/engine_run.h"
#include "shell/os/nmea_checksum.h"
#include "shell/os/osal.h"
#include "shell/engine/param.h"
#include "shell/os/queue.h"

namespace cw = chip_wire;

namespace {

// Last answer: bit 32 set when present, address in bits 16..31, value below.
std::atomic<uint64_t> g_reply{0};
std::atomic<uint32_t> g_status{0};
// Tells an answer of value 0 from address 0 apart from an empty slot.
constexpr uint64_t kPresent = 1ull << 32;
constexpr uint32_t kPollMs = 10;

int request(uint16_t address) {
  // Emptied before the read goes out, so an earlier answer cannot be taken for the new one.
  g_reply.store(0);
  if (ruk_is_engine_thread()) {
    chip_reg_send_read(address);
    return 0;
  }
  ruk_msg* m = ruk_msg_alloc(2 + RUK_MSG_EXTRA);
  if (m == nullptr) return -1;
  m->id = RUK_MSG_CHIP_REG_READ;
  m->len = 2;
  uint8_t* p = ruk_msg_payload(m);
  p[0] = static_cast<uint8_t>(address);
  p[1] = static_cast<uint8_t>(address >> 8);
  // The message is still the caller's when sending fails and must be freed here; after a
  // successful send it is not touched again.
  if (ruk_msg_send(m) != 0) {
    ruk_msg_free(m);
    return -1;
  }
  return 0;
}

// Waits up to `polls` polls for an answer to address: 0 with *value, or -1.
int await(uint16_t address, int polls, uint16_t* value) {
  for (int i = 0; i < polls; ++i) {
    ruk_sleep_ms(kPollMs);
    uint64_t r = g_reply.load();
    if ((r & kPresent) == 0) continue;
    // An answer for another address ends the wait at once instead of being skipped.
    if (static_cast<uint16_t>(r >> 16) != address) return -1;
    *value = static_cast<uint16_t>(r);
    return 0;
  }
  return -1;
}

}  // namespace

void chip_reg_send_read(uint16_t address) {
  chip_send_words(cw::DT_CMD_CHIP, 2, static_cast<uint32_t>(cw::CHIP_REG_READ), static_cast<uint32_t>(address));
}

void chip_reg_frame_in(const uint8_t* frame, size_t length) {
  if (length < cw::FRAME_OVERHEAD + cw::INFO_REG_REPLY_LEN || chip_link_state() == CHIP_LINK_DOWNLOAD) return;
  if (cw::get16(frame + 4) != cw::DT_BASE + cw::DT_CHIP_INFO) return;
  size_t n = (cw::get16(frame + 2) & 0x0FFFu);
  // The lower bound comes first because n is unsigned and n - 4 would wrap for a short count.
  if (n < 4 + cw::INFO_REG_REPLY_LEN || n - 4 + cw::FRAME_OVERHEAD > length) return;
  uint8_t p[cw::INFO_REG_REPLY_LEN];
  for (size_t i = 0; i < sizeof(p); ++i) p[i] = cw::unscramble(frame[6 + i]);
  if (p[0] != cw::INFO_REG_REPLY) return;
  // One store publishes mark, address and value together, so a poll never sees half an answer:
  // 0x0030 from 0x5005 becomes 0x150050030.
  g_reply.store(kPresent | static_cast<uint64_t>(cw::get16(p + 1)) << 16 | cw::get16(p + 3));
}

int ruk_chip_reg_read(uint16_t address, uint16_t* value) {
  if (value == nullptr || request(address) != 0) return -1;
  return await(address, 50, value);
}

// A request that could not be queued skips the wait and gives the same error sentence as a
// timeout.
int ruk_chip_reg_reply(uint16_t address, char out[256]) {
  char text[64];
  uint16_t value = 0;
  if (request(address) == 0 && await(address, 100, &value) == 0)
    std::snprintf(text, sizeof(text), "PKSN701,%04X,%04X", address, value);
  else
    std::snprintf(text, sizeof(text), "PKSN001,601,2");
  return std::snprintf(out, 256, "$%s*%02X\r\n", text, nmea_xor(text, std::strlen(text)));
}

uint32_t ruk_chip_status_refresh() {
  uint16_t v = 0;
  uint32_t s = g_status.load();
  if (ruk_chip_reg_read(0x5005, &v) == 0) {
    // Only the two low bits are replaced: a register value of 0x0020 gives 1, 0x0010 gives 2 and
    // 0x0030 gives 3.
    s = (s & ~3u) | ((v >> 5) & 1u) | (((v >> 4) & 1u) << 1);
    g_status.store(s);
  }
  return s;
}

uint32_t ruk_chip_status_word() { return g_status.load(); }
void ruk_chip_status_clear() { g_status.store(0); }
