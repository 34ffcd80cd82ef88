// The engine's one non-volatile file (path from the engine's port record).
// One open handle at a time; engine thread only. Lines: GPS debug lines with
// the tag "NVFile".
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the file for update, creating it (owner and group access) when it
// does not exist; 0, or -1 ("OpenErr").
int nvfile_open();
// The line of an open, for a load that takes the file's bytes from the
// copy the engine last wrote (the engine thread is the file's one user).
void nvfile_note_open();
// Seek to `offset` and transfer `count` bytes; 0, or -1 ("ReadErr" /
// "WriteErr" when fewer were transferred or the written bytes could not
// be flushed, "NotExisted" when not open).
int nvfile_read(void* buffer, uint32_t offset, size_t count, size_t* got);
int nvfile_write(const void* bytes, uint32_t offset, size_t count, size_t* written);
// Flushes and closes the file (nothing when not open).
void nvfile_close();
// Closes the file when open and removes it.
void nvfile_delete();
// The path in use: the engine's port record, else the path table's.
const char* nvfile_path();
