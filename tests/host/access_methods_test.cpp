// The access methods over a recording fake: which permission each port access asks for,
// how physical memory pages are reached, MSR register blocks, low buffers and the SMI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "fake_system.h"
#include "host/dev_mem.h"
#include "host/host_processor.h"
#include "host/io_ports.h"
#include "host/msr_device.h"
#include "host/pagemap_low_memory.h"

namespace trevlo::host::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fake and the log come before the ports, which are constructed from them; members are
// initialized in declaration order.
struct Methods : ::testing::Test {
  FakeSystem system;
  AccessLog log{nullptr};
  IoPorts ports{system, log};
};

// Permission is asked for per access and at its exact width, so opening 0x70 does not open 0x71.
// Ports once granted are remembered, which is why the second write to 0x70 has no GrantPorts entry
// in the journal.
TEST_F(Methods, IopermOpensJustTheAccessedPortsAnywhereInTheSpace) {
  system.portValues[0x71] = 0x5A;
  system.portValues[0xCFC] = 0x12378086;
  system.Open("/unused", 0, 0);  // keeps fds apart from the journal's port lines
  system.calls.clear();
  ports.Out8(0x70, 0x0A);
  EXPECT_EQ(ports.In8(0x71), 0x5A);
  ports.Out8(0x70, 0x0B);  // already open: no second request
  ports.Out32(0xCF8, 0x80000000);
  EXPECT_EQ(ports.In32(0xCFC), 0x12378086u);
  ports.Out16(0xFFFE, 0x1234);  // the last port pair
  EXPECT_THAT(system.calls,
              ElementsAre("GrantPorts 0x0070 1", "PortOut 0x0070 1 0xa", "GrantPorts 0x0071 1",
                          "PortIn 0x0071 1", "PortOut 0x0070 1 0xb", "GrantPorts 0x0cf8 4",
                          "PortOut 0x0cf8 4 0x80000000", "GrantPorts 0x0cfc 4", "PortIn 0x0cfc 4",
                          "GrantPorts 0xfffe 2", "PortOut 0xfffe 2 0x1234"));
  EXPECT_TRUE(log.problems().empty());
}

// Port 0x70 lies below the limit and goes through ioperm; 0xCF8 lies above it and makes the code
// fall back to iopl. From then on no access asks for anything.
TEST_F(Methods, IoplOnlyWhereIopermIsRefusedAndThenEveryPortIsOpen) {
  system.iopermPorts = 0x400;  // a kernel whose port bitmap ends at 0x400
  std::ostringstream verbose;
  AccessLog traced{&verbose};
  IoPorts old{system, traced};
  old.Out8(0x70, 0x0A);
  old.Out32(0xCF8, 0x80000000);
  old.In32(0xCFC);
  // ioperm could still grant this port, but iopl has already opened it.
  old.Out8(0x3FF, 1);
  EXPECT_THAT(system.calls,
              ElementsAre("GrantPorts 0x0070 1", "PortOut 0x0070 1 0xa", "GrantPorts 0x0cf8 4",
                          "GrantAllPorts", "PortOut 0x0cf8 4 0x80000000", "PortIn 0x0cfc 4",
                          "PortOut 0x03ff 1 0x1"));
  EXPECT_THAT(verbose.str(), HasSubstr("ioperm: port 0x0070\n"));
  EXPECT_THAT(verbose.str(), HasSubstr("iopl(3): every port (the kernel refused 0x0CF8-0x0CFB to "
                                       "ioperm: Invalid argument)"));
  // An access that runs past the last port is never asked of ioperm.
  FakeSystem other;
  IoPorts straddling(other, log);
  // Two bytes at 0xFFFF would need port 0x10000 as well, so the request goes straight to iopl.
  straddling.In16(0xFFFF);
  EXPECT_THAT(other.calls, ElementsAre("GrantAllPorts", "PortIn 0xffff 2"));
}

