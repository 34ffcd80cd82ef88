#include "host/video_rtp_client.h"

#include "host/kel_tables.h"

namespace Kel {

VideoRTPClient::VideoRTPClient()
    : coder_(transport_, ClientTable()), call1_(ClientTable(), kCall1Args), call2_(ClientTable(), kCall2Args) {}

void VideoRTPClient::Call1(const uint8_t* packet, int32_t size) {
  MutexLock l(mutex_);
  if (!call1_.Field(0).bytes.Assign(packet, size)) return;
  coder_.wr_call(1, call1_);
}

void VideoRTPClient::Call2(const uint8_t* frame, int32_t size, int32_t timestamp) {
  MutexLock l(mutex_);
  if (!call2_.Field(0).bytes.Assign(frame, size)) return;
  call2_.Field(1).SetInt(timestamp);
  coder_.wr_call(2, call2_);
}

}  // namespace Kel
