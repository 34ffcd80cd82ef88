// NV records: check words, the time test, typed records and the image load
// from a real file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "navcore/satdata/nvrec_cases.h"
#include "navcore/shell/test_util.h"
#include "satdata/nvrec.h"
#include "shell/log/dbglog.h"
#include "shell/os/engine_cfg.h"
#include "shell/host/port.h"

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
    configure_ports(false);
    std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  }
  // The NV file at path_; with the engine link connected, every debug line
  // logged.
  void configure_ports(bool connected) {
    ruk_port_cfg ports{};
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path_.c_str());
    if (connected) ports.pksn_conn = 1;
    ruk_port_configure(nullptr, &ports);
    if (connected) dbg_filter_set(DBG_ALL, 3);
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

// Every record length, whole rounds of bytes and every tail after them,
// against the stream taken one byte at a time.
TEST_F(NvRec, CheckWordOfEveryLengthFollowsTheStream) {
  auto one_at_a_time = [](const uint8_t* r, size_t n) {
    uint16_t key = 55665;
    uint32_t sum = 0;
    for (size_t i = 4; i < n; ++i) {
      const uint8_t c = static_cast<uint8_t>(r[i] ^ (key >> 8));
      sum += c;
      key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
    }
    return sum;
  };
  uint8_t bytes[300], ones[300];
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  std::memset(ones, 0xFF, sizeof(ones));
  for (size_t n = 0; n <= sizeof(bytes); ++n) {
    EXPECT_EQ(nvrec_check_word(bytes, n), one_at_a_time(bytes, n)) << n;
    EXPECT_EQ(nvrec_check_word(ones, n), one_at_a_time(ones, n)) << n;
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
    configure_ports(true);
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

// The wake's load takes the image the last complete write left in the file
// without reading it back (the engine thread is the file's one user): a
// file replaced behind its back stays unread. Any change of the image since,
// any other load and a write that failed make it read the file.
TEST_F(NvRec, WakeLoadReadsTheFileOnlyWhenTheImageIsNotWhatItHolds) {
  nvrec_load_image();
  const double llh[3] = {0.5, 0.25, 10.0};
  ASSERT_EQ(nvrec_save_position(1, 5, 1300000000, llh), 1);
  ASSERT_TRUE(nvrec_write_image());
  std::string foreign = read_file(path_);
  foreign[72] = 'X';  // another build's stamp: a load that reads it discards the image
  uint8_t type;
  int32_t t;
  double out[3];
  auto reload_lines = [&] {
    nctest::SinkCapture sink;
    configure_ports(true);
    nvrec_reload_image();
    dbg_filter_clear();
    return sink.take();
  };
  write_file(path_, foreign);
  const std::string lines = reload_lines();
  EXPECT_NE(lines.find("NVFile"), std::string::npos) << "the open is logged as before";
  EXPECT_EQ(lines.find("NVvrsDl"), std::string::npos);
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 1);
  EXPECT_EQ(read_file(path_), foreign) << "the file is left as it is";

  // A record stored since the write.
  ASSERT_EQ(nvrec_save_clock_drift(1, 1300000000, 1e-7), 1);
  EXPECT_NE(reload_lines().find("NVvrsDl"), std::string::npos);
  EXPECT_FALSE(exists(path_));
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 0);

  // A load from the file since the write.
  ASSERT_EQ(nvrec_save_position(1, 5, 1300000000, llh), 1);
  ASSERT_TRUE(nvrec_write_image());
  nvrec_load_image();
  write_file(path_, foreign);
  EXPECT_NE(reload_lines().find("NVvrsDl"), std::string::npos);
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 0);

  // A write that failed (a directory where the file was) after a complete
  // one.
  ASSERT_EQ(nvrec_save_position(1, 5, 1300000000, llh), 1);
  ASSERT_TRUE(nvrec_write_image());
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  ASSERT_FALSE(nvrec_write_image());
  nvrec_reload_image();
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 0) << "the file was tried";
  std::remove(path_.c_str());

  // Another file configured since the write.
  ASSERT_EQ(nvrec_save_position(1, 5, 1300000000, llh), 1);
  ASSERT_TRUE(nvrec_write_image());
  ruk_port_cfg other{};
  std::snprintf(other.nv_file, sizeof(other.nv_file), "%s/b.dat", dir_.c_str());
  ruk_port_configure(nullptr, &other);
  nvrec_reload_image();
  EXPECT_EQ(nvrec_load_position(&type, &t, out), 0) << "the other file was read";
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