TEST_F(Methods, APortRefusedBothWaysReadsAllOnesTakesNoWritesAndIsReportedOnce) {
  system.grantPortsError = -EPERM;
  system.grantAllError = -EPERM;
  EXPECT_EQ(ports.In32(0xCFC), 0xFFFFFFFFu);
  EXPECT_EQ(ports.In16(0xCFC), 0xFFFF);
  ports.Out32(0xCF8, 0x80000000);
  EXPECT_TRUE(system.portLog.empty());
  EXPECT_EQ(log.problems().size(), 2u);  // 0xCFC and 0xCF8, each once
  EXPECT_THAT(log.problems()[0],
              HasSubstr("the kernel refused I/O port 0x0CFC (ioperm: Operation not permitted; "
                        "iopl: Operation not permitted)"));
  EXPECT_EQ(ports.Open({{0xCF8, 8}}).error(),
            "the kernel refused I/O ports 0x0CF8-0x0CFF (ioperm: Operation not permitted; iopl: "
            "Operation not permitted)");
  // ioperm alone refused: iopl opens the range.
  system.grantAllError = 0;
  EXPECT_EQ(ports.Open({{0x70, 2}}).error(), "");
}

struct Memory : ::testing::Test {
  Memory() {
    system.memPath = "/fake/dev/mem";
    EXPECT_EQ(memory.Open(system.memPath).error(), "");
  }
  FakeSystem system;
  AccessLog log{nullptr};
  DevMem memory{system, log};
};

TEST_F(Memory, MappedPagesAreReadAndWrittenInPlace) {
  // The fake's memory is indexed by page number, so page 0xE0 starts at address 0xE0000.
  system.physical[0xE0].fill(0);
  system.physical[0xE0][0x10] = 0x24;
  system.physical[0xE0][0x11] = 0x43;
  // The bytes 24 43 in ascending order form the little-endian value 0x4324.
  EXPECT_EQ(memory.Read16(0xE0010), 0x4324);
  memory.Write32(0xE0020, 0xAABBCCDD);
  EXPECT_EQ(system.physical[0xE0][0x20], 0xDD);
  EXPECT_EQ(system.physical[0xE0][0x23], 0xAA);
  EXPECT_EQ(memory.Read32(0xE0020), 0xAABBCCDDu);
  // One mapping for the page, no plain reads.
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "MapShared 0xe0000 4096 uncached"),
            1);
  EXPECT_TRUE(log.problems().empty());
}

// No single mapped page can serve such an access, so the value is put together from both sides of
// the boundary.
TEST_F(Memory, AnAccessAcrossAPageEndIsMadeOfItsBytesInAscendingOrder) {
  system.physical[0x10].fill(0x11);
  system.physical[0x11].fill(0x22);
  // Two bytes of 0x11 come from the first page and two of 0x22 from the next; the lower addresses
  // give the low half.
  EXPECT_EQ(memory.Read32(0x10FFE), 0x22221111u);
  memory.Write16(0x10FFF, 0xBBAA);
  EXPECT_EQ(system.physical[0x10][0xFFF], 0xAA);
  EXPECT_EQ(system.physical[0x11][0], 0xBB);
  // The high byte would lie at 0x100000000 and reads as 0xFF; the shift leaves the low byte out of
  // the check.
  EXPECT_EQ(memory.Read16(0xFFFFFFFF) >> 8, 0xFF);  // past the top of the 4 GiB space
}

// An uncached mapping refused with EAGAIN is tried again as a cached one. The data is still
// reached, so nothing is logged as a problem.
TEST_F(Memory, MemoryTheKernelHoldsWriteBackIsMappedWriteBack) {
  system.uncachedMapErrors[0x1FFE1] = EAGAIN;  // the ACPI tables, which ACPICA keeps mapped
  system.physical[0x1FFE1].fill(0);
  system.physical[0x1FFE1][0xAD8] = 'R';
  EXPECT_EQ(memory.Read8(0x1FFE1AD8), 'R');
  EXPECT_THAT(system.calls, ::testing::Contains("MapShared 0x1ffe1000 4096 cached"));
  EXPECT_TRUE(log.problems().empty());
}

