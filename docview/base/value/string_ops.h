// ovl internal: byte-range search kernels shared by strings and buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovl {
namespace strops {

constexpr uint32_t kNpos = 0xFFFFFFFFu;

uint32_t firstOf(const char* d, uint32_t len, const char* set, size_t n, uint32_t start,
                 uint32_t end);
uint32_t lastOf(const char* d, uint32_t len, const char* set, size_t n, uint32_t from,
                uint32_t lower);
uint32_t firstNotOf(const char* d, uint32_t len, const char* set, size_t n, uint32_t start,
                    uint32_t end);
// String rules (clip) and buffer rules (reject a start at or past the end).
uint32_t indexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t start,
                 uint32_t end);
uint32_t bufIndexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t start,
                    uint32_t end);
uint32_t lastIndexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t from,
                     uint32_t lower);
uint32_t bufLastIndexOf(const char* d, uint32_t len, const char* nd, size_t n, uint32_t from,
                        uint32_t lower);
int32_t compare(const char* a, uint32_t alen, const char* b, size_t blen);

}  // namespace strops
}  // namespace ovl
