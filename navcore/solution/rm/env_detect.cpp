/*
 * Tracks how fast the receiver has been moving and retunes the duty cycle when its motion class
 * changes. ed_run classes each new fix and pushes it into a ring buffer; ed_history_check weighs
 * that history against the tables below and sets next_state; ed_state_update then writes the new
 * durations and empties the ring. ed_init must come first, and the check and update steps only
 * have an effect in that order. All state lives in the caller's ed_record.
 */
#include "solution/rm/env_detect.h"

#include <cmath>
#include <cstring>

#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"

namespace {

// [current state][candidate class].
constexpr int32_t kWindow[ED_CLASSES][ED_CLASSES] = {
    {0, 5, 5, 5, 5}, {256, 0, 126, 3, 3}, {252, 140, 0, 56, 3}, {230, 184, 92, 0, 3}, {234, 104, 52, 26, 0}};
// Least number of entries, with or without a fix, that must lie inside the window before a
// candidate is considered. Leaving state 4 for 1 takes 16 entries within 104 s.
constexpr uint32_t kMinimum[ED_CLASSES][ED_CLASSES] = {
    {0, 4, 4, 4, 4}, {8, 0, 4, 2, 2}, {18, 10, 0, 4, 2}, {20, 16, 8, 0, 2}, {36, 16, 8, 4, 0}};
// Share of the fix weight the candidate must exceed. Where it is 0, any positive class weight is
// enough.
constexpr uint32_t kPercent[ED_CLASSES][ED_CLASSES] = {
    {0, 0, 0, 0, 0}, {100, 0, 80, 0, 0}, {100, 80, 0, 60, 0}, {100, 90, 80, 0, 0}, {100, 95, 90, 80, 0}};
constexpr ed_pair kPairs[ED_CLASSES] = {{5, 60}, {3, 60}, {3, 25}, {3, 20}, {3, 10}};

// Takes an int because the index after the last slot is 255, which must become 0 and not be
// stored.
uint8_t wrap(int i) { return static_cast<uint8_t>(i >= ED_HISTORY ? 0 : i); }

}  // namespace

ed_pair ed_state_pair(uint32_t state) {
  const uint32_t i = state & 0xFFu;
  // Only the low byte counts, and anything outside the table uses the durations of state 4.
  return kPairs[i < ED_CLASSES ? i : 4];
}

uint32_t ed_classify(uint32_t fix_type, float speed) {
  if (fix_type != 4 && fix_type != 5) return 0;
  // The bounds belong to the faster class: exactly 5.0 gives class 3. A NaN speed fails all three
  // tests and gives 4.
  if (speed < 1.0f) return 1;
  if (speed < 5.0f) return 2;
  if (speed < 15.0f) return 3;
  return 4;
}

bool ed_init(ed_record* r) {
  if (r == nullptr) {
    rir_log(DBG_ALO, DBG_ERR, "EdInitN", "%s", "");
    return false;
  }
  std::memset(r, 0, sizeof(*r));
  // Starts in the fastest class. The zeroed last_time lets the first fix with a positive time
  // through ed_run.
  r->state = 4;
  r->next_state = 4;
  rir_log(DBG_ALO, DBG_IF1, "EdInitD", "%s", "");
  return true;
}

void ed_history_push(int32_t t, ed_record* r) {
  if (r == nullptr) {
    rir_log(DBG_ALO, DBG_ERR, "UpEdHsX", "%s", "");
    return;
  }
  r->class_hist[r->write_index] = r->detected;
  r->time_hist[r->write_index] = t;
  const int advanced = r->write_index + 1;
  rir_log(DBG_ALO, DBG_IF1, "UpEdHst", "HistoryUpt,Before,sec,%d,nw,%d,nr,%d", t, advanced, r->read_index);
  r->write_index = wrap(advanced);
  // Equal indices mean empty, so when the writer catches up the oldest entry is dropped. The ring
  // thus holds at most 254 entries.
  if (r->write_index == r->read_index) r->read_index = wrap(r->read_index + 1);
  r->last_time = t;
  rir_log(DBG_ALO, DBG_IF1, "UpEdHst", "HistoryUpt,After,sec,%d,nw,%d,nr,%d", t, r->write_index, r->read_index);
}