TEST_F(NvRec, EveryTypedRecordRoundTripsAndADamagedOneIsAbsentAlone) {
  nvrec_load_image();
  const std::vector<nvcases::Case> cases = nvcases::cases();
  for (const auto& c : cases) c.store();
  ASSERT_TRUE(nvrec_write_image());
  const std::string good = read_file(path_);
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
  for (const auto& c : cases) EXPECT_TRUE(c.loads_back()) << c.name;
  for (const auto& damaged : cases) {
    std::string f = good;
    f[damaged.at + damaged.length - 1] = static_cast<char>(f[damaged.at + damaged.length - 1] ^ 0x01);
    write_file(path_, f);
    nvrec_load_image();
    for (const auto& c : cases) EXPECT_EQ(c.loads_back(), &c == &damaged ? false : true) << damaged.name << ": " << c.name;
  }
}

TEST_F(NvRec, BadSvListKeepsTheNewestThree) {
  const int32_t t = 1300000000;
  int32_t time;
  uint8_t code;
  ASSERT_EQ(nvrec_save_bad_sv(1, t + 10, 2), 1);
  ASSERT_EQ(nvrec_save_bad_sv(2, t + 5, 2), 1);
  ASSERT_EQ(nvrec_save_bad_sv(3, t + 20, 2), 1);
  EXPECT_EQ(nvrec_save_bad_sv(4, t + 1, 2), 0);  // older than all three: dropped
  EXPECT_EQ(nvrec_load_bad_sv(4, &time, &code), 0);
  EXPECT_EQ(nvrec_save_bad_sv(5, t + 30, 2), 1);  // replaces the oldest (SV 2)
  EXPECT_EQ(nvrec_load_bad_sv(2, &time, &code), 0);
  ASSERT_EQ(nvrec_load_bad_sv(5, &time, &code), 1);
  EXPECT_EQ(time, t + 30);
  EXPECT_EQ(nvrec_save_bad_sv(1, t + 40, 0), 1);  // code 0 clears SV 1's slot
  EXPECT_EQ(nvrec_load_bad_sv(1, &time, &code), 0);
  EXPECT_EQ(nvrec_save_bad_sv(9, t + 50, 0), 1);  // not listed: the others stay
  EXPECT_EQ(nvrec_load_bad_sv(3, &time, &code), 1);
  EXPECT_EQ(nvrec_load_bad_sv(5, &time, &code), 1);
  EXPECT_EQ(nvrec_save_bad_sv(33, t, 1), 0);  // out of range clears the list
  EXPECT_EQ(nvrec_load_bad_sv(3, &time, &code), 0);
}

TEST_F(NvRec, SbasGeoSlots) {
  const int32_t t = 1300000000;
  const double d[3] = {1, 2, 3};
  const float f[3] = {1, 2, 3};
  int32_t time;
  double dd[3];
  float ff[3];
  ASSERT_EQ(nvrec_save_sbas_geo(120, t + 10, d, f), 1);
  ASSERT_EQ(nvrec_save_sbas_geo(121, t + 20, d, f), 1);
  ASSERT_EQ(nvrec_save_sbas_geo(122, t + 5, d, f), 1);
  ASSERT_EQ(nvrec_save_sbas_geo(123, t + 30, d, f), 1);  // slot 2 is the oldest
  EXPECT_EQ(nvrec_load_sbas_geo(122, &time, dd, ff), 0);
  ASSERT_EQ(nvrec_save_sbas_geo(124, t + 40, d, f), 1);  // then the older of 0 and 1
  EXPECT_EQ(nvrec_load_sbas_geo(120, &time, dd, ff), 0);
  EXPECT_EQ(nvrec_load_sbas_geo(121, &time, dd, ff), 1);
  ASSERT_EQ(nvrec_save_sbas_geo(121, t + 50, d, f), 1);  // its own slot
  ASSERT_EQ(nvrec_load_sbas_geo(121, &time, dd, ff), 1);
  EXPECT_EQ(time, t + 50);
  EXPECT_EQ(nvrec_save_sbas_geo(139, t, d, f), 0);
  EXPECT_EQ(nvrec_load_sbas_geo(121, &time, dd, ff), 0);
}

