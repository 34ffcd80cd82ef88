#include "runtime/profile_points.h"

#include <cstdlib>
#include <new>

#include "runtime/logging.h"
#include "runtime/thread.h"

namespace TlxTl {

namespace {

// A lock-free stack of entries: pushes from any thread; pops belong to the
// report alone, so a popped entry is never pushed back concurrently.
class EntryStack {
 public:
  void push(ProfilePoint* p) {
    ProfilePoint* head = head_.load();
    do {
      p->next = head;
    } while (!head_.compare_exchange_weak(head, p));
  }
  ProfilePoint* pop() {
    ProfilePoint* head = head_.load();
    while (head && !head_.compare_exchange_weak(head, head->next)) {
    }
    return head;
  }
  ProfilePoint* takeAll() { return head_.exchange(nullptr); }

 private:
  std::atomic<ProfilePoint*> head_{nullptr};
};

struct List {
  EntryStack main;
  EntryStack waiting;
};

// The list slot (null until the first entry) and the number of threads
// between reading the slot and finishing their push.
std::atomic<List*> g_list{nullptr};
std::atomic<uint32_t> g_adders{0};
std::atomic<bool> g_exitHookRegistered{false};

void exitHook() { ProfilePointList::reportAndDestroy(); }

List* listCreatingIfNeeded() {
  List* l = g_list.load();
  if (l) return l;
  List* fresh = new (std::nothrow) List();
  if (!fresh) return nullptr;
  if (!g_list.compare_exchange_strong(l, fresh)) {
    delete fresh;
    return l;
  }
  // Registered once the program runs, so the report comes before the
  // logging facility is torn down.
  if (!g_exitHookRegistered.exchange(true)) std::atexit(&exitHook);
  return fresh;
}

// Longest name written into a report record (a log record holds 1024 bytes).
constexpr uint32_t kMaxReportedName = 900;

void report(ProfilePoint* p) {
  if (p->count == 0 || !Logging::isEnabled()) return;
  LogRecord* r = Logging::beginRecord();
  if (!r) return;
  TextBuffer& t = r->text;
  uint32_t n = p->name.textLength();
  t.append("P ").append(p->name.c_str(), n < kMaxReportedName ? n : kMaxReportedName);
  t.append("(").appendUInt(p->count).append(", ").appendUInt(p->totalMs).append("ms, avg:");
  t.appendDouble(static_cast<float>(p->totalMs) / static_cast<float>(p->count));
  t.append("ms)").append("\n");
  Logging::submitRecord(r);
}

}  // namespace

ProfilePoint* ProfilePointList::add(const char* name, std::atomic<ProfilePoint*>* owner) {
  ProfilePoint* p = new (std::nothrow) ProfilePoint();
  if (!p) return nullptr;
  p->name = ByteString(name);
  p->owner = owner;
  g_adders.fetch_add(1);
  List* l = listCreatingIfNeeded();
  if (l) {
    if (owner) owner->store(p);
    l->waiting.push(p);
  }
  g_adders.fetch_sub(1);
  if (!l) {
    delete p;
    return nullptr;
  }
  return p;
}

bool ProfilePointList::exists() { return g_list.load() != nullptr; }

void ProfilePointList::reportAndDestroy() {
  List* l = g_list.exchange(nullptr);
  if (!l) return;
  // Adders that read the slot before it was cleared finish their push first;
  // the wait is bounded so a stuck thread cannot hold up the exit.
  for (int i = 0; g_adders.load() != 0; ++i) {
    if (i >= 2000) return;  // the list is left alive rather than freed under a writer
    if (i >= 130) sleepMs(1);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (ProfilePoint* w = l->waiting.takeAll(); w;) {
      ProfilePoint* next = w->next;
      l->main.push(w);
      w = next;
    }
    while (ProfilePoint* p = l->main.pop()) {
      report(p);
      p->count = 0;
      p->totalMs = 0;
      if (p->owner) p->owner->store(nullptr);
      delete p;
    }
  }
  delete l;
}

}  // namespace TlxTl
