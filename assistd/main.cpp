// assistd entry point: started by init, which hands it the control socket
// through the ANDROID_SOCKET_assistd environment variable.
#include "daemon.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s (takes no arguments; started by init)\n", argv[0]);
    return 2;
  }
  assistd_main();
}
