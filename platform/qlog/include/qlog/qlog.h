// Stand-in for the chip maker's extended log call. A log record names the
// tag, the printf format and the level (3 debug, 6 error) of one line.
//
// __qlog_buf_printf formats the record's format with the arguments and writes
// one line "<level> <tag>: <text>" (trailing CR and LF of the text dropped) to
// standard error, or appends it to the file named by the environment variable
// HN_QLOG_FILE (created readable and writable by owner and group only).
// Thread-safe; not async-signal-safe. Returns the bytes written or -1.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qlog_record {
  const char* tag;
  const char* format;
  int level;
} qlog_record;

enum { QLOG_LEVEL_DEBUG = 3, QLOG_LEVEL_ERROR = 6 };

int __qlog_buf_printf(const qlog_record* record, ...);

#ifdef __cplusplus
}
#endif
