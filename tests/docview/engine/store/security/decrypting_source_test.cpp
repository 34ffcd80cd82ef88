// The decrypting stages of the decode chain, read in pieces of every size,
// against libcrypto's own CBC encryption with padding.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "docview/engine/store/store_fixture.h"
#include "engine/store/dataio/decrypting_source.h"
#include "engine/store/security/rc4.h"

using namespace lumora;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Hands out data in pieces of the given sizes (the last size repeats).
class PieceSource final : public dataio::BlockSource {
 public:
  PieceSource(Heap* heap, std::string data, std::vector<size_t> sizes)
      : heap_(heap), data_(std::move(data)), sizes_(std::move(sizes)) {}
  dataio::BlockRef getNextBlock() override {
    // Past the end of the list the last size repeats: {3, 16, 1} gives 3, 16, 1, 1 and so on. The
    // list must not be empty, and a size of 0 would look like the end of the data.
    size_t want = sizes_[index_ < sizes_.size() ? index_ : sizes_.size() - 1];
    ++index_;
    // Once the data is used up n is 0, and the empty block tells the reader that the end is
    // reached.
    size_t n = std::min(want, data_.size() - position_);
    dataio::BlockRef b(heap_->create<dataio::BufferBlock>(
                           heap_, reinterpret_cast<const uint8_t*>(data_.data()) + position_,
                           static_cast<uint32_t>(n)),
                       heap_);
    position_ += n;
    return b;
  }
  // Restarts the sequence of sizes along with the data, so a second pass is split like the first.
  void reset() override { position_ = index_ = 0; }
  bool isAtEnd() override { return position_ >= data_.size(); }
  uint32_t memoryUsed() const override { return 0; }

 private:
  Heap* heap_;
  std::string data_;
  std::vector<size_t> sizes_;
  size_t position_ = 0, index_ = 0;
};

// The source is created on the engine's heap, so the engine has to outlive the returned reference.
dataio::BlockSourceRef pieces(Engine& e, const std::string& data, std::vector<size_t> sizes) {
  return dataio::BlockSourceRef(e.heap()->create<PieceSource>(e.heap(), data, std::move(sizes)),
                                e.heap());
}

// Reads everything, asking for at most limit blocks.
std::string drain(dataio::BlockSource* s, size_t limit = 1u << 20) {
  std::string out;
  // A small limit stops a test in mid-stream; the large default keeps a source that never ends
  // from hanging the run.
  for (size_t k = 0; k < limit; ++k) {
    dataio::BlockRef b = s->getNextBlock();
    if (b->length == 0) break;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
  return out;
}

std::string pattern(size_t n) {
  std::string s(n, 0);
  // The factor is odd, so the bytes repeat only after 256 positions (7, 138, 13, ...). A lost,
  // doubled or swapped 16-byte block therefore changes the text.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// IV followed by the CBC encryption of plain (standard padding unless
// padding is false).
std::string aesEncrypt(const std::string& key, const std::string& iv, const std::string& plain,
                       bool padding = true) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr,
                     reinterpret_cast<const uint8_t*>(key.data()),
                     reinterpret_cast<const uint8_t*>(iv.data()));
  // Without padding the plain text must be a multiple of 16 bytes long, or the final step fails.
  EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
  // Padding adds at most 16 bytes, so 32 spare bytes are enough.
  std::string out(plain.size() + 32, 0);
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(&out[0]), &n,
                    reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(&out[n]), &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return iv + out;
}

dataio::BlockSourceRef aesOver(dataio::BlockSourceRef head, const std::string& key) {
  // Replaces head with the decrypting stage on top of it. The same method number 3 serves 16-byte
  // and 32-byte keys, so the key length chooses the AES variant.
  dataio::openDecryptingSource(&head, 3, reinterpret_cast<const uint8_t*>(key.data()),
                               static_cast<int32_t>(key.size()));
  return head;
}

const std::string kIv = "0123456789abcdef";

}  // namespace

TEST(AesDecryptingSource, DecryptsInPiecesOfEverySize) {
  // Sizes such as 1, 7 and {15, 1, 2} split the 16-byte vector itself, while 33 and 513 end inside
  // a cipher block, so the stage has to carry partial input between reads.
  const std::vector<std::vector<size_t>> splits = {
      {1u << 20}, {1}, {7}, {16}, {33}, {600}, {3, 16, 1, 513, 15}, {15, 1, 2}};
  for (size_t keySize : {16u, 32u}) {
    std::string key = pattern(keySize + 3).substr(3);
    // Multiples of 16, 0 included, gain a whole block of padding, so length 0 still has one block
    // behind the vector and must come out empty.
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 511u, 512u, 513u, 4096u, 5000u}) {
      std::string plain = pattern(length);
      std::string data = aesEncrypt(key, kIv, plain);
      for (const auto& split : splits) {
        SCOPED_TRACE(testing::Message() << "key " << keySize << " length " << length
                                        << " first piece " << split[0]);
        Engine e;
        dataio::BlockSourceRef s = aesOver(pieces(e, data, split), key);
        std::string out = drain(s.get());
        EXPECT_TRUE(out == plain) << out.size();
        EXPECT_TRUE(s->isAtEnd());
        // Reading on after the end must keep giving an empty block.
        EXPECT_EQ(s->getNextBlock()->length, 0u);
      }
    }
  }
}

