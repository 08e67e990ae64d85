/*
 * Runs a buffered signature search beside a plain one-byte-at-a-time model on the same bytes, then
 * checks the place-offset lookup on small built packages. In the model a '$' claims the whole
 * block that begins at it, and after a mismatch the search resumes behind that block, so a
 * signature starting inside it is passed over. ExpectSameAsReference takes its expected results
 * from the model; the later tests state theirs directly.
 */
#include "tool/signature_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/memory_file.h"
#include "support/package_bytes.h"
#include "tool/place_offset_search.h"

namespace trevlo::tool {
namespace {

using test_support::MemoryFile;
using test_support::PackageBytes;

constexpr std::string_view kSig = "$OFFSET$";
constexpr std::size_t kL = 23;

// The scan as the tool's file format defines it, one byte per read.
ScanMatch ReferenceScan(platform::DosFile& file, std::uint64_t start, std::string_view signature,
                        std::span<std::uint8_t> block) {
  file.Seek(static_cast<std::int64_t>(start), platform::SeekOrigin::kBegin);
  for (;;) {
    std::uint8_t byte = 0;
    if (file.Read(std::span(&byte, 1)) != 1)
      return ScanMatch{};
    if (byte != '$')
      continue;
    file.Seek(-1, platform::SeekOrigin::kCurrent);
    const std::uint64_t at = static_cast<std::uint64_t>(file.Tell());
    // Clearing for each '$' makes the bytes past a short read 0, not leftovers from an earlier
    // block.
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    const std::size_t got = file.Read(block);
    // A mismatch leaves the position behind the block: a failed 23-byte block at 0 resumes at 23.
    // The length check keeps the comparison inside the bytes read.
    if (got >= signature.size() && std::equal(signature.begin(), signature.end(), block.begin()))
      return ScanMatch{true, at, got};
  }
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Runs both scans on the same bytes and expects the same record, block and final position.
void ExpectSameAsReference(const std::vector<std::uint8_t>& data, std::uint64_t start,
                           std::size_t bufferSize, const std::string& what) {
  MemoryFile referenceFile(data), file(data);
  std::array<std::uint8_t, kL> expectedBlock{}, block{};
  // With this filler, a byte that FindSignature leaves unwritten differs from the model's
  // zero-filled block.
  block.fill(0xEE);
  const ScanMatch expected = ReferenceScan(referenceFile, start, kSig, expectedBlock);
  const ScanMatch got = FindSignature(file, start, kSig, block, bufferSize);
  const std::string where = what + " (buffer " + std::to_string(bufferSize) + ")";
  ASSERT_EQ(got.found, expected.found) << where;
  EXPECT_EQ(file.Tell(), referenceFile.Tell()) << where;
  if (!expected.found)
    return;
  EXPECT_EQ(got.offset, expected.offset) << where;
  EXPECT_EQ(got.length, expected.length) << where;
  EXPECT_EQ(block, expectedBlock) << where;
}

const std::size_t kBufferSizes[] = {
    kL, kL + 1, 31, 64, 100, 4096, SignatureScan::kDefaultBufferSize};

TEST(PackageSignatureScanTest, MatchesTheByteByByteScanOnTrickyInputs) {
  using namespace std::string_literals;
  // 8 signature, 4 offset, 8 name and 3 zero bytes make exactly kL. The s suffix keeps the
  // embedded zeros, which would otherwise end the string.
  const std::string record = "$OFFSET$\x10\x00\x00\x00TOOLNAME\0\0\0"s;
  struct Case {
    std::string what;
    std::string data;
  };
  // From start 0, forty dollars give blocks at 0 and 23; the second swallows the record's start at
  // 40, and the closing '$' at 47 matches nothing. With seven dollars the first block ends at 22,
  // and the second record is found at 30.
  std::vector<Case> cases = {
      {"empty", ""},
      {"record at once", record},
      {"dollar run before the record", std::string(40, '$') + record},
      {"dollar run ending in the record", std::string(7, '$') + record + record},
      {"cut before the signature ends", "xx$OFFSET"},
      {"cut after the signature", "xx$OFFSET$\x01\x02"},
      {"signature alone at the end", "$OFFSET$"},
      {"dollar then a cut block", "$OFFSE$OFFSET$"},
      {"no dollar at all", std::string(300, 'x')},
  };
  // From start 0, gaps 1 to 15 find the second record and 23 finds the first. Gaps 16 to 22 find
  // neither: the first record's closing '$' lies behind the first block and claims a block
  // covering the second record's start.
  for (std::size_t gap = 1; gap <= kL; ++gap)
    cases.push_back({"dollar " + std::to_string(gap) + " before the record",
                     "ab$" + std::string(gap - 1, 'y') + record + "zz" + record});
  // Records and dollars around buffer boundaries.
  for (const std::size_t boundary : {std::size_t{31}, std::size_t{64}, std::size_t{100}})
    for (std::size_t shift = 0; shift <= kL + 1; ++shift)
      cases.push_back({"record " + std::to_string(shift) + " before " + std::to_string(boundary),
                       std::string(boundary - std::min(boundary, shift), 'q') + "$" +
                           std::string(shift % 5, 'r') + record});
  for (const Case& c : cases)
    for (const std::size_t bufferSize : kBufferSizes)
      for (const std::uint64_t start : {0u, 1u, 3u, 5000u})
        ExpectSameAsReference(Bytes(c.data), start, bufferSize,
                              c.what + " from " + std::to_string(start));
}

TEST(PackageSignatureScanTest, MatchesTheByteByByteScanOnRandomDollarRichData) {
  std::mt19937 random(1368);
  const char alphabet[] = "$$$$OFFSET$x";
  for (int round = 0; round < 300; ++round) {
    std::string data(std::uniform_int_distribution<std::size_t>(0, 400)(random), 'x');
    for (char& c : data)
      c = alphabet[random() % (sizeof alphabet - 1)];
    // An earlier '$' may still hide the inserted signature, so these rounds do not demand a match.
    if (round % 2 == 0)
      data.insert(random() % (data.size() + 1), kSig);
    const std::size_t bufferSize = kBufferSizes[random() % std::size(kBufferSizes)];
    ExpectSameAsReference(Bytes(data), random() % 8, bufferSize, "round " + std::to_string(round));
  }
}

TEST(PackageSignatureScanTest, ReadsInBlocksNotBytes) {
  std::vector<std::uint8_t> data(4 << 20, 'x');
  for (std::size_t i = 0; i < data.size(); i += 97)
    data[i] = '$';
  const std::string sig(kSig);
  // The dollar before it is at 4194086 with a block ending at 4194108; the signature starts at
  // 4194136, and its own block ends before the next dollar at 4194183.
  const std::size_t at = (data.size() - 200) / 97 * 97 + 50;  // clear of the dollars' blocks
  std::copy(sig.begin(), sig.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  MemoryFile file(data);
  std::array<std::uint8_t, kL> block{};
  const ScanMatch match = FindSignature(file, 0, kSig, block);
  EXPECT_TRUE(match.found);
  EXPECT_EQ(match.offset, at);
  EXPECT_LT(file.reads(), data.size() / SignatureScan::kDefaultBufferSize + 4);
}

TEST(PackageSignatureScanTest, FindPlaceOffsetStartsBehindTheProgramImage) {
  PackageBytes package;
  package.PlaceOffset(0x417, "ABCDEFGHIJK").Fill(64);
  MemoryFile file(package.bytes());
  formats::PlaceOffset record;
  ASSERT_TRUE(FindPlaceOffset(file, record));
  EXPECT_EQ(record.Offset, 0x417u);
  EXPECT_EQ(record.BaseNameText(), "ABCDEFGHIJK");

  // A record that ends where the file ends is whole.
  PackageBytes atEnd;
  atEnd.PlaceOffset(0x417, "TREVLO");
  MemoryFile endFile(atEnd.bytes());
  // Starts true so that the false expected below must come from the call.
  bool cutShort = true;
  ASSERT_TRUE(FindPlaceOffset(endFile, record, &cutShort));
  EXPECT_FALSE(cutShort);
}

TEST(PackageSignatureScanTest, DollarUpToTwentyTwoBytesBeforeTheRecordHidesIt) {
  // The block at the '$' covers distances 0 to 22, so a record 23 bytes on is the first thing
  // behind it.
  for (std::size_t gap = 1; gap <= 23; ++gap) {
    PackageBytes package;
    package.Append("$").Fill(gap - 1, 'y').PlaceOffset(7, "TOOL").Fill(40);
    MemoryFile file(package.bytes());
    formats::PlaceOffset record;
    EXPECT_EQ(FindPlaceOffset(file, record), gap == 23) << gap;

    package.PlaceOffset(9, "LATER");  // a later record is found all the same
    // The 40 filler bytes keep the later record beyond any block begun by the first record's
    // closing '$'.
    MemoryFile withLater(package.bytes());
    ASSERT_TRUE(FindPlaceOffset(withLater, record)) << gap;
    EXPECT_EQ(record.Offset, gap == 23 ? 7u : 9u) << gap;
  }
}

TEST(PackageSignatureScanTest, NothingIsFoundWithoutAProgramImageHeader) {
  std::vector<std::uint8_t> data = Bytes("$OFFSET$");
  data.resize(64);
  MemoryFile file(data);
  formats::PlaceOffset record;
  EXPECT_FALSE(FindPlaceOffset(file, record));
}

TEST(PackageSignatureScanTest, RecordCutShortByTheEndOfTheFile) {
  struct Case {
    const char* tail;
    bool found;
  };
  const Case cases[] = {{"$OFFSET", false}, {"$OFFSET$", true}, {"$OFFSET$\x21\x43", true}};
  for (const Case& c : cases) {
    PackageBytes package;
    package.Append(c.tail);
    MemoryFile file(package.bytes());
    formats::PlaceOffset record;
    // A nonzero start value shows that the expected 0 is really stored.
    record.Offset = 0x55;
    bool cutShort = false;
    ASSERT_EQ(FindPlaceOffset(file, record, &cutShort), c.found) << c.tail;
    if (c.found) {  // the bytes the file did not hold read as 0
      // An 8-byte tail is the signature alone, so the offset is 0; bytes 21 43 00 00 read low byte
      // first give 0x4321.
      EXPECT_EQ(record.Offset, std::string_view(c.tail).size() == 8 ? 0u : 0x4321u) << c.tail;
      EXPECT_TRUE(cutShort) << c.tail;
    }
  }
}

}  // namespace
}  // namespace trevlo::tool
