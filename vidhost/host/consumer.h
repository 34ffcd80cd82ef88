// The receiving half of the video host: encoded frames (whole, or rebuilt
// from RTP packets) are decoded into one of two picture slots, and the
// newest decoded picture is handed to a renderer when the render thread
// asks. Write runs on the connection thread, read and IsReady on render
// threads. Lock order: the consumer's mutex, then the slot pair's mutex. No
// Java call is made under either: the Java peer has a mutex of its own, held
// alone, so that a Detach never deletes the reference under a running call.
#pragma once

#include <stdint.h>

#include <functional>

#include "host/java_object.h"
#include "host/media_buffer.h"
#include "host/tlxvc_decoder.h"
#include "runtime/mutex.h"

class Rtp2Anxb;

// Two decoded-picture slots with their hand-over state. Each slot keeps the
// size of the picture decoded into it.
class DecodedFramePair {
 public:
  struct Slot {
    OwnedMediaBuffer buffer;
    int32_t width = 0;
    int32_t height = 0;
  };

  // The slot the writer may fill next (three probes from the one after the
  // last taken), or null; its unread picture, if any, is given up.
  Slot* GetWriteBuffer(int32_t* index);
  // Frees the written slot and makes it the ready picture.
  void PublishWriteBuffer(int32_t index);
  // The ready picture's slot, taken from the writer, or null.
  Slot* GetReadBuffer(int32_t* index);
  void ReleaseReadBuffer(int32_t index);
  bool IsReady();
  void ClearReady();

 private:
  Slot slots_[2];
  int32_t free_[2] = {1, 1};
  TlxTl::RecursiveMutex mutex_;
  int32_t readyIndex_ = -1;
  int32_t writeIndex_ = -1;
};

class Consumer : public MediaSink {
 public:
  // Draws a picture; its result is read's result.
  using Renderer = std::function<int(const ImageDescriptor& picture)>;

  // Decodes the frame into a free slot and publishes it (empty when nothing
  // was decoded). Returns the decoder's result.
  bool Write(MediaBuffer* frame) override;
  // Gives the newest decoded picture, described at its own decoded size, to
  // the renderer; 0 when there is none.
  int read(const Renderer& renderer);
  bool IsReady();
  // Starts the decoder, then calls the Java peer's "begin" {width, height};
  // a failed "begin" stops the decoder again.
  bool Start();
  // Calls the Java peer's "end", stops the decoder and drops the waiting
  // picture.
  bool Stop();
  bool SetFormat(const ImageFormat& format);
  ImageFormat GetFormat();
  bool IsStarted();
  // Replaces the Java peer (the consumer keeps its copy).
  void SetJavaPeer(const JavaObject& peer);
  // Releases the Java peer's reference.
  void Detach();

 private:
  // Calls the peer's int name(int[count]), or int name() for a count < 0.
  int CallPeer(const char* name, const int32_t* values, int32_t count);

  TLXVCDecoder m_decoder;
  DecodedFramePair frames_;
  JavaObject peer_;
  TlxTl::RecursiveMutex mutex_;
  TlxTl::RecursiveMutex peerMutex_;
};

// The video host's inbound RTP path: each packet goes to the depacketiser.
class DepacketizerInputSink : public MediaSink {
 public:
  explicit DepacketizerInputSink(Rtp2Anxb* depacketizer) : depacketizer_(depacketizer) {}
  bool Write(MediaBuffer* packet) override;

 private:
  Rtp2Anxb* depacketizer_;
};

// Where the depacketiser writes rebuilt access units: into the consumer.
class DepacketizerOutputSink : public MediaSink {
 public:
  explicit DepacketizerOutputSink(Consumer* consumer) : consumer_(consumer) {}
  bool Write(MediaBuffer* frame) override { return consumer_->Write(frame); }

 private:
  Consumer* consumer_;
};
