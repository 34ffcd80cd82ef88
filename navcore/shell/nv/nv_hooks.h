// What the NV file needs of the layers above it: the engine's port and file
// record, which names the file. Declared here, defined by the port layer
// (shell/host/port.cpp).
#pragma once

#include "shell/os/engine_cfg.h"

const ruk_port_cfg* ruk_engine_port_cfg();
