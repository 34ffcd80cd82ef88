// Byte-exact transfers on the client connection. Both put the descriptor into
// non-blocking mode and wait at most 10 times 100 ms in all for it to become
// ready; failures are logged.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads exactly one 20-byte command header into buffer, gathering pieces that
// arrive apart. Returns 0 on success, -1 on failure (error, end of stream or
// time-out).
int safe_read(int fd, uint8_t* buffer);

// Writes exactly length bytes. Returns 0 on success, -1 on failure.
int safe_write(int fd, const void* data, size_t length);

// Reads a tail whose sender stated `stated` bytes (negative counts as 0) into
// buffer, which holds `capacity` bytes, with one read of what has arrived.
// Bytes past the capacity are read and dropped so that the connection stays
// in step with the next record. Returns the number of bytes stored.
size_t read_tail(int fd, uint8_t* buffer, size_t capacity, int32_t stated);
