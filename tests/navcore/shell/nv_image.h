// The NV file of the end-to-end tests, made in the test's own process with
// the engine's record code: an empty image at a path, then read back.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "satdata/nvrec.h"
#include "shell/host/port.h"

namespace nctest {

// Points the record code at `path`, removes the file and starts an empty
// image (with this build's version record).
inline void fresh_nv_image(const std::string& path) {
  ruk_port_cfg ports{};
  std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path.c_str());
  ruk_port_configure(nullptr, &ports);
  std::remove(path.c_str());
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
  nvrec_apply_marks();
}

// Reads the NV file at `path` (as written by the program) into the image.
inline void load_nv_image(const std::string& path) {
  ruk_port_cfg ports{};
  std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path.c_str());
  ruk_port_configure(nullptr, &ports);
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
}

}  // namespace nctest
