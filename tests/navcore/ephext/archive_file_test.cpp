// ARC.BIN: the fresh layout, recreation of damaged files, record round trips
// and the range checks on what the file holds.
#include "ephext/archive_file.h"

#include <cstring>

#include "file_fixture.h"

namespace {

// Checks the byte layout of ARC.BIN and how the archive functions treat good, damaged and
// out-of-range content. Tests write through the hrz_arc_ functions and read back the same way, or
// go round them with slurp, spit and poke to see or spoil the bytes themselves. The file holds 32
// satellite records of 4742 bytes, then saved blocks A and B and a four-byte end mark, so the
// offsets used with poke depend on that layout. A file that is missing is created by the first
// operation that needs it, which is why some tests write without creating it first.
class HrzArchive : public HrzFiles {
 protected:
  std::string path() const { return dir_ + "ARC.BIN"; }
};

// Gives each ring entry its own time and coordinates, so an entry stored at the wrong place shows
// up. The kind 0x83 has its top bit set and would come back negative through a signed byte.
hrz_arc_record sample_record() {
  hrz_arc_record r{};
  r.ring_oldest = 3;
  r.ring_newest = 5;
  r.newest_time = 1500 * 604800 + 7000;
  r.af0 = 1.5e-4;
  r.af1 = -2e-12;
  r.af2 = 1e-19;
  r.iode = 77;
  r.kind = 0x83;
  r.last_used = 1500 * 604800;
  for (int i = 0; i < kHrzArcRing; ++i) {
    r.ring[i].time = 1000 + i;
    for (int k = 0; k < kHrzArcSamples * 3; ++k) r.ring[i].xyz[k] = 2.6e7 + i * 100 + k;
  }
  return r;
}

TEST_F(HrzArchive, FreshFileLayout) {
  ASSERT_EQ(hrz_arc_create(), 1);
  const std::vector<uint8_t> v = slurp(path());
  // 32 * 4742 = 151744 bytes of records, 28 for block A, 12 for block B and 4 for the end mark.
  // The mark is the file length itself, low byte first: 0x000250EC = 151788.
  ASSERT_EQ(v.size(), 151788u);
  const uint8_t end[4] = {0xEC, 0x50, 0x02, 0x00};
  EXPECT_EQ(std::memcmp(v.data() + v.size() - 4, end, 4), 0);
  EXPECT_EQ(hrz_arc_check(), 1);

  // Starts from a filled record, so the -1 and 0 values below must come from the file and not from
  // an untouched buffer.
  hrz_arc_record r = sample_record();
  ASSERT_EQ(hrz_arc_read_sv(32, &r), 1);
  EXPECT_EQ(r.ring_oldest, -1);
  EXPECT_EQ(r.ring_newest, -1);
  EXPECT_EQ(r.newest_time, -1);
  EXPECT_EQ(r.last_used, -1);
  EXPECT_EQ(r.ring[7].time, 0);
  EXPECT_EQ(r.ring[7].xyz[3], 0.0);
  hrz_arc_clock clk{};
  EXPECT_EQ(hrz_arc_read_clock(1, &clk), 0);  // no ephemeris yet
  hrz_arc_block_a a{};
  hrz_arc_block_b b{};
  EXPECT_EQ(hrz_arc_read_block_a(&a), 0);
  EXPECT_EQ(a.valid, -1);
  EXPECT_EQ(hrz_arc_read_block_b(&b), 0);
  uint8_t flags[32];
  EXPECT_EQ(hrz_arc_newest_time(flags), 0);
}

TEST_F(HrzArchive, DamagedFilesAreRecreated) {
  ASSERT_EQ(hrz_arc_create(), 1);
  const std::vector<uint8_t> fresh = slurp(path());
  std::vector<uint8_t> shortened(fresh.begin(), fresh.begin() + 1000);
  // The length stays right here and only the last byte of the end mark changes, so a check of the
  // size alone would miss it.
  std::vector<uint8_t> bad_end = fresh;
  bad_end.back() = 1;
  for (const std::vector<uint8_t>& damaged : {shortened, bad_end, std::vector<uint8_t>{}}) {
    spit(path(), damaged);
    // 0 reports that the file was not usable as found; by the time the call returns, it has
    // already been replaced by a fresh one.
    EXPECT_EQ(hrz_arc_check(), 0);
    EXPECT_EQ(slurp(path()), fresh);
  }
  // A missing file is created by the first operation that needs it.
  std::remove(path().c_str());
  hrz_arc_record r{};
  EXPECT_EQ(hrz_arc_read_sv(1, &r), 1);
  EXPECT_EQ(slurp(path()), fresh);
}

TEST_F(HrzArchive, RecordsRoundTripAndPartialWritesTouchOnlyTheirFields) {
  const hrz_arc_record w = sample_record();
  ASSERT_EQ(hrz_arc_write_sv(7, &w), 1);
  hrz_arc_record r{};
  ASSERT_EQ(hrz_arc_read_sv(7, &r), 1);
  EXPECT_EQ(r.ring_oldest, 3);
  EXPECT_EQ(r.ring_newest, 5);
  EXPECT_EQ(r.newest_time, w.newest_time);
  EXPECT_EQ(r.af1, w.af1);
  EXPECT_EQ(r.iode, 77);
  EXPECT_EQ(r.kind, 0x83);
  EXPECT_EQ(r.last_used, w.last_used);
  EXPECT_EQ(std::memcmp(r.ring, w.ring, sizeof r.ring), 0);
  EXPECT_EQ(hrz_arc_read_sv(6, &r), 1);  // neighbours untouched
  EXPECT_EQ(r.ring_newest, -1);

  // A new newest entry: the ring indices, entry 6 and the clock, not the
  // kind or last-used time.
  hrz_arc_record n = w;
  n.ring_newest = 6;
  n.ring[6].time = 424242;
  n.newest_time += 7200;
  n.af0 = 3.0e-4;
  // Kind, last-used time and entry 0 are changed in memory only to show that hrz_arc_write_newest
  // leaves them alone in the file.
  n.kind = 1;
  n.last_used = 5;
  n.ring[0].time = 9;  // not the newest: not written
  ASSERT_EQ(hrz_arc_write_newest(7, &n), 1);
  ASSERT_EQ(hrz_arc_read_sv(7, &r), 1);
  EXPECT_EQ(r.ring_newest, 6);
  EXPECT_EQ(r.ring[6].time, 424242);
  EXPECT_EQ(r.ring[0].time, 1000);
  EXPECT_EQ(r.newest_time, n.newest_time);
  EXPECT_EQ(r.af0, 3.0e-4);
  EXPECT_EQ(r.kind, 0x83);
  EXPECT_EQ(r.last_used, w.last_used);

  hrz_arc_clock clk{};
  EXPECT_EQ(hrz_arc_read_clock(7, &clk), 1);
  EXPECT_EQ(clk.time, n.newest_time);
  EXPECT_EQ(clk.af0, 3.0e-4);
  EXPECT_EQ(clk.af2, 1e-19);

  ASSERT_EQ(hrz_arc_sync_oldest(7, &r), 1);
  // The oldest index is moved up to the newest, 3 to 6, both in the caller's record and in the
  // file, which leaves a ring of one entry.
  EXPECT_EQ(r.ring_oldest, 6);
  ASSERT_EQ(hrz_arc_read_sv(7, &r), 1);
  EXPECT_EQ(r.ring_oldest, 6);
  ASSERT_EQ(hrz_arc_empty_rings(), 1);
  ASSERT_EQ(hrz_arc_clear_last_used(), 1);
  ASSERT_EQ(hrz_arc_read_sv(7, &r), 1);
  EXPECT_EQ(r.ring_oldest, -1);
  EXPECT_EQ(r.ring_newest, -1);
  EXPECT_EQ(r.last_used, -1);
  // Emptying the rings resets the indices only; the time of the newest ephemeris survives.
  EXPECT_EQ(r.newest_time, n.newest_time);
}

TEST_F(HrzArchive, NewestTimeIsRoundedToTwoHours) {
  struct Set {
    int sv;
    int32_t time;
    int16_t newest;
  };
  const int32_t base = 1600 * 604800;
  // Satellite 5 would win with 20000 s, which rounds to 21600, if its index 24 were accepted.
  for (const Set& s : {Set{2, base + 3599, 0}, Set{3, base + 3600, 0}, Set{4, base + 10000, 1},
                       Set{5, base + 20000, 24}}) {  // an index past 23 is not counted
    hrz_arc_record r{};
    r.ring_oldest = 0;
    r.ring_newest = s.newest;
    r.newest_time = s.time;
    if (s.newest <= 23) {
      ASSERT_EQ(hrz_arc_write_sv(s.sv, &r), 1);
    } else {
      ASSERT_EQ(hrz_arc_write_sv(s.sv, &r), 0);  // refused
      uint8_t b[6] = {0, 0, 24, 0, 0, 0};
      std::memcpy(b + 2, &s.newest, 2);
      const int32_t t = s.time;
      uint8_t tb[4] = {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)};
      // Within a record the 24 entries of 196 bytes end at 4704. The oldest index, the newest
      // index and the newest time follow at 4704, 4706 and 4708, so these four bytes set both
      // indices.
      poke(path(), (s.sv - 1) * 4742L + 4704, b, 4);
      poke(path(), (s.sv - 1) * 4742L + 4708, tb, 4);
    }
  }
  uint8_t flags[32];
  // 3599 s rounds down to the boundary, 3600 and 10000 up to base + 7200.
  EXPECT_EQ(hrz_arc_newest_time(flags), base + 7200);
  // Flag i stands for satellite i + 1 and is set where the rounded time equals the maximum.
  // Satellites 3 and 4 share it; satellite 2 rounds down to base and is left out.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(flags[i], (i == 2 || i == 3) ? 1 : 0) << i;
}

