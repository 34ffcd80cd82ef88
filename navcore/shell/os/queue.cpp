/*
 * Passes messages by pointer between threads through two fixed rings, one for the engine and one
 * for the agent, which share the same static helpers. A sender stores the pointer, raises the
 * count and then signals the queue's event; a receiver that finds the count at 0 waits on that
 * event and tests again. Where both locks are held, the queue lock is taken before the count lock.
 * The engine queue also has a deferred pause, noted by ruk_queue_pause and served at the next
 * receive or wait.
 */
#include "shell/os/queue.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "shell/log/dbglog.h"
#include "shell/os/events.h"
#include "shell/os/osal.h"

namespace {

struct Tags {
  const char* alloc;
  const char* send;
  const char* buf_recv;
  const char* recv;
  const char* free;
};

// A ring: write is the next slot to fill and read the next to empty. The two are equal both when
// the ring is empty and when it is full, so only count tells these apart.
struct MsgQueue {
  void* slots[RUK_QUEUE_SLOTS];
  int write;
  int read;
  // Atomic because has_message and the count functions read it without taking either lock.
  std::atomic<int> count;
  int queue_lock;
  int count_lock;
  int event;
  Tags tags;
};

MsgQueue g_ruk_queue{{}, 0, 0, {0}, RUK_LOCK_RUK_QUEUE, RUK_LOCK_RUK_COUNT, RUK_EVENT_RUK_QUEUE,
                     {"RUKMsgA", "RUKMsgS", "RUKBufR", "RUKMsgR", "RUKMsgF"}};
MsgQueue g_agt_queue{{}, 0, 0, {0}, RUK_LOCK_AGT_QUEUE, RUK_LOCK_AGT_COUNT, RUK_EVENT_AGT_QUEUE,
                     {"AGTMsgA", "AGTMsgS", "AGTBufR", "AGTMsgR", "AGTMsgF"}};

// Frees every message still queued and empties the queue; the count freed.
int queue_discard(MsgQueue& q) {
  RukLockGuard lock(q.queue_lock);
  int freed = 0;
  // Goes through every slot, not just those from read to write, and so relies on unused slots
  // being null.
  for (void*& s : q.slots) {
    if (s != nullptr) ++freed;
    ruk_free(s);
    s = nullptr;
  }
  q.write = 0;
  q.read = 0;
  RukLockGuard count_lock(q.count_lock);
  q.count.store(0);
  return freed;
}

// A queue set up again may still hold what was sent after its last reader
// stopped: those messages are freed, not dropped.
void queue_init(MsgQueue& q) { queue_discard(q); }

void* msg_alloc(MsgQueue& q, size_t size, size_t header) {
  if (size == 0) {
    rir_log(DBG_MSG, DBG_ERR, q.tags.alloc, "Size<=0");
    return nullptr;
  }
  // Never less than the header, so that writing id and len stays in bounds.
  return ruk_malloc(size < header ? header : size);
}

// On 0 the queue owns the message until a receiver takes it; on -1 it still belongs to the caller,
// who must free it. Messages must come from ruk_malloc, since queue_discard gives them to
// ruk_free.
int msg_send(MsgQueue& q, void* msg) {
  if (msg == nullptr) {
    rir_log(DBG_MSG, DBG_ERR, q.tags.send, "NULL");
    return -1;
  }
  ruk_lock_take(q.queue_lock);
  if (q.count.load() >= RUK_QUEUE_SLOTS) {
    ruk_lock_release(q.queue_lock);
    rir_log(DBG_MSG, DBG_ERR, q.tags.send, "FULL");
    return -1;
  }
  q.slots[q.write] = msg;
  q.write = (q.write + 1) % RUK_QUEUE_SLOTS;
  ruk_lock_take(q.count_lock);
  q.count.fetch_add(1);
  ruk_lock_release(q.count_lock);
  ruk_lock_release(q.queue_lock);
  // Signalled after the count was raised and the locks were released. A receiver tests the count
  // under the event's mutex, so it either sees the new message or is already waiting when the
  // signal comes.
  ruk_event_signal(q.event);
  return 0;
}

// Runs under the event's mutex and takes no other lock, as ruk_event_wait_unless asks of its test.
bool has_message(void* arg) { return static_cast<MsgQueue*>(arg)->count.load() > 0; }

int msg_recv(MsgQueue& q, void** out) {
  if (out == nullptr) {
    rir_log(DBG_MSG, DBG_ERR, q.tags.recv, "NULL");
    return -1;
  }
  ruk_lock_take(q.queue_lock);
  if (q.count.load() == 0) {
    // The queue lock must be free during the wait, or no sender could add the message waited for.
    ruk_lock_release(q.queue_lock);
    ruk_event_wait_unless(q.event, has_message, &q);
    ruk_lock_take(q.queue_lock);
    // There is one wait per call: after a spurious wake-up, or when another receiver was quicker,
    // the count is still 0 and the caller gets 1, with no message to free.
    if (q.count.load() == 0) {
      ruk_lock_release(q.queue_lock);
      rir_log(DBG_MSG, DBG_ERR, q.tags.buf_recv, "Cnt=0,erturn");
      return 1;
    }
  }
  void* m = q.slots[q.read];
  if (m == nullptr) {
    ruk_lock_release(q.queue_lock);
    rir_log(DBG_MSG, DBG_ERR, q.tags.buf_recv, "NULL");
    return -1;
  }
  // queue_discard frees whatever a slot still holds, so a pointer left here would be freed again
  // after the receiver had freed it.
  q.slots[q.read] = nullptr;
  *out = m;
  q.read = (q.read + 1) % RUK_QUEUE_SLOTS;
  ruk_lock_take(q.count_lock);
  q.count.fetch_sub(1);
  ruk_lock_release(q.count_lock);
  ruk_lock_release(q.queue_lock);
  return 0;
}

void msg_free(MsgQueue& q, void* msg) {
  if (msg == nullptr) {
    rir_log(DBG_MSG, DBG_ERR, q.tags.free, "NULL");
    return;
  }
  ruk_free(msg);
}

// The engine thread's pause (ruk_queue_pause), on the monotonic clock as a
// sleep is. Engine thread only.
struct Pause {
  bool pending;
  timespec until;
};
Pause g_pause{false, {0, 0}};

void pause_take() {
  if (!g_pause.pending) return;
  // Cleared before the sleep, so each pause is served at most once.
  g_pause.pending = false;
  // A pause already over (the usual case after an off-phase's wait) costs
  // no sleep.
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) == 0 &&
      (now.tv_sec > g_pause.until.tv_sec ||
       (now.tv_sec == g_pause.until.tv_sec && now.tv_nsec >= g_pause.until.tv_nsec)))
    return;
  // The end is an absolute time, so a sleep broken by a signal resumes towards the same instant
  // and does not grow longer. clock_nanosleep returns the error number itself and does not set
  // errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &g_pause.until, nullptr) == EINTR) {
  }
}

}  // namespace

