// Command-sentence input: the command input thread hands every block read
// from the command port here.
#pragma once

#include <cstddef>
#include <cstdint>

// Processes every byte of the block; returns 0.
int pksn_input(const uint8_t* bytes, size_t count);
