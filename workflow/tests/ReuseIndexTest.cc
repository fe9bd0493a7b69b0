#include "workflow/ReuseIndex.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/ReadOnlyFile.h"
#include "manifest/ChunkChecksum.h"
#include "manifest/ChunkSha256.h"
#include "manifest/FileManifest.h"
#include "tests/support/ForgedChunk.h"
#include "tests/support/TestFolder.h"
#include "workflow/tests/TestPackages.h"

namespace vrexa::reuse_index_test {
namespace {

constexpr std::uint32_t kChunk = 4096;

// Random bytes, four to a draw.
std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    std::size_t at = 0;
    for (; at + 4 <= size; at += 4) {
        const std::uint32_t word = random();
        std::memcpy(bytes.data() + at, &word, 4);
    }
    for (; at < size; ++at)
        bytes[at] = static_cast<char>(random());
    return bytes;
}

struct IndexCase {
    const char* name;
    std::string old;          // the old file's bytes, at "old.bin"
    std::string fresh;        // the new file's bytes, at "new.bin"
    bool sha256;              // the manifest carries SHA-256s
    std::size_t foundChunks;  // chunks of the new file the index finds
};

void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

std::vector<IndexCase> IndexCases() {
    const std::string a = Bytes(8 * kChunk + 500, 1);
    const std::string x = Bytes(kChunk, 2);
    const std::string y = Bytes(kChunk, 3);
    const std::string inserted = a.substr(0, 100) + "!" + a.substr(100);
    const std::string deleted = a.substr(0, 5000) + a.substr(5100);
    const std::string moved = a.substr(3 * kChunk, 3 * kChunk) + a.substr(0, 3 * kChunk) + a.substr(6 * kChunk);
    // Chunk 1 of the new file lies in the old one, but between bytes that
    // are new: nothing beside it anchors it.
    const std::string isolated = x + a.substr(2 * kChunk, kChunk) + y;
    const std::string forged = testsupport::CrcForgedChunk(a.substr(0, kChunk)) + a.substr(kChunk);
    const std::string small = Bytes(300, 4);
    return {
        // 9 chunks; the first holds the new byte, the others moved by one.
        {"OneByteInsertedWithHashes", a, inserted, true, 8},
        {"OneByteInsertedChecksumsOnly", a, inserted, false, 8},
        {"HundredBytesDeleted", a, deleted, true, 8},
        {"ChunksMovedWithinTheFile", a, moved, true, 9},
        {"ChunksMovedWithinTheFileChecksumsOnly", a, moved, false, 9},
        {"AnIsolatedChunkWithItsHash", a, isolated, true, 1},
        // 32 bits alone would find chance matches among millions of offsets.
        {"AnIsolatedChunkWithOnlyItsChecksumIsNotTaken", a, isolated, false, 0},
        // Bytes with the chunk's CRC-32 but not its content.
        {"AForgedChunkIsNotTakenForTheRealOne", forged, a.substr(0, kChunk), true, 0},
        {"AnOldFileShorterThanAChunkMatchesALastChunk", small, small, true, 1},
        {"NothingInCommon", a, Bytes(3 * kChunk, 9), true, 0},
    };
}

class ReuseIndexTest : public ::testing::TestWithParam<IndexCase> {};

// What the index finds, and that every location it gives holds exactly the
// chunk's bytes.
TEST_P(ReuseIndexTest, FindsTheChunksThatAreThereAndNothingElse) {
    const IndexCase& c = GetParam();
    testsupport::TestFolder folder;
    folder.Put("old.bin", c.old);
    testing::TestPackageOptions options;
    options.chunkSize = kChunk;
    options.sha256 = c.sha256;
    const auto package = testing::MakePackage({{"new.bin", c.fresh}}, options);
    ReuseIndex index(*package);
    index.Scan({folder.Path(), "old.bin", ""});

    const FileManifest& manifest = *package->GetFiles().front();
    std::size_t found = 0;
    for (std::uint32_t chunk = 0; chunk < manifest.GetChunkCount(); ++chunk) {
        const std::uint64_t start = std::uint64_t{chunk} * kChunk;
        const std::string bytes = c.fresh.substr(start, kChunk);
        std::optional<Sha256Digest> sha;
        if (c.sha256) sha = manifest.GetSha256s()[chunk];
        const auto location = index.Find(bytes.size(), manifest.GetChecksums()[chunk], sha);
        if (!location) continue;
        ++found;
        const auto& source = index.GetSource(location->source);
        const auto old = file::ReadOnlyFile::OpenBeneath(source.folder, source.path);
        ASSERT_NE(old, nullptr);
        std::string there(bytes.size(), '\0');
        ASSERT_TRUE(old->ReadAt(there.data(), there.size(), location->offset));
        EXPECT_TRUE(there == bytes) << "chunk " << chunk << " at " << location->offset;
    }
    EXPECT_EQ(found, c.foundChunks);
    EXPECT_EQ(index.AllFound(), found == manifest.GetChunkCount());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReuseIndexTest, ::testing::ValuesIn(IndexCases()),
                         [](const ::testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// An old file large enough to be rolled by two threads, each over a half:
// the chunks on both sides of the middle, and the one across it, are found.
TEST(ReuseIndexLargeFileTest, ChunksOnBothHalvesOfALargeFileAreFound) {
    constexpr std::uint32_t chunk = 64 * 1024;
    const std::string old = Bytes(40 * 1024 * 1024 + 123, 7);
    const std::string fresh = old.substr(0, 100) + "!" + old.substr(100);
    testsupport::TestFolder folder;
    folder.Put("old.bin", old);
    testing::TestPackageOptions options;
    options.chunkSize = chunk;
    options.sha256 = true;
    const auto package = testing::MakePackage({{"new.bin", fresh}}, options);
    ReuseIndex index(*package);
    index.Scan({folder.Path(), "old.bin", ""});
    const FileManifest& manifest = *package->GetFiles().front();
    std::size_t found = 0;
    for (std::uint32_t c = 0; c < manifest.GetChunkCount(); ++c) {
        const std::uint64_t length = std::min<std::uint64_t>(chunk, fresh.size() - std::uint64_t{c} * chunk);
        const auto location = index.Find(length, manifest.GetChecksums()[c], manifest.GetSha256s()[c]);
        if (!location) continue;
        ++found;
        EXPECT_EQ(location->offset, std::uint64_t{c} * chunk - 1) << "chunk " << c;
    }
    EXPECT_EQ(found, manifest.GetChunkCount() - 1);
}

// The old files here are tens of MiB: each case makes its bytes when it runs,
// not when the cases are listed, which every test process of this binary
// does at its start.
struct GiveUpCase {
    const char* name;
    std::function<std::string()> old;
    std::function<std::string()> fresh;
    std::size_t foundChunks;
    bool wholeFileRolled;
};

void PrintTo(const GiveUpCase& c, std::ostream* out) { *out << c.name; }

std::vector<GiveUpCase> GiveUpCases() {
    constexpr std::size_t mib = 1024 * 1024;
    auto unrelated = [] { return Bytes(20 * mib, 11); };
    auto moved = [] { return Bytes(8 * 64 * 1024, 12); };
    auto first = [] { return Bytes(64 * 1024, 13); };
    return {
        // Everything changed: the rest of the file is not rolled.
        {"NothingFoundEarlyStopsTheRolling", [] { return Bytes(30 * mib, 14); },
         [] { return Bytes(4 * 64 * 1024, 15); }, 0, false},
        // The bet lost: chunks behind 20 MiB of new bytes are fetched.
        {"ChunksOnlyBeyondTheFirstSliceAreNotSought", [=] { return unrelated() + moved(); }, moved, 0, false},
        // One chunk found at the start keeps the whole file rolled.
        {"AnEarlyChunkKeepsTheFileRolled", [=] { return first() + unrelated() + moved(); },
         [=] { return first() + moved(); }, 9, true},
    };
}

class ReuseIndexGiveUpTest : public ::testing::TestWithParam<GiveUpCase> {};

// An old file whose first slice holds none of the new chunks is not rolled
// any further; one that holds some is rolled to its end.
TEST_P(ReuseIndexGiveUpTest, AFileUnrelatedAtItsStartIsNotRolledToItsEnd) {
    const GiveUpCase& c = GetParam();
    const std::string old = c.old();
    testsupport::TestFolder folder;
    folder.Put("old.bin", old);
    testing::TestPackageOptions options;
    options.chunkSize = 64 * 1024;
    options.sha256 = true;
    const auto package = testing::MakePackage({{"new.bin", c.fresh()}}, options);
    ReuseIndex index(*package);
    index.Scan({folder.Path(), "old.bin", ""});
    const ReuseIndex::Figures figures = index.GetFigures();
    EXPECT_EQ(figures.foundChunks, c.foundChunks);
    if (c.wholeFileRolled) {
        EXPECT_GT(figures.scannedBytes, old.size() - 64 * 1024 - 64 * 1024);
    } else {
        EXPECT_LE(figures.scannedBytes, std::uint64_t{16} << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReuseIndexGiveUpTest, ::testing::ValuesIn(GiveUpCases()),
                         [](const ::testing::TestParamInfo<GiveUpCase>& info) { return info.param.name; });

testing::DigestFileEntry Entry(const std::string& path, const std::string& bytes, std::uint32_t chunkSize) {
    testing::DigestFileEntry entry{path, bytes.size(), chunkSize, {}, {}};
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        const std::size_t length = std::min<std::size_t>(chunkSize, bytes.size() - at);
        entry.checksums.push_back(ChunkChecksum(data, length));
        entry.sha256s.push_back(ChunkSha256Of(data, length));
    }
    return entry;
}

// Five chunk sizes: the four covering the most bytes are sought at any
// offset; chunks of the fifth only at their own offsets in the old file of
// their own path.
TEST(ReuseIndexSizesTest, AFifthChunkSizeIsFoundAtItsOwnOffsetsOnly) {
    const std::vector<std::uint32_t> sizes = {4096, 4500, 5000, 5500, 3000};
    std::vector<std::string> contents;
    std::vector<testing::DigestFileEntry> entries;
    std::string moved = "!";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The fifth file, of the smallest size, covers the fewest bytes.
        contents.push_back(Bytes((i + 1 < sizes.size() ? 8 : 3) * sizes[i], 20 + static_cast<unsigned>(i)));
        entries.push_back(Entry("f" + std::to_string(i) + ".bin", contents[i], sizes[i]));
        moved += contents[i];
    }
    std::string own = contents[4];
    own[2 * 3000 + 7] ^= 1;
    testsupport::TestFolder folder;
    folder.Put("moved.bin", moved);
    folder.Put("f4.bin", own);
    const auto package = testing::MakeDigestPackage(entries);
    ReuseIndex index(*package);
    const std::uint32_t ownSource = index.Scan({folder.Path(), "f4.bin", "f4.bin"});
    index.Scan({folder.Path(), "moved.bin", ""});

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        for (std::size_t c = 0; c < entry.checksums.size(); ++c) {
            const std::uint64_t length = std::min<std::uint64_t>(entry.chunkSize, entry.size - c * entry.chunkSize);
            const auto location = index.Find(length, entry.checksums[c], entry.sha256s[c]);
            SCOPED_TRACE(entry.path + " chunk " + std::to_string(c));
            if (i + 1 < entries.size()) {
                EXPECT_TRUE(location.has_value());
            } else if (c < 2) {
                ASSERT_TRUE(location.has_value());
                EXPECT_EQ(location->source, ownSource);
                EXPECT_EQ(location->offset, c * entry.chunkSize);
            } else {
                // Changed at its own offset; moved.bin has it, one byte on.
                EXPECT_FALSE(location.has_value());
            }
        }
    }
}

// An old file at the package's own path that already is the new version is
// left in place; one that differs anywhere is not.
TEST(ReuseIndexInPlaceTest, AnOldFileIsInPlaceOnlyWhenEveryChunkIsAtItsOwnOffset) {
    const std::string a = Bytes(5 * kChunk + 10, 5);
    std::string changed = a;
    changed[4 * kChunk + 3] ^= 1;
    testsupport::TestFolder folder;
    folder.Put("same.bin", a);
    folder.Put("changed.bin", changed);
    folder.Put("longer.bin", a + "z");
    testing::TestPackageOptions options;
    options.chunkSize = kChunk;
    options.sha256 = true;
    const auto package = testing::MakePackage({{"same.bin", a}, {"changed.bin", a}, {"longer.bin", a}}, options);
    ReuseIndex index(*package);
    EXPECT_TRUE(index.IsInPlace(index.Scan({folder.Path(), "same.bin", "same.bin"})));
    EXPECT_FALSE(index.IsInPlace(index.Scan({folder.Path(), "changed.bin", "changed.bin"})));
    EXPECT_FALSE(index.IsInPlace(index.Scan({folder.Path(), "longer.bin", "longer.bin"})));
    // Not the old version of its own path: nothing to be in place of.
    EXPECT_FALSE(index.IsInPlace(index.Scan({folder.Path(), "same.bin", ""})));
}

// Large enough that its chunks are first sampled at their own offsets: one
// unchanged is settled in full, one rewritten throughout is not in place.
TEST(ReuseIndexInPlaceTest, ALargeFileIsSampledThenCheckedInFull) {
    const std::string a = Bytes(40 * kChunk + 10, 8);
    testsupport::TestFolder folder;
    folder.Put("same.bin", a);
    folder.Put("rewritten.bin", Bytes(a.size(), 9));
    std::string oneChanged = a;
    oneChanged[3 * kChunk + 1] ^= 1;
    folder.Put("one.bin", oneChanged);
    testing::TestPackageOptions options;
    options.chunkSize = kChunk;
    options.sha256 = true;
    const auto package = testing::MakePackage({{"same.bin", a}, {"rewritten.bin", a}, {"one.bin", a}}, options);
    ReuseIndex index(*package);
    EXPECT_TRUE(index.IsInPlace(index.Scan({folder.Path(), "same.bin", "same.bin"})));
    EXPECT_FALSE(index.IsInPlace(index.Scan({folder.Path(), "rewritten.bin", "rewritten.bin"})));
    const std::uint32_t one = index.Scan({folder.Path(), "one.bin", "one.bin"});
    EXPECT_FALSE(index.IsInPlace(one));
    EXPECT_TRUE(index.AllFound());
}

// Old content is read only from regular files reached without a link: a
// link to a file holding the chunks, or to a folder of them, gives nothing.
TEST(ReuseIndexLinkTest, ALinkAmongOldFilesIsNeitherListedNorRead) {
    const std::string a = Bytes(3 * kChunk, 6);
    testsupport::TestFolder outside;
    outside.Put("secret/a.bin", a);
    testsupport::TestFolder folder;
    folder.Put("plain.txt", "x");
    ASSERT_EQ(::symlink((outside / "secret/a.bin").c_str(), (folder / "link.bin").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "secret").c_str(), (folder / "dir").c_str()), 0);
    EXPECT_EQ(file::ListRegularFilesBeneath(folder.Path()), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(file::ReadOnlyFile::OpenBeneath(folder.Path(), "link.bin"), nullptr);
    EXPECT_EQ(file::ReadOnlyFile::OpenBeneath(folder.Path(), "dir/a.bin"), nullptr);

    testing::TestPackageOptions options;
    options.chunkSize = kChunk;
    options.sha256 = true;
    const auto package = testing::MakePackage({{"a.bin", a}}, options);
    ReuseIndex index(*package);
    index.Scan({folder.Path(), "link.bin", ""});
    index.Scan({folder.Path(), "dir/a.bin", ""});
    EXPECT_EQ(index.GetFigures().foundChunks, 0u);
}

}  // namespace
}  // namespace vrexa::reuse_index_test
