// Chip register access for other threads. Only the engine thread drives the
// chip link, so a read or write from another thread is posted to the engine
// queue (messages 1030 and 1031); the chip's answer (record 0x2F sub-type
// 14) is taken from the chip input thread as it arrives, so a caller never
// runs the dispatcher itself.
#pragma once

#include <cstddef>
#include <cstdint>

enum { RUK_MSG_CHIP_REG_READ = 1031 };

// Chip register read: 0 with *value, or -1 when no matching answer came
// within 50 polls of 10 ms. Any thread except during the chip boot.
int ruk_chip_reg_read(uint16_t address, uint16_t* value);
// Register read answered as a sentence in out (256 bytes):
// "$PKSN701,AAAA,VVVV*hh\r\n", or "$PKSN001,601,2*hh\r\n" without an answer
// within 100 polls. Returns the length.
int ruk_chip_reg_reply(uint16_t address, char out[256]);
// Refreshes the chip status word from register 0x5005 (bit 0 follows bit 5,
// bit 1 follows bit 4) and returns it, refreshed or not.
uint32_t ruk_chip_status_refresh();
uint32_t ruk_chip_status_word();
void ruk_chip_status_clear();

// Engine thread: sends the read of message 1031 ({12, address}).
void chip_reg_send_read(uint16_t address);
// Chip input thread: notes a register answer when `frame` (marks included,
// unstuffed) carries one.
void chip_reg_frame_in(const uint8_t* frame, size_t length);
