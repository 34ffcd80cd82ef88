// ruk_ring: a byte ring over a buffer the caller owns. One byte always stays
// free, so a ring of size n holds at most n - 1 unread bytes. Writers do not
// check the free space: they must keep within ring_free_space. Not locked; a
// ring belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct ruk_ring {
  uint8_t* write;
  uint8_t* read;
  uint8_t* first;
  uint8_t* end;  // one past the last byte
};

// Sets up `ring` over buffer[0..size); empty. size must be at least 1.
void ring_init(ruk_ring* ring, uint8_t* buffer, size_t size);

inline void ring_put(ruk_ring* r, uint8_t b) {
  *r->write = b;
  if (++r->write == r->end) r->write = r->first;
}

inline bool ring_is_empty(const ruk_ring* r) { return r->read == r->write; }

// Takes the next unread byte; the ring must not be empty.
inline uint8_t ring_get(ruk_ring* r) {
  uint8_t b = *r->read;
  if (++r->read == r->end) r->read = r->first;
  return b;
}

inline size_t ring_used(const ruk_ring* r) {
  return r->write >= r->read ? static_cast<size_t>(r->write - r->read)
                             : static_cast<size_t>((r->end - r->read) + (r->write - r->first));
}

// A ring not yet given its buffer has no room.
inline size_t ring_free_space(const ruk_ring* r) {
  if (r->end == r->first) return 0;
  return static_cast<size_t>(r->end - r->first) - ring_used(r) - 1;
}

// Drops everything unread.
inline void ring_discard(ruk_ring* r) { r->write = r->read; }

// Appends a NUL-terminated text (the NUL is not stored).
void ring_put_text(ruk_ring* ring, const char* text);

// Appends `count` bytes, in pieces across the wrap.
void ring_write(ruk_ring* ring, const uint8_t* bytes, size_t count);
