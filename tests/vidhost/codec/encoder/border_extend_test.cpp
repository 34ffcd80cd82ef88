// Reference borders against the nearest-sample rule for every side width,
// row lengths that are and are not whole 16-byte pieces, odd heights and
// pad depths, with the memory around the padded area left alone.
#include <gtest/gtest.h>

#include <vector>

#include "codec/encoder/border_extend.h"

namespace {

TEST(BorderExtend, EveryCellTakesItsNearestSample) {
  constexpr uint8_t kUntouched = 0xA5;
  for (int32_t padX : {8, 12, 16, 4}) {
    for (int32_t width : {1, 5, 16, 21, 40, 150}) {
      for (int32_t height : {1, 2, 3, 6}) {
        for (int32_t padY : {0, 1, 3, 16}) {
          SCOPED_TRACE(testing::Message() << "padX " << padX << " width " << width << " height " << height
                                          << " padY " << padY);
          // A guard of 4 columns and rows around the padded area.
          const int32_t stride = width + 2 * padX + 8, rows = height + 2 * padY + 8;
          std::vector<uint8_t> mem(static_cast<size_t>(stride * rows), kUntouched);
          uint8_t* plane = mem.data() + (padY + 4) * stride + padX + 4;
          for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) plane[y * stride + x] = static_cast<uint8_t>(7 * y + 3 * x + 1);
          TLXVC::PadPlane(plane, width, height, padX, padY, stride);
          const bool sides = padX != 4;
          for (int32_t y = -padY - 4; y < height + padY + 4; ++y)
            for (int32_t x = -padX - 4; x < width + padX + 4; ++x) {
              const bool inRows = y >= -padY && y < height + padY;
              const bool inColumns = sides ? x >= -padX && x < width + padX : x >= 0 && x < width;
              const int32_t cy = y < 0 ? 0 : y >= height ? height - 1 : y;
              const int32_t cx = x < 0 ? 0 : x >= width ? width - 1 : x;
              const bool inside = y >= 0 && y < height && x >= 0 && x < width;
              const uint8_t want =
                  inside || (inRows && inColumns) ? static_cast<uint8_t>(7 * cy + 3 * cx + 1) : kUntouched;
              ASSERT_EQ(plane[y * stride + x], want) << x << "," << y;
            }
        }
      }
    }
  }
}

}  // namespace
