// Capture of the chip port's transmit ring for in-process tests of what the
// engine sends the chip: the frames unstuffed into records.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/os/ring.h"

namespace nctest {

struct Sent {
  uint8_t record;
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t>& captured_bytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

inline int capture(ruk_port* p) {
  while (!ring_is_empty(&p->tx)) captured_bytes().push_back(ring_get(&p->tx));
  return 0;
}

// Builds the ports with the chip port's flush capturing its bytes.
inline void capture_chip_port() {
  ports_init();
  ports_set_ops(1, capture, nullptr, 16928);
  captured_bytes().clear();
}

// The records sent since the last call.
inline std::vector<Sent> sent() {
  namespace cw = chip_wire;
  capture(ruk_port_get(1));
  std::vector<uint8_t>& g = captured_bytes();
  std::vector<Sent> out;
  std::vector<uint8_t> f;
  bool in = false;
  for (size_t i = 0; i + 1 < g.size(); ++i) {
    uint8_t b = g[i];
    if (b == cw::MARK && g[i + 1] == cw::START2) {
      in = true;
      f.clear();
      ++i;
    } else if (b == cw::MARK && g[i + 1] == cw::END2 && in) {
      in = false;
      ++i;
      if (f.size() >= 6) out.push_back({f[2], std::vector<uint8_t>(f.begin() + 4, f.end() - 2)});
    } else if (in && b == cw::ESC) {
      f.push_back(g[++i] == cw::ESC_AA ? cw::MARK : cw::ESC);
    } else if (in) {
      f.push_back(b);
    }
  }
  g.clear();
  return out;
}

// The numbered command ("COMD") of this number, or null.
inline const Sent* comd(const std::vector<Sent>& s, uint8_t number) {
  for (const Sent& x : s)
    if (x.record == chip_wire::DT_CMD_COMD && x.payload.size() > 1 && x.payload[0] == number) return &x;
  return nullptr;
}

}  // namespace nctest
