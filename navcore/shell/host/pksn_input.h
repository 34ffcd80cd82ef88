// Command-sentence roads: the command port's byte stream (command input
// thread) and the scrambled texts of the SUPL peer (agent thread), both
// ending in the command table; and the reply path back the way a command
// came.
#pragma once

#include <cstddef>
#include <cstdint>

// Command sources: the command port (serial line or TCP client) and the SUPL
// peer.
enum { PKSN_SRC_PORT = 0, PKSN_SRC_SUPL = 4 };

// Processes every byte of a block read from the command port: complete
// sentences with a right checksum and well-formed fields go to the command
// table with source 0; others are dropped with their debug line. Returns 0.
// Command input thread only (the assembler is not locked).
int pksn_input(const uint8_t* bytes, size_t count);
// Clears the command port's assembler (a process starts with it clear).
void pksn_input_reset();

// Unscrambles a sentence text received from the SUPL peer, checks and parses
// it and hands it to the command table with source 4. 0 when handed over, -1
// when refused (longer than 255 bytes, checksum or field error). Any thread;
// no state is kept between texts.
int pksn_supl_input(const uint8_t* text, size_t length);

// Writes a reply line to the NMEA output (it reaches the command port) and,
// for source 4, also scrambled to the SUPL peer. Returns 0. Any thread.
int pksn_reply(const char* text, size_t length, int source);

// Posts a 104-byte command record to the engine: message 304 for source 4,
// 303 for any other. 0, or -1 when the post failed.
int pksn_post_record(const uint8_t record[104], int source);