// When mapping fails with EINVAL, the access goes through the device file instead, at the same
// address and with the same width.
TEST_F(Memory, APageThatCannotBeMappedIsReachedByPlainReads) {
  system.mapErrors[0x1F76C] = EINVAL;  // neither mapping is possible
  system.physical[0x1F76C].fill(0);
  system.physical[0x1F76C][4] = 0x7A;
  EXPECT_EQ(memory.Read32(0x1F76C004), 0x7Au);
  memory.Write8(0x1F76C008, 0x99);
  EXPECT_EQ(system.physical[0x1F76C][8], 0x99);
  EXPECT_THAT(system.calls, ::testing::Contains("ReadAt mem 0x1f76c004 4"));
  EXPECT_THAT(system.calls, ::testing::Contains("WriteAt mem 0x1f76c008 1"));
}

TEST_F(Memory, ARefusedPageReadsAllOnesTakesNoWritesAndIsReported) {
  system.mapErrors[0xB0000] = EPERM;
  // The page holds zeros, so all ones can come only from the refusal and not from the memory.
  system.physical[0xB0000].fill(0);
  EXPECT_EQ(memory.Read32(0xB0000000), 0xFFFFFFFFu);
  EXPECT_EQ(memory.Read8(0xB0000004), 0xFF);
  memory.Write32(0xB0000000, 0);
  EXPECT_EQ(system.physical[0xB0000][0], 0);  // unchanged: nothing was written
  // Three accesses to the refused page leave one entry, which names the first address.
  ASSERT_EQ(log.problems().size(), 1u);
  EXPECT_THAT(log.problems()[0],
              HasSubstr("the kernel refused physical memory at 0xB0000000 (mmap: Operation not "
                        "permitted)"));
  // A plain read that the kernel refuses (EFAULT past the end of RAM) is reported too.
  system.mapErrors[0x20000] = EINVAL;
  // The failed mapping leads to a plain read, and that fails too; the second problem is the sum of
  // both.
  system.readErrors[0x20000] = EFAULT;
  EXPECT_EQ(memory.Read16(0x20000000), 0xFFFF);
  EXPECT_EQ(log.problemCount(), 2u);
}

TEST_F(Memory, RefusedReadsOfSystemRamAreNoFailureButADroppedWriteThereIs) {
  std::ostringstream verbose;
  AccessLog traced{&verbose};
  DevMem ram{system, traced};
  ASSERT_EQ(ram.Open(system.memPath).error(), "");
  ram.SetSystemRam({{0x100000, 0x1FFDEFFF}});
  system.mapErrors[0x100] = EPERM;    // System RAM above 1 MiB
  system.mapErrors[0x1FFDF] = EPERM;  // the reserved page after it
  system.mapErrors[0x1FFDE] = EPERM;  // RAM's last page
  EXPECT_EQ(ram.Read32(0x100000), 0xFFFFFFFFu);
  EXPECT_EQ(ram.Read8(0x1FFDEFFF), 0xFF);
  EXPECT_TRUE(traced.problems().empty());
  EXPECT_THAT(verbose.str(), HasSubstr("page 0x00100000 is System RAM, which the kernel keeps "
                                       "from /dev/mem: reads there give all ones"));
  ram.Write8(0x100010, 1);
  ram.Write8(0x100011, 1);  // reported once
  ram.Read8(0x1FFDF000);
  EXPECT_THAT(traced.problems(), ElementsAre(HasSubstr("refused physical memory at 0x00100010"),
                                             HasSubstr("refused physical memory at 0x1FFDF000")));
}

// Touches three times as many pages as may stay mapped. The live count must equal the limit, so
// mappings pushed out are really unmapped and not just forgotten.
TEST_F(Memory, MappingsStayBounded) {
  for (std::uint32_t page = 0; page < 3 * DevMem::kMappedPages; ++page)
    memory.Read8(page << 12);
  EXPECT_EQ(system.liveMappings, static_cast<int>(DevMem::kMappedPages));
}

