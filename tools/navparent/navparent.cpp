// navparent: plays navcore's parent daemon. Starts the program with two
// pipes (the child's arguments may name them as {r} and {w}), then runs a
// script of commands, one per line, printing one result line for each:
//
//   send N               write the byte N (decimal) on the command pipe -> "sent N"
//   expect N MS          read exactly N bytes within MS ms -> "got XX XX.." or "timeout XX.."
//   none MS              expect no byte for MS ms -> "none" or "got XX.."
//   waitlog FILE TEXT MS wait until FILE contains TEXT -> "found" or "missing"
//   sleep MS             -> "slept"
//   term                 send SIGTERM to the child -> "termed"
//   close                close the command pipe -> "closed"
//   wait MS              wait for the child's end -> "exit N", "signal N" or "timeout"
//
// usage: navparent SCRIPT -- PROGRAM [ARGS...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string hex(const std::vector<unsigned char>& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof(b), " %02X", c);
    out += b;
  }
  return out;
}

// Reads up to n bytes from fd within ms milliseconds.
std::vector<unsigned char> read_bytes(int fd, size_t n, long ms) {
  std::vector<unsigned char> got;
  long end = now_ms() + ms;
  while (got.size() < n) {
    long left = end - now_ms();
    if (left <= 0) break;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    unsigned char c;
    ssize_t k = read(fd, &c, 1);
    if (k <= 0) break;
    got.push_back(c);
  }
  return got;
}

bool file_has(const std::string& path, const std::string& text) {
  std::ifstream f(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return all.find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: %s SCRIPT -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  std::ifstream script(argv[1]);
  if (!script) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
  fcntl(to_child[1], F_SETFD, FD_CLOEXEC);
  fcntl(from_child[0], F_SETFD, FD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "{r}") a = std::to_string(to_child[0]);
    if (a == "{w}") a = std::to_string(from_child[1]);
    args.push_back(a);
  }
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  int cmd_fd = to_child[1];
  bool reaped = false;

  std::string line;
  while (std::getline(script, line)) {
    std::istringstream in(line);
    std::string op;
    if (!(in >> op) || op[0] == '#') continue;
    if (op == "send") {
      int n = 0;
      in >> n;
      unsigned char c = static_cast<unsigned char>(n);
      bool ok = cmd_fd >= 0 && write(cmd_fd, &c, 1) == 1;
      std::printf(ok ? "sent %d\n" : "send failed %d\n", n);
    } else if (op == "expect") {
      size_t n = 0;
      long ms = 0;
      in >> n >> ms;
      std::vector<unsigned char> got = read_bytes(from_child[0], n, ms);
      std::printf("%s%s\n", got.size() == n ? "got" : "timeout", hex(got).c_str());
    } else if (op == "none") {
      long ms = 0;
      in >> ms;
      std::vector<unsigned char> got = read_bytes(from_child[0], 1, ms);
      if (got.empty()) std::printf("none\n");
      else std::printf("got%s\n", hex(got).c_str());
    } else if (op == "waitlog") {
      std::string file, text;
      long ms = 0;
      in >> file >> text >> ms;
      long end = now_ms() + ms;
      bool found = false;
      while (!(found = file_has(file, text)) && now_ms() < end) usleep(20000);
      std::printf(found ? "found\n" : "missing\n");
    } else if (op == "sleep") {
      long ms = 0;
      in >> ms;
      usleep(static_cast<useconds_t>(ms * 1000));
      std::printf("slept\n");
    } else if (op == "term") {
      kill(pid, SIGTERM);
      std::printf("termed\n");
    } else if (op == "close") {
      if (cmd_fd >= 0) close(cmd_fd);
      cmd_fd = -1;
      std::printf("closed\n");
    } else if (op == "wait") {
      long ms = 0;
      in >> ms;
      long end = now_ms() + ms;
      int status = 0;
      pid_t r = 0;
      while ((r = waitpid(pid, &status, WNOHANG)) == 0 && now_ms() < end) usleep(10000);
      if (r == pid) {
        reaped = true;
        if (WIFEXITED(status)) std::printf("exit %d\n", WEXITSTATUS(status));
        else std::printf("signal %d\n", WTERMSIG(status));
      } else {
        std::printf("timeout\n");
      }
    } else {
      std::printf("unknown %s\n", op.c_str());
    }
    std::fflush(stdout);
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return 0;
}
