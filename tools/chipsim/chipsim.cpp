// chipsim: plays the GPS chip on the other side of navcore's transport
// device. Opens a pty, prints "PTY <slave path>", waits for the engine's boot
// command and acknowledges it as the boot code does, and from then on
// streams one epoch of data-transfer records every pace: receiver time, one tracking record per
// simulated channel, clock, end of epoch. The tick of each epoch is the last
// "NEXT" value the engine sent when it lies ahead, else the previous tick
// plus the interval. Prints one line per event on stdout:
//
//   BOOT seq ms          the engine's boot command, ms since the start
//                        (acknowledged unless ignored or withheld)
//   FW seq bytes         a firmware fragment taken (acknowledged with seq)
//   FWREP seq            a fragment sent again (acknowledged again)
//   FWBAD seq            a fragment out of sequence (not answered)
//   FWSILENT seq         an acknowledgement withheld (--fw-silent)
//   FWBADSEQ value       an acknowledgement sent with a wrong number
//   FWDONE bytes count   the image is complete (header words and code); the
//                        chip runs and records stream from one pace later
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
//   PWR value tick ms    the engine's power switch ("COMD" 0 standby, 1
//                        sleep, 2 wake) at the chip tick and ms since the
//                        start; from 0 or 1 the chip sends only its
//                        end-of-epoch records until the wake
//   TAID tick Y M D h m s  the engine's time-aiding record: the RTC is set to
//                        that UTC second at that tick
//   PLANHDR count tick   the engine's acquisition-plan header
//   PLAN sv dop-err code-err dop-win code-win
//                        a plan search entry against the SV's true Doppler
//                        (Hz) and code phase (chips) at the header's tick, in
//                        the data modes ("none" for an SV not in view)
//   PLANLIST list count  a plan SV list (0 assisted, 1 blind)
//   AID sv tick same     an aiding record (predicted subframe) and how many of
//                        its ten words equal, parity included, those the SV
//                        sends from the time its HOW names ("none" outside
//                        the data modes)
//   AIDBAD sv word got want  a word that differs
//   GEO sub prn sv tick  an SBAS short command (0 stop, 1 start, 2 search
//                        again, 3 swap with GPS SV sv), data modes
//   SBAS tick prn type   an SBAS message sent in a record 0x2E
//
// usage: chipsim [--pace-ms N] [--epochs N] [--interval MS] [--start-tick T]
//                [--channels N] [--linger-ms N] [--done-file PATH]
//                [--sleep-interval MS] [--boot-ignore N] [--reg-silent ADDR] [--fault EPOCH:KIND]...
//                [--fw-silent N] [--fw-bad-seq N] [--fw-dump FILE]
//                [--lockstep] [--rtc-drift PPM] [--speed-steps T:V,...]
//        chipsim --synthetic LAT,LON,H[,SPEED,COURSE] --start WEEK:TOW --duration S [--nav NAV]
//                [--clock-bias S] [--clock-drift X] [--noise M] [--truth-log FILE] [--lockstep] ...
//        chipsim --rinex-obs OBS --rinex-nav NAV [--truth-log FILE] [--lockstep] ...
//        fault options of both data modes (each may repeat but --only):
//                [--bias SV:METRES[@SECONDS]] [--clock-step MS@SECONDS]
//                [--drift-offset SV:M/S] [--only SV,SV,SV] [--range-error SV:METRES]
//                [--sbas-msgs FILE] [--track-log FILE] [--subframe-log FILE]
// The data modes send real measurements: --synthetic ranges a receiver at
// LAT,LON (degrees), H (m), moving at SPEED (m/s) along COURSE (degrees from
// north), to the SVs of the nav file or of a nominal 24-SV constellation,
// with SV clocks, earth rotation, broadcast ionosphere, troposphere, the
// receiver clock (bias S, drift X s/s) and code noise (M m, 1 sigma);
// --speed-steps changes the synthetic receiver's speed to V m/s from true
// second T of the run on (in increasing T).
// --bias steps SV's pseudorange by METRES from SECONDS of the run (0 when
// left out) on; --clock-step jumps the receiver clock by MS milliseconds on
// every channel (code and carrier) from SECONDS on; --drift-offset adds to
// SV's range (code, carrier and Doppler) an offset growing at M/S from the
// start; --only leaves just the SVs listed in view. Seconds count receiver
// time from the first data epoch. --range-error adds METRES to SV's
// pseudorange for the whole run.
// SBAS in both data modes: a start (or search-again) command puts the GEO
// it names on channel 25 two seconds later, locked, at a geostationary
// position above the receiver's longitude, until a stop command for it; a
// swap command is only printed. --sbas-msgs FILE holds the GEO's messages,
// one a line: "SECONDS HEX", due from receiver second SECONDS, HEX the 250
// message bits as 64 hexadecimal digits (6 spare bits at the end). While the
// GEO is locked each epoch sends at most two of the messages due since the
// lock, oldest first, in records 0x2E with the bad flag set when their
// CRC-24Q fails; messages due while no GEO is locked are not heard.
// --track-log FILE gets one line per channel per data epoch: tick, SV,
// C/N0 (dB-Hz), Doppler (Hz).
// --subframe-log FILE gets one line per subframe sent: tick, SV, subframe
// id and, for subframes 4 and 5, the page's SV id (almanac SV, 56 for the
// ionosphere/UTC page, 51 and 63 for the health pages, 0 for a dummy page).
// --rinex-obs plays C1 and L1 of an observation file, interpolated to each
// tick, with the subframes of the nav file. In both every tracked SV sends
// its subframes as they complete (each in its channel's slot), and the run
// ends (as with --epochs) after the duration or the last observation. The
// truth log gets one line per epoch: tick, week, time of week, latitude,
// longitude (degrees), height, ECEF position and velocity, clock bias and
// drift.
// --lockstep: once the engine has sent its first "NEXT", each further epoch
// goes out as soon as the engine's "NEXT" for it arrives, not by the pace
// (while the chip sleeps, or when no "NEXT" comes for 5 s, the pace holds).
// The chip's RTC runs from the start's UTC (GPS time less 18 s; week 2400
// outside --synthetic) a quarter second off, at PPM parts per million fast
// against true GPS time, until a time-aiding record sets it. Each
// end-of-epoch record reports it as latched at its last 1/32768 s edge
// before the epoch: the calendar, the sub-second count, and the chip tick and
// 16.368 MHz sample count of that edge.
// Registers read 0 until written, except 0x5005 (status), which reads 0x0030.
// --fw-silent withholds the next N acknowledgements of the boot code (boot
// command and fragments alike), --fw-bad-seq answers the N after those with
// the sequence number plus 256; --fw-dump writes the reassembled image (its
// four header words from the boot command, then the code) into FILE.
// --assist-out FILE (data modes) writes, before the run, one "$PKSN710"
// sentence per SV of the sky with the words of its ephemeris in force at the
// start (the broadcast the run then plays). --hold-file PATH sends plain
// epochs without channels until PATH exists; the data epochs (and receiver
// time 0) start after that.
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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "navcore/shell/link/chip_wire.h"
#include "tools/chipsim/gnss_sim.h"
#include "tools/chipsim/sbas_sim.h"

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

