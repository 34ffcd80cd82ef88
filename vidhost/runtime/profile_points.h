// The process-wide profile-point list: named call counts and millisecond
// totals, reported as "P ..." log records at process exit.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/byte_string.h"

namespace TlxTl {

// ProfilePoint: one entry of the list. The list owns it; whoever fills it
// updates count and totalMs without a lock and keeps its address in an
// owner slot, which the list clears when it deletes the entry.
struct ProfilePoint {
  ProfilePoint* next = nullptr;
  uint32_t totalMs = 0;
  uint32_t count = 0;
  ByteString name;
  std::atomic<ProfilePoint*>* owner = nullptr;
};

// ProfilePointList: entries are queued on a waiting list (lock-free, from
// any thread) and moved onto the main list by the report. The list object
// is created with the first entry; nothing in the library adds one.
class ProfilePointList {
 public:
  // A new entry named name (null gives an empty name) on the waiting list;
  // its address is stored in *owner when owner is given. Null when the list
  // cannot be created.
  static ProfilePoint* add(const char* name, std::atomic<ProfilePoint*>* owner);
  // The exit report: moves the waiting entries onto the main list, then, in
  // two passes, pops every entry, logs "P name(count, totalms, avg:avgms)"
  // for a non-zero count while logging is enabled, clears its owner slot and
  // deletes it; then deletes the list object. Nothing without a list.
  // Registered to run at exit when the list is created.
  static void reportAndDestroy();
  // Whether the list object exists.
  static bool exists();
};

}  // namespace TlxTl
