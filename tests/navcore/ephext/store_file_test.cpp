// HRZ.BIN: fresh layout and recreation, stored predictions (overwrite, append
// and the limits), coverage flags and the workspace's start rounding.
#include "ephext/store_file.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "ephext/archive_file.h"
#include "file_fixture.h"

namespace {

// Writes tagged predictions to HRZ.BIN through the store's calls and checks what comes back, often
// down to the bytes on disk. The file holds 32 records of 23360 bytes, one per satellite, then a
// 512-byte directory at offset 747520, 748032 bytes in all. A test fills a workspace, writes it,
// reads it back and compares header, coefficients or coverage flags. The file has to exist before
// a write, because a write that finds none creates it and stores nothing.
class HrzStore : public HrzFiles {
 protected:
  std::string path() const { return dir_ + "HRZ.BIN"; }
  static constexpr long kRecord = 23360;
};

const int32_t kWeek = 1700;
// Seconds counted from the start of GPS week 0: 14400 s into week 1700, which is already a
// multiple of the 7200 s segment length.
const int32_t kT0 = kWeek * 604800 + 14400;

// A workspace of n segments whose coefficients identify sv, segment and row.
std::unique_ptr<hrz_sv_workspace> workspace(int n, uint8_t days, uint8_t restart, double tag) {
  auto ws = std::make_unique<hrz_sv_workspace>();
  std::memset(ws.get(), 0, sizeof *ws);
  ws->start = kT0;
  ws->days = days;
  ws->restart = restart;
  ws->count = static_cast<uint16_t>(n);
  for (int i = 0; i < 15; ++i) ws->params[i] = tag + i;
  for (int k = 0; k < n; ++k)
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < kHrzSegmentCoeffs; ++j)
        ws->seg[k][a][j] = tag * 1000 + k * 100 + a * 11 + j;
  return ws;
}

