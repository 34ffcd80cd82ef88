// Path re-read: the points of each path operator, the stop at painting and
// the refusals.
#include "engine/content/path_collector.h"

#include "content_fixture.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::Engine;
using contenttest::errorCode;

namespace {

// Runs the collector over text and gives back the stored points as "kind:x,y " in order, also
// those stored before a refusal. error receives -1 when the collection finishes without an error.
std::string collect(Engine& e, const std::string& text, int* error, int32_t* end = nullptr) {
  PathCollector c(&e.context);
  HeapPathPointList points(&e.context, 10);
  dataio::RandomAccessDataStream s(e.memory(text));
  *error = errorCode([&] { c.collect(&s, &points, &e.arena); });
  if (end != nullptr) *end = s.position();
  std::string out;
  for (auto it = points.begin(); it != points.end(); ++it) {
    char b[64];
    snprintf(b, sizeof b, "%d:%g,%g ", PathPoint::kind(*it), PathPoint::x(*it) / 65536.0,
             PathPoint::y(*it) / 65536.0);
    out += b;
  }
  return out;
}

TEST(PathCollector, PointsPerOperatorUpToThePaint) {
  Engine e;
  int err;
  int32_t end;
  std::string text = "q 2 w 1 0 0 rg 1 2 m 3 4 l 5 6 7 8 9 10 c 11 12 13 14 v 15 16 17 18 y h "
                     "20 30 5 -10 re f 100 100 m";
  // v repeats the current point as its first control point (9,10) and y repeats its end point
  // (17,18). The closes of h and re carry 0,0.
  EXPECT_EQ(collect(e, text, &err, &end),
            "0:1,2 1:3,4 2:5,6 2:7,8 2:9,10 2:9,10 2:11,12 2:13,14 2:15,16 2:17,18 2:17,18 3:0,0 "
            "0:20,30 1:25,30 1:25,20 1:20,20 3:0,0 ");
  EXPECT_EQ(err, -1);
  // The stream stops right behind f, so the second path stays unread.
  EXPECT_EQ(end, static_cast<int32_t>(text.find(" 100")));
}

// In the re case 32767 + 32767 = 65534, which reads back as -2 from a signed 16-bit whole part.
TEST(PathCollector, Refusals) {
  Engine e;
  int err;
  collect(e, "1 2 3 4 v", &err);
  EXPECT_EQ(err, 2);  // v needs a current point
  collect(e, "0 0 m BI /W 1 ID x EI", &err);
  EXPECT_EQ(err, 5);
  // Sums of re wrap instead of overflowing.
  EXPECT_EQ(collect(e, "32767 0 32767 1 re", &err).substr(0, 20), "0:32767,0 1:-2,0 1:-");
  EXPECT_EQ(err, -1);
}

}  // namespace