TEST(AesDecryptingSource, ResetStartsAgainWithTheVector) {
  Engine e;
  std::string key(16, 'k'), plain = pattern(3000);
  dataio::BlockSourceRef s = aesOver(pieces(e, aesEncrypt(key, kIv, plain), {100}), key);
  std::string first = drain(s.get(), 2);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(plain.compare(0, first.size(), first), 0);
  // The reset has to reach the source below, because the vector is taken again from the first 16
  // bytes and the chain starts from it.
  s->reset();
  EXPECT_FALSE(s->isAtEnd());
  EXPECT_TRUE(drain(s.get()) == plain);
}

TEST(AesDecryptingSource, DamagedDataNeverReadsPastItsEnd) {
  Engine e;
  std::string key(16, 'k');
  // Shorter than the vector (also split): no output.
  for (size_t n : {0u, 1u, 15u}) {
    for (size_t piece : {1u, 16u}) {
      dataio::BlockSourceRef s = aesOver(pieces(e, kIv.substr(0, n), {piece}), key);
      EXPECT_EQ(drain(s.get()), "") << n;
    }
  }
  // The vector alone, or with less than one block after it: no output.
  EXPECT_EQ(drain(aesOver(pieces(e, kIv + "short", {4}), key).get()), "");
  // A last block whose padding byte is 0 or above 16 is dropped whole.
  std::string plain = pattern(32);
  for (char pad : {'\0', '\x11', '\xff'}) {
    // The chosen byte is encrypted without padding, so it is what the stage finds in the place of
    // the padding length. The first block has already been released and stays.
    plain[31] = pad;
    std::string out = drain(aesOver(pieces(e, aesEncrypt(key, kIv, plain, false), {5}), key).get());
    EXPECT_EQ(out, plain.substr(0, 16)) << int(pad);
  }
  // Truncated inside a block: the partial block is ignored, and what comes
  // out is a prefix of the plain text.
  std::string longPlain = pattern(100);
  std::string data = aesEncrypt(key, kIv, longPlain);
  // The data is 16 + 112 bytes. Cutting 1 leaves six whole blocks; the sixth ends in plain byte
  // 95, which is 0xA4 and no valid padding, so it is dropped and 80 bytes remain. Cutting 17
  // leaves five blocks, hence 64 bytes.
  for (size_t cut : {1u, 5u, 15u, 16u, 17u}) {
    std::string out = drain(aesOver(pieces(e, data.substr(0, data.size() - cut), {7}), key).get());
    EXPECT_LE(out.size(), longPlain.size());
    EXPECT_GE(out.size(), 64u) << cut;
    EXPECT_EQ(longPlain.compare(0, out.size(), out), 0) << cut;
  }
}

TEST(AesDecryptingSource, KeyLengthsAndTheNullKey) {
  Engine e;
  std::string key(24, 'k');
  for (int32_t length : {0, 5, 24, 33}) {
    dataio::BlockSourceRef head = pieces(e, kIv, {16});
    EXPECT_EQ(errorCode([&] {
                dataio::openDecryptingSource(&head, 4, reinterpret_cast<const uint8_t*>(key.data()),
                                             length);
              }),
              kErrUnsupported)
        << length;
  }
  dataio::BlockSourceRef head = pieces(e, "as stored", {4});
  dataio::BlockSource* before = head.get();
  // With a null key no stage is added: head stays the same object and the data is read as stored,
  // whatever the length says.
  dataio::openDecryptingSource(&head, 3, nullptr, 16);
  EXPECT_EQ(head.get(), before);
  EXPECT_EQ(drain(head.get()), "as stored");
}

TEST(Rc4DecryptingSource, DecryptsInPiecesAndRestartsOnReset) {
  const std::string key = "0123456789abcdefXYZ";  // cut to 16 bytes
  std::string plain = pattern(10000);
  std::string data = plain;
  crypto::Rc4 rc4(reinterpret_cast<const uint8_t*>(key.data()), 16);
  // RC4 combines the data with a key stream by XOR, so the same call encrypts and decrypts, and it
  // can work in place. The reference uses 16 key bytes while the stage below is given all 19.
  rc4.process(reinterpret_cast<const uint8_t*>(data.data()), reinterpret_cast<uint8_t*>(&data[0]),
              data.size());
  for (size_t piece : {1u, 100u, 4096u, 4097u, 1u << 20}) {
    SCOPED_TRACE(piece);
    Engine e;
    dataio::BlockSourceRef s = pieces(e, data, {piece});
    dataio::openDecryptingSource(&s, 2, reinterpret_cast<const uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
    std::string first = drain(s.get(), 1);
    // Bytes taken from the upstream but not yet handed out keep the stage
    // from reporting its end.
    if (piece > first.size()) {
      EXPECT_FALSE(s->isAtEnd());
    }
    std::string out = first + drain(s.get());
    EXPECT_TRUE(out == plain);
    EXPECT_TRUE(s->isAtEnd());
    // The key stream depends on the position, so the reset must restart the cipher as well as the
    // source; otherwise the second pass would be noise.
    s->reset();
    EXPECT_TRUE(drain(s.get()) == plain);
  }
}
