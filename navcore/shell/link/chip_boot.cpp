#include "shell/link/chip_boot.h"

#include <cstring>

#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/link/dtt_records.h"
#include "shell/os/osal.h"
#include "shell/host/port.h"

namespace cw = chip_wire;

namespace {

constexpr uint16_t kBootCommand = 26;
constexpr uint16_t kAckBit = 0x8000;  // cleared by record 0x31
constexpr int kMaxRetries = 4;

void line_if1(const char* text) { rir_log(DBG_BOT, DBG_IF1, "BotUrV2", "%s", text); }

void set_rate(uint32_t rate) {
  if (ruk_port_set_baud(rate) != 0) rir_log(DBG_BOT, DBG_ERR, "BotUrV2", "%d Baudrate setting error", static_cast<int>(rate));
}

// Sends the boot command and polls for its acknowledgement: 1 acknowledged
// with seq, 0 no answer within the attempt or a wrong sequence number, -1 a
// send error.
int attempt(const ruk_init_cfg* cfg, uint16_t seq, int retry) {
  uint8_t cmd[2 * CHIP_BOOT_CMD_WORDS];
  boot_build_command(cfg, seq, cmd);
  dtt_set_pending_word(static_cast<uint16_t>(dtt_pending_word() | kAckBit));
  int rc = link_send_dt_wait(cw::DT_CMD_CHIP, CHIP_BOOT_CMD_WORDS, cmd);
  if (rc != 0) {
    rir_log(DBG_BOT, DBG_ERR, "HBSdDpC", "%d", rc);
    return -1;
  }
  const int polls = 20 << retry;
  for (int cnt = 0; cnt < polls; ++cnt) {
    rir_log(DBG_BOT, DBG_IF2, "BotUrV2", "_BootDSP_UART_V2(): retry: %d, cnt: %d", retry, cnt);
    link_dispatch();
    if ((dtt_pending_word() & kAckBit) == 0) {
      if (dtt_ack_value() != seq) return 0;
      rir_log(DBG_BOT, DBG_IF1, "BotUrV2", "_BootDSP_UART_V2(): retry = %d, dsp/host = %d/%d, timeout = %d",
              retry, dtt_ack_value(), seq, polls * 10);
      return 1;
    }
    ruk_sleep_ms(10);
  }
  return 0;
}

}  // namespace

uint16_t boot_baud_code(uint32_t rate) {
  switch (rate) {
    case 38400: return 1280;
    case 230400: return 768;
    case 460800: return 512;
    case 921600: return 256;
    default: return 0;
  }
}

void boot_build_command(const ruk_init_cfg* cfg, uint16_t seq, uint8_t out[2 * CHIP_BOOT_CMD_WORDS]) {
  std::memset(out, 0, 2 * CHIP_BOOT_CMD_WORDS);
  const uint32_t f = cfg->osc_hz;
  const bool gps_rate = f == 16368000;
  cw::put16(out, kBootCommand);
  cw::put16(out + 2, seq);
  cw::put16(out + 4, boot_baud_code(cfg->baud));
  cw::put16(out + 6, static_cast<uint16_t>(gps_rate ? 288 : f / 57600));
  cw::put16(out + 8, static_cast<uint16_t>(gps_rate ? 426 : f / 38400));
  // Words 7..11 (code size, start, execution address, key word, fragment
  // count) come from the firmware image; none is carried here.
  out[26] = 5;
  // Bytes 30..57 timing parameters and 62..97 clock configuration belong to
  // the firmware download proper.
  cw::put16(out + 60, cfg->osc_type == -2 ? 1 : 0);
  std::memcpy(out + 98, "HIJKLMNO", 8);
}

int boot_dsp_uart_v2(const ruk_init_cfg* cfg) {
  rir_log(DBG_BOT, DBG_IF2, "BotUrV2", "%s", "BINFO(): stage 0");
  rir_log(DBG_BOT, DBG_IF1, "BotUrV2", "BINFO(): x,%d,y,%x,", static_cast<int>(cfg->chip_version),
          static_cast<unsigned>(cfg->chip_type));
  set_rate(115200);
  line_if1("_BootDSP_UART_V2(): stage 1");
  for (int retry = 0;; ++retry) {
    int rc = attempt(cfg, 0, retry);
    if (rc == 1) break;
    if (rc < 0 || retry + 1 > kMaxRetries) {
      line_if1("BootCode hang up in stage1");
      line_if1("_BootDSP_UART_V2(): FAIL");
      return 19;
    }
    set_rate(cfg->baud);
    for (int i = 0; i < 3; ++i) chip_send_words(cw::DT_CMD_COMD, 1, 4u);
    rir_log(DBG_BOT, DBG_IF1, "BotUrV2", "_BootDSP_UART_V2(): re-send COMD4(x3), retry cnt = %d", retry + 1);
    rir_log(DBG_BOT, DBG_IF1, "BotUrV2", "_BootDSP_UART_V2(): Waiting,%d,msSec", (retry + 1) * 500);
    ruk_sleep_ms(static_cast<uint32_t>((retry + 1) * 500));
    set_rate(115200);
  }
  std::memset(dtt_store(), 0, sizeof(dtt_record_store));
  set_rate(cfg->baud);
  line_if1("_BootDSP_UART_V2(): finished");
  return 16;
}

int chip_boot(const ruk_init_cfg* cfg) {
  if (cfg == nullptr) return 1;
  return boot_dsp_uart_v2(cfg) == 16 ? 0 : 2;
}
