// NV records: check words, the time test, typed records and the image load
// from a real file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "navcore/shell/test_util.h"
#include "satdata/nvrec.h"
#include "shell/dbglog.h"
#include "shell/engine_cfg.h"
#include "shell/port.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
uint32_t le32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

class NvRec : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvXXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/nv.dat";
    ruk_port_cfg ports{};
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path_.c_str());
    ruk_port_configure(nullptr, &ports);
    std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_, path_;
};

TEST_F(NvRec, CheckWordFollowsTheEncryptionStream) {
  uint8_t r7[7] = {0, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(nvrec_check_word(r7, 7), 413u);
  uint8_t r4[4] = {1, 2, 3, 4};
  EXPECT_EQ(nvrec_check_word(r4, 4), 0u);
  nvrec_seal(r7, 7);
  EXPECT_EQ(nvrec_verify(r7, 7), 1);
  r7[6] ^= 1;
  EXPECT_EQ(nvrec_verify(r7, 7), 0);
  for (nvrec_id id = NVR_VERSION; id < NVR_COUNT; id = static_cast<nvrec_id>(id + 1)) {
    nvrec_place p = nvrec_where(id);
    std::memset(nvrec_image() + p.position, 0xFF, 4);
    EXPECT_EQ(nvrec_valid(id), 0) << id;
  }
}

TEST_F(NvRec, TimeTest) {
  EXPECT_EQ(nvrec_time_ok(0), 1);
  EXPECT_EQ(nvrec_time_ok(619315199), 0);
  EXPECT_EQ(nvrec_time_ok(619315200), 1);
  EXPECT_EQ(nvrec_time_ok(1857945599), 1);
  EXPECT_EQ(nvrec_time_ok(1857945600), 0);
}

TEST_F(NvRec, PositionRecord) {
  const double llh[3] = {0.5, -1.0, 120.0};
  EXPECT_EQ(nvrec_save_position(1, 5, 1300000000, llh), 1);
  uint8_t type = 0;
  int32_t t = 0;
  double out[3] = {};
  ASSERT_EQ(nvrec_load_position(&type, &t, out), 1);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(t, 1300000000);
  EXPECT_EQ(out[2], 120.0);
  const double bad[3] = {1.6, 0, 0};
  EXPECT_EQ(nvrec_save_position(1, 5, 1300000001, bad), 0);
  ASSERT_EQ(nvrec_load_position(&type, &t, out), 1);  // unchanged
  EXPECT_EQ(t, 1300000000);
  EXPECT_EQ(nvrec_save_position(1, 5, 5, llh), 0);  // time not acceptable
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 0);
}

TEST_F(NvRec, ImageRoundTripAndSingleRecordDamage) {
  nvrec_load_image();  // no file: everything invalid, the version stored
  const double llh[3] = {0.5, 0.25, 10.0};
  ASSERT_EQ(nvrec_save_position(1, 5, 1300000000, llh), 1);
  ASSERT_EQ(nvrec_save_clock_drift(1, 1300000000, 1e-7), 1);
  ASSERT_TRUE(nvrec_write_image());
  std::string f = read_file(path_);
  ASSERT_EQ(f.size(), NVREC_IMAGE_SIZE);
  EXPECT_EQ(le32(f, NVREC_SIZE_AT), 8336u);
  EXPECT_EQ(le32(f, NVREC_SPARE_AT), 0u);
  EXPECT_EQ(le32(f, 64), 2u);     // format
  EXPECT_EQ(le32(f, 68), 1212u);  // build
  EXPECT_EQ(f.substr(72, 8), std::string(NVREC_STAMP, 8));

  // One byte of the clock drift record flipped: only that record is absent.
  f[264 + 10] = static_cast<char>(f[264 + 10] ^ 0x40);
  write_file(path_, f);
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
  uint8_t type;
  int32_t t;
  double out[3];
  double drift;
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 1);
  EXPECT_EQ(nvrec_load_clock_drift(&t, &drift), 0);
  EXPECT_TRUE(exists(path_));
}

TEST_F(NvRec, ForeignOrShortFilesAreDeleted) {
  nvrec_load_image();
  const double llh[3] = {0.5, 0.25, 10.0};
  nvrec_save_position(1, 5, 1300000000, llh);
  ASSERT_TRUE(nvrec_write_image());
  std::string good = read_file(path_);
  struct Case { const char* name; size_t at; int value; size_t size; const char* line; };
  const Case cases[] = {
      {"truncated", 0, -1, 8000, "NvLdDel"},
      {"size word", NVREC_SIZE_AT, 0x11, NVREC_IMAGE_SIZE, "NVCrcDl"},
      {"spare word", NVREC_SPARE_AT, 1, NVREC_IMAGE_SIZE, "NVCrcDl"},
      {"stamp", 72, 'X', NVREC_IMAGE_SIZE, "NVvrsDl"},
  };
  for (const Case& c : cases) {
    std::string f = good.substr(0, c.size);
    if (c.value >= 0) f[c.at] = static_cast<char>(c.value);
    write_file(path_, f);
    nctest::SinkCapture sink;
    ruk_port_cfg ports{};
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path_.c_str());
    ports.pksn_conn = 1;
    ruk_port_configure(nullptr, &ports);
    dbg_filter_set(DBG_ALL, 3);
    nvrec_load_image();
    EXPECT_NE(sink.take().find(c.line), std::string::npos) << c.name;
    dbg_filter_clear();
    EXPECT_FALSE(exists(path_)) << c.name;
    uint8_t type;
    int32_t t;
    double out[3];
    EXPECT_EQ(nvrec_load_position(&type, &t, out), 0) << c.name;
    char stamp[8];
    int32_t format, build;
    EXPECT_EQ(nvrec_load_version(stamp, &format, &build), 1) << c.name;
  }
}

TEST_F(NvRec, RestartMarksRunTheirGroupOnce) {
  const double llh[3] = {0.5, 0.25, 10.0};
  nvrec_save_position(1, 5, 1300000000, llh);
  nvrec_save_clock_drift(1, 1300000000, 1e-7);
  nvrec_mark_group(12);
  nvrec_save_position(1, 5, 1300000000, llh);  // stored again after the mark
  nvrec_apply_marks();
  uint8_t type;
  int32_t t;
  double out[3], drift;
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 0);
  EXPECT_EQ(nvrec_load_clock_drift(&t, &drift), 1);
  for (int m = 8; m <= 56; m += 4) EXPECT_EQ(nvrec_image()[m], 0);
}

}  // namespace
