/*
 * Manages the archive as a history of broadcasts: start-up repair, insertion, and the choice of
 * entries for later computations. Insertion reads a satellite's record, ingests the same ephemeris
 * twice, and writes the ring back after each success. Selection walks the ring from newest to
 * oldest and leaves the chosen arc in the record, where the sample iterator expects it. The
 * refresh list instead looks for close pairs of neighbouring entries across the satellites.
 */
#include "arc_select.h"

#include <cstring>

#include "arc_ingest.h"
#include "broadcast.h"
#include "earth_orientation.h"
#include "file_io.h"
#include "gps_time.h"
#include "refresh.h"
#include "service.h"
#include "store_file.h"

namespace {

int16_t ring_prev(int16_t i) { return static_cast<int16_t>(i == 0 ? kHrzArcRing - 1 : i - 1); }
int16_t ring_next(int16_t i) { return static_cast<int16_t>(i == kHrzArcRing - 1 ? 0 : i + 1); }
bool index_ok(int16_t i) { return i >= 0 && i < kHrzArcRing; }
int ring_span(int16_t newest, int16_t oldest) {
  // A wrapped ring adds its 24 slots: newest 2 and oldest 22 give 2 - 22 + 25 = 5, for slots 22,
  // 23, 0, 1 and 2.
  return newest >= oldest ? newest - oldest + 1 : newest - oldest + 25;
}

}  // namespace

int hrz_archive_startup_check() {
  if (hrz_arc_check() == 0) return 1;
  // Blocks that are absent read as zero.
  hrz_arc_block_a& a = *hrz_block_a();
  if (hrz_arc_read_block_a(&a) != 1) a = hrz_arc_block_a{};
  if (a.time != 0) hrz_set_pm_offsets(static_cast<float>(a.pm_x), static_cast<float>(a.pm_y));
  hrz_arc_block_b& b = *hrz_block_b();
  if (hrz_arc_read_block_b(&b) != 1) b = hrz_arc_block_b{};
  // State 1 marks an unfinished offset application. The store is reset before the state is
  // cleared, so an interruption between the two repeats the reset at the next start.
  if (b.state == 1) {
    uint8_t dir[kHrzDirectorySize];
    hrz_store_read_directory(dir);
    hrz_store_reset(dir, dir[384], dir[385]);
    b.state = 0;
    hrz_arc_write_block_b(&b);
  }
  return 0;
}

int hrz_arc_insert(int sv, const uint32_t words[24]) {
  if (!hrz_sv_ok(sv) || words == nullptr) return 0;
  auto* rec = static_cast<hrz_arc_record*>(hrz_port_malloc(sizeof(hrz_arc_record)));
  if (rec == nullptr) return 0;
  int result = 0;
  if (hrz_arc_read_sv(sv, rec) == 1) {
    hrz_broadcast_eph eph{};
    hrz_decode_broadcast_words(words, &eph);
    // A follow-on is only projected from the previous broadcast, so it is taken off the ring
    // before the new one is tried. This happens in memory; the file keeps it if the ingest
    // refuses.
    if ((rec->kind & kHrzArcFollowOnMark) != 0 && index_ok(rec->ring_newest)) {
      rec->kind = static_cast<uint8_t>(rec->kind & ~kHrzArcFollowOnMark);
      rec->ring_newest = ring_prev(rec->ring_newest);
      rec->newest_time = rec->ring[rec->ring_newest].time;
    }
    hrz_set_follow_on(false);
    if (hrz_arc_ingest(sv, &eph, rec) == 1) {
      // The regular entry is written before the second pass, so it stays in the file even if the
      // follow-on is refused, although the result is then 0.
      hrz_arc_write_newest(sv, rec);
      hrz_arc_write_kind(sv, rec);
      eph.week = static_cast<int16_t>(eph.week % 1024);
      hrz_set_follow_on(true);
      if (hrz_arc_ingest(sv, &eph, rec) == 1) {
        rec->kind |= kHrzArcFollowOnMark;
        hrz_arc_write_newest(sv, rec);
        hrz_arc_write_kind(sv, rec);
        result = 1;
      }
    }
  }
  hrz_set_follow_on(false);
  hrz_port_free(rec);
  return result;
}