// The RTC against true time; chip ticks map to true time through the
// receiver clock (bias + drift x receiver time) from the first epoch's tick.
struct Rtc {
  double ppm = 0;
  double ref_true = 0, ref_unix = 0;  // RTC reads ref_unix at true time ref_true
  double clock_bias = 0, clock_drift = 0;
  bool have_base = false;
  uint32_t base_tick = 0;

  double true_of_tick(double tick) const {
    const double t_rx = (tick - base_tick) / 1000.0;
    return t_rx - clock_bias - clock_drift * t_rx;
  }
  double tick_of_true(double s) const { return base_tick + (s + clock_bias) / (1.0 - clock_drift) * 1000.0; }
  double read(double s) const { return ref_unix + (s - ref_true) * (1.0 + ppm * 1e-6); }
  void set(uint32_t tick, double unix_seconds) {
    ref_true = true_of_tick(tick);
    ref_unix = unix_seconds;
  }
  // Bytes 10..29 of the end-of-epoch record for the epoch at `tick`.
  void report(uint32_t tick, uint8_t* eoe) const {
    const double r = read(true_of_tick(tick));
    const double edge = std::floor(r * 32768.0) / 32768.0;
    const double at = tick_of_true(ref_true + (edge - ref_unix) / (1.0 + ppm * 1e-6));
    const time_t whole = static_cast<time_t>(std::floor(edge));
    tm cal{};
    gmtime_r(&whole, &cal);
    eoe[10] = static_cast<uint8_t>(cal.tm_year % 100);
    eoe[11] = 0;
    const uint16_t f[6] = {static_cast<uint16_t>(cal.tm_mon + 1), static_cast<uint16_t>(cal.tm_mday),
                           static_cast<uint16_t>(cal.tm_hour), static_cast<uint16_t>(cal.tm_min),
                           static_cast<uint16_t>(cal.tm_sec),
                           static_cast<uint16_t>(std::lround((edge - std::floor(edge)) * 32768.0) & 0x7FFF)};
    for (int i = 0; i < 6; ++i) cw::put16(eoe + 12 + 2 * i, f[i]);
    const double ms = std::floor(at);
    cw::put2w(eoe + 24, static_cast<uint32_t>(ms));
    cw::put16(eoe + 28, static_cast<uint16_t>(std::lround((at - ms) * 16368.0)));
  }
};