TEST_F(HrzArchive, HostileIndicesAndArgumentsAreRefused) {
  ASSERT_EQ(hrz_arc_create(), 1);
  hrz_arc_record r = sample_record();
  for (int sv : {0, 33, -1}) {
    EXPECT_EQ(hrz_arc_read_sv(sv, &r), 0);
    EXPECT_EQ(hrz_arc_write_sv(sv, &r), 0);
    EXPECT_EQ(hrz_arc_empty_ring(sv), 0);
  }
  EXPECT_EQ(hrz_arc_read_sv(1, nullptr), 0);
  // 24 is one past the last slot and -2 one below the -1 that means empty, so both edges of the
  // allowed range are covered.
  for (int16_t bad : {int16_t(24), int16_t(-2), int16_t(0x7FFF)}) {
    r = sample_record();
    r.ring_newest = bad;
    EXPECT_EQ(hrz_arc_write_sv(1, &r), 0);
    EXPECT_EQ(hrz_arc_write_newest(1, &r), 0);
    // The same index in the file: the ring reads as empty.
    const uint8_t b[2] = {uint8_t(bad), uint8_t(bad >> 8)};
    poke(path(), 4706, b, 2);
    hrz_arc_record back{};
    EXPECT_EQ(hrz_arc_read_sv(1, &back), 0);
    // Only the newest index was spoiled, yet both come back as -1; back began at zero, so the read
    // must have set them.
    EXPECT_EQ(back.ring_oldest, -1);
    EXPECT_EQ(back.ring_newest, -1);
  }
  r = sample_record();
  r.ring_newest = -1;  // empty ring: no newest entry to write
  EXPECT_EQ(hrz_arc_write_newest(1, &r), 0);
}

