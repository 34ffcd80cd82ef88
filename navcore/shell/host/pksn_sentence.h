// Command sentences: the assembler that cuts "$PKSN" sentences out of the
// command port's byte stream, and the field parser that turns a checked
// sentence into the numeric field array of the command table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PKSN_FIELDS = 49;     // field 0 the command number, 1..48 the fields
constexpr size_t PKSN_TEXT_MAX = 256;

// Sentence assembler over a 256-byte ring. One instance per byte stream; it
// is not locked (one thread feeds it). A sentence is the bytes from a "$" up
// to the byte before the next line feed; a "$" inside a sentence restarts it.
struct pksn_assembler {
  uint8_t ring[PKSN_TEXT_MAX] = {};
  uint16_t state = 1;   // 1 waiting for "$", 0 inside a sentence
  uint16_t write = 0;   // next ring position, 0..255
  uint16_t start = 0;   // ring position of the sentence's "$"
  int32_t count = 0;    // bytes of the sentence so far, held at PKSN_COUNT_HOLD
  uint16_t valid = 0;   // 1 once a "$" was seen
  uint16_t ready = 0;   // a line feed ended a sentence not yet taken
};
// The count stops growing here: a sentence without a line feed for any
// length stays "too long" instead of wrapping round.
constexpr int32_t PKSN_COUNT_HOLD = 0x7FFF;

// Feeds one byte.
void pksn_rx_byte(pksn_assembler* a, uint8_t c);
// When a sentence is ready, copies it into buf (256 bytes; not
// NUL-terminated, normally ending with the CR), sets *len and returns 1.
// Returns 0 when none is ready, or when the ready one was longer than 256
// bytes (dropped with the "PksIdSz" debug line).
int pksn_rx_sentence(pksn_assembler* a, uint8_t buf[PKSN_TEXT_MAX], size_t* len);

// True for the commands whose fields are hexadecimal (171, 299, 601, 710,
// 711, 721, 810).
bool pksn_hex_command(unsigned command);

// Parses the `len` bytes of a sentence "$PKSNnnn[,f1,...][*...]" into the
// field array (zeroed first; fields not carried stay 0; fields past the 48th
// are ignored). The parse never reads past the first CR, "*" or LF, nor past
// len. 1 on success, 0 when the text is not a well-formed command sentence.
int pksn_tokenize(const char* text, size_t len, double fields[PKSN_FIELDS]);
