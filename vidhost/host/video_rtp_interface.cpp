#include "host/video_rtp_interface.h"

bool VideoRTPInterface::GetInterfaceVersion(int32_t* version) {
  *version = 32;
  return true;
}
