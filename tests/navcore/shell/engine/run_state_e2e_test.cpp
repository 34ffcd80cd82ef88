// Run states of the real navcore program against the chip simulator: the
// session started again after a kernel reset, the duty cycle with its off
// periods, and the NV records carried through a start and a forced save.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/nv_image.h"
#include "navcore/satdata/nvrec_cases.h"
#include "satdata/nvrec.h"
#include "shell/host/port.h"

using nctest::ChipEndToEnd;
using nctest::SimLine;

namespace {

void store_fix_control(uint32_t interval, uint32_t second, uint32_t third) {
  uint8_t r[28] = {};
  const uint32_t v[3] = {interval, second, third};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) r[4 * i + b] = static_cast<uint8_t>(v[i] >> (8 * b));
  nvrec_save_fix_control(r);
}

// The records of the first set, which the table of cases leaves out, among
// them those no invalidation group touches (clock drift, stored-ephemeris
// bits, clock Doppler).
std::vector<nvcases::Case> first_set_cases() {
  std::vector<nvcases::Case> c;
  const int32_t t = 1300000000;
  c.push_back({"last position", 0, 0,
               [t] {
                 const double llh[3] = {0.5, 0.25, 10.0};
                 nvrec_save_position(1, 5, t, llh);
               },
               [t] {
                 uint8_t type;
                 int32_t time;
                 double llh[3];
                 return nvrec_load_position(&type, &time, llh) == 1 && time == t && llh[2] == 10.0;
               }});
  c.push_back({"clock drift", 0, 0, [t] { nvrec_save_clock_drift(1, t, 1e-7); },
               [t] {
                 int32_t time;
                 double drift;
                 return nvrec_load_clock_drift(&time, &drift) == 1 && time == t && drift == 1e-7;
               }});
  c.push_back({"stored-ephemeris bits", 0, 0, [] { nvrec_set_eph_bit(9, 1); },
               [] {
                 int on = 0;
                 return nvrec_load_eph_bit(9, &on) == 1 && on == 1;
               }});
  c.push_back({"clock Doppler", 0, 0, [] { nvrec_save_clock_doppler(12.5f); },
               [] {
                 float v = 0;
                 return nvrec_load_clock_doppler(&v) == 1 && v == 12.5f;
               }});
  return c;
}

