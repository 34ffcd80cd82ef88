// assistd entry point: started by init, which hands it the control socket
// through the ANDROID_SOCKET_assistd environment variable.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s (takes no arguments; started by init)\n", argv[0]);
    return 2;
  }
  if (std::getenv("ANDROID_SOCKET_assistd") == nullptr) {
    std::fprintf(stderr, "assistd: ANDROID_SOCKET_assistd is not set\n");
    return 1;
  }
  return 0;
}
