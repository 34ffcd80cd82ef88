/*
 * Plays a geostationary satellite to the engine: parses a list of timed messages, follows short
 * commands, and adds a tracking record and message records to each epoch. Commands only change
 * state; the next epoch turns that state into a lock time or a channel move. Due messages pass
 * from the sorted list through a queue of pointers into 0x2E records. Epochs must come in
 * non-decreasing receiver time, since the position in the list never moves back.
 */
#include "tools/chipsim/sbas_sim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace cw = chip_wire;

namespace sbas_sim {

namespace {

constexpr double kGeoRadius = 42164170.0;  // m, geostationary orbit

// Bit 0 is the top bit of p[0], so start 14 with n 4 takes the low two bits of byte 1, then the
// high two of byte 2. n may be at most 32.
uint32_t get_bits(const uint8_t* p, int start, int n) {
  uint32_t v = 0;
  for (int i = start; i < start + n; ++i) v = v << 1 | ((p[i / 8] >> (7 - i % 8)) & 1u);
  return v;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool load_messages(const std::string& path, std::vector<Message>* out, std::string* error) {
  out->clear();
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    char* end = nullptr;
    Message m{};
    m.t = std::strtod(line.c_str() + first, &end);
    const char* h = end;
    while (*h == ' ' || *h == '\t') ++h;
    // strtod also accepts "nan" and "inf", hence the finite test; h != end demands a blank between
    // the time and the digits.
    bool ok = end != line.c_str() + first && std::isfinite(m.t) && m.t >= 0 && h != end;
    int digits = 0;
    for (; ok && h[digits] != '\0' && h[digits] != ' ' && h[digits] != '\t'; ++digits) {
      const int d = hex_digit(h[digits]);
      // Stopping at a 65th digit keeps the write below inside the 32 bytes.
      if (d < 0 || digits >= 64) {
        ok = false;
        break;
      }
      m.bits[digits / 2] = static_cast<uint8_t>(m.bits[digits / 2] | (d << (digits % 2 ? 0 : 4)));
    }
    if (ok) {
      const char* rest = h + digits;
      while (*rest == ' ' || *rest == '\t') ++rest;
      ok = digits == 64 && *rest == '\0';
    }
    if (!ok) {
      *error = path + " line " + std::to_string(number) + ": want SECONDS and 64 hexadecimal digits";
      return false;
    }
    out->push_back(m);
  }
  // The epoch loop stops at the first message not yet due, so times must ascend; messages with
  // equal times keep their file order.
  std::stable_sort(out->begin(), out->end(), [](const Message& a, const Message& b) { return a.t < b.t; });
  return true;
}

// Bitwise division starting from zero, with no final inversion.
uint32_t crc24q(const uint8_t* p, int nbits) {
  uint32_t crc = 0;
  for (int i = 0; i < nbits; ++i) {
    const uint32_t bit = (p[i / 8] >> (7 - i % 8)) & 1u;
    const uint32_t top = (crc >> 23) & 1u;
    crc = (crc << 1) & 0xFFFFFFu;
    if (top ^ bit) crc ^= 0x864CFBu;
  }
  return crc;
}

void slot_record(const uint8_t bits[32], uint8_t prn, uint32_t tick, uint8_t out[cw::DT_SBAS_LEN]) {
  std::memset(out, 0, cw::DT_SBAS_LEN);
  cw::put2w(out, tick);
  out[4] = prn;
  out[5] = crc24q(bits, 226) != get_bits(bits, 226, 24) ? 1 : 0;
  out[6] = static_cast<uint8_t>(get_bits(bits, 8, 6));
  out[7] = static_cast<uint8_t>(get_bits(bits, 14, 4));
  // The last word starts at bit 18 + 16 * 12 = 210 and ends at 225, just before the CRC at 226.
  for (int i = 0; i < 13; ++i) cw::put16(out + 9 + 2 * i, static_cast<uint16_t>(get_bits(bits, 18 + 16 * i, 16)));
}

void Geo::command(const uint8_t* p, size_t n, uint32_t tick) {
  // Absent bytes get defaults; sub-command 0xFF matches no branch, so an empty command is only
  // printed.
  const uint8_t sub = n > 0 ? p[0] : 0xFF, prn = n > 1 ? p[1] : 0, sv = n > 2 ? p[2] : 0;
  std::printf("GEO %u %u %u %u\n", sub, prn, sv, tick);
  const bool geo = prn >= 120 && prn <= 138;
  if (sub == 0 && prn == prn_) {
    prn_ = 0;
    queue_.clear();
    channel_ = kChannel;
    swap_sv_ = 0;
  } else if ((sub == 1 || sub == 2) && geo) {
    prn_ = prn;
    // No receiver time is known here, so the next epoch sets the lock time.
    restart_ = true;
    queue_.clear();
    channel_ = kChannel;
    swap_sv_ = 0;
  } else if (sub == 3 && geo && prn == prn_ && sv >= 1 && sv <= 32) {
    swap_sv_ = sv;
  }
}

void Geo::take_channel(uint32_t tick, gnss_sim::EpochOut* ep) {
  if (swap_sv_ != 0) {
    for (const cw::track_fields& f : ep->channels)
      if (f.sv == swap_sv_ && f.channel != kChannel) {
        channel_ = f.channel;
        std::printf("GEOCH %u %u %d %u\n", prn_, swap_sv_, channel_, tick);
      }
    // Cleared even when the SV is not in this epoch: the swap is then dropped, not retried.
    swap_sv_ = 0;
  }
  if (channel_ == kChannel) return;
  // Whichever GPS SV the sky keeps on the GEO's channel is heard on the
  // GEO's old one.
  for (cw::track_fields& f : ep->channels)
    if (f.channel == channel_) f.channel = static_cast<uint8_t>(kChannel);
  for (gnss_sim::Subframe& f : ep->subframes)
    if (f.channel == channel_) f.channel = kChannel;
  for (gnss_sim::SignalTruth& f : ep->truth)
    if (f.channel == channel_) f.channel = kChannel;
}

void Geo::epoch(double t_rx, uint32_t tick, const gnss_sim::Truth& truth, gnss_sim::EpochOut* ep,
                std::vector<std::vector<uint8_t>>* records) {
  if (restart_) {
    restart_ = false;
    lock_at_ = t_rx + kAcquireS;
  }
  const bool locked = prn_ != 0 && t_rx >= lock_at_;
  // Advances without a lock too, so messages missed then are not delivered later. The queued
  // pointers stay valid because the list is not changed after construction.
  for (; next_ < messages_.size() && messages_[next_].t <= t_rx; ++next_)
    if (locked) queue_.push_back(&messages_[next_]);
  if (!locked) return;
  // Must precede adding the GEO's own record, which would otherwise be renumbered along with the
  // SV's.
  take_channel(tick, ep);
  const double geo[3] = {kGeoRadius * std::cos(truth.lon), kGeoRadius * std::sin(truth.lon), 0.0};
  double d[3], rho = 0.0;
  for (int i = 0; i < 3; ++i) {
    d[i] = geo[i] - truth.pos[i];
    rho += d[i] * d[i];
  }
  rho = std::sqrt(rho);
  double rate = gnss_sim::kC * truth.clock_drift;
  // d points from receiver to GEO, so moving towards it shortens the range.
  for (int i = 0; i < 3; ++i) rate -= truth.vel[i] * d[i] / rho;
  const double pr = rho + gnss_sim::kC * truth.clock_bias;
  // The clock bias cancels, leaving the transmit time: a 36000 km range gives about 0.12 s before
  // tow.
  const double code_time = truth.tow + truth.clock_bias - pr / gnss_sim::kC;
  ep->channels.push_back(
      gnss_sim::track(channel_, prn_, code_time, -rate / gnss_sim::kLambda, pr / gnss_sim::kLambda, 42, t_rx - lock_at_));
  // The rest wait in order: five due at once leave as 2, 2 and 1 over three epochs.
  const size_t n = std::min<size_t>(2, queue_.size());
  for (size_t k = 0; k < n; ++k) {
    std::vector<uint8_t> r(cw::DT_SBAS_LEN);
    slot_record(queue_[k]->bits, prn_, tick, r.data());
    std::printf("SBAS %u %u %u\n", tick, prn_, r[6]);
    records->push_back(std::move(r));
  }
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(n));
}

}  // namespace sbas_sim
