/*
 * Boots the chip over the serial line in two stages: the boot command, first sent at 115200 baud,
 * then the code fragments at the configured rate. Both stages go through one send-and-poll step,
 * which sets a pending bit, sends a record and dispatches incoming records until the bit clears.
 * That bit and the acknowledged number are shared with the link's record handling. The port's rate
 * has to change in step with the chip's, so the order of sends, waits and rate changes matters.
 * Plan and fragment buffer are static: only one boot may run at a time.
 */
#include "shell/link/chip_boot.h"

#include <cstring>

#include "shell/host/port.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/link/dtt_records.h"
#include "shell/log/dbglog.h"
#include "shell/os/osal.h"

namespace cw = chip_wire;

namespace {

constexpr uint16_t kBootCommand = 26;
constexpr uint16_t kBootAckBit = 0x8000;  // cleared by record 0x31
constexpr uint16_t kFragAckBit = 0x0020;  // cleared by record 0x32
constexpr int kMaxRetries = 4;
constexpr uint32_t kBootRate = 115200;

#define BOOT_LINE(level, ...) rir_log(DBG_BOT, level, "BotUrV2", __VA_ARGS__)

// A refused rate is only logged and the boot goes on. The text passed in is a format with one %d
// for the rate.
void set_rate(uint32_t rate, const char* refused) {
  if (ruk_port_set_baud(rate) != 0) BOOT_LINE(DBG_ERR, refused, static_cast<int>(rate));
}

// kNoAck lets the caller try again; kSendError ends the boot.
enum Poll { kAcked, kNoAck, kSendError };

// Sends one record, with the pending bit set, and polls for the record that
// clears the bit with the expected sequence number: 20 x 2^retry polls of
// 10 ms. A clearing record with another number ends the wait unacknowledged.
Poll send_and_poll(uint8_t record, const uint8_t* bytes, size_t words, uint16_t bit, uint16_t seq, int retry) {
  // Set before the send: setting it afterwards could undo a clearing that had already been
  // handled. Other pending bits are kept.
  dtt_set_pending_word(static_cast<uint16_t>(dtt_pending_word() | bit));
  const int rc = link_send_dt_wait(record, words, bytes);
  if (rc != 0) {
    rir_log(DBG_BOT, DBG_ERR, "HBSdDpC", "%d", rc);
    return kSendError;
  }
  // The first attempt polls 20 times, about 200 ms, the fifth 320 times, about 3.2 s; all five
  // together sleep about 6.2 s.
  const int polls = 20 << retry;
  for (int cnt = 0; cnt < polls; ++cnt) {
    BOOT_LINE(DBG_IF2, "_BootDSP_UART_V2(): retry: %d, cnt: %d", retry, cnt);
    link_dispatch();
    if ((dtt_pending_word() & bit) == 0) {
      // The bit is already clear, so further polling could not tell a later answer apart; only a
      // new send sets it again.
      if (dtt_ack_value() != seq) return kNoAck;
      BOOT_LINE(DBG_IF1, "_BootDSP_UART_V2(): retry = %d, dsp/host = %d/%d, timeout = %d", retry,
                dtt_ack_value(), seq, polls * 10);
      return kAcked;
    }
    ruk_sleep_ms(10);
  }
  return kNoAck;
}

// One round of stage 1: the boot command with up to five attempts. 1 acknowledged,
// 0 not after the retries, -1 a send error.
int stage1_round(const ruk_init_cfg* cfg, const uint8_t* cmd) {
  for (int retry = 0;; ++retry) {
    const Poll p = send_and_poll(cw::DT_CMD_CHIP, cmd, CHIP_BOOT_CMD_WORDS, kBootAckBit, 0, retry);
    if (p == kAcked) return 1;
    if (p == kSendError) return -1;
    if (retry + 1 > kMaxRetries) return 0;
    // Before another attempt the port goes to the configured rate, sends the command with value 4
    // three times, waits and returns to the boot rate. The waits are 500, 1000, 1500 and 2000 ms,
    // 5 s in a full round.
    set_rate(cfg->baud, "%d Baudrate setting error");
    for (int i = 0; i < 3; ++i) chip_send_words(cw::DT_CMD_COMD, 1, 4u);
    BOOT_LINE(DBG_IF1, "_BootDSP_UART_V2(): re-send COMD4(x3), retry cnt = %d", retry + 1);
    BOOT_LINE(DBG_IF1, "_BootDSP_UART_V2(): Waiting,%d,msSec", (retry + 1) * 500);
    ruk_sleep_ms(static_cast<uint32_t>((retry + 1) * 500));
    set_rate(kBootRate, "%d Baudrate setting error");
  }
}

// Stage 1 with its fall-back round at the rate of the baud code: true when
// the boot code answered.
bool stage1(const ruk_init_cfg* cfg, const uint8_t* cmd) {
  BOOT_LINE(DBG_IF1, "%s", "_BootDSP_UART_V2(): stage 1");
  if (ruk_port_set_baud(kBootRate) != 0) BOOT_LINE(DBG_ERR, "%d Baudrate setting error", static_cast<int>(kBootRate));
  else BOOT_LINE(DBG_IF1, "Stage 1 baudRate is %d", static_cast<int>(kBootRate));
  for (int round = 0; round < 2; ++round) {
    const int r = stage1_round(cfg, cmd);
    if (r == 1) return true;
    // A send error skips the fall-back round, which is meant only for a chip that does not answer.
    if (r < 0) return false;
    if (round == 0) {
      // Passing the rate through its code filters out rates without one: 921600 comes back as
      // 921600, while 115200 gives code 0 and then rate 0. The port's rate is then left alone, but
      // the second round still runs.
      const uint32_t rate = boot_baud_of_code(boot_baud_code(cfg->baud));
      if (rate != 0) {
        if (ruk_port_set_baud(rate) != 0) BOOT_LINE(DBG_ERR, "Stage 1 baud rate changed to %d baud setting error", static_cast<int>(rate));
        else BOOT_LINE(DBG_IF1, "Stage 1 baud rate changed to %d", static_cast<int>(rate));
      }
    }
  }
  BOOT_LINE(DBG_ERR, "%s", "BootCode hang up in stage1");
  return false;
}

// Stage 2: every fragment of the plan, each with up to five attempts.
bool stage2(const fw_image& image, const boot_plan& plan) {
  const uint8_t* code = image.bytes + FW_HEADER_BYTES;
  // Sequence number, the largest fragment and a pad byte to whole words.
  static uint8_t rec[2 + BOOT_FRAGMENT + 1];
  // Fragments are numbered from 1, and the chip must acknowledge each number before the next
  // fragment goes out; the boot command itself uses 0.
  for (int n = 1; n <= plan.count; ++n) {
    const boot_fragment& f = plan.frag[n - 1];
    BOOT_LINE(DBG_IF2, "_BootDSP_UART_V2(): host_curr_state = %d", n);
    if (n == plan.count)
      BOOT_LINE(DBG_IF1, "_BootDSP_UART_V2(): MEND,code_frag_num,%d,dsp_frag_size,%d", plan.count, f.size);
    cw::put16(rec, static_cast<uint16_t>(n));
    std::memcpy(rec + 2, code + f.offset, f.size);
    rec[2 + f.size] = 0;
    // Rounds the 2 number bytes plus the code up to whole words: 1400 bytes make 701 words, and
    // 201 bytes make 102, the last one completed by the pad byte.
    const size_t words = (f.size + 3u) / 2u;
    BOOT_LINE(DBG_IF2, "_BootDSP_UART_V2(): after pu2BootDSPCodeAddr,%d,dsp_frag_size,%d",
              static_cast<int>(f.offset), f.size);
    for (int retry = 0;; ++retry) {
      const Poll p = send_and_poll(cw::DT_CMD_FW_FRAGMENT, rec, words, kFragAckBit, static_cast<uint16_t>(n), retry);
      if (p == kAcked) break;
      if (p == kSendError) return false;
      BOOT_LINE(DBG_IF1, "_BootDSP_UART_V2(): retry = %d, dsp/host = %d/%d, timeout = %d", retry + 1,
                dtt_ack_value(), n, (20 << retry) * 10);
      if (retry + 1 > kMaxRetries) {
        BOOT_LINE(DBG_ERR, "BootCode hang up in stage 2, seqence no is %d..", n);
        return false;
      }
    }
  }
  return true;
}

int fail() {
  BOOT_LINE(DBG_ERR, "%s", "_BootDSP_UART_V2(): FAIL");
  return 19;
}

}  // namespace

