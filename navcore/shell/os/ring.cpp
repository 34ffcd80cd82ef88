#include "shell/os/ring.h"

#include <cstring>

void ring_init(ruk_ring* r, uint8_t* buffer, size_t size) {
  r->first = buffer;
  r->end = buffer + size;
  r->read = buffer;
  r->write = buffer;
}

void ring_write(ruk_ring* r, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    size_t room = static_cast<size_t>(r->end - r->write);
    size_t n = count < room ? count : room;
    std::memcpy(r->write, bytes, n);
    r->write += n;
    if (r->write == r->end) r->write = r->first;
    bytes += n;
    count -= n;
  }
}

void ring_put_text(ruk_ring* r, const char* text) {
  ring_write(r, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}