TEST_F(NvRec, UnchangedSubframesAreNotRewrittenAndTheClockComesFromThem) {
  nvrec_raw_eph e = nvcases::sample_eph();
  ASSERT_EQ(nvrec_save_sv_subframes(5, 0, &e), 1);
  int bit = 0;
  ASSERT_EQ(nvrec_load_eph_bit(5, &bit), 1);
  EXPECT_EQ(bit, 1);
  // Same week, issues of data and health: the stored record stays as it is.
  nvrec_raw_eph later = e;
  later.time += 30;
  later.words[2] = 0x123456;
  ASSERT_EQ(nvrec_save_sv_subframes(5, 0, &later), 1);
  nvrec_raw_eph out;
  ASSERT_EQ(nvrec_load_sv_subframes(5, &out), 1);
  EXPECT_EQ(out.time, e.time);
  later.words[8] = 0x22u << 16;  // a new subframe 2 issue
  ASSERT_EQ(nvrec_save_sv_subframes(5, 0, &later), 1);
  ASSERT_EQ(nvrec_load_sv_subframes(5, &out), 1);
  EXPECT_EQ(out.time, later.time);

  int32_t toc;
  double af1, af0;
  ASSERT_EQ(nvrec_load_sv_clock(5, &toc, &af1, &af0), 1);
  EXPECT_EQ(toc, 2100 * 604800 + 57600);  // week 52 + 2048, toc 0x0E10 x 16
  EXPECT_EQ(af1, -3 * std::ldexp(1.0, -43));
  EXPECT_EQ(af0, -std::ldexp(1.0, -31));

  nvrec_raw_eph flat = e;
  flat.words[13] = flat.words[14] = 0;  // square root of A 0: not plausible
  ASSERT_EQ(nvrec_save_sv_subframes(6, 0, &flat), 1);
  EXPECT_EQ(nvrec_load_sv_subframes(6, &out), 0);
  EXPECT_EQ(out.words[0], flat.words[0]);  // copied out all the same
  ASSERT_EQ(nvrec_save_sv_subframes(5, 1, nullptr), 1);
  EXPECT_EQ(nvrec_load_sv_subframes(5, &out), 0);
  ASSERT_EQ(nvrec_load_eph_bit(5, &bit), 1);
  EXPECT_EQ(bit, 0);
  EXPECT_EQ(nvrec_load_sv_clock(5, &toc, &af1, &af0), 0);
}

// Loading an SV record again follows every change of its bytes since the
// last load: a damaged data byte or check word, the damage undone, a newly
// sealed record, a record erased.
TEST_F(NvRec, SvRecordLoadsFollowEveryChangeOfTheirBytes) {
  const nvrec_raw_eph e = nvcases::sample_eph();
  const nvrec_raw_alm a = nvcases::sample_alm();
  ASSERT_EQ(nvrec_save_sv_subframes(9, 0, &e), 1);
  ASSERT_EQ(nvrec_save_sv_almanac(9, 0, &a), 1);
  uint8_t* sub = nvrec_image() + NVREC_SUBFRAMES_AT + 8 * NVREC_SUBFRAME_LEN;
  uint8_t* alm = nvrec_image() + NVREC_ALMANACS_AT + 8 * NVREC_ALMANAC_LEN;
  nvrec_raw_eph eo;
  nvrec_raw_alm ao;
  struct Spot { uint8_t* record; size_t at; };
  for (const Spot& s : {Spot{sub, 0}, Spot{sub, 40}, Spot{sub, NVREC_SUBFRAME_LEN - 1u}, Spot{alm, 3},
                        Spot{alm, 20}, Spot{alm, NVREC_ALMANAC_LEN - 1u}}) {
    const bool is_sub = s.record == sub;
    auto loads = [&] { return is_sub ? nvrec_load_sv_subframes(9, &eo) : nvrec_load_sv_almanac(9, &ao); };
    ASSERT_EQ(loads(), 1) << s.at;
    s.record[s.at] ^= 0x10;
    EXPECT_EQ(loads(), 0) << s.at;
    EXPECT_EQ(loads(), 0) << s.at;
    s.record[s.at] ^= 0x10;
    EXPECT_EQ(loads(), 1) << s.at;
  }
  nvrec_raw_eph e2 = e;
  e2.time += 7200;
  e2.words[8] ^= 0x11u << 16;  // a new issue of data: stored anew
  ASSERT_EQ(nvrec_save_sv_subframes(9, 0, &e2), 1);
  ASSERT_EQ(nvrec_load_sv_subframes(9, &eo), 1);
  EXPECT_EQ(eo.time, e2.time);
  ASSERT_EQ(nvrec_save_sv_subframes(9, 1, nullptr), 1);
  EXPECT_EQ(nvrec_load_sv_subframes(9, &eo), 0);
  ASSERT_EQ(nvrec_save_sv_almanac(9, 1, nullptr), 1);
  EXPECT_EQ(nvrec_load_sv_almanac(9, &ao), 0);
}

