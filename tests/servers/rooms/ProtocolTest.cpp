// The frame reader's pieces that the integration tests reach only indirectly: finding a
// member's raw text (calls pass their arguments on unchanged) and the field readers' limits.
#include <gtest/gtest.h>

#include "servers/rooms/Protocol.h"

namespace truco::rooms {
namespace {

TEST(RawMember, FindsTopLevelMembersWhateverTheirValuesHold) {
  struct Case {
    const char* object;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"op":"call","args":[1,"x"]})", "args", R"([1,"x"])"},
      {R"({ "args" : [ "a\"]}[{" , {"k":"v]"} ] , "op":"call"})", "args",
       R"([ "a\"]}[{" , {"k":"v]"} ])"},
      {R"({"z":{"args":[9]},"args":[]})", "args", "[]"},
      {R"({"name":"args","op":"x"})", "args", ""},
      {R"({"a\"rgs":[1],"args":7})", "args", "7"},
      {R"({"args":null})", "args", "null"},
      {R"({"t":"\\","args":"s"})", "args", R"("s")"},
      {R"([1,2])", "args", ""},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(RawMember(testCase.object, testCase.key), testCase.expected) << testCase.object;
  }
}

TEST(ReadRequest, ChecksButDoesNotKeepArguments) {
  auto request = ReadRequest(R"({"op":"call","rid":3,"args":[{"deep":[1,2]}],"name":"N"})");
  EXPECT_TRUE(request.code.empty());
  EXPECT_EQ(request.op, "call");
  EXPECT_EQ(request.rid, 3);
  EXPECT_FALSE(request.body.contains("args"));
  EXPECT_EQ(request.args, R"([{"deep":[1,2]}])");
  EXPECT_EQ(request.body["name"], "N");
  // Broken JSON inside the arguments is still a bad frame.
  EXPECT_EQ(ReadRequest(R"({"op":"call","args":[1,}]})").code, "BadFrame");
  EXPECT_EQ(ReadRequest(R"({"op":"ping"} {"op":"ping"})").code, "BadFrame");
  EXPECT_EQ(ReadRequest(R"({"op":"call","args":[NaN]})").code, "BadFrame");
  EXPECT_EQ(ReadRequest(std::string(20000, '[') + std::string(20000, ']')).code, "BadFrame");
  EXPECT_EQ(ReadRequest(R"({"op":"call","rid":0})").code, "BadRequest");
  EXPECT_EQ(ReadRequest(R"({"rid":1})").code, "BadFrame");
}

}  // namespace
}  // namespace truco::rooms
