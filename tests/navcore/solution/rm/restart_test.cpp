// Engine restart: the NV file written at once holds exactly the restart
// marks and the invalidated check words of the restart type.
#include "solution/rm/restart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "navcore/satdata/nvrec_cases.h"
#include "satdata/nvrec.h"
#include "shell/engine/receiver_tests.h"
#include "shell/host/port.h"
#include "shell/link/chip_link.h"
#include "solution/engine_ctx.h"

namespace {

// Each test gets its own temporary directory and NV path, configured before the engine context is
// bound, so that what ruk_restart writes is what file() reads back.
class Restart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ports_init(); }
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so the template has to be a
    // writable array.
    char tmpl[] = "/tmp/ncrstXXXXXX";
    dir_ = mkdtemp(tmpl);
    nv_ = dir_ + "/nv.dat";
    ruk_port_cfg ports{};
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", nv_.c_str());
    ruk_port_configure(nullptr, &ports);
    ctx_ = Core_Context_Bind();
    ctx_->nav_config->fix_interval = 1000;
  }
  void TearDown() override {
    std::remove(nv_.c_str());
    // rmdir removes only an empty directory, so the NV file has to go first.
    rmdir(dir_.c_str());
  }

  // An image with one record of each kind the types tell apart.
  void store_records() {
    // Zeroing the image keeps marks set for one restart type from being read as those of the next.
    std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
    nvrec_discard_image();
    // Week 2100, second 60000 as one count, 1270140000, which still fits int32_t; the time record
    // below gets the same instant as week and seconds.
    const int32_t t = 2100 * 604800 + 60000;
    const double llh[3] = {0.5, 0.2, 30};
    nvrec_save_position(1, 5, t, llh);
    const int32_t words[3] = {1, 11, 5000};
    nvrec_save_time(2100, 60000.0, 1, 0.0, words, 1e-8);
    const double terms[3] = {1, 2, 3};
    const uint32_t cw[2] = {4, 5};
    nvrec_save_clock(1, t, 7, terms, cw);
    nvrec_save_clock_drift(1, t, 1e-8);
    nvrec_save_clock_doppler(12.5f);
    const uint32_t iono[3] = {1, 2, 3};
    nvrec_save_iono(iono);
    const nvrec_raw_eph eph = nvcases::sample_eph();
    ASSERT_EQ(nvrec_save_sv_subframes(7, 0, &eph), 1);
  }

  // A missing file gives an empty string, which the caller's size check turns into a failure.
  std::string file() const {
    std::ifstream f(nv_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  std::string dir_, nv_;
  ruk_engine_ctx* ctx_ = nullptr;
};

// Builds the word from its highest byte down, so bytes 78 56 34 12 give 0x12345678. The cast to
// uint8_t stops a char above 0x7F from being sign-extended over the other bits.
uint32_t le32(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[at + static_cast<size_t>(i)]);
  return v;
}

TEST_F(Restart, EachTypeMarksAndInvalidatesItsRecordGroups) {
  struct Record {
    const char* name;
    size_t at, length;
  };
  // SV numbers start at 1, so SV 7 lies six subframe records into the area.
  const size_t sv7 = NVREC_SUBFRAMES_AT + 6 * NVREC_SUBFRAME_LEN;
  // The order here is fixed by the invalid strings below: character i speaks for records[i].
  const Record records[] = {
      {"position", nvrec_where(NVR_POSITION).position, nvrec_where(NVR_POSITION).length},
      {"time", nvrec_where(NVR_TIME).position, nvrec_where(NVR_TIME).length},
      {"clock", nvrec_where(NVR_CLOCK).position, nvrec_where(NVR_CLOCK).length},
      {"SV 7 subframes", sv7, NVREC_SUBFRAME_LEN},
      {"clock drift (0x108)", nvrec_where(NVR_CLOCK_DRIFT).position, nvrec_where(NVR_CLOCK_DRIFT).length},
      {"clock Doppler (0x298)", nvrec_where(NVR_CLOCK_DOPPLER).position, nvrec_where(NVR_CLOCK_DOPPLER).length},
      {"ionosphere", nvrec_where(NVR_IONO).position, nvrec_where(NVR_IONO).length},
      {"fix control", nvrec_where(NVR_FIX_CONTROL).position, nvrec_where(NVR_FIX_CONTROL).length},
  };
  // Type 2, for example, must set the marks at 0x28 and 0x34 and invalidate only the SV 7
  // subframes.
  const struct {
    int type;
    const char* marks;    // of 0x20, 0x28, 0x30, 0x34
    const char* invalid;  // per record above
  } cases[] = {
      {0, "----", "--------"}, {1, "----", "--------"}, {2, "-x-x", "---x----"}, {3, "xx-x", "xxxx----"},
      {4, "x-xx", "xxxxxxxx"}, {5, "---x", "xxxx--xx"}, {6, "x--x", "xxxx--xx"}, {7, "----", "--------"},
  };
  const size_t mark_at[4] = {0x20, 0x28, 0x30, 0x34};
  for (const auto& c : cases) {
    store_records();
    ruk_restart(c.type);
    const std::string f = file();
    ASSERT_EQ(f.size(), NVREC_IMAGE_SIZE) << c.type;
    // Walks all words of the mark area, not just the four known ones, so a mark at an unexpected
    // place fails too.
    for (size_t m = NVREC_MARKS_AT; m <= 56; m += 4) {
      bool want = false;
      for (int k = 0; k < 4; ++k) want = want || (m == mark_at[k] && c.marks[k] == 'x');
      EXPECT_EQ(le32(f, m), want ? NVREC_MARK : 0u) << "type " << c.type << " mark " << m;
    }
    for (size_t i = 0; i < sizeof(records) / sizeof(records[0]); ++i) {
      const Record& r = records[i];
      if (c.invalid[i] == 'x') {
        // An invalidated record is recognised by its first word alone; a record that is kept must
        // still verify over its full length.
        EXPECT_EQ(le32(f, r.at), NVREC_INVALID) << "type " << c.type << " " << r.name;
      } else {
        EXPECT_EQ(nvrec_verify(reinterpret_cast<const uint8_t*>(f.data()) + r.at, r.length), 1)
            << "type " << c.type << " " << r.name;
      }
    }
    EXPECT_EQ(ctx_->run_state, static_cast<uint32_t>(RUN_HALTED));
  }
}

// A restart ends an acquisition test that no time-to-first-fix test started
// it for, and a signal test left without an acquisition test before it.
TEST_F(Restart, EndsTheReceiverTestsTheRestartBreaks) {
  // In 0x0C, bit 0x04 ends because 0x02 is not set, and 0x08 then falls with it. In 0x0E, 0x02
  // keeps both. In 0x09, 0x08 has no 0x04 before it, so only 0x01 stays.
  const struct {
    uint32_t bits;
    uint16_t left;
  } cases[] = {{0x0C, 0x00}, {0x0E, 0x0E}, {0x09, 0x01}, {0x03, 0x03}};
  for (const auto& c : cases) {
    ASSERT_EQ(pksn_test_start(c.bits, 5), 1);
    ruk_restart(RESTART_HOT);
    EXPECT_EQ(pksn_test_state_get()->bits, c.left) << c.bits;
  }
  // The last case leaves bits 0x03 set, so the state is reset for tests that run later in the
  // process.
  pksn_status_reset();
}

}  // namespace
