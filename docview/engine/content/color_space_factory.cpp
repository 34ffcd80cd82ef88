/*
 * Turns a family name, resource name or PDF array into a counted ColorSpaceHandle. Control starts
 * in resolve, which sorts the name into a kind; direct and Separation kinds go on to create, which
 * may substitute a Default space from the resources and otherwise calls build, while Pattern and
 * Indexed are assembled beside it. Operands that are themselves colour spaces go back through
 * element to resolve with a narrower request, and ICCBased alternates go straight to create. A
 * depth counter passed along these calls ends chains that refer to themselves. Argument wrappers
 * live in the arena, while colour spaces and tint functions live on the context's heap.
 */
#include "engine/content/color_space_factory.h"

#include <cstring>
#include <vector>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace graphics {

namespace D = pdf::Dictionary;
namespace A = pdf::Array;

namespace {

// Being noreturn, it can end functions that return a value, so the failing branches below need no
// dummy result.
[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// ---- arguments over a PDF array ---------------------------------------------

const char* nameText(const pdf::ObjectHandle& h) {
  if (h.type() != pdf::kName) bad();
  return reinterpret_cast<const char*>(h.value->bytes->bytes);
}

}  // namespace

ObjectColorSpaceArgs::ObjectColorSpaceArgs(const pdf::ObjectHandle& array) : array_(array) {
  if (array_.type() != pdf::kArray) bad();
}

const char* ObjectColorSpaceArgs::nameAt(uint32_t i) const { return nameText(A::get(array_, i)); }

int32_t ObjectColorSpaceArgs::integerAt(uint32_t i) const { return A::getInteger(array_, i); }

ColorSpaceArgs* ObjectColorSpaceArgs::arrayAt(uint32_t i, MemoryContext* arena) const {
  pdf::ObjectHandle sub = A::get(array_, i);
  if (sub.type() != pdf::kArray) bad();
  return arena->create<ObjectColorSpaceArgs>(sub);
}

uint32_t ObjectColorSpaceArgs::length() const { return A::count(array_); }

int32_t ObjectColorSpaceArgs::typeAt(uint32_t i) const { return A::get(array_, i).type(); }

// Streams pass this check too, as their value is a kDictionary; a caller that needs stream data
// tests container->isStream() as well, as indexed does.
pdf::ObjectHandle ObjectColorSpaceArgs::dictionaryAt(uint32_t i) const {
  pdf::ObjectHandle d = A::get(array_, i);
  if (d.type() != pdf::kDictionary) bad();
  return d;
}

const uint8_t* ObjectColorSpaceArgs::stringAt(uint32_t i, uint32_t* length) const {
  pdf::ObjectHandle s = A::get(array_, i);
  if (s.type() != pdf::kString) bad();
  *length = static_cast<uint32_t>(s.value->bytes->length);
  return s.value->bytes->bytes;
}

namespace {

// ---- families -----------------------------------------------------------------

constexpr uint32_t kAbbreviations = 1, kSeparation = 2, kSixteenBit = 4, kBuildingDefault = 8;

// Maps a name to its kind, for resolve alone. A kKindDirect or kKindSeparation name also needs a
// row in kFamilies with the same abbreviationOnly, or create rejects it; Pattern and Indexed names
// need none.
struct KindRow {
  const char* name;
  int32_t kind;
  bool abbreviationOnly;
};

// Takes the bit left free between kKindIndexed (4) and kKindNone (16), so it can be used in a
// forbiddenKinds mask. It stays internal: finished Separation and DeviceN handles carry
// kKindDirect.
constexpr int32_t kKindSeparation = 8;

const KindRow kKinds[] = {
    {"DeviceGray", kKindDirect, false}, {"DeviceRGB", kKindDirect, false},  {"ICCBased", kKindDirect, false},
    {"CalGray", kKindDirect, false},    {"CalRGB", kKindDirect, false},     {"Lab", kKindDirect, false},
    {"DeviceCMYK", kKindDirect, false}, {"Pattern", kKindPattern, false},   {"Indexed", kKindIndexed, false},
    {"Separation", kKindSeparation, false}, {"DeviceN", kKindSeparation, false}, {"CalCMYK", kKindDirect, false},
    {"G", kKindDirect, true},           {"RGB", kKindDirect, true},         {"CMYK", kKindDirect, true},
    {"I", kKindIndexed, true},
};

enum Builder { kGray, kRGB, kCMYK, kCalGray, kCalRGB, kLab, kICCBased, kSeparationSpace };

// Tells create how to make a family. components is read only together with defaultResource, to
// check a substitute, so rows without a default resource may leave it 0.
struct FamilyRow {
  const char* name;
  Builder builder;
  bool abbreviationOnly;
  bool needsSeparation;
  int32_t components;
  const char* defaultResource;
};

// CalCMYK shares the kCMYK builder, so its operands are not looked at, whereas CalGray and CalRGB
// must at least have a dictionary. It also has no default resource, so DefaultCMYK does not
// replace it.
const FamilyRow kFamilies[] = {
    {"DeviceGray", kGray, false, false, 1, "DefaultGray"},
    {"DeviceRGB", kRGB, false, false, 3, "DefaultRGB"},
    {"DeviceCMYK", kCMYK, false, false, 4, "DefaultCMYK"},
    {"CalGray", kCalGray, false, false, 0, nullptr},
    {"CalRGB", kCalRGB, false, false, 0, nullptr},
    {"CalCMYK", kCMYK, false, false, 0, nullptr},
    {"Lab", kLab, false, false, 0, nullptr},
    {"ICCBased", kICCBased, false, false, 0, nullptr},
    {"Separation", kSeparationSpace, false, true, 1, nullptr},
    {"DeviceN", kSeparationSpace, false, true, 0, nullptr},
    {"G", kGray, true, false, 1, "DefaultGray"},
    {"RGB", kRGB, true, false, 3, "DefaultRGB"},
    {"CMYK", kCMYK, true, false, 4, "DefaultCMYK"},
};

// State of one resolution. It owns none of its three pointers, so they must outlast the call;
// resources may be null, in which case create skips the Default spaces.
struct Factory {
  AppContext* context;
  MemoryContext* arena;
  const pdf::ObjectHandle* resources;