uint32_t le32_at(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[at + static_cast<size_t>(i)]);
  return v;
}
void put_le32_at(std::string* f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*f)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Positions of the texts in `d`, in order; npos for one that does not follow.
bool in_order(const std::string& d, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    at = d.find(t, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST_F(ChipEndToEnd, KernelResetStartsANewSession) {
  run("--pace-ms 100 --epochs 12 --fault 4:back");
  // Each session starts its pipeline with chip command 10 (the two chip
  // parameters 0xFFFF), and the new one loads the stored state again. (The
  // debug file may open after the first session's lines on a slow host.)
  EXPECT_EQ(nctest::count_of(sim_out_, "DT 5 9 0A0000FFFF0000FFFF"), 2u) << sim_out_;
  std::string d = dbg();
  EXPECT_TRUE(in_order(d, {"RstKrnl", "RunStat,2>3", "QasLoad", "RunStat,3>5"})) << d;
}

TEST_F(ChipEndToEnd, DutyCycleSleepsBetweenFixesAndResumes) {
  struct Case {
    const char* name;
    uint32_t period;
    const char* sleep_step;   // the chip's epoch step while it sleeps (ms)
    const char* off;          // the power command
    long asleep_ms;           // from the switch-off epoch to the wake epoch
    std::vector<std::string> states;
  };
  const Case cases[] = {
      // On for 3000 ms (> 2000): off-time starts at 3000 and ends above the
      // 5000 ms period after 3000 ms more; the next epoch re-initialises.
      {"short off period", 5000, "1000", "OFF 1", 4000, {"RunStat,5>6", "RunStat,6>7", "RunStat,7>8", "RunStat,8>5"}},
      // 70000 - 3000 > 60000: the long off period restarts the pipeline.
      {"long off period", 70000, "10000", "OFF 0", 80000, {"RunStat,5>1", "RunStat,1>2", "RunStat,2>3", "RunStat,3>5"}},
  };
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  for (const Case& c : cases) {
    nctest::fresh_nv_image(nv);
    store_fix_control(1000, 2000, c.period);
    ASSERT_TRUE(nvrec_write_image());
    std::system(("rm -f '" + dir_.path() + "'/dbg.log.*").c_str());
    std::vector<SimLine> lines = run(std::string("--pace-ms 100 --epochs 16 --sleep-interval ") + c.sleep_step);
    // The epoch after which the power command came, and the one after which
    // the engine asked for its next tick again.
    long off_at = -1, wake_at = -1, last_epoch = -1;
    std::string off_kind;
    for (const SimLine& l : lines) {
      if (l.kind == "EPOCH") last_epoch = l.b;
      if (l.kind == "OFF" && off_at < 0) {
        off_at = last_epoch;
        off_kind = "OFF " + std::to_string(l.a);
      }
      if (l.kind == "NEXT" && off_at >= 0 && wake_at < 0) wake_at = last_epoch;
    }
    EXPECT_EQ(off_kind, c.off) << c.name << sim_out_;
    EXPECT_EQ(wake_at - off_at, c.asleep_ms) << c.name << sim_out_;
    std::string d = dbg();
    EXPECT_TRUE(in_order(d, c.states)) << c.name << d;
    sim_out_.clear();
  }
}

TEST_F(ChipEndToEnd, NvRecordsSurviveAStartAndAForcedSaveExceptADamagedOne) {
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  nctest::fresh_nv_image(nv);
  const std::vector<nvcases::Case> cases = nvcases::cases();
  for (const auto& c : cases) c.store();
  ASSERT_TRUE(nvrec_write_image());
  // One flipped byte in the SBAS GEO record.
  const nvcases::Case* damaged = &cases[3];
  ASSERT_EQ(damaged->name, "SBAS GEO satellites");
  std::string f = nctest::read_file(nv);
  f[damaged->at + 20] = static_cast<char>(f[damaged->at + 20] ^ 0x10);
  nctest::write_file(nv, f);
  // The parent's sleep command forces the save.
  run("--pace-ms 100 --epochs 4", "waitlog " + dir_.file("sim.done") + " DONE 30000\nsend 33\nsleep 300\nterm\nwait 10000\n");
  ASSERT_EQ(nctest::read_file(nv).size(), NVREC_IMAGE_SIZE) << dbg();
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
  for (const auto& c : cases) EXPECT_EQ(c.loads_back(), &c != damaged) << c.name;
}

TEST_F(ChipEndToEnd, DamagedNvFileIsDiscardedWhole) {
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  nctest::fresh_nv_image(nv);
  std::vector<nvcases::Case> cases = nvcases::cases();
  for (nvcases::Case& c : first_set_cases()) cases.push_back(c);
  for (const auto& c : cases) c.store();
  ASSERT_TRUE(nvrec_write_image());
  const std::string good = nctest::read_file(nv);
  ASSERT_EQ(good.size(), NVREC_IMAGE_SIZE);

  std::string truncated = good.substr(0, 8000);
  std::string resized = good;
  put_le32_at(&resized, NVREC_SIZE_AT, 8000);
  // Another build's image: its own stamp in a sealed version record.
  std::string foreign = good;
  const size_t version = nvrec_where(NVR_VERSION).position;
  foreign[version + 12] = 'X';
  put_le32_at(&foreign, version,
              nvrec_check_word(reinterpret_cast<const uint8_t*>(foreign.data()) + version,
                               nvrec_where(NVR_VERSION).length));
  std::string random(NVREC_IMAGE_SIZE, '\0');
  std::mt19937 gen(22);
  for (char& b : random) b = static_cast<char>(gen());
  const struct {
    const char* name;
    const std::string* file;
  } damaged[] = {{"truncated", &truncated}, {"resized", &resized}, {"foreign", &foreign}, {"random", &random}};

  for (const auto& d : damaged) {
    nctest::write_file(nv, *d.file);
    // The parent's sleep command saves the image the engine started from.
    run("--pace-ms 100 --epochs 2",
        "waitlog " + dir_.file("sim.done") + " DONE 30000\nsend 33\nsleep 300\nterm\nwait 10000\n");
    const std::string saved = nctest::read_file(nv);
    ASSERT_EQ(saved.size(), NVREC_IMAGE_SIZE) << d.name << dbg();
    std::memcpy(nvrec_image(), saved.data(), NVREC_IMAGE_SIZE);
    for (const auto& c : cases) EXPECT_FALSE(c.loads_back()) << d.name << ": " << c.name;
    char stamp[8];
    int32_t format = 0, build = 0;
    ASSERT_EQ(nvrec_load_version(stamp, &format, &build), 1) << d.name;
    EXPECT_EQ(std::string(stamp, 8), std::string(NVREC_STAMP, 8)) << d.name;
    EXPECT_EQ(le32_at(saved, NVREC_SIZE_AT), NVREC_IMAGE_SIZE) << d.name;
  }
}

TEST_F(ChipEndToEnd, SigtermSavesTheNvImageBeforeTheEnd) {
  // No file at the start: nothing but the run itself can write one.
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  std::remove(nv.c_str());
  run("--pace-ms 100 --epochs 4");  // ends by SIGTERM once the engine reported its fixes
  const std::string saved = nctest::read_file(nv);
  ASSERT_EQ(saved.size(), NVREC_IMAGE_SIZE) << dbg();
  std::memcpy(nvrec_image(), saved.data(), NVREC_IMAGE_SIZE);
  // The fix-control record the engine stored at its start (1000 ms).
  uint8_t fix_control[28];
  ASSERT_EQ(nvrec_load_fix_control(fix_control), 1);
  EXPECT_EQ(le32_at(std::string(reinterpret_cast<char*>(fix_control), 28), 0), 1000u);
  EXPECT_TRUE(in_order(dbg(), {"UpdtNVS", "UpdtNVE"})) << dbg();
}

}  // namespace
