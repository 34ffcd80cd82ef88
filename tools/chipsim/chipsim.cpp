// chipsim: plays the GPS chip on the other side of navcore's transport
// device. Opens a pty, prints "PTY <slave path>", waits for the engine's boot
// command and acknowledges it as the boot code does, and from then on
// streams one epoch of data-transfer records every pace: receiver time, one tracking record per
// simulated channel, clock, end of epoch. The tick of each epoch is the last
// "NEXT" value the engine sent when it lies ahead, else the previous tick
// plus the interval. Prints one line per event on stdout:
//
//   BOOT seq             the engine's boot command (ACKed unless ignored)
//   EPOCH n tick         an epoch was sent
//   NEXT value           the engine's next-tick command
//   REGR addr value      a register read, answered with the value
//   REGW addr value      a register write (later reads return the value)
//   DT type len hex      any other record from the engine
//   OFF value            the engine's power command ("COMD" 1 short, 0 long
//                        off period, or sleep), before its DT line; until the
//                        next "NEXT" the chip sleeps and sends only its
//                        end-of-epoch records
//   BAD reason           a frame from the engine that failed its checks
//
// usage: chipsim [--pace-ms N] [--epochs N] [--interval MS] [--start-tick T]
//                [--channels N] [--linger-ms N] [--done-file PATH]
//                [--sleep-interval MS] [--boot-ignore N] [--reg-silent ADDR] [--fault EPOCH:KIND]...
//                [--lockstep]
// --lockstep: once the engine has sent its first "NEXT", each further epoch
// goes out as soon as the engine's "NEXT" for it arrives, not by the pace
// (while the chip sleeps, or when no "NEXT" comes for 5 s, the pace holds).
// Registers read 0 until written, except 0x5005 (status), which reads 0x0030.
// --boot-ignore leaves the first N boot commands unanswered; reads of the
// --reg-silent address (decimal) get no answer.
// Epochs are counted from the first one after the engine's first "NEXT"
// (earlier ones may reach an engine still starting); --epochs stops after
// that many counted epochs (and at most 200 before them), lingers, writes
// "DONE" into the done file and exits. Fault kinds, applied to that counted
// epoch: sum (end-of-epoch check sum off by one), len (its declared length
// one short), back (tick 100 ms before the previous one), chan32 (an extra
// tracking record for channel 32).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "navcore/shell/link/chip_wire.h"

namespace cw = chip_wire;

namespace {

struct Fault {
  long epoch;
  std::string kind;
};

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Chip-side frame: payload scrambled, then framed and stuffed.
std::vector<uint8_t> chip_frame(uint8_t record, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> s(payload);
  for (uint8_t& b : s) b = cw::scramble(b);
  std::vector<uint8_t> out(cw::max_frame_size(s.size()));
  size_t n = cw::encode_frame(static_cast<uint16_t>(cw::DT_BASE + record), s.data(), s.size(), 0,
                              out.data(), out.size());
  out.resize(n);
  return out;
}

// Re-frames with the sum or the declared length changed (stuffing kept).
std::vector<uint8_t> faulty_frame(uint8_t record, const std::vector<uint8_t>& payload,
                                  const std::string& kind) {
  std::vector<uint8_t> s(payload);
  for (uint8_t& b : s) b = cw::scramble(b);
  uint16_t type = static_cast<uint16_t>(cw::DT_BASE + record);
  uint16_t len = static_cast<uint16_t>(s.size() + 4 - (kind == "len" ? 1 : 0));
  uint16_t sum = cw::checksum(static_cast<uint16_t>(s.size() + 4), type, s.data(), s.size());
  if (kind == "sum") ++sum;
  std::vector<uint8_t> out = {cw::MARK, cw::START2};
  auto stuffed = [&out](uint8_t b) {
    if (b == cw::MARK || b == cw::ESC) {
      out.push_back(cw::ESC);
      out.push_back(b == cw::MARK ? cw::ESC_AA : cw::ESC_DE);
    } else {
      out.push_back(b);
    }
  };
  for (uint8_t b : {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                    static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)})
    stuffed(b);
  for (uint8_t b : s) stuffed(b);
  stuffed(static_cast<uint8_t>(sum));
  stuffed(static_cast<uint8_t>(sum >> 8));
  out.push_back(cw::MARK);
  out.push_back(cw::END2);
  return out;
}

void append(std::vector<uint8_t>* out, const std::vector<uint8_t>& f) {
  out->insert(out->end(), f.begin(), f.end());
}