  ColorSpaceHandle resolve(const char* name, const ColorSpaceRequest& request, const ColorSpaceArgs* args,
                           int depth);
  ColorSpaceRef create(const char* family, const ColorSpaceArgs* args, uint32_t flags, int depth);
  ColorSpaceRef build(const FamilyRow& row, const ColorSpaceArgs* args, uint32_t flags, int depth);
  ColorSpaceRef lab(const ColorSpaceArgs* args, uint32_t flags);
  ColorSpaceRef iccBased(const ColorSpaceArgs* args, uint32_t flags, int depth);
  ColorSpaceRef separation(const ColorSpaceArgs* args, uint32_t flags, int depth);
  ColorSpaceHandle indexed(const ColorSpaceArgs* args, const ColorSpaceRequest& request, int depth);
  // A name or an array element at i, resolved with request.
  ColorSpaceHandle element(const ColorSpaceArgs* args, uint32_t i, const ColorSpaceRequest& request, int depth);
};

ColorSpaceHandle direct(ColorSpaceRef object, uint8_t isNone) {
  ColorSpaceHandle h;
  h.kind = kKindDirect;
  // Read before the move below, which leaves object empty.
  h.componentCount = object->componentCount();
  h.initialColor = kInitialColor;
  h.object = std::move(object);
  h.isNone = isNone;
  return h;
}

ColorSpaceHandle Factory::element(const ColorSpaceArgs* args, uint32_t i, const ColorSpaceRequest& request,
                                  int depth) {
  int32_t t = args->typeAt(i);
  // A bare name brings no operands, so families that need them, such as Lab or Indexed, fail when
  // named this way.
  if (t == pdf::kName) return resolve(args->nameAt(i), request, nullptr, depth);
  if (t == pdf::kArray) {
    ColorSpaceArgs* sub = args->arrayAt(i, arena);
    return resolve(sub->nameAt(0), request, sub, depth);
  }
  bad();
}

// Family names are tried before resources. With inlineAbbreviations, RGB means DeviceRGB; without
// it, RGB matches no row, keeps kKindNone and is looked up as a resource name.
ColorSpaceHandle Factory::resolve(const char* name, const ColorSpaceRequest& request, const ColorSpaceArgs* args,
                                  int depth) {
  // The limit is 8 * 2 + 8 = 24. It covers every route through resolve; iccBased has a tighter
  // limit of its own because its recursion goes through create and bypasses this line.
  if (depth > kMaxAlternateChain * 2 + 8) bad();
  int32_t kind = kKindNone;
  for (const KindRow& row : kKinds)
    if (std::strcmp(row.name, name) == 0 && (!row.abbreviationOnly || request.inlineAbbreviations)) {
      kind = row.kind;
      break;
    }
  // Kinds are single bits, so one mask test covers them all. kKindNone in the mask means that a
  // resource name is not accepted here.
  if (static_cast<uint32_t>(kind) & request.forbiddenKinds) bad();
  uint32_t flags = (request.inlineAbbreviations ? kAbbreviations : 0) | (request.separationAllowed ? kSeparation : 0) |
                   (request.sixteenBit ? kSixteenBit : 0);
  switch (kind) {
    case kKindDirect:
    case kKindSeparation: {
      uint8_t isNone = 0;
      if (kind == kKindSeparation && args != nullptr) {
        if (std::strcmp(name, "Separation") == 0) {
          // A missing args array is not caught here; create reaches separation, which raises the
          // error.
          isNone = std::strcmp(args->nameAt(1), "None") == 0;
        } else {
          ColorSpaceArgs* names = args->arrayAt(1, arena);
          // A DeviceN space paints nothing only if every colourant is None: [/None /None] gives 1,
          // [/None /Cyan] gives 0. An empty list also leaves 1, but separation then rejects it.
          isNone = 1;
          for (uint32_t i = 0; i < names->length(); ++i)
            if (std::strcmp(names->nameAt(i), "None") != 0) isNone = 0;
        }
      }
      return direct(create(name, args, flags, depth), isNone);
    }
    case kKindPattern: {
      ColorSpaceHandle h;
      h.kind = kKindPattern;
      // A Pattern without an underlying space keeps an empty object, componentCount 0 and a null
      // initialColor, so users of the handle must test patternHasBase first.
      if (args != nullptr && args->length() > 1) {
        ColorSpaceRequest under = request;
        // Assigned, not or-ed, so a kKindNone bit set by an earlier resource lookup is dropped and
        // the base may again be a resource name. A Pattern under a Pattern stays an error.
        under.forbiddenKinds = kKindPattern;
        ColorSpaceHandle base = element(args, 1, under, depth + 1);
        if (base.kind != kKindDirect && base.kind != kKindIndexed) bad();
        h.object = base.object;
        h.componentCount = base.componentCount;
        h.initialColor = base.initialColor;
        h.isNone = base.isNone;
        h.patternHasBase = 1;
      }
      return h;
    }
    case kKindIndexed:
      return indexed(args, request, depth);
    default: {
      // A resource name: resolved once more, never through a second name.
      pdf::ObjectHandle value = D::getNestedEntry(resources, "ColorSpace", name);
      ColorSpaceRequest again = request;
      // The other forbidden kinds carry over, so a resource name cannot smuggle in a kind the
      // caller refused, for example an Indexed base inside an Indexed space.
      again.forbiddenKinds |= kKindNone;
      if (value.type() == pdf::kName) return resolve(nameText(value), again, nullptr, depth + 1);
      if (value.type() == pdf::kArray) {
        ColorSpaceArgs* a = arena->create<ObjectColorSpaceArgs>(value);
        return resolve(a->nameAt(0), again, a, depth + 1);
      }
      bad();
    }
  }
}

ColorSpaceHandle Factory::indexed(const ColorSpaceArgs* args, const ColorSpaceRequest& request, int depth) {
  if (args == nullptr || args->length() < 2) bad();
  ColorSpaceRequest under = request;
  under.forbiddenKinds = kKindPattern | kKindIndexed;
  ColorSpaceHandle base = element(args, 1, under, depth + 1);
  // Separation and DeviceN bases pass, since direct gives them kKindDirect.
  if (base.kind != kKindDirect || !base.object) bad();
  int32_t hival = args->integerAt(2);
  // The cast turns a negative hival into a large number, so one comparison enforces 0..255.
  if (static_cast<uint32_t>(hival) > 255) bad();
  // One byte per component for each index 0..hival: hival 255 over an RGB base needs 256 * 3 = 768
  // bytes. A longer string is accepted and its tail ignored.
  uint32_t size = static_cast<uint32_t>(hival + 1) * static_cast<uint32_t>(base.object->componentCount());
  std::vector<uint8_t> lookup(size == 0 ? 1 : size);
  if (args->typeAt(3) == pdf::kString) {
    uint32_t length = 0;
    const uint8_t* bytes = args->stringAt(3, &length);
    if (length < size) bad();
    std::memcpy(lookup.data(), bytes, size);
  } else {
    pdf::ObjectHandle stream = args->dictionaryAt(3);
    if (!stream.value->container->isStream()) bad();
    readStreamPrefix(stream, lookup.data(), size);
  }
  ColorSpaceHandle h;
  h.kind = kKindIndexed;
  h.componentCount = 1;
  h.initialColor = kInitialColor;
  h.isNone = base.isNone;
  // The space copies the lookup bytes, so the local vector may end with this call. The handle and
  // the new space each hold their own count.
  h.object = ColorSpaceRef(context->heap.create<IndexedColorSpace>(context, base.object, hival, lookup.data()),
                           &context->heap);
  return h;
}

// Accepts only names in kFamilies, so an ICCBased Alternate or a Default array cannot be Pattern,
// Indexed or a resource name.
ColorSpaceRef Factory::create(const char* family, const ColorSpaceArgs* args, uint32_t flags, int depth) {
  const FamilyRow* row = nullptr;
  for (const FamilyRow& r : kFamilies)
    if (std::strcmp(r.name, family) == 0 && (!r.abbreviationOnly || (flags & kAbbreviations))) {
      // Without permission the row is passed over and no other matches, so Separation and DeviceN
      // end as bad data.
      if (r.needsSeparation && !(flags & kSeparation)) continue;
      row = &r;
      break;
    }
  if (row == nullptr) bad();
  // DefaultGray / DefaultRGB / DefaultCMYK, never while building one (so
  // defaults that name each other cannot loop).
  if (row->defaultResource != nullptr && resources != nullptr && !(flags & kBuildingDefault)) {
    pdf::Optional<pdf::ObjectHandle> v = pdf::ResourceLookup::getOptionalEntry(resources, "ColorSpace",
                                                                               row->defaultResource);
    // Only an array counts as a default; a plain name there is ignored. An array naming the same
    // family is ignored too, as it would change nothing.
    if (v.engaged() && v->type() == pdf::kArray) {
      ObjectColorSpaceArgs* sub = arena->create<ObjectColorSpaceArgs>(*v);
      const char* first = sub->nameAt(0);
      if (std::strcmp(first, family) != 0) {
        ColorSpaceRef substitute;
        try {
          // Separation permission is removed, so a Separation default fails and is dropped like
          // any other unusable one.
          substitute = create(first, sub, (flags & ~(kSeparation | kBuildingDefault)) | kBuildingDefault, depth + 1);
        } catch (const error& e) {
          // A default that is malformed, unsupported or too large for memory must not spoil the
          // page's own colour space, so these errors fall through to build. Anything else is
          // rethrown.
          if (std::strcmp(e.domain, kRuntimeDomain) != 0 ||
              (e.code != kErrOutOfMemory && e.code != kErrBadData && e.code != kErrUnsupported))
            throw;
        }
        // The content supplies operands for the family it named, so the count must agree: a Lab
        // DefaultRGB (3) is taken, a Lab DefaultGray (3 against 1) is not.
        if (substitute && substitute->componentCount() == row->components) return substitute;
      }
    }
  }
  return build(*row, args, flags, depth);
}

ColorSpaceRef Factory::build(const FamilyRow& row, const ColorSpaceArgs* args, uint32_t flags, int depth) {
  switch (row.builder) {
    case kGray: return defaultDeviceGray(context);
    case kRGB: return defaultDeviceRGB(context);
    case kCMYK: return defaultDeviceCMYK(context);
    case kCalGray:
    case kCalRGB:
      if (args == nullptr) bad();
      // Called only for its type check; the dictionary's contents are not used.
      args->dictionaryAt(1);
      return row.builder == kCalGray ? defaultDeviceGray(context) : defaultDeviceRGB(context);
    case kLab: return lab(args, flags);
    case kICCBased: return iccBased(args, flags, depth);
    case kSeparationSpace: return separation(args, flags, depth);
  }
  bad();
}

ColorSpaceRef Factory::lab(const ColorSpaceArgs* args, uint32_t flags) {
  if (args == nullptr) bad();
  pdf::ObjectHandle dict = args->dictionaryAt(1);
  ColorSpaceRef space(context->heap.create<DeviceColorSpace>(context, color::kFamilyLab), &context->heap);
  pdf::ObjectHandle range = D::get(dict, "Range");
  if (!range.isNull()) {
    if (range.type() != pdf::kArray) bad();
    // Pairs of minimum and maximum in 16.16: L fixed at 0..100, then a and b from Range. With
    // sixteen-bit samples a and b are halved but L is not, so [-100 100 -100 100] is stored as 0,
    // 100, -50, 50, -50, 50. Without a Range entry no range is set at all.
    Fixed values[6] = {0, 100 << 16, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
      Fixed v = A::getNumber(range, i);
      values[2 + i] = (flags & kSixteenBit) ? v / 2 : v;
    }
    space->setRange(values, 6);
  }
  return space;
}

ColorSpaceRef Factory::iccBased(const ColorSpaceArgs* args, uint32_t flags, int depth) {
  if (args == nullptr) bad();
  pdf::ObjectHandle dict = args->dictionaryAt(1);
  // Only a Default space under construction gets here with this flag. create catches the error, so
  // an ICCBased default gives way to the plain device space.
  if (flags & kBuildingDefault) throwRuntimeError(kErrUnsupported);
  // Depths 0 to 7 pass, so an Alternate that leads back to its own array ends here.
  if (depth >= kMaxAlternateChain) bad();
  pdf::ObjectHandle alternate = D::get(dict, "Alternate");
  pdf::ObjectHandle n = D::get(dict, "N");
  if (n.type() != pdf::kInteger) bad();
  if (alternate.isNull()) return defaultDeviceSpace(context, n.value->i);
  ColorSpaceRef space;
  if (alternate.type() == pdf::kName) {
    // A bare name gets this array's args, so an Alternate of ICCBased returns here with the same
    // dictionary until the depth check fails. Keeping only kSixteenBit withdraws abbreviations and
    // Separation permission for the alternate.
    space = create(nameText(alternate), args, flags & kSixteenBit, depth + 1);
  } else if (alternate.type() == pdf::kArray) {
    ObjectColorSpaceArgs* sub = arena->create<ObjectColorSpaceArgs>(alternate);
    space = create(sub->nameAt(0), sub, flags & kSixteenBit, depth + 1);
  } else {
    bad();
  }
  if (space->componentCount() != n.value->i) bad();
  return space;
}

ColorSpaceRef Factory::separation(const ColorSpaceArgs* args, uint32_t flags, int depth) {
  if (args == nullptr) bad();
  ColorSpaceRequest altRequest;
  altRequest.separationAllowed = false;
  // The alternate may be a device, Cal, Lab or ICCBased space, or a resource name that leads to
  // one.
  altRequest.forbiddenKinds = kKindPattern | kKindIndexed | kKindSeparation;
  altRequest.sixteenBit = (flags & kSixteenBit) != 0;
  ColorSpaceHandle alt = element(args, 2, altRequest, depth + 1);
  if (!alt.object) bad();

  std::vector<const char*> names;
  if (args->typeAt(1) == pdf::kName) {
    names.push_back(args->nameAt(1));
  } else if (args->typeAt(1) == pdf::kArray) {
    ColorSpaceArgs* list = args->arrayAt(1, arena);
    if (list->length() > static_cast<uint32_t>(kMaxColorants)) bad();
    for (uint32_t i = 0; i < list->length(); ++i) names.push_back(list->nameAt(i));
  } else {
    bad();
  }
  int32_t count = static_cast<int32_t>(names.size());
  if (count == 0) bad();
  // A lone colourant All needs no tint function: element 3 is not read and tint stays empty, which
  // SeparationColorSpace permits only in this case.
  bool isAll = count == 1 && std::strcmp(names[0], "All") == 0;
  FunctionRef tint;
  if (!isAll) {
    int32_t n = alt.componentCount;
    bool mapped = false;
    // When every colourant is a process colour of the alternate, a direct mapping replaces the
    // file's tint function, which is then not even read. One unknown name is enough to go back to
    // that function.
    if (alt.kind == kKindDirect && (n == 3 || n == 4) && n >= count) {
      static const char* const kCmyk[4] = {"Cyan", "Magenta", "Yellow", "Black"};
      static const char* const kRgb[3] = {"Red", "Green", "Blue"};
      const char* const* process = n == 4 ? kCmyk : kRgb;
      int32_t map[4] = {-1, -1, -1, -1};
      mapped = true;
      for (int32_t i = 0; i < count && mapped; ++i) {
        bool found = false;
        for (int32_t j = 0; j < n; ++j)
          if (std::strcmp(names[static_cast<size_t>(i)], process[j]) == 0) {
            // Indexed by alternate component, holding the colourant that feeds it, or -1 for none.
            // [/Black /Cyan] over CMYK gives {1, -1, -1, 0}.
            map[j] = i;
            found = true;
          }
        mapped = found;
      }
      if (mapped) {
        auto* f = context->heap.create<ColorantMapFunction>(context, static_cast<uint32_t>(count),
                                                            static_cast<uint32_t>(n));
        tint = FunctionRef(f, &context->heap);
        for (int j = 0; j < 4; ++j) f->map[j] = j < n ? map[j] : -1;
      }
    }
    if (!mapped) {
      int32_t t = args->typeAt(3);
      if (t == pdf::kName) {
        if (std::strcmp(args->nameAt(3), "Identity") != 0) bad();
        tint = FunctionRef(context->heap.create<IdentityFunction>(context, static_cast<uint32_t>(count)),
                           &context->heap);
      } else if (t == pdf::kDictionary) {
        tint = Function::create(context, args->dictionaryAt(3), 0);
      } else {
        bad();
      }
      // The converter hands the function one value per colourant.
      if (tint->inputCount() != static_cast<uint32_t>(count)) bad();
    }
    // The function's outputs are the alternate's components, so the counts must match; this also
    // checks the mapped and Identity cases.
    if (tint->outputCount() != static_cast<uint32_t>(n)) bad();
  }
  return ColorSpaceRef(
      context->heap.create<SeparationColorSpace>(context, count, alt.object, std::move(tint), isAll),
      &context->heap);
}

}  // namespace

ColorSpaceHandle resolveColorSpace(AppContext* context, MemoryContext* arena, const char* name,
                                   const pdf::ObjectHandle* resources, const ColorSpaceRequest& request,
                                   const ColorSpaceArgs* args) {
  Factory f{context, arena, resources};
  return f.resolve(name, request, args, 0);
}

ColorSpaceHandle colorSpaceFromValue(AppContext* context, MemoryContext* arena, const pdf::ObjectHandle& value,
                                     const pdf::ObjectHandle* resources, const ColorSpaceRequest& request) {
  if (value.type() == pdf::kName) return resolveColorSpace(context, arena, nameText(value), resources, request, nullptr);
  if (value.type() == pdf::kArray) {
    ObjectColorSpaceArgs* args = arena->create<ObjectColorSpaceArgs>(value);
    return resolveColorSpace(context, arena, args->nameAt(0), resources, request, args);
  }
  bad();
}

}  // namespace graphics
}  // namespace lumora
