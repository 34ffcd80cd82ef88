// Pooled text records and the writer thread that drains them to a stream:
// many producers queue records with one atomic exchange each; one drainer at
// a time writes them in submission order and recycles them.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/node_arena.h"
#include "runtime/stream.h"
#include "runtime/thread.h"
#include "runtime/wait_objects.h"

namespace TlxTl {

// One pooled record with a text buffer of Capacity bytes.
template <uint32_t Capacity>
struct PooledTextRecord {
  std::atomic<uint32_t> link{0};  // free-stack link (arena index)
  uint32_t index = 0;
  std::atomic<PooledTextRecord*> next{nullptr};  // pending link; 1 = being linked
  TextBuffer text{Capacity};
};

// RecordWriter<RecordT>: record pool, pending queue and writer thread.
// take/submit/flush are thread-safe; start/stop belong to the owner.
template <typename RecordT>
class RecordWriter : public Thread {
 public:
  explicit RecordWriter(const char* name, OutputStream* out = nullptr)
      : Thread(name), stream_(out) {}
  ~RecordWriter() override {
    stop();
    flush();
  }

  // A free record (pooled, else new); null only when the pool is exhausted.
  RecordT* take() {
    RecordT* r = free_.pop();
    if (!r) r = arena_.allocate();
    if (r) r->next.store(nullptr, std::memory_order_relaxed);
    return r;
  }

  // Queues r; wakes the thread, or drains inline when it is not running.
  void submit(RecordT* r) {
    r->next.store(pendingMark(), std::memory_order_relaxed);
    RecordT* prev = pending_.exchange(r, std::memory_order_acq_rel);
    r->next.store(prev, std::memory_order_release);
    if (isRunning()) wake_.notify();
    else flush();
  }

  // Writes every pending record oldest first and flushes once; returns at
  // once when another thread is draining.
  void flush() {
    if (draining_.exchange(1, std::memory_order_acquire) == 1) return;
    RecordT* list = pending_.exchange(nullptr, std::memory_order_acq_rel);
    RecordT* ordered = nullptr;
    while (list) {
      RecordT* next;
      while ((next = list->next.load(std::memory_order_acquire)) == pendingMark()) sleepMs(1);
      list->next.store(ordered, std::memory_order_relaxed);
      ordered = list;
      list = next;
    }
    OutputStream* out = stream_.load(std::memory_order_acquire);
    uint32_t count = 0;
    while (ordered) {
      RecordT* next = ordered->next.load(std::memory_order_relaxed);
      if (out) out->write(ordered->text.contents(), ordered->text.length());
      ordered->text.clear();
      free_.push(ordered);
      ordered = next;
      ++count;
    }
    if (out) out->flush();
    if (count > maxBatch_.load(std::memory_order_relaxed))
      maxBatch_.store(count, std::memory_order_relaxed);
    draining_.store(0, std::memory_order_seq_cst);
  }

  // Stops the thread; drains inline first when it is not running.
  void stop() {
    if (!isRunning()) flush();
    setStopPending();
    wake_.notify();
    waitForStop(30000);
  }

  // Replaces the output, waiting for a running drain to finish.
  void setStream(OutputStream* s) {
    while (draining_.exchange(1, std::memory_order_acquire) == 1) sleepMs(1);
    stream_.store(s, std::memory_order_release);
    draining_.store(0, std::memory_order_seq_cst);
  }

  uint32_t maxBatch() const { return maxBatch_.load(std::memory_order_relaxed); }
  uint32_t poolSize() const { return arena_.allocated(); }

 protected:
  void run() override {
    while (!isStopPending()) {
      wake_.wait();
      flush();
    }
    flush();
  }

 private:
  static RecordT* pendingMark() { return reinterpret_cast<RecordT*>(uintptr_t(1)); }

  NodeArena<RecordT> arena_;
  TaggedStack<RecordT> free_{&arena_};
  std::atomic<RecordT*> pending_{nullptr};
  std::atomic<uint32_t> draining_{0};
  Monitor wake_;
  std::atomic<OutputStream*> stream_;
  std::atomic<uint32_t> maxBatch_{0};
};

}  // namespace TlxTl