void append(std::vector<uint8_t>* out, const std::vector<uint8_t>& f) {
  out->insert(out->end(), f.begin(), f.end());
}

std::vector<uint8_t> epoch_bytes(uint32_t tick, int channels, const std::string& fault, bool asleep, const Rtc& rtc) {
  std::vector<uint8_t> out;
  if (asleep) {
    std::vector<uint8_t> eoe(cw::DT_END_OF_EPOCH_LEN, 0);
    cw::put2w(eoe.data(), tick);
    rtc.report(tick, eoe.data());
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
  rtc.report(tick, eoe.data());
  if (fault == "sum" || fault == "len") append(&out, faulty_frame(cw::DT_END_OF_EPOCH, eoe, fault));
  else append(&out, chip_frame(cw::DT_END_OF_EPOCH, eoe));
  return out;
}

// One epoch of a data mode: receiver time, the channels' tracking records,
// clock, the completed subframes (record 0x41 skips the slots of channels
// without one) and the end of epoch.
std::vector<uint8_t> data_epoch_bytes(uint32_t tick, const gnss_sim::EpochOut& ep, const Rtc& rtc,
                                      const std::vector<std::vector<uint8_t>>& sbas, FILE* sent_log) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> rx(cw::DT_RX_TIME_LEN, 0);
  cw::put2w(rx.data() + 1, tick);
  append(&out, chip_frame(cw::DT_RX_TIME, rx));
  for (const cw::track_fields& f : ep.channels) {
    std::vector<uint8_t> ch(cw::DT_CHANNEL_LEN);
    cw::encode_track_record(f, ch.data());
    append(&out, chip_frame(cw::DT_CHANNEL, ch));
  }
  append(&out, chip_frame(cw::DT_CLOCK, std::vector<uint8_t>(cw::DT_CLOCK_LEN, 0)));
  int slot = 0;
  for (int c = 0; c < gnss_sim::kMaxChannels; ++c) {
    const gnss_sim::Subframe* sf = nullptr;
    for (const gnss_sim::Subframe& s : ep.subframes)
      if (s.channel == c) sf = &s;
    if (!sf) continue;
    for (; slot < c; ++slot) append(&out, chip_frame(cw::DT_NAV_SKIP, {}));
    std::vector<uint8_t> nav(cw::DT_NAV_WORDS_LEN, 0);
    nav[cw::navw::SV] = static_cast<uint8_t>(sf->sv);
    nav[cw::navw::SUBFRAME] = static_cast<uint8_t>(sf->id);
    for (int k = 0; k < 10; ++k) cw::put2w(nav.data() + cw::navw::WORDS + 4 * k, sf->words[k]);
    append(&out, chip_frame(cw::DT_NAV_WORDS, nav));
    ++slot;
    if (sent_log)
      std::fprintf(sent_log, "%u %d %d %u\n", tick, sf->sv, sf->id, sf->id >= 4 ? (sf->words[2] >> 16) & 0x3Fu : 0u);
  }
  if (sent_log) std::fflush(sent_log);
  for (const std::vector<uint8_t>& r : sbas) append(&out, chip_frame(cw::DT_SBAS, r));
  std::vector<uint8_t> eoe(cw::DT_END_OF_EPOCH_LEN, 0);
  cw::put2w(eoe.data(), tick);
  rtc.report(tick, eoe.data());
  append(&out, chip_frame(cw::DT_END_OF_EPOCH, eoe));
  return out;
}

// GPS parity (IS-GPS-200) of a subframe as the chip sends it: each word's
// 24 data bits, complemented after a word ending in 1, and 6 parity bits;
// the HOW's last two data bits make its parity end in 00. Returns the
// 30-bit words (data << 6 | parity).
void parity_words(const uint32_t in[10], uint32_t out[10]) {
  static const uint32_t kMask[6] = {0xEC7CD2, 0x763E69, 0xBB1F34, 0x5D8F9A, 0xAEC7CD, 0x2DEA27};
  uint32_t p29 = 0, p30 = 0;
  for (int w = 0; w < 10; ++w) {
    if (w == 2) p29 = p30 = 0;
    uint32_t d = in[w] & 0xFFFFFFu, par = 0;
    for (uint32_t t = 0; t < (w == 1 ? 4u : 1u); ++t) {
      if (w == 1) d = (d & ~3u) | t;
      par = 0;
      for (int k = 0; k < 6; ++k) {
        const uint32_t seed = (k == 0 || k == 2 || k == 5) ? p29 : p30;
        par = par << 1 | (seed ^ (__builtin_popcount(d & kMask[k]) & 1u));
      }
      if (w != 1 || (par & 3u) == 0) break;
    }
    out[w] = (p30 ? (~d & 0xFFFFFFu) : d) << 6 | par;
    p29 = (par >> 1) & 1u;
    p30 = par & 1u;
  }
}