const char* agt_module_name(int m) {
  // Indexed by the enum value, so the names must keep the enum's order up to and including
  // MOD_END_LIST.
  static const char* const kNames[] = {"MOD_NIL",    "MOD_RUK",     "MOD_DSPIN",
                                       "MOD_PKSNIN", "MOD_AGENT",   "MOD_HRZ_GEN",
                                       "MOD_DISPATCHER", "MOD_RTCM", "MOD_END_LIST"};
  return (m >= 0 && m <= MOD_END_LIST) ? kNames[m] : "";
}

const char* agt_kind_name(int k) {
  static const char* const kNames[] = {
      "KSN_AGPS_MSG_QAS",     "KSN_AGPS_MSG_HRZ",    "KSN_AGPS_MSG_SUPL",
      "KSN_AGPS_MSG_SUPL_PKSN", "KSN_AGPS_MSG_PROFILE", "KSN_AGPS_MSG_SUPL_TERMINATE",
      "KSN_AGPS_MSG_REQ_NI",  "KSN_AGPS_MSG_REQ",    "KSN_AGPS_MSG_END_LIST"};
  return (k >= 0 && k <= KSN_AGPS_MSG_END_LIST) ? kNames[k] : "";
}

void ruk_queue_init() { queue_init(g_ruk_queue); }
int ruk_queue_discard() { return queue_discard(g_ruk_queue); }
ruk_msg* ruk_msg_alloc(size_t size) {
  return static_cast<ruk_msg*>(msg_alloc(g_ruk_queue, size, RUK_MSG_EXTRA));
}
int ruk_msg_send(ruk_msg* msg) { return msg_send(g_ruk_queue, msg); }
int ruk_msg_recv(ruk_msg** out) {
  // Served before the queue is looked at, so even a message already waiting is held back until the
  // pause ends.
  pause_take();
  void* m = nullptr;
  if (out == nullptr) return msg_recv(g_ruk_queue, nullptr);
  int rc = msg_recv(g_ruk_queue, &m);
  // The caller's pointer is written only on success; after 1 or -1 it keeps its old value.
  if (rc == 0) *out = static_cast<ruk_msg*>(m);
  return rc;
}
void ruk_msg_free(ruk_msg* msg) { msg_free(g_ruk_queue, msg); }
int ruk_queue_count() { return g_ruk_queue.count.load(); }
int ruk_queue_wait(uint32_t ms) {
  const int rc = ruk_event_wait_for(g_ruk_queue.event, has_message, &g_ruk_queue, ms);
  // Without a working wait, the time still passes.
  if (rc < 0) ruk_sleep_ms(ms);
  // A message does not cut the pause short: with 50 ms pending and a message after 10 ms, this
  // sleeps the other 40 ms before returning 1.
  pause_take();
  return rc == 1 ? 1 : 0;
}

