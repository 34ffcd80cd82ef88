// Stand-in for the chip maker's NVRAM store. A file of the store is reached
// through a descriptor that reports its record size and record count; the
// caller reads record size x record count bytes from desc->fd.
//
// The stand-in serves file PRS_FILE_GPS_CALIB (16) from the file named by the
// environment variable HN_PRSTORE_GPS_FILE: one record of 36 bytes. With the
// variable unset, or the file missing, there is no descriptor.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { PRS_FILE_GPS_CALIB = 16 };
enum { PRS_ACCESS_READ = 0, PRS_ACCESS_WRITE = 1 };

typedef struct prs_file_desc {
  int fd;
} prs_file_desc;

// Opens file `file_id` of the store; fills *record_size and *record_count.
// Returns a descriptor owned by the caller (release with PRS_CloseFileDesc),
// or NULL when the file does not exist or the access is not supported.
prs_file_desc* PRS_GetFileDesc(int file_id, int access, int* record_size, int* record_count);

// Releases a descriptor; NULL is ignored. Returns 0, or -1 when closing failed.
int PRS_CloseFileDesc(prs_file_desc* desc);

#ifdef __cplusplus
}
#endif