int hrz_arc_select(int sv, hrz_arc_record* rec) {
  if (!hrz_sv_ok(sv) || rec == nullptr) return HRZ_ARC_NONE;
  const int16_t newest = rec->ring_newest, oldest = rec->ring_oldest;
  if (!index_ok(newest) || !index_ok(oldest)) return HRZ_ARC_NONE;
  const int32_t tN = rec->ring[newest].time;
  if (tN < rec->ring[oldest].time) return HRZ_ARC_NONE;

  // Largest gap in seconds between neighbouring entries of a chain: 12, 18, 28 and 36 hours.
  constexpr int32_t kLimit[4] = {43200, 64800, 100800, 129600};
  int count[4] = {1, 1, 1, 1};
  int16_t first[4] = {newest, newest, newest, newest};
  bool open[4] = {true, true, true, true};
  // Shared by the four chains: the time of the last entry any of them accepted. Since the limits
  // rise, an entry taken by a tight chain is at distance 0 for the wider open ones. A gap of 50000
  // s closes chain 0 and is accepted by chain 1.
  int64_t last = tN;
  int16_t boundary = -1;
  if (newest != oldest) {
    for (int16_t i = ring_prev(newest);; i = ring_prev(i)) {
      const int64_t t = rec->ring[i].time;
      if (tN - t > 345600) {
        boundary = i;
        break;
      }
      for (int c = 0; c < 4; ++c) {
        if (!open[c]) continue;
        // The widest chain stops growing once it has three entries and the next lies more than 36
        // hours back.
        if (c == 3 && count[3] > 2 && tN - t > 129600 && tN - last > 57599) {
          open[3] = false;
          continue;
        }
        if (last - t <= kLimit[c]) {
          ++count[c];
          first[c] = i;
          last = t;
        } else {
          open[c] = false;
        }
      }
      if (i == oldest) break;
    }
  }
  // The walk met an entry over four days older than the newest; the ring now starts just after it.
  if (boundary >= 0) {
    const int16_t o = ring_next(boundary);
    if (o != rec->ring_oldest) {
      rec->ring_oldest = o;
      hrz_arc_write_oldest(sv, rec);
    }
  }
  auto span = [&](int c) { return static_cast<int64_t>(tN) - rec->ring[first[c]].time; };
  int kind = HRZ_ARC_SHORT, chain = -1;
  // The thresholds sit one second below round spans: at least 4 entries over 72 hours, else 5 over
  // 60 hours, else 5 over 46 hours. The longest arc wins.
  if (count[2] > 3 && span(2) > 259199) chain = 2;
  else if (count[1] > 4 && span(1) > 215999) chain = 1;
  else if (count[0] > 4 && span(0) > 165599) chain = 0;
  if (chain >= 0) {
    kind = HRZ_ARC_LONG;
  } else if (count[3] > 1 && span(3) > 57599) {
    kind = count[3] == 2 ? HRZ_ARC_MEDIUM_FEW : HRZ_ARC_MEDIUM;
    chain = 3;
  }
  int16_t arc_new = newest, arc_old;
  int n;
  if (chain >= 0) {
    arc_old = first[chain];
    n = count[chain];
  } else {
    // A single-entry arc prefers the regular entry to the follow-on projected from it.
    if ((rec->kind & kHrzArcFollowOnMark) != 0) arc_new = ring_prev(newest);
    arc_old = arc_new;
    n = 1;
  }
  // The iterator visits all slots from oldest to newest, so the number of chained entries must
  // match the slots they span.
  if (n != ring_span(arc_new, arc_old)) return HRZ_ARC_NONE;
  rec->arc_newest = arc_new;
  rec->arc_oldest = arc_old;
  rec->arc_start = hrz_gps_seconds_to_mjd(rec->ring[arc_old].time);
  // This is the start of the newest slot; its last sample lies 6300 s later.
  rec->arc_end = hrz_gps_seconds_to_mjd(rec->ring[arc_new].time);
  rec->step = 900;
  rec->n_eph = static_cast<int16_t>(n);
  rec->n_samples = static_cast<int16_t>(8 * n);
  return kind;
}

bool hrz_arc_refresh_pairs(int32_t t, hrz_refresh_list* out) {
  const uint8_t* enabled = hrz_sv_enabled_table();
  for (int i = 0; i < 32; ++i)
    if (enabled[i] == 0) return false;
  std::memset(out, 0, sizeof *out);
  std::memset(out->index, 0xFF, sizeof out->index);
  out->time = hrz_round_to_2h(t);
  const int64_t T = out->time;
  auto* rec = static_cast<hrz_arc_record*>(hrz_port_malloc(sizeof(hrz_arc_record)));
  if (rec == nullptr) return false;
  for (int sv = 1; sv <= 32 && out->count < 10; ++sv) {
    if (hrz_arc_read_sv(sv, rec) != 1) continue;
    const int16_t newest = rec->ring_newest, oldest = rec->ring_oldest;
    if (!index_ok(newest) || !index_ok(oldest)) continue;
    const int n = ring_span(newest, oldest);
    if (n < 2 || n > 24) continue;
    // Limits the separation to 93600 s. The closest pair wins, and on a tie the newer one, since
    // the comparison is strict.
    int64_t best = 93601;
    int16_t pick = -1;
    for (int16_t i = newest; i != oldest; i = ring_prev(i)) {
      const int64_t a = rec->ring[i].time, b = rec->ring[ring_prev(i)].time;
      const int64_t sep = a - b;
      const bool in = T - a >= 0 && T - a <= 129600 && T - b >= 0 && T - b <= 129600;
      if (in && sep > 0 && sep < best) {
        best = sep;
        pick = i;
      }
    }
    if (pick < 0) continue;
    out->index[sv - 1] = static_cast<uint8_t>(pick);
    out->state[sv - 1] = 1;
    ++out->count;
  }
  hrz_port_free(rec);
  return out->count >= 5;
}