// 115200 shares code 0 with the rates that are not listed. This table and the one in
// boot_baud_of_code must stay inverse to each other.
uint16_t boot_baud_code(uint32_t rate) {
  switch (rate) {
    case 38400: return 1280;
    case 230400: return 768;
    case 460800: return 512;
    case 921600: return 256;
    default: return 0;
  }
}

uint32_t boot_baud_of_code(uint16_t code) {
  switch (code) {
    case 1280: return 38400;
    case 768: return 230400;
    case 512: return 460800;
    case 256: return 921600;
    default: return 0;
  }
}

void boot_build_command(const ruk_init_cfg* cfg, const fw_image& image, uint16_t fragments, uint16_t seq,
                        uint8_t out[2 * CHIP_BOOT_CMD_WORDS]) {
  // Bytes that are not written below go out as 0.
  std::memset(out, 0, 2 * CHIP_BOOT_CMD_WORDS);
  boot_timing t;
  boot_timing_params(cfg->osc_hz, &t);
  uint16_t clock[BOOT_CLOCK_WORDS];
  boot_clock_config(cfg->osc_hz, clock);
  cw::put16(out, kBootCommand);
  cw::put16(out + 2, seq);
  cw::put16(out + 4, boot_baud_code(cfg->baud));
  cw::put16(out + 6, t.header[0]);
  cw::put16(out + 8, t.header[1]);
  // Both BOOT_CMD constants are used as byte offsets into out.
  for (int k = 0; k < 4; ++k) cw::put16(out + cw::BOOT_CMD_HEADER_WORDS + 2 * k, fw_header_word(image, k));
  cw::put16(out + cw::BOOT_CMD_FRAGMENTS, fragments);
  out[26] = 5;
  // The 14 timing words fill bytes 30 to 57 and the 18 clock words bytes 62 to 97, right up to the
  // text at 98; a change of either count moves these limits.
  for (int k = 0; k < BOOT_TIMING_WORDS; ++k) cw::put16(out + 30 + 2 * k, t.param[k]);
  cw::put16(out + 60, cfg->osc_type == -2 ? 1 : 0);
  for (int k = 0; k < BOOT_CLOCK_WORDS; ++k) cw::put16(out + 62 + 2 * k, clock[k]);
  std::memcpy(out + 98, "HIJKLMNO", 8);
}

