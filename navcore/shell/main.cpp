// navcore entry point: started by the parent daemon as
//   navcore <read-fd> <write-fd>   or   navcore 1Hz=y [<read-fd> <write-fd>]
#include <cstdio>
#include <cstdlib>
#include <cstring>

static int usage(const char* prog) {
  std::fprintf(stderr, "usage: %s [1Hz=y] <parent-read-fd> <parent-write-fd>\n", prog);
  return 2;
}

static bool parse_fd(const char* s, long* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0') return false;
  *out = v;
  return true;
}

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "1Hz=y") == 0) first = 2;
  if (argc - first != 2) return usage(argv[0]);
  long rfd = 0, wfd = 0;
  if (!parse_fd(argv[first], &rfd) || !parse_fd(argv[first + 1], &wfd)) return usage(argv[0]);
  return 0;
}