int ruk_queue_wait_until(const timespec& boot_deadline) {
  const int rc = ruk_event_wait_until(g_ruk_queue.event, has_message, &g_ruk_queue, boot_deadline);
  if (rc < 0) {
    timespec now;
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
      // The nanosecond part may be negative: from 10.7 s to a deadline of 12.2 s it is 2 * 1000 -
      // 500 = 1500 ms.
      const long long left_ms = (static_cast<long long>(boot_deadline.tv_sec) - now.tv_sec) * 1000 +
                                (boot_deadline.tv_nsec - now.tv_nsec) / 1000000;
      if (left_ms > 0) ruk_sleep_ms(static_cast<uint32_t>(left_ms));
    }
  }
  pause_take();
  return rc == 1 ? 1 : 0;
}

// Only notes when the pause ends and returns at once, so work done before the next receive or wait
// counts towards it. A second call replaces a pending pause and does not add to it. If the clock
// cannot be read, it sleeps here instead.
void ruk_queue_pause(uint32_t ms) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    ruk_sleep_ms(ms);
    return;
  }
  now.tv_sec += static_cast<time_t>(ms / 1000);
  now.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Carries into the seconds: 1500 ms added to 3.6 s gives 4 s and 1,100,000,000 ns, which becomes
  // 5.1 s.
  if (now.tv_nsec >= 1000000000L) {
    now.tv_nsec -= 1000000000L;
    ++now.tv_sec;
  }
  g_pause.until = now;
  g_pause.pending = true;
}

void agt_queue_init() { queue_init(g_agt_queue); }
agt_msg* agt_msg_alloc(size_t size) {
  return static_cast<agt_msg*>(msg_alloc(g_agt_queue, size, AGT_MSG_EXTRA));
}
int agt_msg_send(agt_msg* msg) { return msg_send(g_agt_queue, msg); }
int agt_msg_recv(agt_msg** out) {
  void* m = nullptr;
  if (out == nullptr) return msg_recv(g_agt_queue, nullptr);
  int rc = msg_recv(g_agt_queue, &m);
  if (rc == 0) *out = static_cast<agt_msg*>(m);
  return rc;
}
void agt_msg_free(agt_msg* msg) { msg_free(g_agt_queue, msg); }
int agt_queue_count() { return g_agt_queue.count.load(); }