TEST_F(NvRec, AlmanacIsReplacedOnlyByANewerOrChangedOne) {
  struct Case { const char* name; int16_t week; uint32_t toa; uint32_t health; bool replaced; };
  const Case cases[] = {
      {"older week", 2099, 0x90, 0, false},
      {"later week", 2101, 0x10, 0, true},
      {"same week, earlier toa", 2100, 0x10, 0, false},
      {"same week, later toa", 2100, 0x90, 0, true},
      {"same week and toa, same usability", 2100, 0x30, 1, false},
      {"same week and toa, usability changed", 2100, 0x30, 3, true},
  };
  for (const Case& c : cases) {
    nvrec_raw_alm stored{};
    stored.time = 1;
    stored.week = 2100;
    stored.words[1] = 0x30u << 16;
    ASSERT_EQ(nvrec_save_sv_almanac(7, 1, nullptr), 1);
    ASSERT_EQ(nvrec_save_sv_almanac(7, 0, &stored), 1);
    nvrec_raw_alm next{};
    next.time = 2;
    next.week = c.week;
    next.words[1] = c.toa << 16;
    next.words[2] = c.health;
    ASSERT_EQ(nvrec_save_sv_almanac(7, 0, &next), 1);
    nvrec_raw_alm out{};
    ASSERT_EQ(nvrec_load_sv_almanac(7, &out), 1);
    EXPECT_EQ(out.time, c.replaced ? 2 : 1) << c.name;
  }
}

TEST_F(NvRec, RankingAndPriorityLists) {
  uint8_t values[32] = {}, svs[32], flags[32] = {};
  for (int i = 0; i < 32; ++i) svs[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(nvrec_save_sv_ranking(2100, 0, values, svs, flags), 1);  // none flagged: invalid
  EXPECT_EQ(nvrec_valid(NVR_SV_RANKING), 0);
  flags[0] = 1;
  EXPECT_EQ(nvrec_save_sv_ranking(1024, 0, values, svs, flags), 0);
  EXPECT_EQ(nvrec_save_sv_ranking(2100, 604801, values, svs, flags), 0);

  // A full priority list: the new SVs replace the oldest slots.
  uint8_t all[32], v[32] = {};
  for (int i = 0; i < 32; ++i) all[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(nvrec_save_sv_priority(1000, all, v), 1);
  uint8_t newer[32] = {2, 40};  // SV 2 again, then SV 40 ends the list
  ASSERT_EQ(nvrec_save_sv_priority(2000, newer, v), 1);
  int32_t times[32];
  uint8_t got_sv[32], got_v[32];
  ASSERT_EQ(nvrec_load_sv_priority(times, got_sv, got_v), 1);
  EXPECT_EQ(got_sv[1], 2);
  EXPECT_EQ(times[1], 2000);
  EXPECT_EQ(times[0], 1000);
  // There is no 33rd SV, so a full list only changes through known SVs.
  uint8_t more[32] = {5, 6};
  ASSERT_EQ(nvrec_save_sv_priority(3000, more, v), 1);
  ASSERT_EQ(nvrec_load_sv_priority(times, got_sv, got_v), 1);
  EXPECT_EQ(times[4], 3000);
}

TEST_F(NvRec, ConditionalStoresInvalidate) {
  const double terms[3] = {1, 2, 3};
  const uint32_t w[2] = {1, 2};
  ASSERT_EQ(nvrec_save_clock(1, 1300000000, 1, terms, w), 1);
  EXPECT_EQ(nvrec_save_clock(1, 619315199, 1, terms, w), 0);
  EXPECT_EQ(nvrec_valid(NVR_CLOCK), 0);
  ASSERT_EQ(nvrec_save_time_hint(1, 5, 2100, 10.0), 1);
  EXPECT_EQ(nvrec_save_time_hint(1, 5, 1024, 10.0), 0);
  EXPECT_EQ(nvrec_valid(NVR_TIME_HINT), 1);  // a refusal changes nothing
  EXPECT_EQ(nvrec_save_time_hint(1, 0, 2100, 10.0), 1);
  EXPECT_EQ(nvrec_valid(NVR_TIME_HINT), 0);
  EXPECT_EQ(nvrec_save_host_ref(0, 1, 2, 3), 1);
  EXPECT_EQ(nvrec_valid(NVR_HOST_REF), 0);
}

}  // namespace
