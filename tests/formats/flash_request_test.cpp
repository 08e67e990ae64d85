/*
 * Checks the packed flash request against one fixed byte sequence, in both directions, so that an
 * error shared by the encoder and the decoder cannot cancel out. Further cases cover path
 * characters above 0x7F and input that Decode has to refuse. A refused decode must also leave the
 * caller's object as it was.
 */
#include "formats/flash_request.h"

#include <gtest/gtest.h>

namespace trevlo::formats {
namespace {

// Nine header bytes, then nine UTF-16 code units without a terminator: 9 + 9 * 2 = 27, the 0x1B at
// index 3.
const std::vector<std::uint8_t> kToolExeRequest = {
    0x02, 0x01, 0x80, 0x1B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x5C, 0x00, 0x54, 0x00, 0x4F,
    0x00, 0x4F, 0x00, 0x4C, 0x00, 0x2E, 0x00, 0x45, 0x00, 0x58, 0x00, 0x45, 0x00};

TEST(FlashRequestTest, EncodesTheTwentySevenByteExample) {
  const FlashRequest r = FlashRequest::Make(0x8001, 0x100, "\\TOOL.EXE");
  EXPECT_EQ(r.TotalSize, 27);
  EXPECT_EQ(r.DataSize(), 27u);
  EXPECT_EQ(r.Encode(), kToolExeRequest);
}

TEST(FlashRequestTest, DecodesTheExampleBack) {
  FlashRequest r;
  ASSERT_TRUE(FlashRequest::Decode(kToolExeRequest, r));
  EXPECT_EQ(r.RequestType, 2);
  EXPECT_EQ(r.OptionFlags, 0x8001);
  EXPECT_EQ(r.Offset, 0x100u);
  EXPECT_EQ(r.PathText(), "\\TOOL.EXE");
  EXPECT_EQ(r, FlashRequest::Make(0x8001, 0x100, "\\TOOL.EXE"));
}

TEST(FlashRequestTest, WidensHighBytesAndNarrowsThemBack) {
  // The dot ends the hex escape; a hex digit straight after E9 would be taken into it.
  const FlashRequest r = FlashRequest::Make(0, 0, "\\\xE9.EXE");
  EXPECT_EQ(r.RequestPath[1], u'\u00E9');
  EXPECT_EQ(r.PathText(), "\\\xE9.EXE");
}

TEST(FlashRequestTest, DecodeRefusesMalformedData) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
  };
  // Works on a copy, so each case differs from the valid request in one byte.
  auto changed = [](std::size_t at, std::uint8_t value) {
    auto d = kToolExeRequest;
    d[at] = value;
    return d;
  };
  auto shortened = kToolExeRequest;
  shortened.pop_back();
  const Case cases[] = {
      {"shorter than the header", {0x02, 0x00, 0x00, 0x08, 0, 0, 0, 0}},
      {"half a code unit", shortened},
      {"request type", changed(0, 0x03)},
      {"total size", changed(3, 0x1C)},
      {"header end", changed(8, 0x01)},
  };
  for (const Case& c : cases) {
    FlashRequest r;
    // The marker value shows that a failed decode writes nothing to its output.
    r.Offset = 77;
    EXPECT_FALSE(FlashRequest::Decode(c.data, r)) << c.what;
    EXPECT_EQ(r.Offset, 77u) << c.what;
  }
  FlashRequest empty;
  // The smallest valid request is the bare nine-byte header, which means an empty path.
  EXPECT_TRUE(FlashRequest::Decode(std::vector<std::uint8_t>{2, 0, 0, 9, 0, 0, 0, 0, 0}, empty));
  EXPECT_TRUE(empty.RequestPath.empty());
}

TEST(FlashRequestTest, VariableIdentity) {
  EXPECT_EQ(FlashRequest::kVariableName, "PelQvUtility");
  EXPECT_EQ(FlashRequest::kVendorGuid.ToString(), "{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}");
  EXPECT_EQ(FlashRequest::kAttributes, 7u);
}

}  // namespace
}  // namespace trevlo::formats
