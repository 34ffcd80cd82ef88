// Replay-side records: the mirror of the parser's state-operation cache
// kept for one execute, and the step handed to each opcode routine.
#pragma once

#include <cstdint>

#include "engine/content/byte_code.h"

namespace lumora {
namespace content {

class ContentHandler;
struct ContentView;
struct ReplayCursor;

struct GraphicsStateBlock : StateOperationCache {};

// Positions saved while a back-referenced operation replays its entry.
struct CacheReplayFrame {
  uint8_t done;
  uint8_t savedOpcode;
  BytePosition byte;
  WordPosition word;
  ObjectPosition object;
};

struct ReplayStep {
  uint8_t opcode;
  uint8_t fromCache;
  CacheReplayFrame* frame;
  AppContext* context;
  ContentView* view;
  ContentHandler* handler;
  ReplayCursor* cursor;
};

// Runs the operation of a back-reference (opcodes 37-255).
void replayCachedOperation(ReplayStep* step);

}  // namespace content
}  // namespace lumora
