// What a repair of a cut-off update costs to read and judge the record a
// run left, at most as large as the largest record read: a small multiple
// of the record, whatever its shape. The allocations of this program are
// counted (its operator new and delete), so the peak is that of the bytes
// asked for, the same on every machine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "platform/testing/scoped_env.h"
#include "update/cut_off_run.h"
#include "update/update_errors.h"
#include "update/update_journal.h"
#include "update/update_texts.h"

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};
// Each block carries its size before it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Counted(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = inUse += size;
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Uncounted(void* pointer) {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  inUse -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void* CountedOrThrow(std::size_t size) {
  if (void* block = Counted(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedOrThrow(size); }
void* operator new[](std::size_t size) { return CountedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* pointer) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer) noexcept { Uncounted(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Uncounted(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Uncounted(pointer); }

namespace update {
namespace {

namespace fs = std::filesystem;

// The largest record read here: as large as the test needs, not 64 MiB.
constexpr std::size_t kLimit = 2u << 20;

struct LimitForTheTest {
  LimitForTheTest() { UpdateJournal::SetRecordLimitForTesting(kLimit); }
  ~LimitForTheTest() { UpdateJournal::SetRecordLimitForTesting(0); }
};

// A record just under the limit that notes the upgrade folder's contents:
// names of `nameSize` bytes, as many as fit.
std::string RecordOfNames(const std::string& upgrade, std::size_t nameSize) {
  std::string text = "tuvak-update-journal 1\n=noted =" + upgrade;
  for (std::size_t i = 0;; ++i) {
    std::string name = std::to_string(i);
    name = std::string(nameSize - name.size(), 'n') + name;
    if (text.size() + name.size() + 3 >= kLimit) break;
    text += " =" + name;
  }
  return text + "\n";
}

// Each record's shape: the repair's peak of bytes asked for, and what it
// said, stays within three times the record.
TEST(CutOffRecordMemory, ARecordAtTheLimitCostsASmallMultipleOfItself) {
  const struct {
    const char* what;
    std::size_t nameSize;
    bool read;  // not refused as larger than any run writes
  } cases[] = {
      {"many short names", 6, false},
      {"long names", 300, true},
  };
  LimitForTheTest limit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::TempWorld world;
    const fs::path install = world.dir() / "install", system = world.dir() / "system";
    fs::create_directories(install / "Upgrade");
    fs::create_directories(system);
    const std::string record = RecordOfNames((install / "Upgrade").string(), c.nameSize);
    ASSERT_LT(record.size(), kLimit);
    ASSERT_GT(record.size(), kLimit - 512);
    std::ofstream(install / "update-undo.journal", std::ios::binary) << record;
    std::string said;
    const std::size_t before = inUse.load();
    peak = before;
    try {
      SettleCutOffRun(install.string(), system.string(), std::string());
    } catch (const std::exception& e) {
      said = e.what();
    }
    const std::size_t cost = peak.load() - before;
    EXPECT_LT(cost, 3 * record.size()) << cost << " bytes for a record of " << record.size();
    EXPECT_EQ(said.rfind(Ansi(texts::kUndoRecordTooLarge), 0) == 0, !c.read) << said;
  }
}

}  // namespace
}  // namespace update
