/*
 * Converts between page indexes and label text by walking a number tree, whose leaves hold key and
 * dictionary pairs in Nums and whose inner nodes hold Kids with Limits. Going from index to text,
 * the walk finds the range that covers the page, and the range's style, prefix and start value
 * then form the label. Going back, each range reached is tried in turn: its prefix is removed, the
 * rest is parsed in its style, and the resulting page must fit the range. Both walks recurse with
 * a stack check and a record of entered nodes, and they report malformed structure by throwing.
 */
#include "host/page_labels.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/value.h"
#include "host/label_numerals.h"
#include "host/text_encoding.h"

namespace pdfhost {

using lumora::pdf::ObjectHandle;
namespace Dict = lumora::pdf::Dictionary;
namespace Arr = lumora::pdf::Array;

namespace {

[[noreturn]] void bad() { lumora::throwRuntimeError(lumora::kErrBadData); }

// Object numbers of the indirect nodes a walk has entered.
class VisitedNodes {
public:
    // False when the kid at index i of kids was entered before.
    bool enter(const ObjectHandle& kids, uint32_t i) {
        // Looks at the stored element itself, because only a reference carries an object number to
        // remember. A kid written directly into the array has none and may always be entered.
        lumora::pdf::Value* v = Arr::elementAt(kids, i);
        if (v == nullptr || v->type != lumora::pdf::kReference) return true;
        // The second member of the insert result is false when the pair was already in the set.
        return seen_.insert({v->ref->number, v->ref->generation}).second;
    }

private:
    std::set<std::pair<int32_t, int32_t>> seen_;
};

void checkStack() { lumora::AppContext::instance().checkStackHeadroom(); }

// Malformed Limits leave by exception, so the result is always true and callers ignore it.
bool limitsOf(const ObjectHandle& kid, int32_t* first, int32_t* last) {
    lumora::pdf::ArrayHandle limits = Dict::getRequiredArray(kid, "Limits");
    if (Arr::count(limits) < 2) bad();
    *first = Arr::getInteger(limits, 0);
    *last = Arr::getInteger(limits, 1);
    return true;
}

// Finds the pair with the greatest key not above *key and moves *key to that key. With keys 0, 4
// and 10 and *key 7, the scan stops at 10, sets *key to 4 and returns the value stored with 4. The
// scan relies on ascending keys.
ObjectHandle lookupIn(const ObjectHandle& node, int32_t* key, VisitedNodes& visited) {
    checkStack();
    ObjectHandle nums = Dict::get(node, "Nums");
    if (!nums.isNull()) {
        if (nums.type() != lumora::pdf::kArray) bad();
        // Halving drops an unpaired last element.
        uint32_t pairs = Arr::count(nums) / 2;
        if (pairs == 0) return ObjectHandle();
        // Besides answering pages before the first range, this keeps the step back to the previous
        // pair below inside the array: the scan can only stop at a larger key when i is at least
        // 1.
        if (Arr::getInteger(nums, 0) > *key) return ObjectHandle();
        for (uint32_t i = 0; i < pairs; ++i) {
            int32_t k = Arr::getInteger(nums, 2 * i);
            if (k == *key) return Arr::get(nums, 2 * i + 1);
            if (k > *key) {
                *key = Arr::getInteger(nums, 2 * i - 2);
                return Arr::get(nums, 2 * i - 1);
            }
        }
        *key = Arr::getInteger(nums, 2 * pairs - 2);
        return Arr::get(nums, 2 * pairs - 1);
    }
    ObjectHandle kids = Dict::get(node, "Kids");
    if (kids.isNull()) return ObjectHandle();
    if (kids.type() != lumora::pdf::kArray) bad();
    uint32_t n = Arr::count(kids);
    for (uint32_t i = 0; i < n; ++i) {
        lumora::pdf::DictionaryHandle kid = Arr::getDictionary(kids, i);
        int32_t first, last;
        limitsOf(kid, &first, &last);
        // The first kid whose Limits include the key decides the result; later siblings are not
        // tried.
        if (first <= *key && *key <= last) {
            if (!visited.enter(kids, i)) return ObjectHandle();
            return lookupIn(kid, key, visited);
        }
    }
    return ObjectHandle();
}

// Testing the first character is enough for numerals made of letters; text that starts with
// anything else stays as it is.
void upperCase(std::string& s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Both directions use this UTF-8 form of the prefix, so a label built by pageLabel compares equal
// byte for byte in findIn.
std::string prefixOf(const ObjectHandle& labelDict) {
    lumora::pdf::Optional<lumora::pdf::StringHandle> p = Dict::getOptionalString(labelDict, "P");
    if (!p.engaged()) return std::string();
    const lumora::pdf::ByteRecord* b = p->bytes();
    return textStringToUTF8(b->bytes, static_cast<size_t>(b->length));
}

// First byte of the S name, 0 when absent.
char styleOf(const ObjectHandle& labelDict) {
    lumora::pdf::Optional<lumora::pdf::NameHandle> s = Dict::getOptionalName(labelDict, "S");
    if (!s.engaged()) return 0;
    const lumora::pdf::ByteRecord* b = s->bytes();
    // An S that is present but empty gives 1 rather than 0, so pageLabel shows "?" for it instead
    // of leaving the number out.
    return (b != nullptr && b->length > 0) ? static_cast<char>(b->bytes[0]) : '\x01';
}

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Lower-cases a numeral part of letters first..last (at most 16); false when
// another character or a 17th letter comes first.
bool lowerNumeral(const std::string& part, char first, char last, std::string* out) {
    if (part.size() > 16) return false;
    out->clear();
    for (char c : part) {
        if (c < first || c > last) return false;
        *out += static_cast<char>(c - 'A' + 'a');
    }
    return true;
}

// The number a label's numeral part stands for in style, or -1.
int32_t numeralValue(char style, const std::string& part) {
    std::string lower;
    switch (style) {
        case 'D': {
            errno = 0;
            char* end = nullptr;
            long long v = std::strtoll(part.c_str(), &end, 10);
            // Anything after the digits rejects the part, so "12a" gives -1. An empty part passes
            // as 0, which findIn then drops as a page before the range when St is 1.
            if (*end != 0) return -1;
            return clamp32(v);
        }
        case 'r':
            return parseRomanNumeral(part.c_str());
        case 'R':
            // The bounds only enclose the Roman letters C, D, I, L, M, V and X; a letter between
            // them, such as E, also passes this test.
            if (!lowerNumeral(part, 'C', 'X', &lower)) return -1;
            return parseRomanNumeral(lower.c_str());
        case 'a':
            return parseLetterNumeral(part.c_str());
        case 'A':
            if (!lowerNumeral(part, 'A', 'Z', &lower)) return -1;
            return parseLetterNumeral(lower.c_str());
        default:
            return -1;
    }
}

int32_t findIn(const ObjectHandle& node, const std::string& label, VisitedNodes& visited) {
    checkStack();
    ObjectHandle nums = Dict::get(node, "Nums");
    if (!nums.isNull()) {
        if (nums.type() != lumora::pdf::kArray) bad();
        uint32_t pairs = Arr::count(nums) / 2;
        for (uint32_t i = 0; i < pairs; ++i) {
            int32_t k = Arr::getInteger(nums, 2 * i);
            lumora::pdf::DictionaryHandle l = Arr::getDictionary(nums, 2 * i + 1);
            std::string part = label;
            if (Dict::getOptionalString(l, "P").engaged()) {
                std::string prefix = prefixOf(l);
                // A label shorter than the prefix compares unequal too, so the substr below never
                // starts past its end.
                if (label.compare(0, prefix.size(), prefix) != 0) continue;
                part = label.substr(prefix.size());
            }
            int32_t n = numeralValue(styleOf(l), part);
            if (n < 0) continue;
            // Inverts the sum in pageLabel, in 64 bits so that extreme keys or St values cannot
            // overflow. With key 4, St 1, prefix "A-" and label "A-3", n is 3 and the page is 4 -
            // 1 + 3 = 6.
            int64_t page = static_cast<int64_t>(k) - Dict::getIntegerOr(l, "St", 1) + n;
            // A number below St would lie before the range.
            if (page < k) continue;
            // A page at or past the next key belongs to the next range. The last pair has no next
            // key in this node, so no upper bound applies here.
            if (i + 1 < pairs && page >= Arr::getInteger(nums, 2 * i + 2)) continue;
            return clamp32(page);
        }
        return -1;
    }
    ObjectHandle kids = Dict::get(node, "Kids");
    if (kids.isNull()) return -1;
    if (kids.type() != lumora::pdf::kArray) bad();
    uint32_t n = Arr::count(kids);
    for (uint32_t i = 0; i < n; ++i) {
        lumora::pdf::DictionaryHandle kid = Arr::getDictionary(kids, i);
        // A repeated node is skipped rather than ending the search, so its siblings still get
        // their turn.
        if (!visited.enter(kids, i)) continue;
        int32_t r = findIn(kid, label, visited);
        int32_t first, last;
        limitsOf(kid, &first, &last);
        if (first <= r && r <= last) return r;
    }
    return -1;
}

}  // namespace

ObjectHandle lookupNumberTree(const ObjectHandle& node, int32_t* key) {
    VisitedNodes visited;
    return lookupIn(node, key, visited);
}

std::string pageLabel(const ObjectHandle* labels, int32_t page) {
    char plain[16];
    // Unsigned addition keeps page INT32_MAX from overflowing; it prints 2147483648.
    std::snprintf(plain, sizeof plain, "%u", static_cast<unsigned>(page + 1u));
    if (labels == nullptr) return plain;
    int32_t key = page;
    ObjectHandle entry = lookupNumberTree(*labels, &key);
    if (entry.type() != lumora::pdf::kDictionary) return plain;
    char style = styleOf(entry);
    std::string prefix = prefixOf(entry);
    // lookupNumberTree has moved key to the first page of the range. Page 6 in a range from 4 with
    // St 1 gives 6 - 4 + 1 = 3, shown as "iii" in style r.
    int32_t n = clamp32(static_cast<int64_t>(page) - key + Dict::getIntegerOr(entry, "St", 1));
    char numeral[kNumeralBufferSize] = "";
    std::string number;
    switch (style) {
        // Without S the label is the prefix alone.
        case 0:
            break;
        case 'D':
            std::snprintf(numeral, sizeof numeral, "%i", static_cast<int>(n));
            number = numeral;
            break;
        case 'r':
        case 'R':
            formatRomanNumeral(numeral, n);
            number = numeral;
            if (style == 'R') upperCase(number);
            break;
        case 'a':
        case 'A':
            formatLetterNumeral(numeral, n);
            number = numeral;
            if (style == 'A') upperCase(number);
            break;
        default:
            number = "?";
            break;
    }
    return prefix + number;
}

int32_t findPageByLabel(const ObjectHandle& node, const std::string& label) {
    VisitedNodes visited;
    return findIn(node, label, visited);
}

bool parseWholeInteger(const std::string& text, int32_t* out) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Rejects both the empty text and a lone sign. On false, *out is left unchanged.
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    // The whole text is known to be a sign and digits by now, so strtoll cannot skip blanks or
    // stop early. It saturates on overflow and clamp32 narrows the result: "99999999999" gives
    // 2147483647.
    errno = 0;
    *out = clamp32(std::strtoll(text.c_str(), nullptr, 10));
    return true;
}

}  // namespace pdfhost