struct Msr : ::testing::Test {
  Msr() {
    system.msrPath = "/fake/msr";
    EXPECT_EQ(msr.Open(system.msrPath).error(), "");
  }
  FakeSystem system;
  AccessLog log{nullptr};
  MsrDevice msr{system, log};
};

TEST_F(Msr, RegisterBlocksCarryEsiAndEdi) {
  // The 64-bit value is split over two registers: the high half 0x4000 goes to EDX and the low
  // half 0x10 to EAX.
  system.msrs[0xC001001F] = 0x0000400000000010ull;
  platform::CpuRegisters regs;
  regs.ecx = 0xC001001F;
  ASSERT_TRUE(msr.Read(regs, 0x11111111, 0x9C5A203A));
  EXPECT_EQ(regs.eax, 0x10u);
  EXPECT_EQ(regs.edx, 0x4000u);
  EXPECT_EQ(regs.ecx, 0xC001001Fu);
  regs.edx |= 0x4000;
  ASSERT_TRUE(msr.Write(regs, 0x11111111, 0x9C5A203A));
  ASSERT_EQ(system.msrBlocks.size(), 2u);
  // Both the read and the write block must carry the two extra values, since some registers are
  // answered according to them.
  for (const auto& block : system.msrBlocks) {
    EXPECT_EQ(block[1], 0xC001001Fu);  // ECX
    EXPECT_EQ(block[6], 0x11111111u);  // ESI
    EXPECT_EQ(block[7], 0x9C5A203Au);  // EDI
  }
}

TEST_F(Msr, ADriverWithoutBlocksIsReadAtTheRegistersNumber) {
  // ENOTTY means that the driver does not know the request, so the value is read from the device
  // file, with the register number as the file offset.
  system.msrIoctlError = -ENOTTY;
  system.msrs[0x1B] = 0xFEE00900;
  platform::CpuRegisters regs;
  regs.ecx = 0x1B;
  ASSERT_TRUE(msr.Read(regs, 0, 0));
  EXPECT_EQ(regs.eax, 0xFEE00900u);
  EXPECT_THAT(system.calls, ::testing::Contains("ReadAt msr 0x1b"));
}

// The caller learns of the failure through the return value, and the log keeps the register number
// and the reason.
TEST_F(Msr, AFaultingOrFilteredRegisterAnswersFalse) {
  system.faultingMsrs.insert(0xDEAD);
  platform::CpuRegisters regs;
  regs.ecx = 0xDEAD;
  EXPECT_FALSE(msr.Read(regs, 0, 0));
  system.msrIoctlError = -EPERM;  // the kernel's write filter
  regs.ecx = 0x10;
  EXPECT_FALSE(msr.Write(regs, 0, 0));
  EXPECT_THAT(log.problems()[0],
              HasSubstr("RDMSR of MSR 0x0000DEAD failed (the register faulted)"));
  EXPECT_THAT(log.problems()[1],
              HasSubstr("WRMSR of MSR 0x00000010 failed (Operation not permitted)"));
}

struct Low : ::testing::Test {
  Low() {
    system.pagemapPath = "/fake/pagemap";
    EXPECT_EQ(low.Open(system.pagemapPath).error(), "");
  }
  FakeSystem system;
  AccessLog log{nullptr};
  PagemapLowMemory low{system, log};
};