int boot_dsp_uart_v2(const ruk_init_cfg* cfg) {
  const uint32_t started = ruk_uptime_ms();
  BOOT_LINE(DBG_IF2, "%s", "BINFO(): stage 0");
  BOOT_LINE(DBG_IF1, "BINFO(): x,%d,y,%x,", static_cast<int>(cfg->chip_version), static_cast<unsigned>(cfg->chip_type));
  const fw_image image = fw_image_select(cfg->chip_version, cfg->chip_type);
  BOOT_LINE(DBG_IF1, "BINFO(): %s", image.label);
  BOOT_LINE(DBG_IF1, "_BINFO(): B,%d,L,%d", image.place, static_cast<int>(image.size));
  set_rate(kBootRate, "%d Baudrate setting error");

  static boot_plan plan;
  const uint8_t* code = image.bytes + FW_HEADER_BYTES;
  // The image must hold at least its header, since the result is unsigned.
  const size_t code_len = image.size - FW_HEADER_BYTES;
  // The plan comes before the first send because the boot command carries the number of fragments.
  if (boot_plan_build(code, code_len, &plan) < 0) {
    BOOT_LINE(DBG_ERR, "_BootDSP_UART_V2(): smart bootup fail,code_frag_num >= %d", BOOT_PLAN_MAX);
    return fail();
  }
  for (int k = 0; k < plan.count; ++k)
    BOOT_LINE(DBG_IF2, "_BootDSP_UART_V2(): FragNo,%d,FragSize,%d,StuffCnt,%d", k + 1, plan.frag[k].size,
              static_cast<int>(boot_stuff_count(code + plan.frag[k].offset, plan.frag[k].size)));
  BOOT_LINE(DBG_IF1, "_BootDSP_UART_V2(): code_size,%d,start_addr,%d,exec_addr,%d,cipher_key,%d,code_frag_num,%d",
            fw_header_word(image, 0), fw_header_word(image, 1), fw_header_word(image, 2), fw_header_word(image, 3),
            plan.count);

  uint8_t cmd[2 * CHIP_BOOT_CMD_WORDS];
  boot_build_command(cfg, image, static_cast<uint16_t>(plan.count), 0, cmd);
  if (!stage1(cfg, cmd)) return fail();
  // What the records handled during stage 1 left in the store is cleared before the first fragment
  // is sent.
  std::memset(dtt_store(), 0, sizeof(dtt_record_store));
  // The boot command carried this rate's code, so the port follows only once the command has been
  // acknowledged.
  set_rate(cfg->baud, "%d Buadrate setting error ");
  if (!stage2(image, plan)) return fail();
  // The unsigned difference stays right when the millisecond counter wraps during the boot.
  const int secs = static_cast<int>((ruk_uptime_ms() - started) / 1000u);
  BOOT_LINE(DBG_IF1, "%s", "_BootDSP: finished");
  BOOT_LINE(DBG_IF1, "Dsp code size spends %d sec", secs);
  BOOT_LINE(DBG_IF1, "Dsp code size spends %d sec", secs);
  BOOT_LINE(DBG_IF1, "%s", "_BootDSP_UART_V2(): finished");
  return 16;
}

// 0 when the chip booted, 1 without a configuration, 2 when the boot failed.
int chip_boot(const ruk_init_cfg* cfg) {
  if (cfg == nullptr) return 1;
  return boot_dsp_uart_v2(cfg) == 16 ? 0 : 2;
}
