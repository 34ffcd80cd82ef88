/*
 * Decrypts a block source on the fly, with RC4 or with AES in CBC mode, as a stage that
 * openDecryptingSource puts in front of the given head. Both stages hold one upstream block in
 * input_ and count the bytes taken from it in used_, so one large block can feed several calls.
 * The AES stage takes its initialization vector from the first 16 bytes and regroups the rest into
 * whole cipher blocks. Both keep a copy of the key, because a reset has to set up the cipher anew.
 */
#include "engine/store/dataio/decrypting_source.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/runtime/error.h"

namespace lumora {
namespace dataio {

namespace {
constexpr uint32_t kAesBlock = 16;
constexpr int32_t kMethodAesV2 = 3;
constexpr int32_t kMethodAesV3 = 4;
}  // namespace

RC4DecryptingSource::RC4DecryptingSource(BlockSourceRef upstream, const uint8_t* key,
                                         int32_t keyLength)
    : heap_(upstream.heap()), upstream_(static_cast<BlockSourceRef&&>(upstream)) {
  if (keyLength < 0) keyLength = 0;
  // A longer key is cut to the size of key_, and a negative length counts as 0.
  if (keyLength > static_cast<int32_t>(sizeof key_)) keyLength = sizeof key_;
  keyLength_ = keyLength;
  if (keyLength > 0) std::memcpy(key_, key, static_cast<size_t>(keyLength));
  rc4_.init(key_, static_cast<size_t>(keyLength_));
}

RC4DecryptingSource::~RC4DecryptingSource() { OPENSSL_cleanse(key_, sizeof key_); }

BlockRef RC4DecryptingSource::getNextBlock() {
  if (!input_ || used_ >= input_->length) {
    input_.reset();
    used_ = 0;
    BlockRef next = upstream_->getNextBlock();
    // The upstream's empty block is passed on as the end mark.
    if (next->length == 0) return next;
    input_ = static_cast<BlockRef&&>(next);
  }
  uint32_t n = input_->length - used_;
  if (n > FilterBlock::kCapacity) n = FilterBlock::kCapacity;
  FilterBlock* out = heap_->create<FilterBlock>();
  BlockRef ref(out, heap_);
  // The RC4 state runs on from call to call, so the bytes must go through once and in order; where
  // the blocks are cut makes no difference.
  rc4_.process(input_->data + used_, out->storage, n);
  out->length = n;
  used_ += n;
  return ref;
}

void RC4DecryptingSource::reset() {
  upstream_->reset();
  input_.reset();
  used_ = 0;
  // The key stream has to start over together with the upstream, or the same bytes would decrypt
  // differently.
  rc4_.init(key_, static_cast<size_t>(keyLength_));
}

bool RC4DecryptingSource::isAtEnd() {
  return (!input_ || used_ >= input_->length) && upstream_->isAtEnd();
}

uint32_t RC4DecryptingSource::memoryUsed() const {
  uint32_t total = 304 + static_cast<uint32_t>(keyLength_) + 12;
  // The upstream and the input block are counted only when this stage is their sole holder.
  if (upstream_->refCount == 1) total += upstream_->memoryUsed();
  if (input_ && input_->isUnique()) total += input_->memoryUsed();
  return total;
}

AESDecryptingSource::AESDecryptingSource(BlockSourceRef upstream, const uint8_t* key,
                                         int32_t keyLength)
    : heap_(upstream.heap()), upstream_(static_cast<BlockSourceRef&&>(upstream)),
      keyLength_(keyLength) {
  if (keyLength != 16 && keyLength != 32) throwRuntimeError(kErrUnsupported);
  std::memcpy(key_, key, static_cast<size_t>(keyLength));
  // Pulls data from the upstream already during construction, to get the vector.
  start();
}

AESDecryptingSource::~AESDecryptingSource() {
  OPENSSL_cleanse(key_, sizeof key_);
  OPENSSL_cleanse(gathered_, sizeof gathered_);
}

// Unread bytes in input_, fetching a block when it is used up. 0 means the end of the upstream,
// which is remembered so that it is not asked again.
uint32_t AESDecryptingSource::available() {
  if (input_ && used_ < input_->length) return input_->length - used_;
  input_.reset();
  used_ = 0;
  if (upstreamEnded_) return 0;
  BlockRef next = upstream_->getNextBlock();
  if (next->length == 0) {
    upstreamEnded_ = true;
    return 0;
  }
  input_ = static_cast<BlockRef&&>(next);
  return input_->length;
}

// Stops short, with fill_ below want, only when the upstream ends. With 5 bytes left and then a
// block of 100, gathering 16 takes 5 and 11 and leaves used_ at 11.
void AESDecryptingSource::gather(uint32_t want) {
  while (fill_ < want) {
    uint32_t d = available();
    if (d == 0) return;
    uint32_t n = want - fill_ < d ? want - fill_ : d;
    std::memcpy(gathered_ + fill_, input_->data + used_, n);
    fill_ += n;
    used_ += n;
  }
}

void AESDecryptingSource::start() {
  input_.reset();
  used_ = 0;
  upstreamEnded_ = false;
  finished_ = false;
  cipher_.reset();
  fill_ = 0;
  const uint8_t* iv;
  uint32_t ivLength;
  // The vector is used in place when the first block holds all of it; otherwise it is pieced
  // together in gathered_.
  if (available() >= kAesBlock) {
    iv = input_->data;
    ivLength = kAesBlock;
    used_ = kAesBlock;
  } else {
    gather(kAesBlock);
    iv = gathered_;
    ivLength = fill_;
  }
  // A vector short of 16 bytes leaves the cipher unprepared: it produces
  // nothing, so data shorter than the vector decrypts to no bytes.
  cipher_.reset(new crypto::CipherHolder(key_, keyLength_, iv, static_cast<int32_t>(ivLength),
                                         crypto::CipherHolder::kDecrypt));
  fill_ = 0;
}

void AESDecryptingSource::reset() {
  // The upstream must be rewound first, because start reads the vector from it at once.
  upstream_->reset();
  start();
}

BlockRef AESDecryptingSource::getNextBlock() {
  AESBlock* out = heap_->create<AESBlock>();
  BlockRef ref(out, heap_);
  if (finished_) return ref;
  for (;;) {
    const uint8_t* selected = nullptr;
    uint32_t count = 0;
    uint32_t d = available();
    if (d >= kAesBlock) {
      // Only whole cipher blocks are taken: of 100 bytes 96 go now, and the last 4 are gathered
      // with 12 from the next upstream block.
      count = d > AESBlock::kCapacity ? AESBlock::kCapacity : d - d % kAesBlock;
      selected = input_->data + used_;
      used_ += count;
    } else {
      // A block split across upstream blocks: gather exactly one, leaving
      // the rest of the input where it is.
      fill_ = 0;
      gather(kAesBlock);
      // Fewer than 16 bytes at the very end are dropped, and count stays 0.
      if (fill_ == kAesBlock) {
        selected = gathered_;
        count = kAesBlock;
      }
      fill_ = 0;
    }
    if (count == 0) {
      // The end: the held-back block without its padding.
      out->length = static_cast<uint32_t>(cipher_->finish(out->storage, AESBlock::kCapacity));
      // finish runs once; later calls return the empty block created above.
      finished_ = true;
      return ref;
    }
    int32_t n = cipher_->process(selected, static_cast<int32_t>(count), out->storage,
                                 AESBlock::kCapacity, crypto::CipherHolder::kCbcDecrypt);
    // The cipher can hold back a block and give nothing yet. Returning an empty block then would
    // signal the end, so the loop feeds it more.
    if (n > 0) {
      out->length = static_cast<uint32_t>(n);
      return ref;
    }
  }
}

void openDecryptingSource(BlockSourceRef* head, int32_t method, const uint8_t* key,
                          int32_t keyLength) {
  // Without a key *head stays as it is and the data passes through unchanged.
  if (key == nullptr) return;
  Heap* heap = head->heap();
  BlockSource* stage;
  // Both AES methods share one class, and the key length of 16 or 32 selects the variant. Any
  // other method value gets RC4.
  if (method == kMethodAesV2 || method == kMethodAesV3)
    stage = heap->create<AESDecryptingSource>(*head, key, keyLength);
  else
    stage = heap->create<RC4DecryptingSource>(*head, key, keyLength);
  *head = BlockSourceRef(stage, heap);
}

}  // namespace dataio
}  // namespace lumora
