// assistd entry point: started by init, which hands it the control socket
// through the ANDROID_SOCKET_assistd environment variable.
#include "daemon.h"

int main() { assistd_main(); }