int ed_run(const ruk_engine_ctx* ctx, ed_record* r, const alc_settings* s) {
  if (ctx == nullptr) return rir_log(DBG_ALO, DBG_ERR, "EnDtXMs", "%s", ""), 0;
  if (r == nullptr) return rir_log(DBG_ALO, DBG_ERR, "EnDtXEd", "%s", ""), 0;
  if (s == nullptr) return rir_log(DBG_ALO, DBG_ERR, "EnDtXSt", "%s", ""), 0;
  if (ctx->filter == nullptr) return rir_log(DBG_ALO, DBG_ERR, "EnDtXSd", "%s", ""), 0;
  const ruk_fix_record* fix = ctx->fix;
  if (fix == nullptr) return rir_log(DBG_ALO, DBG_ERR, "EnDtXNs", "%s", ""), 0;
  // A non-finite time of week must not reach the integer cast, whose result would be undefined.
  const double tow = std::isfinite(fix->tow) ? fix->tow : 0.0;
  const int32_t t = fix->week * 604800 + static_cast<int32_t>(tow);
  // Several fixes within one second add a single entry, because the fraction is cut off and an
  // equal time is skipped. Time running backwards is refused as well, which keeps the history in
  // ascending order.
  if (t == r->last_time) return 0;
  if (t < r->last_time) {
    rir_log(DBG_ALO, DBG_ERR, "EdTimBk", "%s", "");
    return 0;
  }
  r->detected = ed_classify(fix->fix_type, fix->speed3d);
  // Saved for the log line below, since the push overwrites last_time.
  const int32_t last = r->last_time;
  ed_history_push(t, r);
  rir_log(DBG_ALO, DBG_IF2, "EdHsUpt", "%s", "");
  rir_log(DBG_ALO, DBG_IF1, "EnvDetr",
          "EnvDetRun,lastT,%d,currT,%d,curS,%d,nextS,%d,detS,%d,nw,%d,nr,%d,spd,%.2f,fix,%d", last, t,
          static_cast<int>(r->state), static_cast<int>(r->next_state), static_cast<int>(r->detected), r->write_index,
          r->read_index, static_cast<double>(fix->speed3d), static_cast<int>(fix->fix_type));
  return 1;
}

int ed_history_stats(const alc_settings* s, uint32_t state, uint32_t c, const ed_record* r, uint32_t counts[2],
                     float weights[2]) {
  if (s == nullptr || r == nullptr || c == state || c >= ED_CLASSES) return 0;
  const uint32_t st = (state & 0xFFu) < ED_CLASSES ? state & 0xFFu : 4;
  const int32_t first = r->time_hist[r->read_index];
  const int32_t last = r->last_time;
  counts[0] = counts[1] = 0;
  // Only the total weight is cleared here. The caller must zero weights[1] before its first call
  // and pass the same array for each candidate.
  weights[0] = 0;
  for (int i = r->read_index; i != r->write_index; i = wrap(i + 1)) {
    const int32_t age = last - r->time_hist[i];
    if (age < 0) {
      rir_log(DBG_ALO, DBG_ERR, "EdHistX", "%s", "");
      return 0;
    }
    // An entry exactly as old as the window still counts, so a 3 s window can hold four one-second
    // entries.
    if (age > kWindow[st][c]) continue;
    ++counts[1];
    // Entries without a fix raise the total count but carry no weight.
    if (r->class_hist[i] == 0) continue;
    ++counts[0];
    // Newer entries weigh more, by 0.05 for each full 10 s after the oldest entry held: 25 s gives
    // 1.10.
    const float w = 1.0f + 0.05f * static_cast<float>((r->time_hist[i] - first) / 10);
    weights[0] += w;
    if (r->class_hist[i] == c) weights[1] += w;
  }
  return 1;
}

