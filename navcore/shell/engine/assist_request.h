// The per-fix assistance request to the agent: while fewer than six usable
// ephemerides are held, the agent gets the missing-assistance mask with the
// engine's GPS week and seconds. Engine thread only.
#pragma once

#include <cstdint>

// Called once per exported fix; 1 when a request was queued for the agent.
int ruk_assist_request();
