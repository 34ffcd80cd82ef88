// The revision 6 password check (the iterated hash that dominates opening
// an AESV3 file) and the throughput of the AES and RC4 decrypting stages
// over stream data in memory.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/decrypting_source.h"
#include "engine/store/security/standard_keys.h"

using namespace lumora;

namespace {

// Feeds fixed or generated inputs to the engine's password check and decrypting stages and times
// the result. The password benchmarks take their parameters from byte arrays decoded once at
// static initialization. The stream benchmarks build one mebibyte of input before the timed loop
// and share a routine that drains a fresh stage on each pass. Both kinds test the outcome, an
// accepted password or an expected byte count, so a failure is reported as an error and not as a
// speed.
std::vector<uint8_t> unhex(const char* text) {
  std::vector<uint8_t> out;
  // Two digits make a byte, so "95" gives 9 * 16 + 5 = 149. A lone last digit is dropped, because
  // the loop needs both characters of a pair.
  for (const char* p = text; p[0] && p[1]; p += 2) {
    // Letters must be lowercase: 'c' gives 12, while an uppercase letter would come out negative.
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out.push_back(static_cast<uint8_t>(v(p[0]) * 16 + v(p[1])));
  }
  return out;
}

// The Encrypt values of a revision 6 file (user "user", owner "owner").
const std::vector<uint8_t> kO = unhex(
    "95333e922a04453f5476e33c93ba11d5041a91ba655095b07c0fdf9360cf5f912e9a6f3cef51c3b037713de8d585"
    "2b3d");
const std::vector<uint8_t> kU = unhex(
    "b1c81b2945c5eeaf34fcd77dac547e3c44352aa4c894741ba1eb616516dd19b35821c6deec6eef73aeefdd28467d"
    "4884");
const std::vector<uint8_t> kOE =
    unhex("c511b592b5ee613405f34056c5486eb708108b27da35015594821a86055bd5e8");
const std::vector<uint8_t> kUE =
    unhex("8d30331c57a616797a60df3b4504b9cfc70875e8ba6e05ca9e276a33aad734aa");
const std::vector<uint8_t> kPerms = unhex("6f1127c0ab86b9eb77d609d88b2cea06");

// The result points into the vectors above and owns no bytes. That holds because they live as long
// as the program; vectors local to this function would leave it dangling.
pdf::stdsec::StandardParams revision6() {
  pdf::stdsec::StandardParams p;
  p.revision = 6;
  p.keyLength = 32;
  // As 32 bits this is 0xFFFFFFFC, every bit set but the lowest two.
  p.p = -4;
  auto bytes = [](const std::vector<uint8_t>& v) {
    pdf::stdsec::Bytes b;
    b.data = v.data();
    b.length = static_cast<int32_t>(v.size());
    return b;
  };
  p.o = bytes(kO);
  p.u = bytes(kU);
  p.oe = bytes(kOE);
  p.ue = bytes(kUE);
  p.perms = bytes(kPerms);
  return p;
}

void BM_Revision6UserPassword(benchmark::State& state) {
  pdf::stdsec::StandardParams p = revision6();
  // The array has no terminating zero, so the length passed below is written by hand and must
  // change with the password.
  const uint8_t password[] = {'u', 's', 'e', 'r'};
  uint8_t key[32];
  uint32_t word = 0;
  for (auto _ : state) {
    bool ok = pdf::stdsec::authenticateUser(p, password, 4, key, &word);
    if (!ok) state.SkipWithError("password refused");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Revision6UserPassword)->Unit(benchmark::kMicrosecond);

void BM_Revision6OwnerPassword(benchmark::State& state) {
  pdf::stdsec::StandardParams p = revision6();
  const uint8_t password[] = {'o', 'w', 'n', 'e', 'r'};
  uint8_t key[32];
  uint32_t word = 0;
  for (auto _ : state) {
    bool ok = pdf::stdsec::authenticateOwner(p, password, 5, key, &word);
    if (!ok) state.SkipWithError("password refused");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Revision6OwnerPassword)->Unit(benchmark::kMicrosecond);

// Returns the IV followed by the ciphertext. The key must have 16 or 32 bytes, because any length
// other than 32 selects AES-128.
std::string encryptAes(const std::string& key, const std::string& plain) {
  std::string iv(16, '\x42');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr,
                     reinterpret_cast<const uint8_t*>(key.data()),
                     reinterpret_cast<const uint8_t*>(iv.data()));
  // Padding adds 1 to 16 bytes, so one extra block is always enough room.
  std::string out(plain.size() + 16, 0);
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(&out[0]), &n,
                    reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()));
  // The final block goes right after the n bytes already written. A plain text of 1048576 bytes
  // gets a whole block of padding, so 1048592 bytes remain after the resize.
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(&out[n]), &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return iv + out;
}

// Decrypts data through a stage of method over a memory source per pass.
void decryptStream(benchmark::State& state, const std::string& data, int32_t method,
                   const std::string& key, size_t plainSize) {
  AppContext ctx;
  // Declared after the context so that it is destroyed before it.
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  Heap* heap = &ctx.heap;
  dataio::RandomAccessSourceRef memory(
      heap->create<dataio::MemorySource>(heap, reinterpret_cast<const uint8_t*>(data.data()),
                                         static_cast<uint32_t>(data.size())),
      heap);
  for (auto _ : state) {
    // Draining uses a source up, so each pass starts a new one over the same memory.
    dataio::BlockSourceRef head(heap->create<dataio::RandomAccessBlockSource>(memory), heap);
    // The stage is installed through the pointer, and the loop below then reads decrypted blocks
    // from the same head.
    dataio::openDecryptingSource(&head, method, reinterpret_cast<const uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
    size_t total = 0;
    for (;;) {
      dataio::BlockRef b = head->getNextBlock();
      // A block of length zero marks the end of the data.
      if (b->length == 0) break;
      total += b->length;
    }
    // For AES the input is 32 bytes longer than the plain text, so this also proves that the IV
    // and the padding were removed.
    if (total != plainSize) state.SkipWithError("wrong length");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(plainSize));
}

void BM_AesStreamDecryption(benchmark::State& state) {
  std::string key(static_cast<size_t>(state.range(0)), '\x17');
  std::string plain(1 << 20, 'p');
  decryptStream(state, encryptAes(key, plain), 3, key, plain.size());
}
BENCHMARK(BM_AesStreamDecryption)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_Rc4StreamDecryption(benchmark::State& state) {
  std::string key(16, '\x17');
  // RC4 keeps the length and does the same work for any bytes, so the input needs no encrypting
  // first; only the length of the output is checked.
  std::string data(1 << 20, 'c');
  decryptStream(state, data, 2, key, data.size());
}
BENCHMARK(BM_Rc4StreamDecryption)->Unit(benchmark::kMillisecond);

}  // namespace
