// The CMap cache and a font-program cache: one build per key, hits move to
// the most-recent end, entries hold one count and purge only when nobody
// else holds the object, and cached programs are recharged after glyphs.
#include <gtest/gtest.h>

#include <string>

#include "docview/engine/store/io_support.h"
#include "engine/fonts/builtin_cmaps.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace {

// Two lookups with an equal key must give the same parsed map, which the context files under the
// CMap's name in its first string cache. The key carries the table pointer and size found
// beforehand, so the lookup itself has the bytes to parse on a miss.
TEST(CMapCache, PredefinedCMapBuiltOnceAndPurgeable) {
  AppContext ctx;
  uint32_t size = 0;
  const uint8_t* table = text::findBuiltInCMap(&ctx, 1, "90ms-RKSJ-H", &size);
  ASSERT_NE(table, nullptr);
  text::CMapCacheKey key{"90ms-RKSJ-H", 0, table, size};
  text::CMapRef a = PurgeableCache::lookupOrCreateCMap(&ctx, key);
  // The stamp is copied before the second lookup because a hit raises it in place; reading it
  // afterwards would leave nothing to compare.
  uint32_t stamp = ctx.stringCaches[0]->findEntry("90ms-RKSJ-H")->stamp;
  text::CMapRef b = PurgeableCache::lookupOrCreateCMap(&ctx, key);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->refCount, 3);  // two references and the cache
  EXPECT_GT(ctx.stringCaches[0]->findEntry("90ms-RKSJ-H")->stamp, stamp);
  EXPECT_EQ(ctx.stringCaches[0]->entryCount(), 1u);
  EXPECT_GT(ctx.purgeList.chargedTotal, 0u);
  // In Shift-JIS 0x81 is a lead byte, so both bytes form the one code 0x8140. The value 633 shows
  // that the shared map decodes as well as being found.
  const uint8_t code[2] = {0x81, 0x40};
  const uint8_t* p = code;
  text::CMapResult r{0, nullptr, nullptr};
  a->decode(&r, &p, code + 2, nullptr);
  EXPECT_EQ(r.value, 633u);
  // Both references have to go first, since an entry whose object is held elsewhere stays. With
  // only the cache's count left, the entry is dropped and its charge returns to 0.
  a.reset();
  b.reset();
  ctx.stringCaches[0]->discardUnheld();
  EXPECT_EQ(ctx.stringCaches[0]->entryCount(), 0u);
  EXPECT_EQ(ctx.purgeList.chargedTotal, 0u);
}

// A parse that throws must leave neither an entry nor a charge behind, or a later lookup of the
// same name could meet a half-built map. The string cache itself exists after the failure, which
// is why it can be asked for its count.
TEST(CMapCache, ParseErrorsLeaveNoEntry) {
  AppContext ctx;
  const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF};  // a block with a 255-entry count, then nothing
  text::CMapCacheKey key{"Broken", 0, junk, sizeof(junk)};
  EXPECT_THROW(PurgeableCache::lookupOrCreateCMap(&ctx, key), error);
  EXPECT_EQ(ctx.stringCaches[0]->entryCount(), 0u);
  EXPECT_EQ(ctx.purgeList.chargedTotal, 0u);
}

// The integer key 7 stands in for whatever identifies a font file; the create callback runs on a
// miss only, so its counter tells hits from builds.
TEST(FontProgramCache, OneProgramPerKeyRechargedAfterGlyphs) {
  const char kFont[] = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  std::string bytes = storetest::readFile(kFont);
  if (bytes.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  AppContext ctx;
  CacheRecord cache(&ctx, compareEntryKey, fonts::releaseProgramValue, fonts::programCanPurge,
                    fonts::retainProgramValue);
  int built = 0;
  // The callback returns a plain pointer, so it ends with forget(): the count held by ref passes
  // to the caller instead of being dropped when ref goes out of scope.
  auto create = [&]() -> fonts::FontProgram* {
    ++built;
    dataio::RandomAccessSourceRef src = dataio::makeCounted<dataio::MemorySource>(
        &ctx.heap, &ctx.heap, reinterpret_cast<const uint8_t*>(bytes.data()),
        static_cast<uint32_t>(bytes.size()));
    fonts::FontProgramRef ref;
    fonts::createFontProgram(&ref, fonts::kFontFileCFF, &ctx, src, false);
    return ref.forget();
  };
  fonts::FontProgramRef a = PurgeableCache::lookupOrCreateProgram(&cache, 7, create);
  fonts::FontProgramRef b = PurgeableCache::lookupOrCreateProgram(&cache, 7, create);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(a.get(), b.get());
  // findEntry takes the address of a key, so the 7 used in the lookups needs a variable of its own
  // here.
  intptr_t key = 7;
  PurgeableCache::Entry* e = cache.findEntry(&key);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->charged, a->memoryCost());
  MemoryContext arena(&ctx, 4096, 1024);
  fonts::GlyphPath path(&ctx, &arena);
  Matrix o;
  e->charged = 1;  // any stale charge is replaced after the next glyph
  // The total is moved along with the faked charge. Only this program is charged, so the sum
  // becomes 1, the same as the entry, and both must be back at memoryCost() after the glyph is
  // built.
  ctx.purgeList.chargedTotal = ctx.purgeList.chargedTotal - a->memoryCost() + 1;
  a->buildGlyphOutline(&path, &o, 36, Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0});
  EXPECT_EQ(e->charged, a->memoryCost());
  EXPECT_EQ(ctx.purgeList.chargedTotal, a->memoryCost());
  a.reset();
  cache.discardUnheld();
  EXPECT_EQ(cache.entryCount(), 1u);  // b still holds the program
  b.reset();
  cache.discardUnheld();
  EXPECT_EQ(cache.entryCount(), 0u);
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// The least a Font can be: no program, an empty box and a fixed size, so the cache tests need no
// font data and know every charge beforehand.
class CountingFont final : public fonts::Font {
 public:
  explicit CountingFont(AppContext* ctx) : Font(ctx, pdf::ObjectHandle()) {}
  int isType3() const override { return 0; }
  int glyphProgramFlags() const override { return 0; }
  void getFontBBox(FixedRect* out) const override { *out = FixedRect{0, 0, 0, 0}; }
  const FixedRect* textSpaceBBox() const override { return nullptr; }
  fonts::FontProgramRef* programRef() override { return nullptr; }
  uint32_t memoryUsed() const override { return 500; }
};

