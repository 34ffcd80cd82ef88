// chipsim's SBAS side: one GEO channel (PRN 120..138) that the engine's
// short commands (record 7: sub-command, PRN, SV) start, stop and send
// searching again, and the GEO's messages, read from a file, handed to the
// engine in records 0x2E while the channel is locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "navcore/shell/link/chip_wire.h"
#include "tools/chipsim/gnss_sim.h"

namespace sbas_sim {

// One message of the file: due at receiver second t of the run, its 250
// bits most significant first (the last 6 bits of the 32 bytes are spare).
struct Message {
  double t;
  uint8_t bits[32];
};

// Lines "SECONDS HEX" (HEX: 64 hexadecimal digits); blank lines and lines
// starting with '#' are skipped. False with a reason for anything else.
bool load_messages(const std::string& path, std::vector<Message>* out, std::string* error);

// CRC-24Q of the first nbits bits of p (most significant first).
uint32_t crc24q(const uint8_t* p, int nbits);

// Record 0x2E of a message heard from prn at the chip tick: tick (two-word),
// PRN, bad flag (the CRC failed), type, data bits 1..4 in the low nibble of
// byte 7, data bits 5..212 as 13 16-bit words from byte 9.
void slot_record(const uint8_t bits[32], uint8_t prn, uint32_t tick, uint8_t out[chip_wire::DT_SBAS_LEN]);

class Geo {
 public:
  // The channel the GEO takes: above those the GPS SVs are given.
  static constexpr int kChannel = gnss_sim::kMaxChannels - 1;
  // Seconds from a start or search command to lock.
  static constexpr double kAcquireS = 2.0;

  explicit Geo(std::vector<Message> messages) : messages_(std::move(messages)) {}

  // A short command from the engine (0 stop, 1 start, 2 search again, 3 swap
  // with a GPS SV); prints "GEO sub prn sv tick". A swap of the GEO being
  // tracked moves it, at the next epoch, to the channel of that GPS SV, and
  // the SV to the GEO's channel.
  void command(const uint8_t* p, size_t n, uint32_t tick);

  // The epoch at receiver second t_rx: appends the GEO's tracking record
  // while it is locked (a geostationary position above the receiver's
  // longitude), and the records 0x2E of at most two messages due since the
  // lock; messages due while the GEO is not locked are not heard. Prints
  // "SBAS tick prn type" for each message sent, and "GEOCH prn sv channel
  // tick" when a swap moves the GEO to the channel of GPS SV sv.
  void epoch(double t_rx, uint32_t tick, const gnss_sim::Truth& truth, gnss_sim::EpochOut* ep,
             std::vector<std::vector<uint8_t>>* records);

 private:
  // The channel a swap gave the GEO, and the moves of the GPS SV it came from.
  void take_channel(uint32_t tick, gnss_sim::EpochOut* ep);

  std::vector<Message> messages_;
  size_t next_ = 0;                   // first message not yet due
  std::vector<const Message*> queue_;  // due and heard, not yet sent
  uint8_t prn_ = 0;                   // GEO commanded, 0 none
  bool restart_ = false;              // acquisition starts at the next epoch
  double lock_at_ = -1;               // receiver second of lock
  int channel_ = kChannel;            // the GEO's channel
  uint8_t swap_sv_ = 0;               // GPS SV to swap with at the next epoch
};

}  // namespace sbas_sim