std::vector<uint8_t> epoch_bytes(uint32_t tick, int channels, const std::string& fault, bool asleep) {
  std::vector<uint8_t> out;
  if (asleep) {
    std::vector<uint8_t> eoe(cw::DT_END_OF_EPOCH_LEN, 0);
    cw::put2w(eoe.data(), tick);
    append(&out, chip_frame(cw::DT_END_OF_EPOCH, eoe));
    return out;
  }
  std::vector<uint8_t> rx(cw::DT_RX_TIME_LEN, 0);
  cw::put2w(rx.data() + 1, tick);
  append(&out, chip_frame(cw::DT_RX_TIME, rx));
  for (int c = 0; c < channels + (fault == "chan32" ? 1 : 0); ++c) {
    std::vector<uint8_t> ch(cw::DT_CHANNEL_LEN, 0);
    ch[0] = static_cast<uint8_t>(c < channels ? c : 32);
    ch[1] = static_cast<uint8_t>(c + 1);  // SV
    append(&out, chip_frame(cw::DT_CHANNEL, ch));
  }
  std::vector<uint8_t> clk(cw::DT_CLOCK_LEN, 0);
  append(&out, chip_frame(cw::DT_CLOCK, clk));
  std::vector<uint8_t> eoe(cw::DT_END_OF_EPOCH_LEN, 0);
  cw::put2w(eoe.data(), tick);
  if (fault == "sum" || fault == "len") append(&out, faulty_frame(cw::DT_END_OF_EPOCH, eoe, fault));
  else append(&out, chip_frame(cw::DT_END_OF_EPOCH, eoe));
  return out;
}

// Boot-code frame: payload as it is (the boot code does not scramble).
std::vector<uint8_t> boot_frame(uint8_t record, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(cw::max_frame_size(payload.size()));
  size_t n = cw::encode_frame(static_cast<uint16_t>(cw::DT_BASE + record), payload.data(), payload.size(), 0,
                              out.data(), out.size());
  out.resize(n);
  return out;
}

// The chip's answers to the engine's record 8 commands.
struct Chip {
  int fd = -1;
  bool booted = false;
  long boot_ignore = 0;
  long silent = -1;
  std::map<uint16_t, uint16_t> regs{{0x5005, 0x0030}};

  void command(const uint8_t* p, size_t n) {
    if (n < 2) return;
    uint16_t w0 = cw::get16(p);
    if (w0 == cw::CHIP_BOOT && n >= 4) {
      uint16_t seq = cw::get16(p + 2);
      std::printf("BOOT %u\n", seq);
      if (boot_ignore > 0) {
        --boot_ignore;
        return;
      }
      std::vector<uint8_t> ack(cw::DT_INFO16_LEN, 0);
      cw::put16(ack.data(), seq);
      std::vector<uint8_t> f = boot_frame(cw::DT_INFO16, ack);
      write_all(fd, f.data(), f.size());
      booted = true;
    } else if (w0 == cw::CHIP_REG_READ && n >= 4) {
      uint16_t a = cw::get16(p + 2);
      uint16_t v = regs.count(a) ? regs[a] : 0;
      std::printf("REGR %u %u\n", a, v);
      if (a == silent) return;
      std::vector<uint8_t> r(cw::INFO_REG_REPLY_LEN);
      r[0] = cw::INFO_REG_REPLY;
      cw::put16(r.data() + 1, a);
      cw::put16(r.data() + 3, v);
      std::vector<uint8_t> f = chip_frame(cw::DT_CHIP_INFO, r);
      write_all(fd, f.data(), f.size());
    } else if (w0 == cw::CHIP_REG_WRITE && n >= 6) {
      regs[cw::get16(p + 2)] = cw::get16(p + 4);
      std::printf("REGW %u %u\n", cw::get16(p + 2), cw::get16(p + 4));
    }
  }
};

// Engine-to-chip deframer: unstuffs between the marks and checks the frame.
struct Deframer {
  Chip* chip = nullptr;
  std::vector<uint8_t> buf;
  bool in = false, esc = false, mark = false;
  uint32_t next = 0;
  bool have_next = false;
  long next_count = 0;  // "NEXT" commands received
  bool asleep = false;

