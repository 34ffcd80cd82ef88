// navcore entry point: started by the parent daemon as
//   navcore [1Hz=y] [<parent-read-fd> <parent-write-fd> [<link-speed>]]
#include "shell/host/shell.h"

int main(int argc, char** argv) { return navcore_main(argc, argv); }
