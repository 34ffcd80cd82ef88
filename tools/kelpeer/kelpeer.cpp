// kelpeer PREFIX: plays the calling runtime against the video host. Connects
// to PREFIX"vidrtp_from_tallixkit_key" (the video host's server) and, after
// "listen", accepts the video host on PREFIX"vidrtp_to_tallixkit_key". Reads
// one command per line from standard input:
//   call METHOD CALLID FIELD...   send a call; FIELD is i:TAG:N, u:TAG:N,
//                                 S:TAG:TEXT, B:TAG:HEX, T:TAG, F:TAG or N
//   raw HEX                       send bytes as they are
//   response                      read one response, print "response HEX"
//   listen                        start accepting the video host's calls
//   recv                          read one call of the video host, print "call HEX"
//   reply HEX                     send bytes to the video host over its connection
//                                 (responses, notifications, events)
//   closed                        print "closed" once the video host ends the connection
//   drain                         read the server connection until the video host
//                                 ends it, print "bytes HEX" (any commands)
//   drain-calls                   the same for the connection the video host made
//   frames FILE FPS               send the access units of an Annex B file as
//                                 calls 34 (frame, timestamp), FPS a second
//   rtp FILE                      send the packets of FILE (each a 16-bit
//                                 big-endian length and the packet) as calls 19
//   save N FILE                   write the frames of the video host's next N
//                                 calls 2 to FILE (Annex B), print "saved N"
//   sleep MS
// Prints "closed" whenever a read finds the connection gone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/kel_protocol.h"
#include "host/kel_tables.h"
#include "host/transport.h"

namespace {

// Passes reads through and keeps a copy of every byte read.
class Recording : public Kel::TransportInterface {
 public:
  explicit Recording(Kel::TransportInterface& t) : t_(t) {}
  int bl_start_decoding(int i) override { return t_.bl_start_decoding(i); }
  int bl_read_bytes(int count, uint8_t* buffer) override {
    std::vector<uint8_t> tmp(static_cast<size_t>(count));
    int st = t_.bl_read_bytes(count, tmp.data());
    if (st == 0) {
      if (buffer) memcpy(buffer, tmp.data(), tmp.size());
      bytes.insert(bytes.end(), tmp.begin(), tmp.end());
    }
    return st;
  }
  int end_decoding(int i) override { return t_.end_decoding(i); }
  int bl_start_encoding(int i) override { return t_.bl_start_encoding(i); }
  int bl_write_bytes(int count, const uint8_t* b) override { return t_.bl_write_bytes(count, b); }
  int end_encoding(int i, bool flush) override { return t_.end_encoding(i, flush); }
  void Disconnect() override { t_.Disconnect(); }
  std::vector<uint8_t> bytes;

