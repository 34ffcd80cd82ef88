/*
 * Serves remote calls over one connection on a thread of its own. Each pass of the loop reads a
 * command, decodes the call header and lets ProcessCall consume the parameters and answer; the
 * first nonzero status ends the loop, after which the transport is dropped and the callback told.
 * The video server decodes arguments into a record kept per method, calls its target and encodes
 * the response record. Until SetTarget has supplied a target, calls are answered with an error.
 */
#include "host/av_server.h"

#include <string.h>

#include "host/kel_log.h"
#include "host/kel_tables.h"

namespace Kel {

AVServer::AVServer(const DescriptorTable& table) : name_(""), coder_(transport_, table) {}

AVServer::~AVServer() {
  // Disconnecting comes before joining because Run tests no stop flag: its loop ends only when
  // ProcessCommands returns nonzero.
  transport_.Disconnect();
  Join();
}

bool AVServer::ServerConnect(const char* key, int timeout) { return transport_.Connect(key, true, timeout) == 1; }

void AVServer::Disconnect() { transport_.Disconnect(); }

int AVServer::StartServer(const char* key, int timeout, DisconnectCb* callback) {
  // Copies at most 511 characters; the zero-initialised last byte of key_ is not written, so a
  // longer key is cut but still terminated. A null key becomes an empty one.
  strncpy(key_, key ? key : "", sizeof key_ - 1);
  callback_ = callback;
  timeout_ = timeout;
  // With a positive timeout the connection is made on the caller's thread, so failure returns 0
  // before a thread exists. Otherwise Run connects on the new thread.
  if (timeout > 0 && !ServerConnect(key_, timeout)) {
    KEL_LOG_AT("AVServer::StartServer - Connect failed\n");
    return 0;
  }
  Start();
  // Polls at most 100 times, 10 ms apart, so the caller waits about one second for the thread to
  // report that it runs.
  for (int i = 0; i < 100 && !IsRunning(); ++i) SleepMs(10);
  return IsRunning() ? 1 : 0;
}

void AVServer::Run() {
  if (timeout_ <= 0 && !transport_.IsConnected()) ServerConnect(key_, 0);
  __atomic_store_n(&finished_, false, __ATOMIC_RELEASE);
  while (ProcessCommands() == 0) {
  }
  transport_.Disconnect();
  // Set before the callback, so a callback that asks Finished() already gets true.
  __atomic_store_n(&finished_, true, __ATOMIC_RELEASE);
  if (callback_) callback_->OnDisconnect(true);
}

int AVServer::ProcessCommands() {
  char letter = 0;
  int st = coder_.rd_command(&letter);
  if (st) {
    coder_.end_decoding();
    KEL_LOG_AT("AVServerSession::ProcessCommands command reading failed: %d\n", st);
    return st;
  }
  // 'R' is the one command letter handled; another ends the session, since the nonzero return
  // stops Run's loop.
  if (letter != 'R') {
    coder_.end_decoding();
    KEL_LOG_AT("AVServerSession::ProcessCommands Unknown command %d\n", static_cast<unsigned char>(letter));
    return Protocol::ERR_READ;
  }
  uint32_t interface, method, callId;
  if (coder_.rd_call(&interface, &method, &callId)) return Protocol::ERR_READ;
  st = ProcessCall(callId, method);
  if (st == Protocol::OK) return 0;
  // ERR_CALL does not end the session by itself: an error response is sent, and the loop goes on
  // if that write returns 0. Other failures are returned as they are and stop it.
  if (st == Protocol::ERR_CALL) {
    KEL_LOG_AT("AVServerSession::ProcessCommands ProcessCall failed with ERR_CALL, respond with error\n");
    int w = coder_.wr_response_error(callId);
    KEL_LOG_AT("AVServerSession::ProcessCommands ProcessCall wr_response_error ret %d\n", w);
    return w;
  }
  KEL_LOG_AT("AVServerSession::ProcessCommands ProcessCall failed with status=%d\n", st);
  return st;
}

VideoRTPServer::VideoRTPServer() : AVServer(ServerTable()) {
  // Ids 0 to 34 match the size of both arrays, so a higher id needs the bound and the arrays
  // raised together. Entries without a record stay null, which ProcessCall relies on.
  for (uint32_t m = 0; m < 35; ++m) {
    uint16_t a, r;
    if (!ServerRecords(m, &a, &r)) continue;
    if (a != kNoRecord) args_[m].reset(new Record(ServerTable(), a));
    if (r != kNoRecord) responses_[m].reset(new Record(ServerTable(), r));
  }
}

VideoRTPServer::~VideoRTPServer() = default;

int VideoRTPServer::ProcessCall(uint32_t callId, uint32_t method) {
  uint16_t a, r;
  if (!ServerRecords(method, &a, &r) || !target_) {
    // The parameters of a refused call are still consumed, so that the next read starts at a
    // command and not inside this call.
    int st = Coder().skip_parms();
    return st ? st : Protocol::ERR_CALL;
  }
  Record* args = args_[method].get();
  Record* resp = responses_[method].get();
  int st = args ? Coder().rd_parms(*args) : Coder().skip_parms();
  if (st) return Protocol::ERR_READ;
  Dispatch(method, args, resp);
  // A method without a response record is one-way: nothing is written back. Otherwise a response
  // goes out even if the target returned false, which travels as a field of the record.
  if (!resp) return Protocol::OK;
  return Coder().wr_response(callId, *resp) ? Protocol::ERR_WRITE : Protocol::OK;
}

// Arguments are read by position and results written by tag. The tag of the success flag differs
// by method, for example 1 for method 8, 2 for method 7 and 3 for method 21, so it must be matched
// to the descriptor table.
int VideoRTPServer::Dispatch(uint32_t method, Record* args, Record* resp) {
  VideoRTPInterface& t = *target_;
  auto in = [&](int i) { return args->Field(i).Int(); };
  auto setBool = [&](uint16_t tag, bool v) { resp->ByTag(tag).SetBool(v); };
  switch (method) {
    case 1: {
      int32_t v = 0;
      setBool(2, t.GetInterfaceVersion(&v));
      resp->ByTag(3).SetInt(v);
      break;
    }
    case 2:
      resp->ByTag(1).SetInt(t.Reserved2());
      break;
    case 3:
      setBool(1, t.Reserved3());
      break;
    case 4:
      setBool(1, t.Reserved4());
      break;
    case 5: {
      int32_t n = 0;
      bool ok = t.GetCodecCount(&n);
      resp->ByTag(1).SetInt(n);
      setBool(2, ok);
      break;
    }
    case 6: {
      KelCodecRecord c;
      setBool(3, t.GetCodec(in(0), &c));
      Record& rec = *resp->ByTag(4).record;
      rec.Field(0).SetInt(c.fourcc);
      rec.Field(1).SetInt(c.second);
      rec.Field(2).number = c.third;
      break;
    }
    case 30:
    case 32: {
      int32_t id = 0;
      setBool(1, method == 30 ? t.GetMaxSendingResolution(&id) : t.GetMaxReceivingResolution(&id));
      resp->ByTag(2).SetInt(id);
      break;
    }
    case 31: {
      KelSizeRecord s;
      setBool(1, t.GetSizeByIndex(in(0), &s));
      Record& rec = *resp->ByTag(2).record;
      rec.Field(0).SetInt(s.width);
      rec.Field(1).SetInt(s.height);
      rec.Field(2).SetInt(s.resolution);
      break;
    }
    case 33: {
      KelSizePairRecord s;
      setBool(1, t.GetSizePairByIndex(in(0), &s));
      Record& rec = *resp->ByTag(2).record;
      const int32_t v[5] = {s.width1, s.height1, s.width2, s.height2, s.resolution};
      for (int i = 0; i < 5; ++i) rec.Field(i).SetInt(v[i]);
      break;
    }
    case 7: {
      // Starts from what the reused response record holds, so a target that leaves v alone sends
      // that value back.
      int32_t v = resp->ByTag(1).Int();
      bool ok = t.GetIntProperty(in(0), in(1), &v);
      resp->ByTag(1).SetInt(v);
      setBool(2, ok);
      break;
    }
    case 8:
      setBool(1, t.SetIntProperty(in(0), in(1), in(2)));
      break;
    case 9: {
      String v = resp->ByTag(2).text;
      setBool(1, t.GetStringProperty(in(0), in(1), &v));
      resp->ByTag(2).text = v;
      break;
    }
    case 10:
      setBool(1, t.SetStringProperty(in(0), in(1), args->Field(2).text));
      break;
    case 11: {
      // The target fills the response's own byte buffer, with no copy in between as the string
      // property has.
      bool ok = t.GetBinaryProperty(in(0), in(1), &resp->ByTag(1).bytes);
      setBool(2, ok);
      break;
    }
    case 12:
      setBool(1, t.SetBinaryProperty(in(0), in(1), args->Field(2).bytes));
      break;
    case 13:
      setBool(1, t.RequestKeyFrame());
      break;
    case 14:
      setBool(1, t.RequestRecoveryFrame(in(0)));
      break;
    case 15:
      setBool(1, t.SetBitrate(in(0)));
      break;
    case 16:
      setBool(1, t.SetFramerate(in(0)));
      break;
    case 17:
      setBool(1, t.SetMaxPacketSize(in(0)));
      break;
    case 18:
      setBool(1, t.StartReceiving(in(0), in(1), in(2)));
      break;
    case 19:
      t.ReceiveRtpPacket(args->Field(0).bytes);
      break;
    case 34:
      t.ReceiveFrame(args->Field(0).bytes, in(1));
      break;
    case 20:
      setBool(1, t.StopReceiving());
      break;
    case 21:
      setBool(3, t.StartSending(in(0), in(1), in(2), in(3), in(4), in(5)));
      break;
    case 22:
      setBool(1, t.StopSending());
      break;
    case 23: {
      String answer = resp->ByTag(1).text;
      bool ok = t.TextRequest(args->Field(0).text, &answer);
      resp->ByTag(1).text = answer;
      setBool(2, ok);
      break;
    }
    case 24:
      setBool(1, t.Reserved24());
      break;
    case 25:
      setBool(1, t.Reserved25());
      break;
    default:
      return Protocol::ERR_CALL;
  }
  return Protocol::OK;
}

}  // namespace Kel