int ed_history_check(const alc_settings* s, ed_record* r) {
  if (s == nullptr || r == nullptr) return 0;
  const uint32_t st = (r->state & 0xFFu) < ED_CLASSES ? r->state & 0xFFu : 4;
  float weights[2] = {0, 0};
  int result = 0, no_fix = 0;
  // Faster classes are tried first and the first that qualifies ends the walk. The current state
  // is also visited, but ed_history_stats refuses it, so four candidates remain.
  for (int c = 4; c >= 0; --c) {
    uint32_t counts[2] = {0, 0};
    if (!ed_history_stats(s, r->state, static_cast<uint32_t>(c), r, counts, weights)) {
      rir_log(DBG_ALO, DBG_ERR, "EdSumFL", "%s", "");
      continue;
    }
    rir_log(DBG_ALO, DBG_IF1, "EdHisCk", "%d,%d,%d,%d,%d,%d,%.2f,%.2f", static_cast<int>(st), c,
            static_cast<int>(counts[0]), static_cast<int>(counts[1]), static_cast<int>(kMinimum[st][c]),
            static_cast<int>(kPercent[st][c]), static_cast<double>(weights[0]), static_cast<double>(weights[1]));
    // An empty history stops here, since each candidate other than the current state needs at
    // least 2 entries.
    if (counts[1] < kMinimum[st][c]) {
      rir_log(DBG_ALO, DBG_IF1, "EdHsCK1", "[%d]too less total count", c);
      continue;
    }
    if (counts[0] == 0) {
      ++no_fix;
      rir_log(DBG_ALO, DBG_IF1, "EdHsCK2", "State Change to No Fix");
      continue;
    }
    // At least a third of the entries, rounded down, must have a fix, and the share must be
    // strictly greater. For 80 percent, a class weight of 4 out of 5 is not enough.
    if (counts[0] >= counts[1] / 3 &&
        weights[1] > static_cast<float>(kPercent[st][c]) * weights[0] / 100.0f) {
      rir_log(DBG_ALO, DBG_IF1, "EdHsCK3", "State Change to %d", c);
      r->next_state = static_cast<uint32_t>(c);
      result = 1;
      break;
    }
  }
  // Reached only when all four candidates had enough entries and none held a fix, so no other
  // class can have been chosen before.
  if (no_fix >= 4) {
    rir_log(DBG_ALO, DBG_IF1, "EdCkNFx", "No Fix for 5 states");
    r->next_state = 0;
    result = 1;
  }
  return result;
}

void ed_state_update(uint8_t* pending_flag, alc_settings* pending, const alc_settings* s, ed_record* r) {
  if (pending_flag == nullptr || pending == nullptr || s == nullptr || r == nullptr) return;
  if (r->next_state == r->state) {
    rir_log(DBG_ALO, DBG_ERR, "NuStUpX", "%s", "");
    return;
  }
  rir_log(DBG_ALO, DBG_IF1, "NuStUpt", "%d,%d,%d", *pending_flag, static_cast<int>(r->state),
          static_cast<int>(r->next_state));
  // Settings already waiting are built upon, not replaced, so earlier pending changes survive.
  // Only without them is the active set copied.
  if (!*pending_flag) *pending = *s;
  const ed_pair p = ed_state_pair(r->next_state);
  // The main durations follow the state only for the short kind; the short pair below is updated
  // for every kind. State 2 gives 3000 ms on and 25000 ms off.
  if (pending->kind == ALC_KIND_SHORT) {
    pending->on_ms = p.on_s * 1000;
    pending->off_ms = p.off_s * 1000;
  }
  pending->short_on_ms = p.on_s * 1000;
  pending->short_off_ms = p.off_s * 1000;
  pending->long_on_ms = 0;
  pending->long_off_ms = 0;
  // Entries gathered under the old state must not count toward the next decision. last_time is
  // kept, so ed_run still refuses seconds already seen.
  r->read_index = r->write_index = 0;
  r->state = r->next_state;
  *pending_flag = 1;
}
