// Index-addressed node storage and the ABA-safe lock-free stack built on it.
//
// Lock-free stacks need their head compare-and-swap to fail when the top node
// was popped and pushed back in between. Nodes are therefore named by a 32-bit
// index into chunked storage that is never freed while the arena lives, and
// the head packs that index with a 32-bit change tag into one 64-bit word, so
// one single-width compare-and-swap (lock-free on x86-64 and ARMv7) suffices.
#pragma once

#include <atomic>
#include <cstdint>

namespace TlxTl {

// NodeArena<NodeT>: hands out default-constructed nodes with stable addresses
// and 1-based indices (0 means none). NodeT needs the members
// `std::atomic<uint32_t> link` and `uint32_t index`. Nodes live until the
// arena is destroyed. allocate() and at() are thread-safe.
template <typename NodeT>
class NodeArena {
 public:
  static constexpr uint32_t kBase = 16;
  static constexpr int kChunks = 26;

  NodeArena() {
    for (auto& c : chunks_) c.store(nullptr, std::memory_order_relaxed);
  }
  ~NodeArena() {
    for (auto& c : chunks_) delete[] c.load(std::memory_order_relaxed);
  }
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // A node never handed out before; null when the index space is exhausted.
  NodeT* allocate() {
    uint32_t idx = next_.fetch_add(1, std::memory_order_relaxed);
    int chunk = 0;
    uint32_t offset = 0;
    if (!locate(idx, &chunk, &offset)) return nullptr;
    NodeT* base = chunks_[chunk].load(std::memory_order_acquire);
    if (!base) {
      NodeT* fresh = new NodeT[kBase << chunk]();
      if (chunks_[chunk].compare_exchange_strong(base, fresh, std::memory_order_acq_rel)) {
        base = fresh;
      } else {
        delete[] fresh;
      }
    }
    NodeT* n = base + offset;
    n->index = idx;
    return n;
  }

  // The node of a 1-based index handed out before.
  NodeT* at(uint32_t idx) const {
    int chunk = 0;
    uint32_t offset = 0;
    locate(idx, &chunk, &offset);
    return chunks_[chunk].load(std::memory_order_acquire) + offset;
  }

  // Number of nodes handed out so far.
  uint32_t allocated() const { return next_.load(std::memory_order_relaxed) - 1; }

 private:
  // Chunk c holds indices [kBase*(2^c - 1) + 1, kBase*(2^(c+1) - 1)].
  static bool locate(uint32_t idx, int* chunk, uint32_t* offset) {
    if (idx == 0) return false;
    uint64_t v = (uint64_t(idx) - 1) / kBase + 1;  // chunk c: v in [2^c, 2^(c+1))
    int c = 0;
    while ((v >> (c + 1)) != 0) ++c;
    if (c >= kChunks) return false;
    *chunk = c;
    *offset = static_cast<uint32_t>(uint64_t(idx) - 1 - uint64_t(kBase) * ((uint64_t(1) << c) - 1));
    return true;
  }

  std::atomic<NodeT*> chunks_[kChunks];
  std::atomic<uint32_t> next_{1};
};

// TaggedStack<NodeT>: lock-free LIFO of arena nodes for any number of
// concurrent pushers and poppers, free of ABA through the tagged head.
template <typename NodeT>
class TaggedStack {
 public:
  explicit TaggedStack(NodeArena<NodeT>* arena) : arena_(arena) {}

  void push(NodeT* n) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    for (;;) {
      n->link.store(static_cast<uint32_t>(head), std::memory_order_relaxed);
      uint64_t fresh = ((head >> 32) + 1) << 32 | n->index;
      if (head_.compare_exchange_weak(head, fresh, std::memory_order_release,
                                      std::memory_order_relaxed))
        return;
    }
  }

  // The top node, or null when empty.
  NodeT* pop() {
    uint64_t head = head_.load(std::memory_order_acquire);
    for (;;) {
      uint32_t idx = static_cast<uint32_t>(head);
      if (idx == 0) return nullptr;
      NodeT* n = arena_->at(idx);
      uint32_t next = n->link.load(std::memory_order_relaxed);
      uint64_t fresh = ((head >> 32) + 1) << 32 | next;
      if (head_.compare_exchange_weak(head, fresh, std::memory_order_acquire,
                                      std::memory_order_acquire))
        return n;
    }
  }

  bool empty() const { return static_cast<uint32_t>(head_.load()) == 0; }

 private:
  NodeArena<NodeT>* arena_;
  std::atomic<uint64_t> head_{0};
};

}  // namespace TlxTl
