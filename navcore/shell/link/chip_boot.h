// Chip boot over the chip link: the boot-code handshake of the engine start
// and the download of the firmware image the chip's version selects, in
// numbered fragments each acknowledged by the boot code. Engine thread,
// during the engine initialisation (the chip-link state is 1 and the
// dispatcher is driven from the polling here).
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/link/boot_params.h"
#include "shell/link/fw_images.h"
#include "shell/os/engine_cfg.h"

constexpr size_t CHIP_BOOT_CMD_WORDS = 53;

// 0 booted, 1 no record given, 2 failed.
int chip_boot(const ruk_init_cfg* cfg);
// The boot exchange proper: 16 booted, 19 failed (lines tagged "BotUrV2").
int boot_dsp_uart_v2(const ruk_init_cfg* cfg);
// Builds the boot command (record 8, 106 bytes) for sequence number `seq`
// with the image's header words and the fragment count.
void boot_build_command(const ruk_init_cfg* cfg, const fw_image& image, uint16_t fragments, uint16_t seq,
                        uint8_t out[2 * CHIP_BOOT_CMD_WORDS]);
// Baud code of the chip-link rate in the boot command (0 for other rates).
uint16_t boot_baud_code(uint32_t rate);
// The rate a baud code names (0 for code 0 or an unknown code).
uint32_t boot_baud_of_code(uint16_t code);