int g_created = 0;
// Creation callbacks receive only the context and the dictionary, so the recursive ones reach the
// cache through this pointer. A test using them sets it to its own local cache before calling
// getFont.
pdf::FontCache* g_cache = nullptr;

fonts::Font* makeFont(AppContext* ctx, const pdf::ObjectHandle&) {
  ++g_created;
  return ctx->heap.create<CountingFont>(ctx);
}

// A font whose creation looks its own dictionary up again.
fonts::Font* recursiveFont(AppContext* ctx, const pdf::ObjectHandle& dict) {
  // The lookup comes before any font is made, so each level enters the next and the create call
  // below is not reached.
  fonts::FontRef again = g_cache->getFont(dict);
  return ctx->heap.create<CountingFont>(ctx);
}

// Looks its own dictionary up once from inside its creation.
int g_depth = 0;
fonts::Font* onceRecursiveFont(AppContext* ctx, const pdf::ObjectHandle& dict) {
  // The counter is 0 for the outermost call only; the nested call sees 1 and goes straight to
  // creating its font. The reference inner dies with the if statement, so the nested font is not
  // kept alive from here when the outer one is made.
  if (g_depth++ == 0) fonts::FontRef inner = g_cache->getFont(dict);
  return ctx->heap.create<CountingFont>(ctx);
}

// Two fonts are created for one dictionary: the nested lookup stores its font while the outer
// creation is still running. A single entry, a count of 2 and a charge of 500 rather than 1000
// show that only one of them stays.
TEST(PdfFontCache, CreationThatFindsItselfKeepsOneEntry) {
  AppContext ctx;
  pdf::FontCache cache(&ctx, onceRecursiveFont);
  g_cache = &cache;
  g_depth = 0;
  pdf::Value dict{};
  dict.type = pdf::kDictionary;
  pdf::ObjectHandle h(&dict, nullptr, nullptr, nullptr);
  fonts::FontRef f = cache.getFont(h);
  EXPECT_EQ(cache.record().entryCount(), 1u);
  EXPECT_EQ(f->refCount, 2);  // the caller and the cache
  EXPECT_EQ(ctx.purgeList.chargedTotal, 500u);
}

TEST(PdfFontCache, OneFontPerDictionaryHitsAndPurge) {
  AppContext ctx;
  pdf::FontCache cache(&ctx, makeFont);
  pdf::Value dict{};
  dict.type = pdf::kDictionary;
  pdf::ObjectHandle h(&dict, nullptr, nullptr, nullptr);
  // The counter is shared by the whole file, so it is cleared before the lookups it measures.
  g_created = 0;
  fonts::FontRef a = cache.getFont(h);
  fonts::FontRef b = cache.getFont(h);
  EXPECT_EQ(g_created, 1);
  EXPECT_EQ(a.get(), b.get());
  // The font points back to its entry, which gives access to the charge without another search.
  EXPECT_NE(a->cacheEntry, nullptr);
  EXPECT_EQ(a->cacheEntry->charged, 500u);
  a.reset();
  b.reset();
  // A plain pointer is taken on purpose: another FontRef would add a count and hide that the cache
  // is the last holder.
  fonts::Font* alive = static_cast<fonts::Font*>(cache.record().findEntry(&h.value)->value);
  EXPECT_EQ(alive->refCount, 1);  // kept by the cache alone, so purgeable
  cache.record().discardUnheld();
  EXPECT_EQ(cache.record().entryCount(), 0u);
}

TEST(PdfFontCache, RecursiveCreation) {
  AppContext ctx;
  pdf::Value dict{};
  dict.type = pdf::kDictionary;
  pdf::ObjectHandle h(&dict, nullptr, nullptr, nullptr);
  // On an engine thread a self-referencing creation ends with error 4.
  char here;
  // The limit is derived from the address of a local, 256 KiB below this frame, so the endless
  // recursion is stopped by the engine's own check with an error that can be caught.
  ThreadRecord record(&ctx, reinterpret_cast<uintptr_t>(&here) - 256 * 1024, 1024, 256);
  ctx.currentThread = &record;
  pdf::FontCache cache(&ctx, recursiveFont);
  g_cache = &cache;
  try {
    cache.getFont(h);
    FAIL() << "no error";
  } catch (const error& e) {
    EXPECT_EQ(e.code, kErrStackExhausted);
  }
  // The context was declared before the record and outlives it, so the pointer is cleared before
  // the record is destroyed.
  ctx.currentThread = nullptr;
  // None of the unwound levels finished a font, so the cache must still be empty.
  EXPECT_EQ(cache.record().entryCount(), 0u);
}

}  // namespace
}  // namespace lumora
