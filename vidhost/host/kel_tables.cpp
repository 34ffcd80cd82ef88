/*
 * Builds the field descriptors of the interface's records once and hands out positions in them. A
 * record is a run of entries: the first carries the kFirst flag and the index just past the last,
 * and a nested record is named by the index of its first entry. The server table is parsed from
 * shape strings on first use; the client table is written out directly.
 */
#include "host/kel_tables.h"

#include <string.h>

#include <vector>

namespace Kel {

namespace {

// Builds a table from record shapes written as "tag letter" lists, e.g.
// "1i 2b 3{codec}". Nested records are named and must be added first.
class TableBuilder {
 public:
  // Returns the index of the record's first entry. On an empty builder "1i 2i 3e" fills entries 0
  // to 2 and gets end 3, so the next record starts at 3. A shape needs at least one field, because
  // entries_[first] is marked afterwards, and a letter after each tag.
  uint16_t Add(const char* shape, uint16_t nested = 0) {
    uint16_t first = static_cast<uint16_t>(entries_.size());
    const char* p = shape;
    while (*p) {
      while (*p == ' ') ++p;
      if (!*p) break;
      uint16_t tag = 0;
      while (*p >= '0' && *p <= '9') tag = static_cast<uint16_t>(tag * 10 + (*p++ - '0'));
      char type = *p++;
      FieldDescriptor d{tag, 0, type, 0, type == '{' ? nested : uint16_t{0}, 0};
      entries_.push_back(d);
    }
    entries_[first].flags |= FieldDescriptor::kFirst;
    entries_[first].end = static_cast<uint16_t>(entries_.size());
    return first;
  }
  DescriptorTable Finish() { return DescriptorTable{entries_.data(), static_cast<uint16_t>(entries_.size())}; }

 private:
  std::vector<FieldDescriptor> entries_;
};

// The builder stays a member because table points into its vector; adding entries after Finish
// could move them.
struct ServerTables {
  TableBuilder b;
  DescriptorTable table{};
  uint16_t args[35];
  uint16_t resp[35];
  bool exists[35] = {};

  void Method(uint32_t id, const char* a, const char* r, uint16_t nested = 0) {
    exists[id] = true;
    args[id] = a ? b.Add(a) : kNoRecord;
    resp[id] = r ? b.Add(r, nested) : kNoRecord;
  }

  ServerTables() {
    uint16_t codec = b.Add("1i 2i 3e");
    uint16_t size = b.Add("1i 2i 3i");
    uint16_t pair = b.Add("1i 2i 3i 4i 5i");
    Method(1, nullptr, "2b 3i");
    Method(2, nullptr, "1i");
    Method(3, nullptr, "1b");
    Method(4, nullptr, "1b");
    Method(5, nullptr, "1i 2b");
    Method(6, "1i", "3b 4{", codec);
    Method(30, nullptr, "1b 2i");
    Method(31, "1i", "1b 2{", size);
    Method(32, nullptr, "1b 2i");
    Method(33, "1i", "1b 2{", pair);
    Method(7, "1i 2i", "1i 2b");
    Method(8, "1i 2i 3i", "1b");
    Method(9, "1i 2i", "1b 2S");
    Method(10, "1i 2i 3S", "1b");
    Method(11, "1i 2i", "1B 2b");
    Method(12, "1i 2i 3B", "1b");
    Method(13, nullptr, "1b");
    Method(14, "1i", "1b");
    Method(15, "1i", "1b");
    Method(16, "1i", "1b");
    Method(17, "1i", "1b");
    Method(18, "1i 2i 3i", "1b");
    Method(19, "1B", nullptr);
    Method(34, "1B 2i", nullptr);
    Method(20, nullptr, "1b");
    Method(21, "1i 2i 3i 4i 5i 6i", "3b");
    Method(22, nullptr, "1b");
    Method(23, "1S", "1S 2b");
    Method(24, nullptr, "1b");
    Method(25, nullptr, "1b");
    // The H.264 parameter record shapes; no method uses them.
    b.Add("1i 2e 3i");
    b.Add("1i 2e 3i 4i 5i 6i 7i 8i 9i 10i");
    b.Add("1i 2e 3i 4i 5i 6i 7i 8i 9i 10i");
    table = b.Finish();
  }
};

const ServerTables& Server() {
  static const ServerTables t;
  return t;
}

}  // namespace

const DescriptorTable& ClientTable() {
  // Record 0 is entry 0 with end 1; record 1 is entries 1 and 2 with end 3.
  static const FieldDescriptor entries[] = {
      {1, FieldDescriptor::kFirst, 'B', 1, 0, 0},
      {1, FieldDescriptor::kFirst, 'B', 3, 0, 0},
      {2, 0, 'i', 0, 0, 0},
  };
  static const DescriptorTable table{entries, 3};
  return table;
}

const DescriptorTable& ServerTable() { return Server().table; }

bool ServerRecords(uint32_t method, uint16_t* args, uint16_t* response) {
  const ServerTables& t = Server();
  // args and resp are set only where exists is, so an id such as 26 must be turned away before
  // they are read.
  if (method >= 35 || !t.exists[method]) return false;
  *args = t.args[method];
  *response = t.resp[method];
  return true;
}

}  // namespace Kel