TEST_F(HrzArchive, SavedBlocks) {
  hrz_arc_block_a a{0.12, -0.05, 1550 * 604800, -1, 0};
  ASSERT_EQ(hrz_arc_write_block_a(&a), 1);
  hrz_arc_block_a ra{};
  ASSERT_EQ(hrz_arc_read_block_a(&ra), 1);
  EXPECT_EQ(ra.pm_x, 0.12);
  EXPECT_EQ(ra.pm_y, -0.05);
  EXPECT_EQ(ra.time, a.time);
  // The caller passed 0, so the marker is not taken from the structure handed in.
  EXPECT_EQ(ra.marker, 0x5A5A5A5A);
  hrz_arc_block_b b{1, 0x85, 513, 7, 7};
  ASSERT_EQ(hrz_arc_write_block_b(&b), 1);
  hrz_arc_block_b rb{};
  ASSERT_EQ(hrz_arc_read_block_b(&rb), 1);
  EXPECT_EQ(rb.state, 1);
  EXPECT_EQ(rb.flags, 0x85);
  // 513 is 0x0201, whose two bytes differ, so a swapped byte order would read as 258.
  EXPECT_EQ(rb.value, 513);
  // A damaged marker makes the block absent.
  const uint8_t zero = 0;
  // Block B starts at 151744 + 28 = 151772 and its marker lies 8 bytes in. Spoiling one byte of it
  // is enough.
  poke(path(), 151772 + 8, &zero, 1);
  EXPECT_EQ(hrz_arc_read_block_b(&rb), 0);
  EXPECT_EQ(hrz_arc_read_block_a(&ra), 1);
  // A bad block marker does not count as a damaged file: block A is still readable and the length
  // is unchanged.
  EXPECT_EQ(slurp(path()).size(), 151788u);
}

}  // namespace
