/*
 * Checks the SHA-256 wrapper and the package trailer, which is the digest of the first `length`
 * bytes delivered by a ReadAt.
 */
#include "formats/package_trailer.h"

#include <gtest/gtest.h>

#include <vector>

#include "byte_reader.h"

namespace trevlo::formats {
namespace {

TEST(PackageTrailerTest, Sha256OfAbc) {
  Sha256 sha;
  // Splitting the input must not change the digest, so the state has to carry over between
  // updates.
  sha.Update(std::vector<std::uint8_t>{'a'});
  sha.Update(std::vector<std::uint8_t>{'b', 'c'});
  PackageTrailer digest{};
  ASSERT_TRUE(sha.Finish(digest));
  const PackageTrailer expected = {0xBA, 0x78, 0x16, 0xBF, 0x8F, 0x01, 0xCF, 0xEA, 0x41, 0x41, 0x40,
                                   0xDE, 0x5D, 0xAE, 0x22, 0x23, 0xB0, 0x03, 0x61, 0xA3, 0x96, 0x17,
                                   0x7A, 0x9C, 0xB4, 0x10, 0xFF, 0x61, 0xF2, 0x00, 0x15, 0xAD};
  EXPECT_EQ(digest, expected);
}

TEST(PackageTrailerTest, TrailerOverPiecesEqualsDigestOfTheWhole) {
  std::vector<std::uint8_t> data(200000);
  // Without the i / 300 term the bytes would repeat every 256, and pieces read in the wrong order
  // could hash the same.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  // Stopping five bytes early shows that data behind the length stays out of the digest.
  const std::uint64_t length = data.size() - 5;
  PackageTrailer trailer{};
  ASSERT_TRUE(ComputePackageTrailer(Over(data), length, trailer));
  Sha256 whole;
  whole.Update(std::span(data).first(length));
  PackageTrailer expected{};
  ASSERT_TRUE(whole.Finish(expected));
  EXPECT_EQ(trailer, expected);

  EXPECT_FALSE(ComputePackageTrailer(Over(data), data.size() + 1, trailer));
}

}  // namespace
}  // namespace trevlo::formats
