// The option level's chip switch: the option bit the chip configuration
// byte chooses, and the chip parameter record sent with the new value.
#include <gtest/gtest.h>

#include "navcore/shell/chip_capture.h"
#include "shell/engine/session.h"
#include "shell/link/chip_tests.h"
#include "solution/engine_ctx.h"

namespace {

TEST(ChipOption, SwitchMovesTheBitTheConfigurationChoosesAndSendsTheParameters) {
  nctest::capture_chip_port();
  Core_Context_Bind();
  ruk_chip_timing* t = ruk_chip_timing_state();
  t->params[0] = 0xFFFF;
  t->params[1] = 0x1234;
  const struct {
    uint8_t config;
    int on;
    uint16_t before, after;
  } cases[] = {
      {0x81, 1, 0x0000, 0x0002},  // bit 0 wins over bit 7
      {0x81, 0, 0x0086, 0x0084},
      {0x80, 1, 0x0004, 0x0084},
      {0x80, 2, 0x0086, 0x0006},  // any switch other than 1 clears
      {0x00, 1, 0x0004, 0x0004},  // neither bit: the word stays
  };
  for (const auto& c : cases) {
    chip_option_set_config(c.config);
    chip_option_word_set(c.before);
    nctest::sent();
    chip_option_switch(c.on, 200);
    EXPECT_EQ(chip_option_word(), c.after) << int{c.config} << "/" << c.on;
    EXPECT_EQ(t->param_value, 200);
    const std::vector<nctest::Sent> s = nctest::sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].record, chip_wire::DT_CMD_CHIP);
    const std::vector<uint8_t> want = {6, 0, static_cast<uint8_t>(c.after), static_cast<uint8_t>(c.after >> 8),
                                       200, 0, 0xFF, 0xFF, 0x34, 0x12};
    EXPECT_EQ(s[0].payload, want) << int{c.config} << "/" << c.on;
  }
  chip_option_set_config(0);
}

}  // namespace
