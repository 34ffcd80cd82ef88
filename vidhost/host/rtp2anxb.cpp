/*
 * Gathers RTP payloads in one growing buffer until a packet carries the marker bit, then writes
 * the buffer to the sink as a single unit with start codes put back. ProcessPacket sorts packets
 * by NAL type and Append does the copying, with length_ and overflow_ carrying the state from
 * packet to packet. Sequence numbers are not read, so packets have to be passed in order.
 */
#include "host/rtp2anxb.h"

#include <android/log.h>
#include <stdlib.h>
#include <string.h>

#define RTP_LOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "avhost", __VA_ARGS__)

Rtp2Anxb::~Rtp2Anxb() { free(data_); }

// A header of -1 means no header byte. Callers may ignore the result, because overflow_ makes
// later appends fail until the marker packet clears it.
bool Rtp2Anxb::Append(const uint8_t* bytes, int32_t count, bool startCode, int header) {
  if (overflow_) return false;
  // The 5 covers the largest prefix, a 4-byte start code plus one header byte.
  const int64_t need = static_cast<int64_t>(length_) + count + 5;
  if (need > kMaxAccessUnit) {
    RTP_LOG("Rtp2Anxb:ERR: access unit beyond %d bytes without a marker, dropped\n", kMaxAccessUnit);
    overflow_ = true;
    length_ = 0;
    return false;
  }
  if (capacity_ < need) {
    int64_t cap = static_cast<int64_t>(capacity_) + 2 * (static_cast<int64_t>(length_) + count) + 10;
    if (cap > kMaxAccessUnit) cap = kMaxAccessUnit;
    auto* d = static_cast<uint8_t*>(realloc(data_, static_cast<size_t>(cap)));
    if (!d) {
      RTP_LOG("Rtp2Anxb:ERR: out of memory, access unit dropped\n");
      overflow_ = true;
      length_ = 0;
      return false;
    }
    data_ = d;
    capacity_ = static_cast<int32_t>(cap);
  }
  if (startCode) {
    static const uint8_t sc[4] = {0, 0, 0, 1};
    memcpy(data_ + length_, sc, 4);
    length_ += 4;
  }
  if (header >= 0) data_[length_++] = static_cast<uint8_t>(header);
  if (count > 0) memcpy(data_ + length_, bytes, static_cast<size_t>(count));
  length_ += count;
  return true;
}

void Rtp2Anxb::ProcessPacket(const uint8_t* p, int32_t n) {
  // 12 bytes of RTP header plus at least one payload byte.
  if (!p || n < 13) return;
  const int type = p[12] & 0x1F;
  if (type >= 1 && type <= 12) {
    Append(p + 12, n - 12, true, -1);
  } else if (type == 24) {
    int32_t pos = 13;
    while (pos + 2 <= n) {
      // STAP-A entries have a 16-bit big-endian size in front. A size reaching past the packet
      // ends the walk, and entries already copied stay.
      int32_t size = (p[pos] << 8) | p[pos + 1];
      if (size > n - pos - 2) break;
      if (size > 0) Append(p + pos + 2, size, true, -1);
      pos += size + 2;
    }
  } else if (type == 28) {
    if (n < 14) {
      RTP_LOG("Rtp2Anxb:ERR: FU-A packet of %d bytes is shorter than its headers, dropped\n", static_cast<int>(n));
    } else if (p[13] & 0x80) {
      // The first fragment rebuilds the NAL header from two bytes: 0x7C and 0x85 give 0x60 | 0x05
      // = 0x65. Later fragments are appended bare.
      Append(p + 14, n - 14, true, (p[12] & 0x60) | (p[13] & 0x1F));
    } else {
      Append(p + 14, n - 14, false, -1);
    }
  } else {
    RTP_LOG("Rtp2Anxb:ERR: process packet - UNABLE TO GET PACKET TYPE\n");
  }
  if (p[1] & 0x80) {
    if (output_) {
      uint32_t ts = (static_cast<uint32_t>(p[4]) << 24) | (static_cast<uint32_t>(p[5]) << 16) |
                    (static_cast<uint32_t>(p[6]) << 8) | p[7];
      // The signed difference survives the 32-bit wrap: from 0xFFFFFFF0 to 0x00000010 adds 32
      // ticks. Dividing the sum by 90 turns 90 kHz ticks into milliseconds.
      accumulated_ += static_cast<int32_t>(ts - lastRtpTimestamp_);
      lastRtpTimestamp_ = ts;
      // A dropped unit still advances the clock, so later stamps stay right.
      if (!overflow_) {
        MediaBufferView unit(data_, static_cast<uint32_t>(length_));
        unit.timestamp = accumulated_ / 90;
        output_->Write(&unit);
      }
    }
    length_ = 0;
    overflow_ = false;
  }
}
