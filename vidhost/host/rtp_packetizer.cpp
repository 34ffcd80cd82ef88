/*
 * Splits a buffer at its start codes and turns the NAL units into RTP packets, all built in the
 * one buffer packet_. Packetize finds the units, SendNal chooses between whole and fragmented
 * sending, and Emit fills the packet and passes it to the sink. Small units may wait in packet_ as
 * an open aggregate, so aggregated_ has to be settled before that buffer is used for anything
 * else. The public calls that change this state take the mutex.
 */
#include "host/rtp_packetizer.h"

#include <android/log.h>
#include <stdlib.h>
#include <string.h>

RtpPacketizer::RtpPacketizer(MediaSink* output)
    : ssrc_(static_cast<uint32_t>(lrand48())), packet_(kInitialPacketSize), output_(output) {}

bool RtpPacketizer::SetMtu(int packetSize) {
  avhost::Lock l(mutex_);
  if (packetSize < kMinPacketSize) {
    __android_log_print(ANDROID_LOG_ERROR, "avhost", "RtpPacketizer: packet size %d too small, kept %u\n",
                        packetSize, static_cast<unsigned>(maxPayload_ + kHeaderSize));
    return false;
  }
  packet_.assign(static_cast<size_t>(packetSize), 0);
  // The size given includes the RTP header: 400 leaves a payload of 388.
  maxPayload_ = static_cast<uint32_t>(packetSize - kHeaderSize);
  aggregated_ = 0;  // an open STAP-A packet does not survive the new buffer
  return true;
}

namespace {

// Start of the next start code 00 00 01 at or after pos, or n.
int32_t FindStartCode(const uint8_t* d, int32_t pos, int32_t n) {
  for (int32_t i = pos; i + 2 < n; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
  return n;
}

}  // namespace

void RtpPacketizer::Packetize(const uint8_t* data, int32_t length, int32_t ms, bool last) {
  avhost::Lock l(mutex_);
  // 90 ticks per millisecond, so 1000 ms becomes 90000; the unsigned product wraps modulo 2^32 as
  // RTP timestamps do.
  rtpTimestamp_ = static_cast<uint32_t>(ms) * 90u;
  if (!data || length <= 0) return;
  int32_t sc = FindStartCode(data, 0, length);
  while (sc < length) {
    int32_t begin = sc + 3;
    // The NAL unit ends before the next 00 00 01 or 00 00 00.
    int32_t end = begin;
    while (end < length) {
      // Stopping at 00 00 00 too keeps the leading zero of a 4-byte start code out of the unit
      // before it. Emulation prevention keeps both patterns from occurring inside a NAL unit.
      if (end + 2 < length && data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1 || data[end + 2] == 0))
        break;
      ++end;
    }
    if (end + 2 >= length) end = length;
    if (end > begin) SendNal(data + begin, static_cast<uint32_t>(end - begin), last && end == length);
    sc = FindStartCode(data, end, length);
  }
}

void RtpPacketizer::SendNal(const uint8_t* nal, uint32_t n, bool marker) {
  if (n <= maxPayload_) {
    // Only units below half the payload are worth aggregating, under 194 bytes at a payload of
    // 388. The 65536 bound comes from the 16-bit size field.
    Emit(nal, n, nullptr, n < maxPayload_ / 2 && n < 65536, marker);
    return;
  }
  uint8_t fu[2];
  fu[0] = static_cast<uint8_t>((nal[0] & 0x60) | 28);
  fu[1] = static_cast<uint8_t>((nal[0] & 0x1F) | 0x80);
  const uint32_t chunk = maxPayload_ - 2;  // SetMtu keeps this at least 1
  // The NAL header byte is not sent itself, as its bits travel in fu. With a payload of 388, a
  // 1000-byte unit leaves 999 bytes, sent as 386, 386 and 227. A unit that gets here needs at
  // least two fragments, so the start and end bits never share a packet.
  uint32_t pos = 1;
  while (pos < n) {
    uint32_t k = n - pos;
    bool end = k <= chunk;
    if (!end) k = chunk;
    if (end) fu[1] = static_cast<uint8_t>(fu[1] | 0x40);
    Emit(nal + pos, k, fu, false, end && marker);
    fu[1] = static_cast<uint8_t>(fu[1] & ~0x80);
    pos += k;
  }
}

// Uses up a sequence number per call, so call it once for each packet begun. The 16-bit counter
// wraps from 65535 to 0.
void RtpPacketizer::WriteHeader(bool marker) {
  uint8_t* p = packet_.data();
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | kPayloadType);
  p[2] = static_cast<uint8_t>(sequence_ >> 8);
  p[3] = static_cast<uint8_t>(sequence_);
  ++sequence_;
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = static_cast<uint8_t>(rtpTimestamp_ >> (24 - 8 * i));
    p[8 + i] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
  }
}

void RtpPacketizer::Send(uint32_t length) {
  if (!output_) return;
  MediaBufferView packet(packet_.data(), length);
  output_->Write(&packet);
}

void RtpPacketizer::Emit(const uint8_t* payload, uint32_t n, const uint8_t* fu, bool aggregate, bool marker) {
  // An open aggregate goes out first when the new payload can't join it, which keeps the units in
  // order and frees packet_. With a limit of 388 and 295 bytes held, a 100-byte unit would need
  // 397 and forces the send.
  if (aggregated_ > 0 && (!aggregate || maxPayload_ < static_cast<uint32_t>(aggregated_) + n + 2)) {
    Send(kHeaderSize + static_cast<uint32_t>(aggregated_));
    aggregated_ = 0;
  }
  uint8_t* p = packet_.data();
  if (aggregated_ == 0) WriteHeader(marker);
  if (fu) {
    p[kHeaderSize] = fu[0];
    p[kHeaderSize + 1] = fu[1];
    memcpy(p + kHeaderSize + 2, payload, n);
    Send(kHeaderSize + 2 + n);
  } else if (aggregate) {
    if (aggregated_ == 0) {
      // The aggregate's own header byte counts as payload, hence the starting value of 1.
      p[kHeaderSize] = static_cast<uint8_t>((payload[0] & 0x60) | 24);
      aggregated_ = 1;
    }
    uint8_t* q = p + kHeaderSize + aggregated_;
    q[0] = static_cast<uint8_t>(n >> 8);
    q[1] = static_cast<uint8_t>(n);
    memcpy(q + 2, payload, n);
    aggregated_ += static_cast<int32_t>(n) + 2;
    if (marker) {
      // The header was written when the aggregate was opened, perhaps by a unit without the
      // marker, so the bit is added now.
      p[1] = static_cast<uint8_t>(p[1] | 0x80);
      Send(kHeaderSize + static_cast<uint32_t>(aggregated_));
      aggregated_ = 0;
    }
  } else {
    memcpy(p + kHeaderSize, payload, n);
    Send(kHeaderSize + n);
  }
}
