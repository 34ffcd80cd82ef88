// SBAS slots as the chip records deliver them, two per epoch, into the SBAS
// epoch with a receiver position and SVs above the horizon, so the store,
// the pierce points, the IGP slots and the corrections all see hostile
// messages. The first byte picks the test mode and the time step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "satdata/sbas/sbas_corr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sbas_store store;
  static sbas_ipp_record ipp;
  sbas_store_clear(&store);
  std::memset(&ipp, 0, sizeof(ipp));
  sbas_sv_out out[SBAS_SVS];
  sbas_epoch_in in{};
  in.t = 1330000000000LL;
  in.rx_valid = 1;
  in.rx[0] = -2694892.0;
  in.rx[1] = -4297418.0;
  in.rx[2] = 3854337.0;
  in.rx_lat = 0.6;
  in.rx_lon = -2.1;
  for (int i = 0; i < SBAS_SVS; ++i) {
    in.sv[i].kind = 1;
    in.sv[i].eph_state = 1;
    in.sv[i].iode = static_cast<uint8_t>(i);
    in.sv[i].el = 0.1 + 0.045 * i;
    in.sv[i].az = 0.2 * i;
    in.sv[i].pos[0] = 2.0e7;
  }
  if (size == 0) return 0;
  in.test_mode = data[0] & 1;
  const int64_t step = (data[0] >> 1) * 100;
  ++data;
  --size;
  while (size > 0) {
    uint8_t slots[2][SBAS_SLOT_BYTES];
    in.msg_count = 0;
    for (int k = 0; k < 2 && size > 0; ++k) {
      const size_t n = size < SBAS_SLOT_BYTES ? size : SBAS_SLOT_BYTES;
      std::memset(slots[k], 0, SBAS_SLOT_BYTES);
      std::memcpy(slots[k], data, n);
      slots[k][0] = 1;
      slots[k][3] = 0;
      in.msg[k] = slots[k];
      ++in.msg_count;
      data += n;
      size -= n;
    }
    sbas_epoch(in, &store, &ipp, out);
    in.t += step;
  }
  return 0;
}