// Comma-separated numbers.
std::vector<double> numbers(const std::string& s) {
  std::vector<double> out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t c = s.find_first_of(",:", at);
    out.push_back(std::atof(s.substr(at, c == std::string::npos ? std::string::npos : c - at).c_str()));
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return out;
}

// The fault options; false (with a message) for a malformed value.
// Numbers separated by ',' or ':', each whole and finite; false otherwise.
bool strict_numbers(const std::string& s, std::vector<double>* out) {
  out->clear();
  size_t at = 0;
  for (;;) {
    const size_t c = s.find_first_of(",:", at);
    const std::string item = s.substr(at, c == std::string::npos ? std::string::npos : c - at);
    char* end = nullptr;
    const double x = std::strtod(item.c_str(), &end);
    if (item.empty() || end == nullptr || *end != '\0' || !std::isfinite(x)) return false;
    out->push_back(x);
    if (c == std::string::npos) return true;
    at = c + 1;
  }
}

bool parse_fault(const std::string& a, const std::string& v, gnss_sim::Faults* f) {
  auto sv_ok = [](double sv) { return sv >= 1 && sv <= 32 && sv == std::floor(sv); };
  auto finite = [](double x) { return std::isfinite(x); };
  const size_t at = v.find('@');
  const std::string head = v.substr(0, at);
  std::vector<double> when;
  const bool when_ok = at == std::string::npos || (strict_numbers(v.substr(at + 1), &when) && when.size() == 1);
  const double from = at == std::string::npos || !when_ok ? 0.0 : when[0];
  std::vector<double> n;
  bool ok = when_ok && strict_numbers(head, &n) && finite(from) && from >= 0;
  if (a == "--bias") {
    ok = ok && n.size() == 2 && sv_ok(n[0]) && finite(n[1]);
    if (ok) f->bias.push_back({static_cast<int>(n[0]), n[1], from});
  } else if (a == "--clock-step") {
    ok = ok && at != std::string::npos && n.size() == 1 && finite(n[0]);
    if (ok) f->clock_steps.push_back({n[0], from});
  } else if (a == "--drift-offset") {
    ok = at == std::string::npos && n.size() == 2 && sv_ok(n[0]) && finite(n[1]);
    if (ok) f->drift.push_back({static_cast<int>(n[0]), n[1]});
  } else if (a == "--range-error") {
    ok = at == std::string::npos && n.size() == 2 && sv_ok(n[0]) && finite(n[1]);
    if (ok) f->bias.push_back({static_cast<int>(n[0]), n[1], 0.0});
  } else if (a == "--only") {
    ok = at == std::string::npos && !n.empty();
    for (double sv : n) ok = ok && sv_ok(sv);
    if (ok) f->only.assign(n.begin(), n.end());
  }
  if (!ok) std::fprintf(stderr, "chipsim: bad %s value \"%s\"\n", a.c_str(), v.c_str());
  return ok;
}

// Boot-code frame: payload as it is (the boot code does not scramble).
std::vector<uint8_t> boot_frame(uint8_t record, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(cw::max_frame_size(payload.size()));
  size_t n = cw::encode_frame(static_cast<uint16_t>(cw::DT_BASE + record), payload.data(), payload.size(), 0,
                              out.data(), out.size());
  out.resize(n);
  return out;
}

// The chip's answers to the engine's record 8 commands and the boot code's
// firmware download: the boot command names the image's header words and
// its fragment count; the fragments (record 12) are taken in sequence, each
// acknowledged with its number (record 0x32), and the chip runs once the
// last one arrived.
struct Chip {
  int fd = -1;
  bool booted = false;
  long boot_ignore = 0;
  long fw_silent = 0;   // acknowledgements still to withhold
  long fw_bad_seq = 0;  // acknowledgements still to answer with a wrong number
  std::string fw_dump;
  long started = 0;
  long silent = -1;
  std::map<uint16_t, uint16_t> regs{{0x5005, 0x0030}};
  std::vector<uint8_t> image;  // header words, then the code received
  size_t code_size = 0;
  uint16_t fragments = 0, next_fragment = 0;

