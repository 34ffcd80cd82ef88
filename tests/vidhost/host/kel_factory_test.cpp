/*
 * Checks how a protocol name and a class name lead to a coder. CreateProtocol needs both to be
 * known: the protocol through ProtocolFactory, the class through a ClassDescription that is
 * registered for as long as the object lives. The options string is parsed separately for its list
 * of subscribed properties.
 */
#include "host/kel_factory.h"

#include <gtest/gtest.h>

#include "memory_transport.h"

namespace {
const Kel::ClassProperty kProps[] = {{2, 'i'}, {5, 'S'}, {9, 'b'}, {40, 'B'}};
}

TEST(KelFactory, OnlyTheBinaryProtocolAndNoClassAtLoad) {
  const Kel::ProtocolFactory* bin = Kel::ProtocolFactory::Find("bin");
  ASSERT_NE(bin, nullptr);
  EXPECT_STREQ(bin->Name().c_str(), "bin");
  EXPECT_EQ(Kel::ProtocolFactory::Find("xml"), nullptr);
  EXPECT_EQ(Kel::ProtocolFactory::Find(nullptr), nullptr);
  MemoryTransport t;
  EXPECT_EQ(Kel::CreateProtocol("bin", "VideoRTPInterface", t, nullptr), nullptr);
}

TEST(KelFactory, RegisteredClassGetsAWorkingCoderUntilItGoes) {
  MemoryTransport t;
  {
    // The inner scope ends the registration: once `cls` is destroyed, the lookups below must find
    // nothing.
    Kel::ClassDescription cls("Camera", kProps, 4);
    EXPECT_EQ(Kel::ClassDescription::Find("Camera"), &cls);
    EXPECT_EQ(Kel::CreateProtocol("nope", "Camera", t, nullptr), nullptr);
    auto coder = Kel::CreateProtocol("bin", "Camera", t, "TallixKit/SubscribedProperties=2:1,7:0");
    ASSERT_NE(coder, nullptr);
    EXPECT_EQ(coder->wr_response_error(300), 0);
    // 300 goes out as a varint, low seven bits first: 44 with the continuation bit is 0xAC, then
    // 2. The other bytes are the letters Z, r, N and z.
    EXPECT_EQ(t.out, Bytes({0x5A, 0x72, 0xAC, 0x02, 0x4E, 0x7A}));
  }
  EXPECT_EQ(Kel::ClassDescription::Find("Camera"), nullptr);
  EXPECT_EQ(Kel::CreateProtocol("bin", "Camera", t, nullptr), nullptr);
}

TEST(KelFactory, SubscribedPropertiesAreLookedUp) {
  Kel::ClassDescription cls("Lookups", kProps, 4);
  EXPECT_EQ(cls.FindProperty(2)->type, 'i');
  EXPECT_EQ(cls.FindProperty(40)->type, 'B');
  EXPECT_EQ(cls.FindProperty(3), nullptr);
  EXPECT_EQ(cls.FindProperty(41), nullptr);
  struct Case {
    const char* options;
    int found;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"TallixKit/SubscribedProperties=2:1,5:0,9:3,40:1", 4},
      {"a=b;TallixKit/SubscribedProperties=3:1,9:0", 1},
      {"TallixKit/SubscribedProperties=2:1,5", 1},            // a pair cut short
      {"TallixKit/SubscribedProperties=99999999999:1,2:1", 0},  // number past 32 bits
      {"TallixKit/SubscribedProperties=:1,2:1", 0},
      {"TallixKit/SubscribedProperties=", 0},
  };
  // Entries are number:value pairs, counted when the class knows the number. Parsing stops at the
  // first malformed entry, so ":1,2:1" gives 0 although 2 is known; an unknown number such as 3 is
  // just passed over.
  for (auto& c : cases) EXPECT_EQ(Kel::CountSubscribedProperties(cls, c.options), c.found) << c.options;
}
