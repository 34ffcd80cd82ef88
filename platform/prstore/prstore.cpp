#include "prstore/prstore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {
constexpr int kCalibRecordSize = 36;
}

extern "C" prs_file_desc* PRS_GetFileDesc(int file_id, int access, int* record_size,
                                          int* record_count) {
  if (file_id != PRS_FILE_GPS_CALIB || access != PRS_ACCESS_READ) return nullptr;
  const char* path = std::getenv("HN_PRSTORE_GPS_FILE");
  if (path == nullptr || *path == '\0') return nullptr;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  prs_file_desc* desc = new (std::nothrow) prs_file_desc{fd};
  if (desc == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (record_size) *record_size = kCalibRecordSize;
  if (record_count) *record_count = 1;
  return desc;
}

extern "C" int PRS_CloseFileDesc(prs_file_desc* desc) {
  if (desc == nullptr) return 0;
  int rc = ::close(desc->fd);
  delete desc;
  return rc == 0 ? 0 : -1;
}
