// Edge replication around a plane of a reference picture, so that motion
// search and compensation can read outside the picture.
#pragma once

#include <cstdint>

namespace TLXVC {

// plane: top-left sample of the width x height area, rows stride apart; the
// allocation holds padX samples left and right and padY rows above and
// below. padX other than 8, 12 or 16 leaves the sides alone.
void PadPlane(uint8_t* plane, int32_t width, int32_t height, int32_t padX, int32_t padY, int32_t stride);

// The replication a coded reference picture gets on every side: luma
// samples; its chroma planes get half as many.
constexpr int32_t kReferencePad = 16;

}  // namespace TLXVC
