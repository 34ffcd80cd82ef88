// The broadcast archive in use: the start-up check that restores the saved
// polar-motion offsets, the insertion of a handed-over ephemeris (a regular
// ring entry and a follow-on entry for the next two-hour slot), the choice
// of the arc that feeds a propagation and the choice of entry pairs for the
// offset refresh. Insertion runs on the agent thread under generator lock 2;
// the rest on the generator thread.
#pragma once

#include <cstdint>

#include "archive_file.h"

enum { HRZ_ARC_NONE = 0, HRZ_ARC_SHORT = 1, HRZ_ARC_MEDIUM = 2, HRZ_ARC_LONG = 3,
       HRZ_ARC_MEDIUM_FEW = 4 };
constexpr uint8_t kHrzArcFollowOnMark = 0x80;  // kind byte: the newest entry is a follow-on

// 1 when the archive had to be recreated, else 0; restores block A's
// offsets and repairs an interrupted offset application.
int hrz_archive_startup_check();
// 1 when the regular entry (and the follow-on entry) were stored, else 0.
// The caller holds generator lock 2.
int hrz_arc_insert(int sv, const uint32_t words[24]);
// The arc kind of the satellite's ring (0 none or inconsistent) with the arc
// fields of rec filled; may move the ring's oldest index past entries more
// than four days old (written to the file).
int hrz_arc_select(int sv, hrz_arc_record* rec);

// The satellite list of the offset refresh (72 bytes in the file order).
struct hrz_refresh_list {
  int8_t count;
  uint8_t index[32];  // newest slot index of the chosen pair, 0xFF none
  uint8_t state[32];  // 1 pending, 2 evaluated, 0 excluded
  int32_t time;       // the list's time moved to the nearest 2-hour boundary
};
// True when at least 5 satellites have an entry pair 0..129600 s before t
// (at most 10 are taken); false unless every satellite is enabled.
bool hrz_arc_refresh_pairs(int32_t t, hrz_refresh_list* out);
