#include "peer_auth.h"

#include "assistsupl.h"
#include "log_levels.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxAllowed = 16;
uid_t g_allowed[kMaxAllowed] = {0, 1000};
size_t g_allowed_count = 2;

bool parse_uid(const std::string& text, uid_t* out) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xfffffffeULL) return false;  // (uid_t)-1 is never a user
  *out = static_cast<uid_t>(v);
  return true;
}

}  // namespace

void load_allowed_users() {
  const char* setting = std::getenv("ASSISTD_ALLOWED_UIDS");
  if (setting == nullptr) return;
  g_allowed_count = 0;
  std::string text(setting);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    uid_t uid = 0;
    if (!parse_uid(item, &uid)) {
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "assistd ASSISTD_ALLOWED_UIDS: invalid user id '%s' ignored",
                            item.c_str());
    } else if (g_allowed_count == kMaxAllowed) {
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "assistd ASSISTD_ALLOWED_UIDS: more than %u users, %u ignored",
                            static_cast<unsigned>(kMaxAllowed), static_cast<unsigned>(uid));
    } else {
      g_allowed[g_allowed_count++] = uid;
    }
    start = comma + 1;
  }
}

bool peer_allowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    ksn_agps_debug_printf(AGPS_LOG_WARN, "assistd refused client: no peer credentials (%s)",
                          std::strerror(errno));
    return false;
  }
  for (size_t i = 0; i < g_allowed_count; ++i) {
    if (g_allowed[i] == cred.uid) return true;
  }
  ksn_agps_debug_printf(AGPS_LOG_WARN, "assistd refused client pid(%d) uid(%u): user not allowed",
                        static_cast<int>(cred.pid), static_cast<unsigned>(cred.uid));
  return false;
}