TEST_F(Low, PagesAbove4GiBArePassedOverAndReleased) {
  // An address is the frame number times 4096: 0x0FFFFF gives 0xFFFFF000, the last page that fits
  // into 32 bits, while 0x100000 is already too high.
  system.frames = {0x123456, 0x100000, 0x0FFFFF};  // 4.5 GiB, exactly 4 GiB, just below
  auto buffer = low.Allocate(40);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->PhysicalAddress(), 0xFFFFF000u);
  EXPECT_EQ(buffer->Size(), 40u);
  // The two rejected pages have been unlocked; the accepted one stays locked as long as its buffer
  // lives.
  EXPECT_EQ(system.liveLockedPages, 1);
  const std::uint8_t bytes[] = {1, 2, 3};
  // Bytes 37 to 39 are the last three of the 40, so this write just fits; one byte further is
  // refused.
  buffer->Write(37, bytes);
  std::uint8_t back[3] = {};
  buffer->Read(37, back);
  EXPECT_EQ(back[2], 3);
  buffer->Write(38, bytes);  // would run past the end: ignored and reported
  EXPECT_EQ(log.problemCount(), 1u);
  buffer.reset();
  EXPECT_EQ(system.liveLockedPages, 0);
}

// Each failure has its own message: a size over the limit, a frame number the kernel does not
// show, and pages that lie too high.
TEST_F(Low, NoBufferWithoutAKnownLowAddressOrBeyondTheLargestSize) {
  EXPECT_EQ(low.Allocate(PagemapLowMemory::kMaxSize + 1), nullptr);
  system.frames = {0};  // the kernel hides frame numbers
  EXPECT_EQ(low.Allocate(16), nullptr);
  system.frames = {0x200000};  // every page above 4 GiB
  EXPECT_EQ(low.Allocate(16), nullptr);
  EXPECT_EQ(system.liveLockedPages, 0);
  EXPECT_THAT(log.Summary(), ::testing::Contains(HasSubstr("is larger than the 65536 bytes")));
  EXPECT_THAT(log.Summary(), ::testing::Contains(HasSubstr("shows no frame number")));
  EXPECT_THAT(log.Summary(), ::testing::Contains(HasSubstr("no page below 4 GiB")));
}

// Frames for a region: `prefix` first, then `fill` for the rest of it.
std::vector<std::uint64_t> Region(std::vector<std::uint64_t> prefix, std::uint64_t fill) {
  // A repeated fill frame forms no run, because a run needs each frame to be one higher than the
  // one before.
  prefix.resize(PagemapLowMemory::kRegionPages, fill);
  return prefix;
}

// Frames for a region, one after another from `first`.
std::vector<std::uint64_t> Ascending(std::uint64_t first) {
  std::vector<std::uint64_t> frames;
  for (std::uint64_t page = 0; page < PagemapLowMemory::kRegionPages; ++page)
    frames.push_back(first + page);
  return frames;
}

