/*
 * Checks the byte block that carries a flash request: two flag bytes, a one-byte total size, an
 * offset and an upper-cased UTF-16 path. BuildFlashRequest turns options, offset and path into
 * that block, and FlashRequest::Decode reads it back for comparison. RequestOptionFlags is tested
 * by itself, as options can share bits.
 */
#include "tool/flash_request_data.h"

#include <gtest/gtest.h>

#include "formats/flash_request.h"

namespace trevlo::tool {
namespace {

// The flags 0x8001 are stored as 01 80, and the offset 0x100 as 00 01 00 00. The size 0x1B is 27:
// 9 fixed bytes and 9 path characters of 2 bytes.
TEST(PackageFlashRequestTest, BuildsTheWorkedExample) {
  RequestOptions options;
  options.c = options.pel = true;
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(BuildFlashRequest(options, 0x100, "\\tool.exe", data));
  const std::vector<std::uint8_t> expected = {0x02, 0x01, 0x80, 0x1B, 0x00, 0x01, 0x00, 0x00, 0x00,
                                              0x5C, 0x00, 0x54, 0x00, 0x4F, 0x00, 0x4F, 0x00, 0x4C,
                                              0x00, 0x2E, 0x00, 0x45, 0x00, 0x58, 0x00, 0x45, 0x00};
  EXPECT_EQ(data, expected);
}

// `all` alone gives 0x000A, which includes the 0x0002 of `x`, so setting both adds nothing.
TEST(PackageFlashRequestTest, OptionBits) {
  RequestOptions all;
  all.c = all.x = all.me = all.all = all.gbe = all.hole = all.pel = true;
  RequestOptions allAlone;
  allAlone.all = true;
  RequestOptions xAlone;
  xAlone.x = true;
  RequestOptions hole;
  hole.hole = hole.gbe = hole.me = true;
  EXPECT_EQ(RequestOptionFlags(RequestOptions{}), 0x0000);
  EXPECT_EQ(RequestOptionFlags(all), 0x803F);
  EXPECT_EQ(RequestOptionFlags(allAlone), 0x000A);
  EXPECT_EQ(RequestOptionFlags(xAlone), 0x0002);
  EXPECT_EQ(RequestOptionFlags(hole), 0x0034);
}

TEST(PackageFlashRequestTest, PathIsUpperCasedWithTotalSizeEqualToTheDataSize) {
  struct Case {
    const char* path;
    const char* stored;
  };
  // Only a to z change; digits, '~' and the byte 0xE4 stay.
  const Case cases[] = {
      {"\\abcdefgh.exe", "\\ABCDEFGH.EXE"},  // a copy named after a ten-character BaseName
      {"\\Tool~1.Exe", "\\TOOL~1.EXE"},
      {"\\09az.\xE4", "\\09AZ.\xE4"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(BuildFlashRequest(RequestOptions{}, 7, c.path, data)) << c.path;
    formats::FlashRequest request;
    ASSERT_TRUE(formats::FlashRequest::Decode(data, request)) << c.path;
    EXPECT_EQ(request.PathText(), c.stored);
    EXPECT_EQ(data.size(), 9 + 2 * std::string_view(c.path).size());  // no terminating unit
    EXPECT_EQ(request.TotalSize, data.size());
  }
  std::vector<std::uint8_t> copy;
  ASSERT_TRUE(BuildFlashRequest(RequestOptions{}, 7, "\\abcdefgh.exe", copy));
  EXPECT_EQ(copy.size(), 35u);
}

TEST(PackageFlashRequestTest, RefusesAPathTooLongForTotalSize) {
  const std::string longest = "\\" + std::string(122, 'a');  // 9 + 2 * 123 = 255
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(BuildFlashRequest(RequestOptions{}, 0, longest.c_str(), data));
  EXPECT_EQ(data.size(), 255u);
  EXPECT_EQ(data[3], 255);

  // One character more would need 257, which the size byte cannot hold. The three bytes show that
  // a refused call leaves its output alone.
  data = {1, 2, 3};
  EXPECT_FALSE(BuildFlashRequest(RequestOptions{}, 0, (longest + "a").c_str(), data));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace trevlo::tool