TEST_F(HrzStore, FreshFileLayoutAndRecreation) {
  ASSERT_EQ(hrz_store_create(), 1);
  const std::vector<uint8_t> fresh = slurp(path());
  ASSERT_EQ(fresh.size(), 748032u);
  const uint8_t magic[4] = {0x97, 0x9C, 0xDB, 0x75};
  EXPECT_EQ(std::memcmp(fresh.data() + fresh.size() - 4, magic, 4), 0);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(hrz_directory_entry(fresh.data() + 747520, i + 1).time, -1);
  EXPECT_EQ(hrz_store_open_or_create(0), 1);

  // Short, long or missing files are replaced by a fresh one.
  std::vector<uint8_t> longer = fresh;
  longer.push_back(0);
  for (const std::vector<uint8_t>& damaged :
       {std::vector<uint8_t>(fresh.begin(), fresh.begin() + 5000), longer,
        std::vector<uint8_t>{}}) {
    spit(path(), damaged);
    EXPECT_EQ(hrz_store_open_or_create(0), 0);
    EXPECT_EQ(slurp(path()), fresh);
  }
  EXPECT_EQ(hrz_store_open_or_create(1), 0);  // forced

  // A directory with a wrong magic is rebuilt on disk.
  std::vector<uint8_t> corrupt = fresh;
  // One flipped bit in the magic is enough; the altered first entry shows that the whole directory
  // is rebuilt.
  corrupt[747520 + 508] ^= 1;
  corrupt[747520] = 5;
  spit(path(), corrupt);
  uint8_t dir[512];
  hrz_store_read_directory(dir);
  EXPECT_EQ(std::memcmp(dir, fresh.data() + 747520, 512), 0);
  EXPECT_EQ(slurp(path()), fresh);

  std::remove(path().c_str());
  int32_t start = 1;
  uint8_t days = 1;
  uint16_t count = 1;
  hrz_store_read_sv_header(1, &start, &days, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(slurp(path()), fresh);  // created by the read that missed it
}

TEST_F(HrzStore, OverwriteAppendAndLimits) {
  ASSERT_EQ(hrz_store_create(), 1);
  ASSERT_EQ(hrz_store_write_sv(4, workspace(12, 1, 1, 4.0).get()), 1);
  ASSERT_EQ(hrz_store_write_sv(4, workspace(12, 1, 0, 5.0).get()), 1);  // appended
  auto back = workspace(0, 0, 0, 0.0);
  hrz_store_read_sv(4, back.get());
  EXPECT_EQ(back->start, kT0);
  // Days and counts add up: 1 + 1 days and 12 + 12 segments, so the second write begins at index
  // 12.
  EXPECT_EQ(back->days, 2);
  EXPECT_EQ(back->count, 24);
  EXPECT_EQ(back->seg[0][2][10], 4.0 * 1000 + 0 + 22 + 10);
  EXPECT_EQ(back->seg[12][1][0], 5.0 * 1000 + 0 + 11);
  EXPECT_EQ(back->seg[23][0][3], 5.0 * 1000 + 1100 + 3);

  double rows[3][12] = {};
  double mjd = -1, params[15] = {};
  ASSERT_EQ(hrz_store_read_last_segment(4, rows, &mjd, params), 1);
  EXPECT_EQ(rows[0][3], 5.0 * 1000 + 1100 + 3);
  EXPECT_EQ(params[14], 4.0 + 14);  // the overwrite's parameters stay
  // 44244 is the MJD of GPS time zero. Segment 23 starts 14400 + 23 * 7200 = 180000 s into the
  // week, so the time returned is the start of the last segment, not its end.
  EXPECT_DOUBLE_EQ(mjd, 44244.0 + kWeek * 7 + (14400.0 + 23 * 7200) / 86400);

  // Limits: 7 days or 88 segments; nothing is written past them.
  ASSERT_EQ(hrz_store_write_sv(4, workspace(12, 5, 0, 6.0).get()), 1);  // 7 days, 36
  // The record now holds 2 + 5 days and 24 + 12 segments. One more day would make 8, and 53 more
  // segments would make 89, so each limit is tested on its own.
  EXPECT_EQ(hrz_store_write_sv(4, workspace(1, 1, 0, 7.0).get()), 0);
  EXPECT_EQ(hrz_store_write_sv(4, workspace(53, 0, 0, 7.0).get()), 0);
  int32_t start;
  uint8_t days;
  uint16_t count;
  hrz_store_read_sv_header(4, &start, &days, &count);
  EXPECT_EQ(days, 7);
  EXPECT_EQ(count, 36);

  // A restart overwrites and shrinks.
  ASSERT_EQ(hrz_store_write_sv(4, workspace(3, 1, 1, 8.0).get()), 1);
  hrz_store_read_sv(4, back.get());
  EXPECT_EQ(back->count, 3);
  EXPECT_EQ(back->days, 1);
  EXPECT_EQ(back->seg[2][0][0], 8.0 * 1000 + 200);
  ASSERT_EQ(hrz_store_read_last_segment(4, rows, &mjd, params), 1);
  EXPECT_EQ(params[0], 8.0);

  // Clearing also empties the record: the count reads 0, and the last-segment read returns 0 with
  // mjd set to 0.
  ASSERT_EQ(hrz_store_clear_params(), 1);
  hrz_store_read_sv_header(4, &start, &days, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hrz_store_read_last_segment(4, rows, &mjd, params), 0);
  EXPECT_EQ(mjd, 0.0);
}

TEST_F(HrzStore, OutOfRangeRecordFieldsReadAsEmpty) {
  ASSERT_EQ(hrz_store_create(), 1);
  ASSERT_EQ(hrz_store_write_sv(9, workspace(5, 1, 1, 1.0).get()), 1);
  struct Case {
    uint8_t days;
    uint16_t count;
    bool held;
  };
  // Each limit is first crossed alone; the last case sits exactly on both, 7 days and 88 segments,
  // and is accepted.
  for (const Case& c : {Case{1, 89, false}, Case{1, 0xFFFF, false}, Case{8, 5, false},
                        Case{255, 5, false}, Case{7, 88, true}}) {
    const uint8_t b[3] = {c.days, uint8_t(c.count), uint8_t(c.count >> 8)};
    // Satellite 9 has the ninth record, at 8 * kRecord. Its last three bytes are the days and the
    // little-endian count, patched here without passing the writer's checks.
    poke(path(), 8 * kRecord + 23357, b, 3);
    int32_t start = -1;
    uint8_t days = 99;
    uint16_t count = 99;
    hrz_store_read_sv_header(9, &start, &days, &count);
    EXPECT_EQ(count, c.held ? c.count : 0) << c.count;
    EXPECT_EQ(start, c.held ? kT0 : 0);
    EXPECT_EQ(days, c.held ? c.days : 0);
    uint8_t flags[32];
    hrz_store_sv_flags(kWeek, 14400, flags);
    EXPECT_EQ(flags[8], c.held ? 2 * 88 : 0);
  }
  // Hostile satellite numbers do nothing.
  for (int sv : {0, 33}) {
    EXPECT_EQ(hrz_store_write_sv(sv, workspace(1, 1, 1, 1.0).get()), 0);
    EXPECT_EQ(hrz_store_write_sv_header(sv, 1, 1, 1), 0);
    uint8_t e[8] = {};
    EXPECT_EQ(hrz_store_write_sv_entry(sv, e), 0);
  }
  // A workspace count past 88 writes nothing.
  auto ws = workspace(3, 1, 1, 1.0);
  ws->count = 89;
  EXPECT_EQ(hrz_store_write_sv(10, ws.get()), 0);
  EXPECT_EQ(slurp(path()).size(), 748032u);
}

TEST_F(HrzStore, CoverageFlags) {
  // Without a file the write only creates it.
  EXPECT_EQ(hrz_store_write_sv(1, workspace(12, 1, 1, 1.0).get()), 0);
  EXPECT_EQ(slurp(path()).size(), 748032u);
  // The same write succeeds now that the file exists, so a caller has to repeat the one that
  // returned 0.
  ASSERT_EQ(hrz_store_write_sv(1, workspace(12, 1, 1, 1.0).get()), 1);
  const int32_t end_tow = 14400 + 12 * 7200;
  struct Case {
    int32_t tow;
    uint8_t flag;
  };
  // The expected flags equal the hours left until the end, rounded up: 1 s before the end gives 1,
  // and tow 14401 leaves 86399 s, which gives 24. Coverage opens one hour before the first
  // segment, where 90000 s give 25; one second earlier, and from the end on, the flag is 0.
  for (const Case& c :
       {Case{end_tow, 0}, Case{end_tow - 1, 1}, Case{end_tow + 1, 0}, Case{14400 - 1800, 25},
        Case{14400 - 3600, 25}, Case{14400 - 3601, 0}, Case{14400, 24}, Case{14401, 24}}) {
    uint8_t flags[32];
    hrz_store_sv_flags(kWeek, c.tow, flags);
    EXPECT_EQ(flags[0], c.flag) << c.tow;
    EXPECT_EQ(flags[1], 0);
  }
}

TEST_F(HrzStore, DirectoryEntriesWordsAndReset) {
  ASSERT_EQ(hrz_store_create(), 1);
  const uint8_t entry[8] = {0x10, 0x20, 0x30, 0x40, 3, 2, 0, 0};
  const uint8_t word[4] = {1, 12, 0, 0};
  ASSERT_EQ(hrz_store_write_sv_entry(32, entry), 1);
  ASSERT_EQ(hrz_store_write_sv_word(32, word), 1);
  uint8_t dir[512];
  hrz_store_read_directory(dir);
  const hrz_dir_entry e = hrz_directory_entry(dir, 32);
  EXPECT_EQ(e.time, 0x40302010);
  EXPECT_EQ(e.orbit_class, 3);
  EXPECT_EQ(e.clock_class, 2);
  // The 4-byte words follow the 32 entries of 8 bytes, so satellite 32 has its word at 256 + 31 *
  // 4 = 380.
  EXPECT_EQ(std::memcmp(dir + 256 + 31 * 4, word, 4), 0);

  hrz_arc_record r{};
  r.ring_oldest = 1;
  r.ring_newest = 2;
  r.last_used = 77;
  ASSERT_EQ(hrz_arc_write_sv(3, &r), 1);
  ASSERT_EQ(hrz_store_write_sv(3, workspace(4, 1, 1, 2.0).get()), 1);
  // The reset reaches past the directory: it empties the stored predictions and the archive record
  // too, and puts its two arguments in directory bytes 384 and 385.
  ASSERT_EQ(hrz_store_reset(dir, 9, 1), 1);
  hrz_store_read_directory(dir);
  EXPECT_EQ(hrz_directory_entry(dir, 32).time, -1);
  EXPECT_EQ(dir[256 + 31 * 4], 0);
  EXPECT_EQ(dir[384], 9);
  EXPECT_EQ(dir[385], 1);
  int32_t start;
  uint8_t days;
  uint16_t count;
  hrz_store_read_sv_header(3, &start, &days, &count);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(hrz_arc_read_sv(3, &r), 1);
  EXPECT_EQ(r.ring_newest, -1);
  EXPECT_EQ(r.last_used, -1);
}

TEST(HrzWorkspace, StartRoundsToTwoHoursAndFills) {
  auto ws = std::make_unique<hrz_sv_workspace>();
  double rows[3][12];
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 12; ++j) rows[a][j] = a * 12 + j;
  struct Case {
    int32_t sow;
    int32_t start_sow;
  };
  // The start goes to the nearest multiple of 7200, a half going up: 10800 / 7200 = 1.5 becomes 2,
  // or 14400. 604799 becomes 604800, the start of the next week.
  for (const Case& c : {Case{10799, 7200}, Case{10800, 14400}, Case{0, 0}, Case{604799, 604800}}) {
    std::memset(ws.get(), 0, sizeof *ws);
    const double mjd = 44244.0 + kWeek * 7 + c.sow / 86400.0;
    ASSERT_EQ(hrz_workspace_append_segment(mjd, rows, ws.get()), 1);
    EXPECT_EQ(ws->start, kWeek * 604800 + c.start_sow) << c.sow;
    // The start is set once; later segments do not move it.
    ASSERT_EQ(hrz_workspace_append_segment(mjd + 1, rows, ws.get()), 2);
    EXPECT_EQ(ws->start, kWeek * 604800 + c.start_sow);
  }
  EXPECT_EQ(ws->seg[1][2][10], 34.0);
  // With 87 held there is room for one more. Once full, the try form returns 0 and the plain one
  // -1, and the count stays at 88.
  ws->count = 87;
  EXPECT_EQ(hrz_workspace_try_append_segment(0, rows, ws.get()), 1);
  EXPECT_EQ(hrz_workspace_append_segment(0, rows, ws.get()), -1);
  EXPECT_EQ(hrz_workspace_try_append_segment(0, rows, ws.get()), 0);
  EXPECT_EQ(ws->count, 88);
  double p[15] = {1, 2, 3};
  EXPECT_EQ(hrz_workspace_set_params(p, ws.get()), 1);
  EXPECT_EQ(ws->params[2], 3.0);
}

}  // namespace