TEST(PagemapLowMemoryTest, ABufferOfSeveralPagesIsARunOfFollowingFramesBelow4GiB) {
  constexpr std::uint64_t kAt4GiB = 0x100000;  // the frame at 4 GiB
  const struct {
    const char* what;
    std::uint32_t size;
    std::vector<std::uint64_t> frames;  // for all regions tried, in turn
    std::uint64_t physical;             // 0: none
  } kCases[] = {
      {"one region in order", 9037, Ascending(0x800), 0x800000},
      {"the whole largest size", PagemapLowMemory::kMaxSize, Ascending(0x800), 0x800000},
      // Frames 0x800, 0x900, then 0x300 0x301 broken by 0x700, then 0x200..0x202.
      {"a run in the middle", 9037,
       Region({0x800, 0x900, 0x300, 0x301, 0x700, 0x200, 0x201, 0x202}, 0x1234), 0x200000},
      // Descending frames touch one another but run backwards.
      {"backwards is no run", 9037, Region({0x303, 0x302, 0x301, 0x300}, 0x1234), 0},
      // A run crossing 4 GiB, one above, then one just below.
      {"runs reaching 4 GiB are passed over", 8193,
       Region({kAt4GiB - 2, kAt4GiB - 1, kAt4GiB, kAt4GiB + 1, kAt4GiB + 2, kAt4GiB + 3,
               kAt4GiB - 3, kAt4GiB - 2, kAt4GiB - 1},
              0x1234),
       (kAt4GiB - 3) * 0x1000},
      {"every frame above 4 GiB", 9037, {kAt4GiB}, 0},
      {"no two frames follow", 9037, {0x1234}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    system.pagemapPath = "/fake/pagemap";
    AccessLog log{nullptr};
    PagemapLowMemory low{system, log};
    ASSERT_EQ(low.Open(system.pagemapPath).error(), "");
    system.frames = c.frames;
    auto buffer = low.Allocate(c.size);
    if (c.physical == 0) {
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(system.liveLockedPages, 0);
      EXPECT_TRUE(system.pageFrames.empty());
      EXPECT_THAT(log.Summary(), ::testing::Contains(HasSubstr("physically contiguous pages")));
      continue;
    }
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->PhysicalAddress(), c.physical);
    EXPECT_EQ(buffer->Size(), c.size);
    EXPECT_EQ(system.liveLockedPages, 1);
    // The last bytes lie on the run's last page.
    const std::uint8_t bytes[] = {7, 8, 9};
    buffer->Write(c.size - 3, bytes);
    std::uint8_t back[3] = {};
    buffer->Read(c.size - 3, back);
    EXPECT_EQ(back[2], 9);
    EXPECT_EQ(log.problemCount(), 0u);
    EXPECT_TRUE(low.BuffersInPlace());
    buffer.reset();
    EXPECT_EQ(system.liveLockedPages, 0);
    EXPECT_TRUE(system.pageFrames.empty());
  }
}

TEST_F(Low, ARunIsSoughtInAFurtherRegionAndEveryPageMustStayInPlace) {
  // The second region starts at frame 0x4000, so the buffer has to begin at 0x4000000.
  std::vector<std::uint64_t> frames = Region({}, 0x1234);  // the first region: no run
  for (std::uint64_t page = 0; page < PagemapLowMemory::kRegionPages; ++page)
    frames.push_back(0x4000 + page);
  system.frames = frames;
  auto buffer = low.Allocate(3 * PagemapLowMemory::kPageSize);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->PhysicalAddress(), 0x4000000u);
  EXPECT_EQ(system.liveLockedPages, 1);  // the first region is released
  EXPECT_TRUE(low.BuffersInPlace());
  // The kernel migrates the run's third page.
  const auto third = std::find_if(system.pageFrames.begin(), system.pageFrames.end(),
                                  [](const auto& entry) { return entry.second == 0x4002; });
  ASSERT_NE(third, system.pageFrames.end());
  third->second = 0x9999;
  EXPECT_FALSE(low.BuffersInPlace());
  // With the old frame back the check passes again, so it looks at the current frames and keeps no
  // earlier result.
  third->second = 0x4002;
  EXPECT_TRUE(low.BuffersInPlace());
}

// Gives the processor the low-memory allocator, which lets it check that buffers are still in
// place before an SMI; no MSR device is passed.
struct Smi : Low {
  IoPorts ports{system, log};
  HostProcessor processor{system, log, ports, nullptr, &low};
};

TEST_F(Smi, TheTriggerLoadsTheRegistersAndWritesOneByte) {
  auto block = low.Allocate(40);
  ASSERT_NE(block, nullptr);
  // The trigger holds the command port, EAX and two physical addresses, the second 0x20 bytes into
  // the same block.
  platform::SmiTrigger trigger{0xB2, 0x03EF, block->PhysicalAddress(),
                               block->PhysicalAddress() + 0x20};
  processor.TriggerSmi(trigger);
  ASSERT_EQ(system.smis.size(), 1u);
  EXPECT_EQ(system.smis[0].port, 0xB2);
  EXPECT_EQ(system.smis[0].eax, 0x03EFu);
  EXPECT_EQ(system.smis[0].esi, system.smis[0].ebx + 0x20);
  // The command port needs the same permission as other port accesses, for a single byte.
  EXPECT_THAT(system.calls, ::testing::Contains("GrantPorts 0x00b2 1"));
}