 private:
  Kel::TransportInterface& t_;
};

std::string Hex(const std::vector<uint8_t>& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::vector<uint8_t> FromHex(const char* h) {
  std::vector<uint8_t> v;
  for (; h[0] && h[1]; h += 2) {
    char t[3] = {h[0], h[1], 0};
    v.push_back(static_cast<uint8_t>(strtoul(t, nullptr, 16)));
  }
  return v;
}

void Varint(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[10];
  int n = Kel::Protocol::PutVarint(b, v);
  out.insert(out.end(), b, b + n);
}

bool Field(std::vector<uint8_t>& out, const char* text) {
  if (strcmp(text, "N") == 0) {
    out.push_back('N');
    return true;
  }
  char type = text[0];
  if (text[1] != ':') return false;
  char* rest = nullptr;
  unsigned long tag = strtoul(text + 2, &rest, 10);
  const char* value = *rest == ':' ? rest + 1 : "";
  out.push_back(static_cast<uint8_t>(type));
  Varint(out, tag);
  switch (type) {
    case 'i':
      Varint(out, Kel::Protocol::ZigZag(static_cast<int32_t>(strtol(value, nullptr, 10))));
      return true;
    case 'u':
    case 'e':
      Varint(out, strtoul(value, nullptr, 10));
      return true;
    case 'S':
      Varint(out, strlen(value));
      out.insert(out.end(), value, value + strlen(value));
      return true;
    case 'B': {
      auto b = FromHex(value);
      Varint(out, b.size());
      out.insert(out.end(), b.begin(), b.end());
      return true;
    }
    case 'T':
    case 'F':
      return true;
    default:
      return false;
  }
}

// Reads one command with a record: letter and call header, then the record.
bool ReadCommand(Kel::TransportInterface& t, bool call, std::vector<uint8_t>* bytes) {
  static const Kel::FieldDescriptor none[] = {{0, Kel::FieldDescriptor::kFirst, 'i', 1, 0, 0}};
  static const Kel::DescriptorTable table{none, 1};
  Recording rec(t);
  Kel::Protocol p(rec, table);
  char letter;
  uint32_t a, b, c;
  if (p.rd_command(&letter)) return false;
  if (call ? p.rd_call(&a, &b, &c) : p.ReadVarint(&c)) return false;
  int st = p.SkipRecord();
  if (st != 0 && st != Kel::Protocol::ERR_CALL) return false;
  *bytes = rec.bytes;
  return true;
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Access units of an Annex B stream: each ends with a slice NAL unit (one
// slice per picture), parameter sets and SEI go with the next picture.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts, headers;
  for (size_t k = 0; k + 3 < s.size(); ++k) {
    if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1) {
      starts.push_back(k > 0 && s[k - 1] == 0 ? k - 1 : k);
      headers.push_back(k + 3);
      k += 2;
    }
  }
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> unit;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
    unit.insert(unit.end(), s.begin() + static_cast<long>(starts[i]), s.begin() + static_cast<long>(end));
    const int type = s[headers[i]] & 31;
    if (type == 1 || type == 5) {
      out.push_back(unit);
      unit.clear();
    }
  }
  return out;
}

void SendCall(Kel::TransportInterface& t, uint32_t method, uint32_t callId, const std::vector<uint8_t>& fields) {
  std::vector<uint8_t> out = {'Z', 'R', 0};
  Varint(out, method);
  Varint(out, callId);
  out.insert(out.end(), fields.begin(), fields.end());
  out.push_back('z');
  t.bl_start_encoding(0);
  t.bl_write_bytes(static_cast<int>(out.size()), out.data());
  t.end_encoding(0, true);
}

void BytesField(std::vector<uint8_t>& out, uint32_t tag, const uint8_t* data, size_t n) {
  out.push_back('B');
  Varint(out, tag);
  Varint(out, n);
  out.insert(out.end(), data, data + n);
}

bool GetVarint(const std::vector<uint8_t>& b, size_t* at, uint64_t* v) {
  *v = 0;
  for (int shift = 0; *at < b.size() && shift < 64; shift += 7) {
    const uint8_t c = b[(*at)++];
    *v |= uint64_t(c & 0x7f) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// The frame (tag 1 bytes) of a recorded call 2; false for anything else.
bool Call2Frame(const std::vector<uint8_t>& b, std::vector<uint8_t>* frame) {
  size_t at = 3;  // 'Z' 'R' and the interface
  uint64_t method, callId, tag, v;
  if (b.size() < 4 || !GetVarint(b, &at, &method) || method != 2 || !GetVarint(b, &at, &callId)) return false;
  while (at < b.size() && b[at] != 'z') {
    const uint8_t type = b[at++];
    if (!GetVarint(b, &at, &tag)) return false;
    if (type == 'B') {
      if (!GetVarint(b, &at, &v) || v > b.size() - at) return false;
      if (tag == 1) frame->assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + v));
      at += v;
    } else if (type == 'i' || type == 'u' || type == 'e') {
      if (!GetVarint(b, &at, &v)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: kelpeer PREFIX < script\n");
    return 2;
  }
  std::string prefix = argv[1];
  std::string fromKey = prefix + "vidrtp_from_tallixkit_key";
  std::string toKey = prefix + "vidrtp_to_tallixkit_key";
  setvbuf(stdout, nullptr, _IOLBF, 0);

  Kel::AVTransportWrapper toHost;
  if (!toHost.Connect(fromKey.c_str(), false, 5000)) {
    printf("connect failed\n");
    return 1;
  }
  Kel::AVTransportWrapper fromHost;
  std::thread listener;
  bool listening = false;

  uint64_t callId = 1000;
  char line[70000];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    std::vector<char*> words;
    for (char* w = strtok(line, " "); w; w = strtok(nullptr, " ")) words.push_back(w);
    if (words.empty()) continue;
    std::string cmd = words[0];
    if (cmd == "call" && words.size() >= 3) {
      std::vector<uint8_t> out = {'Z', 'R', 0};
      Varint(out, strtoul(words[1], nullptr, 10));
      Varint(out, strtoul(words[2], nullptr, 10));
      for (size_t i = 3; i < words.size(); ++i)
        if (!Field(out, words[i])) fprintf(stderr, "kelpeer: bad field %s\n", words[i]);
      out.push_back('z');
      toHost.bl_start_encoding(0);
      toHost.bl_write_bytes(static_cast<int>(out.size()), out.data());
      toHost.end_encoding(0, true);
    } else if (cmd == "raw" && words.size() == 2) {
      auto out = FromHex(words[1]);
      toHost.bl_start_encoding(0);
      toHost.bl_write_bytes(static_cast<int>(out.size()), out.data());
      toHost.end_encoding(0, true);
    } else if (cmd == "response") {
      std::vector<uint8_t> b;
      if (ReadCommand(toHost, false, &b))
        printf("response %s\n", Hex(b).c_str());
      else
        printf("closed\n");
    } else if (cmd == "closed") {
      uint8_t b;
      while (toHost.bl_read_bytes(1, &b) == 0) {
      }
      printf("closed\n");
    } else if (cmd == "drain" || cmd == "drain-calls") {
      if (cmd == "drain-calls" && listener.joinable()) listener.join();
      Kel::AVTransportWrapper& t = cmd == "drain" ? toHost : fromHost;
      std::vector<uint8_t> all;
      uint8_t b;
      while (t.bl_read_bytes(1, &b) == 0) all.push_back(b);
      printf("bytes %s\n", Hex(all).c_str());
    } else if (cmd == "listen" && !listening) {
      listening = true;
      listener = std::thread([&] { fromHost.Connect(toKey.c_str(), true, 0); });
    } else if (cmd == "recv") {
      if (listener.joinable()) listener.join();
      std::vector<uint8_t> b;
      if (ReadCommand(fromHost, true, &b))
        printf("call %s\n", Hex(b).c_str());
      else
        printf("closed\n");
    } else if (cmd == "reply" && words.size() == 2) {
      if (listener.joinable()) listener.join();
      auto out = FromHex(words[1]);
      fromHost.bl_start_encoding(0);
      fromHost.bl_write_bytes(static_cast<int>(out.size()), out.data());
      fromHost.end_encoding(0, true);
    } else if (cmd == "frames" && words.size() == 3) {
      const int fps = atoi(words[2]);
      const auto units = AccessUnits(ReadFile(words[1]));
      const auto start = std::chrono::steady_clock::now();
      for (size_t k = 0; k < units.size(); ++k) {
        std::vector<uint8_t> fields;
        BytesField(fields, 1, units[k].data(), units[k].size());
        fields.push_back('i');
        Varint(fields, 2);
        Varint(fields, Kel::Protocol::ZigZag(static_cast<int32_t>(fps > 0 ? k * 1000 / fps : 0)));
        SendCall(toHost, 34, static_cast<uint32_t>(callId++), fields);
        if (fps > 0) std::this_thread::sleep_until(start + std::chrono::milliseconds((k + 1) * 1000 / fps));
      }
      printf("sent %zu\n", units.size());
    } else if (cmd == "rtp" && words.size() == 2) {
      const auto file = ReadFile(words[1]);
      size_t at = 0, count = 0;
      while (at + 2 <= file.size()) {
        const size_t n = size_t(file[at]) << 8 | file[at + 1];
        at += 2;
        if (n > file.size() - at) break;
        std::vector<uint8_t> fields;
        BytesField(fields, 1, file.data() + at, n);
        SendCall(toHost, 19, static_cast<uint32_t>(callId++), fields);
        at += n;
        ++count;
      }
      printf("sent %zu\n", count);
    } else if (cmd == "save" && words.size() == 3) {
      if (listener.joinable()) listener.join();
      const long want = atol(words[1]);
      std::ofstream out(words[2], std::ios::binary);
      long saved = 0;
      std::vector<uint8_t> b, frame;
      while (saved < want && ReadCommand(fromHost, true, &b)) {
        frame.clear();
        if (!Call2Frame(b, &frame)) continue;
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        ++saved;
      }
      printf("saved %ld\n", saved);
    } else if (cmd == "sleep" && words.size() == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(atoi(words[1])));
    } else {
      fprintf(stderr, "kelpeer: unknown command %s\n", cmd.c_str());
    }
  }
  toHost.Disconnect();
  fromHost.Disconnect();
  if (listener.joinable()) listener.join();
  return 0;
}