  void frame_done() {
    if (buf.size() < 6) {
      std::printf("BAD short\n");
      return;
    }
    uint16_t len = cw::get16(buf.data());
    uint16_t type = cw::get16(buf.data() + 2);
    size_t n = len & 0x0FFFu;
    if (n < 4 || n - 4 + 6 != buf.size()) {
      std::printf("BAD len %u %zu\n", len, buf.size());
      return;
    }
    n -= 4;
    const uint8_t* p = buf.data() + 4;
    uint16_t sum = cw::get16(p + n);
    if (sum != cw::checksum(len, type, p, n)) {
      std::printf("BAD sum\n");
      return;
    }
    uint8_t rec = static_cast<uint8_t>(type);
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_NAMED && n == 4) {
      next = cw::get2w(p);
      have_next = true;
      ++next_count;
      asleep = false;
      std::printf("NEXT %u\n", next);
      return;
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_COMD && n == 1 && p[0] <= 1) {
      asleep = true;
      std::printf("OFF %u\n", p[0]);  // then its DT line as well
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_CHIP && n >= 2) {
      uint16_t w0 = cw::get16(p);
      if (w0 == cw::CHIP_BOOT || w0 == cw::CHIP_REG_READ || w0 == cw::CHIP_REG_WRITE) {
        chip->command(p, n);
        return;
      }
    }
    std::printf("DT %u %zu ", rec, n);
    for (size_t i = 0; i < n; ++i) std::printf("%02X", p[i]);
    std::printf("\n");
  }

  void feed(uint8_t b) {
    if (mark) {
      mark = false;
      if (b == cw::START2) {
        in = true;
        esc = false;
        buf.clear();
        return;
      }
      if (b == cw::END2 && in) {
        in = false;
        frame_done();
        return;
      }
      in = false;
    }
    if (b == cw::MARK) {
      mark = true;
      return;
    }
    if (!in) return;
    if (esc) {
      esc = false;
      if (b == cw::ESC_AA) buf.push_back(cw::MARK);
      else if (b == cw::ESC_DE) buf.push_back(cw::ESC);
      else in = false;
      return;
    }
    if (b == cw::ESC) {
      esc = true;
      return;
    }
    if (buf.size() < 8192) buf.push_back(b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  long pace = 1000, epochs = -1, linger = 300;
  uint32_t interval = 1000, tick = 1000, sleep_interval = 0;
  int channels = 2;
  long boot_ignore = 0, silent = -1;
  std::vector<Fault> faults;
  std::string done_file;
  bool lockstep = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--lockstep") lockstep = true;
    else args.push_back(argv[i]);
  }
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& a = args[i];
    const std::string& v = args[i + 1];
    if (a == "--pace-ms") pace = std::atol(v.c_str());
    else if (a == "--epochs") epochs = std::atol(v.c_str());
    else if (a == "--interval") interval = static_cast<uint32_t>(std::atol(v.c_str()));
    else if (a == "--sleep-interval") sleep_interval = static_cast<uint32_t>(std::atol(v.c_str()));
    else if (a == "--start-tick") tick = static_cast<uint32_t>(std::atol(v.c_str()));
    else if (a == "--channels") channels = std::atoi(v.c_str());
    else if (a == "--linger-ms") linger = std::atol(v.c_str());
    else if (a == "--boot-ignore") boot_ignore = std::atol(v.c_str());
    else if (a == "--reg-silent") silent = std::atol(v.c_str());
    else if (a == "--done-file") done_file = v;
    else if (a == "--fault") {
      size_t c = v.find(':');
      if (c != std::string::npos) faults.push_back({std::atol(v.substr(0, c).c_str()), v.substr(c + 1)});
    }
  }
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  termios tio;
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("PTY %s\n", name);
  Chip chip;
  chip.fd = master;
  chip.boot_ignore = boot_ignore;
  chip.silent = silent;
  Deframer rx;
  rx.chip = &chip;
  long sent = 0, counted = 0;
  long due = now_ms() + pace;
  const long started = now_ms();
  long end_at = -1;
  uint32_t prev = 0;
  long used_next = 0;        // "NEXT" count when the last epoch went out
  long last_next_at = now_ms();
  long seen_next = 0;
  for (;;) {
    long now = now_ms();
    if (end_at >= 0 && now >= end_at) break;
    if (rx.next_count != seen_next) {
      seen_next = rx.next_count;
      last_next_at = now;
    }
    // Lockstep: the next epoch waits for the engine's "NEXT" for it.
    const bool stepped = lockstep && rx.have_next && !rx.asleep && now - last_next_at < 5000;
    long wait = (end_at >= 0 ? end_at : (stepped ? now + 50 : due)) - now;
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, wait > 0 ? static_cast<int>(wait) : 0) > 0 && (p.revents & POLLIN)) {
      uint8_t b[4096];
      ssize_t n = ::read(master, b, sizeof(b));
      bool was_booted = chip.booted;
      for (ssize_t i = 0; i < n; ++i) rx.feed(b[i]);
      // Records stream from one pace after the boot code's acknowledgement.
      if (!was_booted && chip.booted) due = now_ms() + pace;
      continue;
    }
    if (!chip.booted) {
      // An engine that never boots the chip ends a counted run after 60 s.
      if (epochs >= 0 && now_ms() - started > 60000) end_at = now_ms();
      due = now_ms() + pace;
      continue;
    }
    if (end_at >= 0) continue;
    if (stepped ? rx.next_count == used_next : now_ms() < due) continue;
    used_next = rx.next_count;
    if (stepped) due = now_ms();
    std::string fault;
    if (rx.have_next) ++counted;
    for (const Fault& f : faults)
      if (rx.have_next && f.epoch == counted) fault = f.kind;
    uint32_t step = rx.asleep && sleep_interval != 0 ? sleep_interval : interval;
    if (sent > 0) tick = rx.have_next && static_cast<int32_t>(rx.next - prev) > 0 ? rx.next : prev + step;
    if (fault == "back") tick = prev - 100;
    std::vector<uint8_t> bytes = epoch_bytes(tick, channels, fault, rx.asleep);
    write_all(master, bytes.data(), bytes.size());
    ++sent;
    std::printf("EPOCH %ld %u\n", sent, tick);
    if (fault != "back") prev = tick;
    due += pace;
    if (epochs >= 0 && (counted >= epochs || sent >= epochs + 200)) end_at = now_ms() + linger;
  }
  if (!done_file.empty()) {
    FILE* f = std::fopen(done_file.c_str(), "w");
    if (f) {
      std::fputs("DONE\n", f);
      std::fclose(f);
    }
  }
  close(slave);
  close(master);
  return 0;
}
