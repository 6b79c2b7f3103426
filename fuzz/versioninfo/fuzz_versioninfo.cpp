// libFuzzer target: arbitrary bytes as a program file and as a copied version
// record. The file readers (GetFileVersionInfoSizeA, GetFileVersionInfoA)
// walk its ELF section headers for the record; the lookups (VerQueryValueA)
// read the ten keys of both string tables, a key taken from the input and the
// numeric versions, from the record found, from that record cut short, and
// from the raw input. Besides the sanitizers it checks what must hold for any
// file: the record is no larger than the file, a record found can be copied
// whole and its numeric versions read, every value lies inside the block it
// was read from, and a record cut short yields nothing from beyond its end.

#include "VersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace mero;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr std::string_view kKeys[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                                      "LegalCopyright", "LegalTradeMarks", "OriginalFilename", "ProductName",
                                      "ProductVersion", "Comments"};
constexpr std::string_view kTables[] = {"040704E4", "040904b0"};

void Lookup(std::span<const char> block, const std::string& subBlock)
{
    std::string_view value;
    if (VerQueryValueA(block, subBlock, value)) {
        Require(value.data() >= block.data());
        Require(value.size() <= block.size());
        Require(static_cast<std::size_t>(value.data() - block.data()) <= block.size() - value.size());
    }
}

// Every lookup the About box makes, and one with a key from the input.
bool QueryAll(std::span<const char> block, std::string_view inputKey)
{
    for (std::string_view table : kTables) {
        for (std::string_view key : kKeys)
            Lookup(block, "\\StringFileInfo\\" + std::string(table) + "\\" + std::string(key));
    }
    Lookup(block, "StringFileInfo\\040704E4\\" + std::string(inputKey));
    FixedFileInfo info;
    return VerQueryValueA(block, "\\", info);
}

// The input as a file, in memory; its name in /proc reads like any path.
std::string FileOf(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("fuzz_versioninfo", MFD_CLOEXEC);
    Require(fd >= 0);
    Require(ftruncate(fd, 0) == 0);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        Require(n > 0);
        written += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const char> input(reinterpret_cast<const char*>(data), size);
    const std::string_view inputKey(input.data(), std::min<std::size_t>(size, 24));
    QueryAll(input, inputKey);

    const std::string path = FileOf(data, size);
    const std::uint32_t recordSize = GetFileVersionInfoSizeA(path);
    Require(recordSize <= size);
    if (recordSize == 0) {
        std::vector<char> none(16);
        Require(!GetFileVersionInfoA(path, static_cast<std::uint32_t>(none.size()), none.data()));
        return 0;
    }
    std::vector<char> record(recordSize);
    Require(GetFileVersionInfoA(path, recordSize, record.data()));
    Require(QueryAll(record, inputKey));

    // A copy smaller than the record: only what was copied is read.
    const std::uint32_t cut = recordSize / 2;
    std::vector<char> shortCopy(cut);
    if (cut > 0 && GetFileVersionInfoA(path, cut, shortCopy.data()))
        QueryAll(shortCopy, inputKey);
    return 0;
}
