#include "shell/nv/nvfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "shell/log/dbglog.h"
#include "shell/nv/nv_hooks.h"
#include "shell/os/paths.h"

namespace {
FILE* g_nv = nullptr;
// A stream just opened stands at its start, so that a first access from
// offset 0 needs no seek.
bool g_nv_at_start = false;

// Places the stream at `offset` for the next access; false when it cannot.
bool nv_seek(uint32_t offset) {
  const bool placed = g_nv_at_start && offset == 0;
  g_nv_at_start = false;
  return placed || std::fseek(g_nv, static_cast<long>(offset), SEEK_SET) == 0;
}
constexpr const char* kTag = "NVFile";
}  // namespace

const char* nvfile_path() {
  const char* p = ruk_engine_port_cfg()->nv_file;
  return p[0] != '\0' ? p : ruk_path(RUK_PATH_NV_FILE);
}

int nvfile_open() {
  if (g_nv != nullptr) return 0;
  const char* path = nvfile_path();
  g_nv = std::fopen(path, "r+b");
  if (g_nv != nullptr) {
    rir_log(DBG_GPS, DBG_IF1, kTag, "Opened");
  } else {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd >= 0) {
      g_nv = fdopen(fd, "w+b");
      if (g_nv == nullptr) ::close(fd);
    }
    if (g_nv == nullptr) {
      rir_log(DBG_GPS, DBG_ERR, kTag, "OpenErr");
      return -1;
    }
    rir_log(DBG_GPS, DBG_IF1, kTag, "%s,Create", path);
  }
  // Unbuffered: an access of the whole image is one system call between
  // the caller's bytes and the file, with no copy through a stream buffer.
  std::setvbuf(g_nv, nullptr, _IONBF, 0);
  g_nv_at_start = true;
  return 0;
}

void nvfile_note_open() { rir_log(DBG_GPS, DBG_IF1, kTag, "Opened"); }

int nvfile_read(void* buffer, uint32_t offset, size_t count, size_t* got) {
  if (g_nv == nullptr) {
    rir_log(DBG_GPS, DBG_ERR, kTag, "NotExisted");
    return -1;
  }
  size_t n = 0;
  if (nv_seek(offset)) n = std::fread(buffer, 1, count, g_nv);
  if (got) *got = n;
  if (n != count) {
    rir_log(DBG_GPS, DBG_ERR, kTag, "ReadErr");
    return -1;
  }
  return 0;
}

int nvfile_write(const void* bytes, uint32_t offset, size_t count, size_t* written) {
  if (g_nv == nullptr) {
    rir_log(DBG_GPS, DBG_ERR, kTag, "NotExisted");
    return -1;
  }
  size_t n = 0;
  if (nv_seek(offset)) n = std::fwrite(bytes, 1, count, g_nv);
  // The bytes leave the buffer here, so that a refused write is reported
  // as one, not lost in the close.
  if (n == count && std::fflush(g_nv) != 0) n = 0;
  if (written) *written = n;
  if (n != count) {
    rir_log(DBG_GPS, DBG_ERR, kTag, "WriteErr");
    return -1;
  }
  return 0;
}

void nvfile_close() {
  if (g_nv == nullptr) return;
  std::fflush(g_nv);
  std::fclose(g_nv);
  g_nv = nullptr;
}

void nvfile_delete() {
  const char* path = nvfile_path();
  rir_log(DBG_GPS, DBG_IF1, kTag, "Delete,%s", path);
  nvfile_close();
  std::remove(path);
}
