/*
 * Checks password authentication, file key derivation and permission words for revisions 2 to 6
 * against known results. Fixture turns a table row into byte vectors plus a StandardParams that
 * points into them, and the tests hand those params to authenticateUser, authenticateOwner or
 * computeFileKey. The damage tests shorten a vector or change a scalar; after a vector changes,
 * bind has to run again before the params are used. Refusal has two forms that are kept apart: a
 * plain false, and a thrown lumora::error whose code errorCode returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "docview/engine/store/security/hex.h"
#include "engine/runtime/error.h"
#include "engine/store/security/standard_keys.h"

namespace stdsec = lumora::pdf::stdsec;
using sectest::hex;
using sectest::unhex;

namespace {

// Encrypt dictionaries written by `qpdf --encrypt user owner BITS` over an
// empty document, with the file keys qpdf reports for them
// (--show-encryption-key).
struct QpdfFile {
  const char* name;
  int32_t revision;
  // In bytes, so 5 is the 40-bit key. It also limits how much of the 32-byte key buffer is
  // compared.
  int32_t keyLength;
  const char* o;
  const char* u;
  const char* oe;
  const char* ue;
  const char* perms;
  const char* fileKey;
};

const char kId0[] = "96b9e5049782fcd090ae737ab4aab76e";

// Tests pick rows by position: index 1 must stay a revision 3 row and index 4 a revision 6 row.
// The R3 and R4 rows share O, U and file key, so they differ only in the revision number.
const QpdfFile kFiles[] = {
    {"R2 RC4 40", 2, 5, "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
     "d79c43d70f6e23ffacc94993c36852f74a8b1a536f3b9c13ab60c2cb6174a776", "", "", "",
     "a0146610ee"},
    {"R3 RC4 128", 3, 16, "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
     "9a7dcd4fc7d8a378ff4730d18c5e661d0122456a91bae5134273a6db134c87c4", "", "", "",
     "00fa48e52f8b34b63a87de597e72229a"},
    {"R4 AESV2", 4, 16, "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
     "9a7dcd4fc7d8a378ff4730d18c5e661d0122456a91bae5134273a6db134c87c4", "", "", "",
     "00fa48e52f8b34b63a87de597e72229a"},
    {"R5 AESV3", 5, 32,
     "826cdbb91c02e2f9b7978925c4db10f425b02f26b46d3490ff82433ee340791c3b5a1928c108186c32f561483c67672b",
     "380d3fc1a2255b8f1bdca2ab9c66106bdc5f1760b357c2bfce38e6786e105ee4a39f0fe892a47c5c48fbace2f3677a19",
     "d921c52f37f92d34bd18e7530a9eb29d8271974684f2e8c760a6fad0db0fd3f1",
     "48aa4a3113e4ef9a096b2583f619aeaf3ed7ab709f85fc5442c5f91667315501",
     "96d1e8a706c0615f18d540b791d23b62",
     "a2c6e709747ec6adf46097d183dc6ec3aa227b6a252bd9b39f56246890795b2b"},
    {"R6 AESV3", 6, 32,
     "127aef173d6991e97db55313d8e967efdb9b36f3ac2ca3c84f0dbac193fb37bcc7c0b79c09d4e919e713c556983a3442",
     "08d1f10b2747576bdecd9d9311559c7e349fd9ac51d40ace95406e211001267ff82c5a64f67815b711590f91384cafba",
     "1b60d78b3442d25a06c5562b2cf90e3cfb1a1cf3a4f6c6fb5d4e6bd7a9e4dd1b",
     "dcda0596ebd331b9059ee8b3399ff6233f6ae9bbe7fff42c4139d1d9a36a096d",
     "6b7f27334632fff8b945297a997d493c",
     "8afbee8d7c667f806de7878cc39d450dcab647a83cfd9632323962423e4534d9"},
};

// Owns the bytes the parameters point into.
struct Fixture {
  // Declared in the order the initializer list fills them; bind runs after that, in the
  // constructor body.
  std::vector<uint8_t> o, u, oe, ue, perms, id0;
  stdsec::StandardParams params;

  explicit Fixture(const QpdfFile& f)
      : o(unhex(f.o)), u(unhex(f.u)), oe(unhex(f.oe)), ue(unhex(f.ue)), perms(unhex(f.perms)),
        id0(unhex(kId0)) {
    params.revision = f.revision;
    params.keyLength = f.keyLength;
    // As a 32-bit word this is 0xFFFFFFFC, every bit set but the lowest two. A test with another P
    // overwrites it.
    params.p = -4;
    bind();
  }
  // Stores raw pointers and lengths, so resizing a vector has no effect on params until this runs
  // again. An empty vector becomes a null pointer with length 0.
  void bind() {
    auto view = [](const std::vector<uint8_t>& v) {
      stdsec::Bytes b;
      b.data = v.empty() ? nullptr : v.data();
      b.length = static_cast<int32_t>(v.size());
      return b;
    };
    params.o = view(o);
    params.u = view(u);
    params.oe = view(oe);
    params.ue = view(ue);
    params.perms = view(perms);
    params.id0 = view(id0);
  }
};

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
int32_t len(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

// Gives -1 when f returns normally, whatever f's own result was. Exceptions of other types pass
// through and fail the test.
int errorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const lumora::error& e) {
    return e.code;
  }
  return -1;
}

}  // namespace

TEST(StandardKeys, QpdfFilesOpenWithUserAndOwnerPasswordsAndRefuseOthers) {
  for (const QpdfFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    Fixture fx(f);
    uint8_t key[32];
    uint32_t perms = 0;

    // Cleared before each successful path, so the owner check cannot pass on a key left behind by
    // the user check.
    std::memset(key, 0, sizeof key);
    ASSERT_TRUE(stdsec::authenticateUser(fx.params, bytes("user"), 4, key, &perms));
    EXPECT_EQ(hex(key, static_cast<size_t>(f.keyLength)), f.fileKey);
    EXPECT_EQ(perms, 0xFFFFFFFCu);

    std::memset(key, 0, sizeof key);
    ASSERT_TRUE(stdsec::authenticateOwner(fx.params, bytes("owner"), 5, key, &perms));
    EXPECT_EQ(hex(key, static_cast<size_t>(f.keyLength)), f.fileKey);
    EXPECT_EQ(perms, stdsec::kOwnerPermissions);

    // Near misses of both passwords: nothing, a prefix, one extra letter, a trailing blank and a
    // different case. They would expose a comparison that stops early, trims or folds case.
    for (const char* wrong : {"", "use", "users", "owner ", "User"}) {
      EXPECT_FALSE(stdsec::authenticateUser(fx.params, bytes(wrong), len(wrong), key, &perms))
          << wrong;
      EXPECT_FALSE(stdsec::authenticateOwner(fx.params, bytes(wrong), len(wrong), key, &perms))
          << wrong;
    }
    // The user password is not an owner password.
    EXPECT_FALSE(stdsec::authenticateOwner(fx.params, bytes("user"), 4, key, &perms));
  }
}

TEST(StandardKeys, EmptyUserPasswordWithRestrictedPermissions) {
  // qpdf --encrypt "" owner 128 --use-aes=n --print=none --modify=none, and
  // qpdf --encrypt "" owner 256 --print=none.
  const QpdfFile files[] = {
      {"R3 empty", 3, 16, "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
       "ff1b14e8551d870842c55d078070302a0122456a91bae5134273a6db134c87c4", "", "", "",
       "4c2fbd9603b85289142391f275539749"},
      {"R6 empty", 6, 32,
       "cf261d6412f455335f6da839c7846f2e17b523920240cebf015ae881002949619f3d3a164bb97d53cb2154fa3ce750de",
       "c32600a0401847ebd5a6acaf5b3ef255ae25b4906680724046c444e04c1e9a1f3d16bc827a438d33f17e36d779214a44",
       "b28116bb03485a85b03c651598fa7ade60076bbf14681daca7967e5f2e26c34b",
       "3d485d58763bc21f2157a55a69086109c38156078f80afc5c2ec0d193b7aee60",
       "e0bef6cc022183c0ecab1794e0de3983",
       "3c8b460e9c243e4ebfe91464f20849294b4888935751d80e8fb4c834bcf8e498"},
  };
  // These are 0xFFFFF2D0 and 0xFFFFF7F8. Both have the bit of value 4 clear, which is the print
  // bit tested below.
  const int32_t p[] = {-3376, -2056};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(files[k].name);
    Fixture fx(files[k]);
    fx.params.p = p[k];
    uint8_t key[32];
    uint32_t perms = 0;
    // The empty password is given as a null pointer with length 0.
    ASSERT_TRUE(stdsec::authenticateUser(fx.params, nullptr, 0, key, &perms));
    EXPECT_EQ(hex(key, static_cast<size_t>(files[k].keyLength)), files[k].fileKey);
    EXPECT_EQ(perms, stdsec::permissionWord(files[k].revision, p[k]));
    EXPECT_EQ(perms & 4u, 0u);  // print not allowed
    ASSERT_TRUE(stdsec::authenticateOwner(fx.params, bytes("owner"), 5, key, &perms));
    EXPECT_EQ(perms, 0xFFFFFFFCu);  // the owner may print although P forbids it
    EXPECT_EQ(hex(key, static_cast<size_t>(files[k].keyLength)), files[k].fileKey);
  }
}

TEST(StandardKeys, DamagedRevision6Values) {
  const QpdfFile& f = kFiles[4];
  uint8_t key[32];
  uint32_t perms = 0;
  {
    // Perms decrypting to another P refuses the right user password; the
    // owner path does not look at Perms.
    Fixture fx(f);
    fx.params.p = -8;
    EXPECT_FALSE(stdsec::authenticateUser(fx.params, bytes("user"), 4, key, &perms));
    EXPECT_TRUE(stdsec::authenticateOwner(fx.params, bytes("owner"), 5, key, &perms));
    fx.params.p = -4;
    // P is back at its matching value, so this refusal can only come from the metadata flag.
    fx.params.encryptMetadata = false;
    EXPECT_FALSE(stdsec::authenticateUser(fx.params, bytes("user"), 4, key, &perms));
  }
  {
    Fixture fx(f);
    // One byte short of the 16-byte block. This yields false, unlike the short values below, which
    // throw.
    fx.perms.resize(15);
    fx.bind();
    EXPECT_FALSE(stdsec::authenticateUser(fx.params, bytes("user"), 4, key, &perms));
  }
  // Each row cuts one value by a single byte, 48 to 47 or 32 to 31, and owner selects the
  // authentication path that needs that value.
  struct {
    const char* what;
    std::vector<uint8_t> Fixture::*field;
    size_t size;
    bool owner;
  } shortValues[] = {
      {"U", &Fixture::u, 47, false},
      {"UE", &Fixture::ue, 31, false},
      {"O", &Fixture::o, 47, true},
      {"OE", &Fixture::oe, 31, true},
  };
  for (const auto& c : shortValues) {
    Fixture fx(f);
    (fx.*c.field).resize(c.size);
    fx.bind();
    // The boolean result is dropped on purpose: a call that merely returned false would give -1
    // here and fail the comparison.
    int code = errorCode([&] {
      if (c.owner)
        stdsec::authenticateOwner(fx.params, bytes("owner"), 5, key, &perms);
      else
        stdsec::authenticateUser(fx.params, bytes("user"), 4, key, &perms);
    });
    EXPECT_EQ(code, lumora::kErrBadData) << c.what;
  }
}

TEST(StandardKeys, DamagedLegacyValues) {
  // Holds just 16 bytes, so the 32-byte key length at the end has to be refused before anything
  // that long is written.
  uint8_t key[16];
  uint32_t perms = 0;
  Fixture fx(kFiles[1]);
  fx.o.resize(31);
  fx.bind();
  EXPECT_EQ(errorCode([&] { stdsec::authenticateOwner(fx.params, bytes("owner"), 5, key, &perms); }),
            lumora::kErrBadData);
  Fixture shortU(kFiles[1]);
  // One byte less than the 16 that revision 3 compares. A short U is a failed match, while the
  // short O above is an error.
  shortU.u.resize(15);
  shortU.bind();
  EXPECT_FALSE(stdsec::authenticateUser(shortU.params, bytes("user"), 4, key, &perms));
  // A key length the legacy revisions cannot produce is refused, never read
  // past the 16-byte digest.
  Fixture longKey(kFiles[1]);
  longKey.params.keyLength = 32;
  EXPECT_EQ(errorCode([&] { stdsec::computeFileKey(longKey.params, bytes("user"), 4, key); }),
            lumora::kErrUnsupported);
}

// The lowest two bits come out clear, so -1 gives 0xFFFFFFFC. For -3904 the word is 0xFFFFF0C0,
// which passes through unchanged.
TEST(StandardKeys, PermissionWord) {
  EXPECT_EQ(stdsec::permissionWord(3, -3904), 0xFFFFF0C0u);
  EXPECT_EQ(stdsec::permissionWord(3, -4), 0xFFFFFFFCu);
  EXPECT_EQ(stdsec::permissionWord(4, -1), 0xFFFFFFFCu);
  // Revision 2 derives bits 9-12 from bits 3-6.
  EXPECT_EQ(stdsec::permissionWord(2, -64) & 0xF00u, 0u);
  EXPECT_EQ(stdsec::permissionWord(2, -4), 0xFFFFFFFCu);
  // The input is 0xFFFFF0C4. Bit 3 (value 4) is copied to bit 12 (value 0x800), and 0x0C4 becomes
  // 0x8C4.
  EXPECT_EQ(stdsec::permissionWord(2, -3904 | 4), 0xFFFFF8C4u);  // print only
}