  // Answers with record `record` carrying `seq`, unless withheld or falsified.
  void acknowledge(uint8_t record, size_t len, uint16_t seq) {
    if (fw_silent > 0) {
      --fw_silent;
      std::printf("FWSILENT %u\n", seq);
      return;
    }
    if (fw_bad_seq > 0) {
      --fw_bad_seq;
      seq = static_cast<uint16_t>(seq + 0x100);
      std::printf("FWBADSEQ %u\n", seq);
    }
    std::vector<uint8_t> ack(len, 0);
    cw::put16(ack.data(), seq);
    std::vector<uint8_t> f = boot_frame(record, ack);
    write_all(fd, f.data(), f.size());
  }

  void download_done() {
    booted = true;
    std::printf("FWDONE %zu %u\n", image.size(), fragments);
    if (fw_dump.empty()) return;
    FILE* f = std::fopen(fw_dump.c_str(), "wb");
    if (f) {
      std::fwrite(image.data(), 1, image.size(), f);
      std::fclose(f);
    }
  }

  void fragment(const uint8_t* p, size_t n) {
    if (n < 2 || next_fragment == 0) {
      std::printf("FWBAD %zu\n", n);
      return;
    }
    const uint16_t seq = cw::get16(p);
    if (seq == next_fragment) {
      const size_t room = code_size + 8 - image.size();
      const size_t take = n - 2 < room ? n - 2 : room;
      image.insert(image.end(), p + 2, p + 2 + take);
      std::printf("FW %u %zu\n", seq, take);
      ++next_fragment;
      acknowledge(cw::DT_ACK2, cw::DT_ACK2_LEN, seq);
      if (seq == fragments) download_done();
    } else if (seq != 0 && seq < next_fragment) {
      std::printf("FWREP %u\n", seq);  // its acknowledgement went astray
      acknowledge(cw::DT_ACK2, cw::DT_ACK2_LEN, seq);
    } else {
      std::printf("FWBAD %u\n", seq);
    }
  }

