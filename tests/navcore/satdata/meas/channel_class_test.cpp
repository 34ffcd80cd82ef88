// Channel classes from the track state and mode: the first mask whose bits
// are all set wins; idle or mode-0 channels are class 0.
#include <gtest/gtest.h>

#include "satdata/meas/meas_set.h"

namespace {

TEST(ChannelClass, FirstFullMaskWins) {
  struct Case { uint8_t sv; uint16_t state; int16_t mode; uint32_t cls; };
  const Case cases[] = {
      {0, 0xFFFF, 5, 0},  {7, 0xFFFF, 0, 0},  {7, 0x888, 5, 17}, {7, 0x880, 5, 2},
      {7, 0x88, 5, 16},   {7, 0x848, 4, 15},  {7, 0x48, 5, 14},  {7, 0x28, 5, 13},
      {7, 0x18, 5, 12},   {7, 0xC, 5, 11},    {7, 0xA, 5, 10},   {7, 0x8, 4, 2},
      {7, 0x8, 3, 1},     {7, 0x308, 5, 2},   {7, 0xB88, 5, 17},
  };
  for (const Case& c : cases) {
    chan_status_rec r{};
    r.sv = c.sv;
    r.track_state = c.state;
    r.track_mode = c.mode;
    EXPECT_EQ(meas_channel_class(r), c.cls) << std::hex << c.state << " mode " << c.mode;
  }
}

}  // namespace