// The wait after the OUT looks at the very status field of the block the registers name, as
// this process maps it: what the handler answers there is what the caller reads.
TEST_F(Smi, TheWaitWatchesTheBlocksOwnStatusField) {
  auto block = low.Allocate(40);
  ASSERT_NE(block, nullptr);
  const std::array<std::uint8_t, 4> code = {0xEF, 0x03, 0, 0};
  block->Write(0x20, code);
  std::ostringstream verbose;
  AccessLog shown{&verbose};
  HostProcessor watching{system, shown, ports, nullptr, &low};
  std::vector<std::uint32_t> seen;
  system.onSmi = [&](const platform::SmiTrigger&, std::uint32_t* status) {
    seen.push_back(*status);
    *status = 0x0E00;  // EFI_NOT_FOUND
  };
  watching.TriggerSmi({0xB2, 0x03EF, block->PhysicalAddress(), block->PhysicalAddress() + 0x20});
  EXPECT_EQ(seen, std::vector<std::uint32_t>{0x03EF});
  std::array<std::uint8_t, 4> answer{};
  block->Read(0x20, answer);
  EXPECT_EQ(answer, (std::array<std::uint8_t, 4>{0x00, 0x0E, 0, 0}));
  EXPECT_EQ(verbose.str().find("no SMI handler answered"), std::string::npos);

  // No handler: the field keeps the function code, which the log tells.
  system.onSmi = nullptr;
  block->Write(0x20, code);
  watching.TriggerSmi({0xB2, 0x03EF, block->PhysicalAddress(), block->PhysicalAddress() + 0x20});
  EXPECT_NE(verbose.str().find("  SMI: no handler answered: the status field still held "
                               "0x03EF after 1048576 looks"),
            std::string::npos)
      << verbose.str();
  EXPECT_TRUE(log.problems().empty());  // no access was refused
}

// Firmware would use the physical addresses as given, so a stale one must stop the SMI. The three
// attempts fail for different reasons, and the log lists them in that order.
TEST_F(Smi, NoSmiWithoutAPortOnARefusedPortOrWhenABufferMoved) {
  auto block = low.Allocate(40);
  ASSERT_NE(block, nullptr);
  processor.TriggerSmi({0, 0x03EF, 0x1234000, 0x1234020});
  system.pageFrames.begin()->second = 0x5678;  // the kernel migrated the page
  processor.TriggerSmi({0xB2, 0x03EF, 0x1234000, 0x1234020});
  // The frame is put back so that the next attempt gets past the placement check and fails on the
  // port.
  system.pageFrames.begin()->second = 0x1234;
  system.grantPortsError = -EPERM;
  system.grantAllError = -EPERM;
  processor.TriggerSmi({0xB3, 0x03EF, 0x1234000, 0x1234020});
  EXPECT_TRUE(system.smis.empty());
  EXPECT_THAT(log.problems(),
              ElementsAre(HasSubstr("no SMI command port"), HasSubstr("moved in physical memory"),
                          HasSubstr("refused I/O port 0x00B3")));
}

// These calls have nothing to do in a normal process: they return without touching the fake
// hardware, and an MSR read without a device answers false.
TEST(HostProcessorTest, ProtectedModeLeavesInterruptsAndFlatModeAlone) {
  FakeSystem system;
  AccessLog log{nullptr};
  IoPorts ports{system, log};
  HostProcessor processor{system, log, ports, nullptr, nullptr};
  EXPECT_FALSE(processor.RealMode());
  EXPECT_TRUE(processor.DisableInterrupts());
  processor.RestoreInterrupts(false);
  processor.EnterFlatMode({}, {}, 0x10);
  platform::CpuRegisters regs;
  EXPECT_FALSE(processor.ReadMsr(regs, 0, 0));  // no msr device opened for this command
  EXPECT_FALSE(system.TouchedHardware());
}

}  // namespace
}  // namespace trevlo::host::testing