  void command(const uint8_t* p, size_t n) {
    if (n < 2) return;
    uint16_t w0 = cw::get16(p);
    if (w0 == cw::CHIP_BOOT && n >= 4) {
      uint16_t seq = cw::get16(p + 2);
      std::printf("BOOT %u %ld\n", seq, now_ms() - started);
      if (boot_ignore > 0) {
        --boot_ignore;
        return;
      }
      // The boot code runs again: no records until the image is complete.
      if (n >= cw::BOOT_CMD_FRAGMENTS + 2) {
        booted = false;
        image.assign(p + cw::BOOT_CMD_HEADER_WORDS, p + cw::BOOT_CMD_HEADER_WORDS + 8);
        code_size = cw::get16(p + cw::BOOT_CMD_HEADER_WORDS);
        fragments = cw::get16(p + cw::BOOT_CMD_FRAGMENTS);
        next_fragment = 1;
      }
      acknowledge(cw::DT_INFO16, cw::DT_INFO16_LEN, seq);
      if (fragments == 0) booted = true;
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
  bool switched_off = false;  // by the power switch, until its wake
  Rtc* rtc = nullptr;
  uint32_t last_tick = 0;     // tick of the last epoch sent
  long started = 0;
  // The last data epoch's channels: the truth the plan entries are held to.
  uint32_t truth_tick = 0;
  std::vector<cw::track_fields> truth;
  uint32_t plan_tick = 0;     // tick of the last plan header
  const gnss_sim::Sky* sky = nullptr;  // the data modes' sky, for the aiding check
  int week = 0;
  sbas_sim::Geo* geo = nullptr;  // the data modes' GEO channel

  // An aiding record (type 9): its ten words against those of the subframe
  // the SV starts at the HOW's time.
  void aiding(const uint8_t* p) {
    const int sv = p[0];
    uint32_t got[10];
    for (int k = 0; k < 10; ++k) got[k] = cw::get2w(p + 5 + 4 * k);
    const uint32_t how = (got[1] >> 6) ^ ((got[0] & 1u) ? 0xFFFFFFu : 0u);
    const double start = (static_cast<double>(how >> 7) - 1.0) * 6.0;
    uint32_t data[10], want[10];
    if (sky == nullptr || !gnss_sim::subframe_words(*sky, sv, week, start < 0 ? start + 604800.0 : start, data)) {
      std::printf("AID %d %u none\n", sv, cw::get2w(p + 1));
      return;
    }
    parity_words(data, want);
    int same = 0;
    for (int k = 0; k < 10; ++k) same += got[k] == want[k] ? 1 : 0;
    std::printf("AID %d %u %d\n", sv, cw::get2w(p + 1), same);
    for (int k = 0; k < 10; ++k)
      if (got[k] != want[k]) std::printf("AIDBAD %d %d %08X %08X\n", sv, k + 1, got[k], want[k]);
  }

  // A plan search entry against the true code phase and Doppler at the
  // header's tick: the code moves 1023 chips a ms, stretched by the Doppler.
  void plan_entry(const uint8_t* p) {
    if (p[1] != 1) return;  // SBAS entries are not followed
    const int sv = p[0];
    const int32_t blocks = static_cast<int32_t>(cw::get2w(p + 2));
    const int32_t chips = static_cast<int32_t>(cw::get2w(p + 6));
    const int16_t doppler = static_cast<int16_t>(cw::get16(p + 10));
    const uint16_t dwin = cw::get16(p + 12), cwin = cw::get16(p + 14);
    for (const cw::track_fields& f : truth) {
      if (f.sv != sv) continue;
      const double d = f.doppler_q16 / 65536.0;
      const double dt_ms = static_cast<double>(static_cast<int32_t>(plan_tick - truth_tick));
      const double week_chips = 403200.0 * 1534500.0;
      double true_chips = f.code_blocks * 1534500.0 + f.code_chips + f.code_frac / 65536.0 +
                          dt_ms * 1023.0 * (1.0 + d / 1575420000.0);
      double err = blocks * 1534500.0 + chips - true_chips;
      err -= std::round(err / week_chips) * week_chips;
      std::printf("PLAN %d %.1f %.1f %u %u %.0f\n", sv, doppler - d, err, dwin, cwin, dt_ms);
      return;
    }
    std::printf("PLAN %d none 0 %u %u\n", sv, dwin, cwin);
  }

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
      asleep = switched_off;
      std::printf("NEXT %u\n", next);
      return;
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_COMD && n == 2 && cw::get16(p) <= 2) {
      const uint16_t v = cw::get16(p);
      switched_off = v != 2;
      asleep = switched_off;
      std::printf("PWR %u %u %ld\n", v, last_tick, now_ms() - started);
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_TIME_AID && n == cw::DT_TIME_AID_LEN) {
      const uint32_t at = cw::get2w(p);
      uint16_t f[6];
      for (int i = 0; i < 6; ++i) f[i] = cw::get16(p + 4 + 2 * i);
      std::printf("TAID %u %u %u %u %u %u %u\n", at, f[0], f[1], f[2], f[3], f[4], f[5]);
      tm cal{};
      cal.tm_year = 100 + f[0];
      cal.tm_mon = f[1] - 1;
      cal.tm_mday = f[2];
      cal.tm_hour = f[3];
      cal.tm_min = f[4];
      cal.tm_sec = f[5];
      if (rtc) rtc->set(at, static_cast<double>(timegm(&cal)));
      return;
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_COMD && n == 1 && p[0] <= 1) {
      asleep = true;
      std::printf("OFF %u\n", p[0]);  // then its DT line as well
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_SHORT && geo != nullptr) {
      geo->command(p, n, last_tick);
      return;
    }
    if ((type >> 8) == 0xFE && rec == 9 && n == 45) {
      aiding(p);
      return;
    }
    if ((type >> 8) == 0xFE && rec == 1 && n == 15) {
      plan_tick = cw::get2w(p + 4);
      std::printf("PLANHDR %u %u\n", p[8], plan_tick);
      return;
    }
    if ((type >> 8) == 0xFE && rec == 2 && n == 20) {
      plan_entry(p);
      return;
    }
    if ((type >> 8) == 0xFE && rec == 3 && n >= 2) {
      std::printf("PLANLIST %u %u\n", p[0], p[1]);
      return;
    }
    if ((type >> 8) == 0xFE && rec == cw::DT_CMD_FW_FRAGMENT) {
      chip->fragment(p, n);
      return;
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

// "$PKSN710,<sv>,<24 words>*hh" (hexadecimal fields) per SV with an
// ephemeris in force at (week, tow).
bool write_assist(const gnss_sim::Sky& sky, int week, double tow, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (int prn : sky.prns()) {
    const rinex::Ephemeris* e = sky.in_force(prn, week, tow);
    if (!e) continue;
    uint32_t w[24];
    rinex::eph_words(*e, w);
    char body[300];
    int n = std::snprintf(body, sizeof body, "PKSN710,%X", prn);
    for (uint32_t x : w) n += std::snprintf(body + n, sizeof body - static_cast<size_t>(n), ",%06X", x & 0xFFFFFFu);
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) sum ^= static_cast<unsigned char>(body[i]);
    std::fprintf(f, "$%s*%02X\r\n", body, sum);
  }
  return std::fclose(f) == 0;
}

int main(int argc, char** argv) {
  long pace = 1000, epochs = -1, linger = 300;
  uint32_t interval = 1000, tick = 1000, sleep_interval = 0;
  int channels = 2;
  long boot_ignore = 0, silent = -1, fw_silent = 0, fw_bad_seq = 0;
  std::string fw_dump;
  std::vector<Fault> faults;
  std::string done_file, assist_out, hold_file;
  bool lockstep = false;
  std::string synthetic, start, nav_path, obs_path, truth_path, speed_steps, sbas_path, track_path, subframe_path;
  double duration = 0, clock_bias = 0, clock_drift = 0, noise = 0, rtc_ppm = 0;
  std::vector<std::string> args;
  gnss_sim::Faults sim_faults;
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
    else if (a == "--fw-silent") fw_silent = std::atol(v.c_str());
    else if (a == "--fw-bad-seq") fw_bad_seq = std::atol(v.c_str());
    else if (a == "--fw-dump") fw_dump = v;
    else if (a == "--reg-silent") silent = std::atol(v.c_str());
    else if (a == "--done-file") done_file = v;
    else if (a == "--assist-out") assist_out = v;
    else if (a == "--hold-file") hold_file = v;
    else if (a == "--synthetic") synthetic = v;
    else if (a == "--start") start = v;
    else if (a == "--duration") duration = std::atof(v.c_str());
    else if (a == "--nav" || a == "--rinex-nav") nav_path = v;
    else if (a == "--rinex-obs") obs_path = v;
    else if (a == "--truth-log") truth_path = v;
    else if (a == "--sbas-msgs") sbas_path = v;
    else if (a == "--track-log") track_path = v;
    else if (a == "--subframe-log") subframe_path = v;
    else if (a == "--clock-bias") clock_bias = std::atof(v.c_str());
    else if (a == "--clock-drift") clock_drift = std::atof(v.c_str());
    else if (a == "--noise") noise = std::atof(v.c_str());
    else if (a == "--rtc-drift") rtc_ppm = std::atof(v.c_str());
    else if (a == "--speed-steps") speed_steps = v;
    else if (a == "--bias" || a == "--clock-step" || a == "--drift-offset" || a == "--only" ||
             a == "--range-error") {
      if (!parse_fault(a, v, &sim_faults)) return 2;
    }
    else if (a == "--fault") {
      size_t c = v.find(':');
      if (c != std::string::npos) faults.push_back({std::atol(v.substr(0, c).c_str()), v.substr(c + 1)});
    }
  }
  // Data modes.
  gnss_sim::Sky sky;
  std::unique_ptr<gnss_sim::Synthetic> synth;
  std::unique_ptr<gnss_sim::Observed> observed;
  if (!obs_path.empty()) {
    if (!sky.load_nav(nav_path)) {
      std::fprintf(stderr, "chipsim: cannot read the nav file %s\n", nav_path.c_str());
      return 2;
    }
    observed.reset(new gnss_sim::Observed);
    observed->faults = sim_faults;
    if (!observed->load(obs_path, &sky)) {
      std::fprintf(stderr, "chipsim: cannot read the observation file %s\n", obs_path.c_str());
      return 2;
    }
  } else if (!synthetic.empty()) {
    const std::vector<double> pos = numbers(synthetic);
    const std::vector<double> st = numbers(start);
    if (pos.size() < 3 || st.size() != 2 || duration <= 0) {
      std::fprintf(stderr, "chipsim: --synthetic LAT,LON,H[,SPEED,COURSE] needs --start WEEK:TOW and --duration S\n");
      return 2;
    }
    if (!nav_path.empty()) {
      if (!sky.load_nav(nav_path)) {
        std::fprintf(stderr, "chipsim: cannot read the nav file %s\n", nav_path.c_str());
        return 2;
      }
    } else {
      sky.nominal(static_cast<int>(st[0]), st[1]);
    }
    gnss_sim::Receiver r;
    const double deg = 3.14159265358979323846 / 180.0;
    r.lat = pos[0] * deg;
    r.lon = pos[1] * deg;
    r.h = pos[2];
    r.speed = pos.size() > 3 ? pos[3] : 0;
    r.course = pos.size() > 4 ? pos[4] * deg : 0;
    r.clock_bias = clock_bias;
    r.clock_drift = clock_drift;
    r.noise = noise;
    if (!speed_steps.empty()) {
      const std::vector<double> st2 = numbers(speed_steps);
      for (size_t k = 0; k + 1 < st2.size(); k += 2) r.speed_steps.emplace_back(st2[k], st2[k + 1]);
    }
    synth.reset(new gnss_sim::Synthetic(&sky, r, static_cast<int>(st[0]), st[1], 1, sim_faults));
  }
  if (!assist_out.empty() && synth) {
    const std::vector<double> st = numbers(start);
    if (!write_assist(sky, static_cast<int>(st[0]), st[1], assist_out)) {
      std::fprintf(stderr, "chipsim: cannot write %s\n", assist_out.c_str());
      return 2;
    }
  }
  std::unique_ptr<sbas_sim::Geo> geo;
  if (synth || observed) {
    std::vector<sbas_sim::Message> msgs;
    std::string why;
    if (!sbas_path.empty() && !sbas_sim::load_messages(sbas_path, &msgs, &why)) {
      std::fprintf(stderr, "chipsim: --sbas-msgs: %s\n", why.c_str());
      return 2;
    }
    geo.reset(new sbas_sim::Geo(std::move(msgs)));
  }
  FILE* truth = truth_path.empty() ? nullptr : std::fopen(truth_path.c_str(), "w");
  FILE* track_log = track_path.empty() ? nullptr : std::fopen(track_path.c_str(), "w");
  FILE* subframe_log = subframe_path.empty() ? nullptr : std::fopen(subframe_path.c_str(), "w");
  Rtc rtc;
  rtc.ppm = rtc_ppm;
  if (synth) {
    rtc.clock_bias = clock_bias;
    rtc.clock_drift = clock_drift;
  }
  {
    const std::vector<double> st = numbers(start);
    const double week = synth && st.size() == 2 ? st[0] : 2400, tow = synth && st.size() == 2 ? st[1] : 0;
    rtc.ref_unix = 315964800.0 + week * 604800.0 + tow - 18.0 + 0.25;
  }
  bool data_started = false;
  uint32_t data_tick0 = 0;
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
  chip.fw_silent = fw_silent;
  chip.fw_bad_seq = fw_bad_seq;
  chip.fw_dump = fw_dump;
  chip.started = now_ms();
  chip.silent = silent;
  Deframer rx;
  rx.chip = &chip;
  rx.rtc = &rtc;
  rx.geo = geo.get();
  rx.started = now_ms();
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
    if (!rtc.have_base) {
      rtc.have_base = true;
      rtc.base_tick = tick;
    }
    std::vector<uint8_t> bytes;
    const bool held = !hold_file.empty() && !data_started && access(hold_file.c_str(), F_OK) != 0;
    if (held) {
      bytes = epoch_bytes(tick, 0, "", rx.asleep, rtc);
    } else if ((synth || observed) && !rx.asleep && fault.empty()) {
      if (!data_started) {
        data_started = true;
        data_tick0 = tick;
        // Receiver time 0 is the first data epoch.
        rtc.ref_unix = rtc.read(rtc.true_of_tick(tick));
        rtc.base_tick = tick;
        rtc.ref_true = 0;
      }
      const double t_rx = static_cast<uint32_t>(tick - data_tick0) / 1000.0;
      gnss_sim::EpochOut ep;
      gnss_sim::Truth tr{};
      bool more = true;
      if (synth) {
        ep = synth->epoch(t_rx, &tr);
        more = t_rx <= duration;
      } else {
        more = observed->epoch(t_rx, &ep, &tr);
      }
      if (!more && end_at < 0) end_at = now_ms() + linger;
      std::vector<std::vector<uint8_t>> sbas;
      if (geo) geo->epoch(t_rx, tick, tr, &ep, &sbas);
      if (track_log && more) {
        for (const cw::track_fields& f : ep.channels)
          std::fprintf(track_log, "%u %u %u %.3f\n", tick, f.sv, f.cn0, f.doppler_q16 / 65536.0);
        std::fflush(track_log);
      }
      bytes = data_epoch_bytes(tick, ep, rtc, sbas, subframe_log);
      rx.truth = ep.channels;
      rx.truth_tick = tick;
      rx.sky = &sky;
      rx.week = tr.week;
      if (truth && more) {
        const double deg = 180.0 / 3.14159265358979323846;
        std::fprintf(truth, "%u %d %.3f %.9f %.9f %.3f %.3f %.3f %.3f %.4f %.4f %.4f %.9f %.3e\n", tick, tr.week,
                     tr.tow, tr.lat * deg, tr.lon * deg, tr.h, tr.pos[0], tr.pos[1], tr.pos[2], tr.vel[0], tr.vel[1],
                     tr.vel[2], tr.clock_bias, tr.clock_drift);
        std::fflush(truth);
      }
    } else {
      bytes = epoch_bytes(tick, channels, fault, rx.asleep, rtc);
    }
    write_all(master, bytes.data(), bytes.size());
    ++sent;
    rx.last_tick = tick;
    std::printf("EPOCH %ld %u\n", sent, tick);
    if (fault != "back") prev = tick;
    due += pace;
    if (epochs >= 0 && (counted >= epochs || sent >= epochs + 200)) end_at = now_ms() + linger;
  }
  if (truth) std::fclose(truth);
  if (track_log) std::fclose(track_log);
  if (subframe_log) std::fclose(subframe_log);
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
