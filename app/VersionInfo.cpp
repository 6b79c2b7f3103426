/*
 * Reads the version record of a program file in three steps that build on each other: ask for the
 * size, copy the record into a buffer of that size, look values up in the copy. On Windows each
 * step forwards to the system function of the same name; elsewhere the code finds a section in the
 * ELF file and parses its bytes itself. No state is kept between steps, so the file is opened and
 * searched once for the size and again for the copy. VersionString runs the whole sequence and
 * returns its own string, because a looked-up value is only a view into the buffer.
 */
#include "VersionInfo.h"

#include "AsciiCase.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#include <fstream>
#include <unistd.h>
#endif

namespace mero {

namespace {

// Splits "StringFileInfo\{table}\{key}" into table and key.
bool SplitStringPath(std::string_view subBlock, std::string_view& table, std::string_view& key)
{
    if (subBlock.starts_with('\\'))
        subBlock.remove_prefix(1);
    // For "\StringFileInfo\040704E4\ProductName" the table becomes "040704E4" and the key
    // "ProductName". Both are views into the caller's text, so they live no longer than it does.
    const std::string_view root = "StringFileInfo\\";
    if (subBlock.size() < root.size() || !EqualsIgnoringAsciiCase(subBlock.substr(0, root.size()), root))
        return false;
    subBlock.remove_prefix(root.size());
    const auto slash = subBlock.find('\\');
    if (slash == std::string_view::npos)
        return false;
    table = subBlock.substr(0, slash);
    key = subBlock.substr(slash + 1);
    // An empty table, an empty key or a further backslash in the key makes the path invalid,
    // though table and key have been assigned by then.
    return !table.empty() && !key.empty() && key.find('\\') == std::string_view::npos;
}

} // namespace

#if defined(_WIN32)

// The system keeps the record as a version resource; these forward to it.

std::string ExeName()
{
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

std::uint32_t GetFileVersionInfoSizeA(const std::string& path)
{
    // The system function demands this out parameter but only sets it to zero; nothing needs it
    // afterwards.
    DWORD handle = 0;
    return ::GetFileVersionInfoSizeA(path.c_str(), &handle);
}

bool GetFileVersionInfoA(const std::string& path, std::uint32_t size, char* buffer)
{
    return size > 0 && ::GetFileVersionInfoA(path.c_str(), 0, size, buffer) != 0;
}

bool VerQueryValueA(std::span<const char> block, std::string_view subBlock, std::string_view& value)
{
    std::string_view table;
    std::string_view key;
    if (block.empty() || !SplitStringPath(subBlock, table, key))
        return false;
    // The system function needs a NUL-terminated path, which a string_view does not promise, hence
    // the copy. The result points into block, not into this string.
    const std::string path(subBlock);
    void* data = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(block.data(), path.c_str(), &data, &length) || data == nullptr)
        return false;
    const char* text = static_cast<const char*>(data);
    // String lengths count the terminating NUL.
    while (length > 0 && text[length - 1] == '\0')
        --length;
    // Text "1.2" reported with length 4 ends up as a view of 3 characters. It stays valid only as
    // long as block does.
    value = std::string_view(text, length);
    return true;
}

bool VerQueryValueA(std::span<const char> block, std::string_view subBlock, FixedFileInfo& info)
{
    if (block.empty() || subBlock != "\\")
        return false;
    void* data = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(block.data(), "\\", &data, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
    // Each 32-bit field packs two numbers, the more significant in the high word: 0x00010002 gives
    // major 1, minor 2.
    info.fileVersion = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    info.productVersion = {HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                           HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
    return true;
}

#else

namespace {

constexpr char kRecordMagic[8] = {'M', 'E', 'R', 'O', 'V', 'E', 'R', 'S'};
constexpr std::uint16_t kRecordFormat = 1;
// Magic 8, size 4, format 2, table count 2 and two versions of 8 bytes each make 32; the first
// string table starts right behind.
constexpr std::size_t kRecordHeaderSize = 32;
// More sections than any executable has; keeps a hostile header from making us
// walk millions of entries.
constexpr std::uint64_t kMaxSections = 1u << 20;

// Reads pieces of a file, refusing any that do not lie wholly inside it.
class FileReader
{
public:
    explicit FileReader(const std::string& path) : m_file(path, std::ios::binary)
    {
        if (!m_file)
            return;
        m_file.seekg(0, std::ios::end);
        const auto end = m_file.tellg();
        // The size stays 0 when the file cannot be opened or measured, so any read of at least one
        // byte is then refused.
        if (end > 0)
            m_size = static_cast<std::uint64_t>(end);
    }

    std::uint64_t size() const { return m_size; }

    bool contains(std::uint64_t offset, std::uint64_t length) const
    {
        // Subtracting instead of adding keeps huge offsets from wrapping round, and the first test
        // keeps the subtraction from going below zero. With size 100, offset 90 and length 20, 20
        // exceeds the remaining 10 and the range is refused.
        return offset <= m_size && length <= m_size - offset;
    }

    bool read(std::uint64_t offset, void* out, std::size_t length)
    {
        if (!contains(offset, length))
            return false;
        // A read that ran short leaves the stream in a failed state, in which the seek would fail
        // too.
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        m_file.read(static_cast<char*>(out), static_cast<std::streamsize>(length));
        return m_file.gcount() == static_cast<std::streamsize>(length);
    }

    template <typename T> bool read(std::uint64_t offset, T& out) { return read(offset, &out, sizeof out); }

private:
    std::ifstream m_file;
    std::uint64_t m_size = 0;
};

struct RecordLocation
{
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// Reads a little-endian integer from the block at offset, if it lies inside.
template <typename T> bool ReadLe(std::span<const unsigned char> bytes, std::size_t offset, T& out)
{
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        return false;
    std::uint64_t value = 0;
    // Built byte by byte, so neither the machine's byte order nor the alignment of offset matters:
    // bytes 34 12 give 0x1234. On failure above, out keeps its old value.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t(bytes[offset + i]) << (8 * i);
    out = static_cast<T>(value);
    return true;
}

// The record's size as its header states it, if the header is sound and the
// record fits in available bytes.
std::optional<std::uint32_t> RecordSize(std::span<const unsigned char> header, std::uint64_t available)
{
    std::uint32_t size = 0;
    std::uint16_t format = 0;
    if (header.size() < kRecordHeaderSize ||
        std::memcmp(header.data(), kRecordMagic, sizeof kRecordMagic) != 0 || !ReadLe(header, 8, size) ||
        !ReadLe(header, 12, format))
        return std::nullopt;
    // A size below the header's own would cut off fields that the lookups read at fixed offsets.
    // RecordBytes passes the largest possible number as available, which turns the last test off.
    if (format != kRecordFormat || size < kRecordHeaderSize || size > available)
        return std::nullopt;
    return size;
}

// Walks the section headers of an ELF file of one class for the record section.
template <typename Ehdr, typename Shdr> std::optional<RecordLocation> FindRecordSection(FileReader& file)
{
    Ehdr ehdr{};
    // Entries may be larger than Shdr, since the walk steps by the file's own entry size, but not
    // smaller. This also rules out a zero entry size before the division below.
    if (!file.read(0, ehdr) || ehdr.e_shoff == 0 || ehdr.e_shentsize < sizeof(Shdr))
        return std::nullopt;
    const auto sectionAt = [&](std::uint64_t index, Shdr& shdr) {
        return file.read(ehdr.e_shoff + index * ehdr.e_shentsize, shdr);
    };

    // With many sections the count and the string-table index live in section 0.
    std::uint64_t count = ehdr.e_shnum;
    std::uint64_t namesIndex = ehdr.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        Shdr first{};
        if (!sectionAt(0, first))
            return std::nullopt;
        if (count == 0)
            count = first.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first.sh_link;
    }
    // The order matters: the first test keeps the subtraction from going below zero, and dividing
    // avoids a product that could wrap. With 640 bytes left and entries of 64, at most 10 sections
    // are accepted. A count of 0 fails the last test, as no index lies below it.
    if (!file.contains(ehdr.e_shoff, 0) || count > kMaxSections ||
        count > (file.size() - ehdr.e_shoff) / ehdr.e_shentsize || namesIndex >= count)
        return std::nullopt;

    // A SHT_NOBITS section occupies no bytes in the file, so its offset and size would not lead to
    // any names.
    Shdr names{};
    if (!sectionAt(namesIndex, names) || names.sh_type == SHT_NOBITS ||
        !file.contains(names.sh_offset, names.sh_size))
        return std::nullopt;

    // A name matches when the string table holds it followed by its NUL.
    char wanted[kVersionSectionName.size() + 1] = {};
    // The array is zero-filled and one byte longer than the name, so the NUL takes part in the
    // comparison: ".mero_version2" does not match.
    std::memcpy(wanted, kVersionSectionName.data(), kVersionSectionName.size());
    const auto nameMatches = [&](std::uint64_t nameOffset) {
        char name[sizeof wanted] = {};
        return nameOffset <= names.sh_size && sizeof name <= names.sh_size - nameOffset &&
               file.read(names.sh_offset + nameOffset, name, sizeof name) &&
               std::memcmp(name, wanted, sizeof name) == 0;
    };

    // Entry 0 is reserved and never a real section. The first section with the wanted name
    // decides: if its contents are unsound, the search ends without a record instead of trying
    // later ones.
    for (std::uint64_t i = 1; i < count; ++i) {
        Shdr shdr{};
        if (!sectionAt(i, shdr))
            return std::nullopt;
        if (shdr.sh_type == SHT_NOBITS || !nameMatches(shdr.sh_name))
            continue;
        if (!file.contains(shdr.sh_offset, shdr.sh_size))
            return std::nullopt;
        unsigned char header[kRecordHeaderSize] = {};
        if (shdr.sh_size < sizeof header || !file.read(shdr.sh_offset, header, sizeof header))
            return std::nullopt;
        // The section may be padded (alignment, sanitizer red zones); the header
        // says how much of it is the record.
        const auto size = RecordSize(header, shdr.sh_size);
        if (!size)
            return std::nullopt;
        // The size comes from the record, not the section: a section of 512 bytes whose header
        // states 300 yields 300.
        return RecordLocation{shdr.sh_offset, *size};
    }
    return std::nullopt;
}

std::optional<RecordLocation> FindRecord(FileReader& file)
{
    unsigned char ident[EI_NIDENT] = {};
    if (!file.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_VERSION] != EV_CURRENT)
        return std::nullopt;
    // Only files of this machine's byte order are read: the record is looked
    // for in the program's own file.
    constexpr unsigned char nativeData =
        (std::endian::native == std::endian::little) ? ELFDATA2LSB : ELFDATA2MSB;
    // The ELF headers are read straight into structs without swapping bytes, so the other byte
    // order would give wrong offsets and counts.
    if (ident[EI_DATA] != nativeData)
        return std::nullopt;
    // The class decides the width and layout of the headers, so each one gets its own instance of
    // the same walk.
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return FindRecordSection<Elf64_Ehdr, Elf64_Shdr>(file);
    case ELFCLASS32:
        return FindRecordSection<Elf32_Ehdr, Elf32_Shdr>(file);
    default:
        return std::nullopt;
    }
}

// Reads a length-prefixed name at offset and moves offset past it.
bool ReadCounted(std::span<const unsigned char> bytes, std::size_t& offset, std::string_view& text)
{
    // Once the length has been read, at least two bytes remain from offset on, so the subtraction
    // cannot go below zero. With offset 32 and length 8, the text covers bytes 34 to 41 and offset
    // becomes 42. On failure offset does not move.
    std::uint16_t length = 0;
    if (!ReadLe(bytes, offset, length) || length > bytes.size() - offset - 2)
        return false;
    text = std::string_view(reinterpret_cast<const char*>(bytes.data() + offset + 2), length);
    offset += 2 + std::size_t(length);
    return true;
}

// The part of block that the record's header vouches for; empty when unsound.
std::span<const unsigned char> RecordBytes(std::span<const char> block)
{
    const auto bytes = std::as_bytes(block);
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             bytes.size());
    // A block copied with a smaller size than the record's is cut short; look
    // only at what is there.
    std::uint32_t stated = 0;
    if (!RecordSize(raw, std::uint64_t(-1)) || !ReadLe(raw, 8, stated))
        return {};
    // A header stating 300 in a block of 100 bytes gives 100; in a block of 400 it gives 300,
    // leaving out what follows the record. A result that is not empty holds at least the full
    // header.
    return raw.first(std::min<std::size_t>(stated, raw.size()));
}

} // namespace

std::string ExeName()
{
    char path[4096];
    // readlink adds no NUL and cuts a long path without notice, so a result that fills the whole
    // buffer counts as possibly cut and the toolkit is asked instead.
    const auto length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length > 0 && std::size_t(length) < sizeof path)
        return std::string(path, std::size_t(length));
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

std::uint32_t GetFileVersionInfoSizeA(const std::string& path)
{
    FileReader file(path);
    const auto record = FindRecord(file);
    // A record that was found is at least as large as its header, so 0 can only mean that there is
    // none.
    return record ? record->size : 0;
}

bool GetFileVersionInfoA(const std::string& path, std::uint32_t size, char* buffer)
{
    if (size == 0 || buffer == nullptr)
        return false;
    FileReader file(path);
    const auto record = FindRecord(file);
    // The smaller of the two sizes is copied: a larger buffer keeps its remaining bytes untouched,
    // a smaller one receives a shortened record, which the lookups below can handle.
    return record && file.read(record->offset, buffer, std::min(size, record->size));
}

bool VerQueryValueA(std::span<const char> block, std::string_view subBlock, std::string_view& value)
{
    std::string_view wantedTable;
    std::string_view wantedKey;
    // An unsound block gives an empty span, on which reading the table count fails, so no separate
    // test is needed.
    const auto bytes = RecordBytes(block);
    std::uint16_t tables = 0;
    if (!SplitStringPath(subBlock, wantedTable, wantedKey) || !ReadLe(bytes, 14, tables))
        return false;

    std::size_t offset = kRecordHeaderSize;
    // Tables carry no byte length, so an unwanted one must still be read entry by entry to find
    // where the next begins. A broken length on the way ends the lookup, even if the wanted key
    // would come later.
    for (std::uint16_t t = 0; t < tables; ++t) {
        std::string_view table;
        std::uint16_t entries = 0;
        if (!ReadCounted(bytes, offset, table) || !ReadLe(bytes, offset, entries))
            return false;
        offset += 2;
        const bool wanted = EqualsIgnoringAsciiCase(table, wantedTable);
        for (std::uint16_t e = 0; e < entries; ++e) {
            std::string_view key;
            std::string_view text;
            if (!ReadCounted(bytes, offset, key) || !ReadCounted(bytes, offset, text))
                return false;
            // With duplicate keys the first one wins. The value is a view into the caller's block.
            if (wanted && EqualsIgnoringAsciiCase(key, wantedKey)) {
                value = text;
                return true;
            }
        }
    }
    return false;
}

bool VerQueryValueA(std::span<const char> block, std::string_view subBlock, FixedFileInfo& info)
{
    const auto bytes = RecordBytes(block);
    if (subBlock != "\\" || bytes.empty())
        return false;
    // The results need no check: the span holds at least 32 bytes, and the last number read, at
    // offset 30, ends exactly there.
    for (std::size_t i = 0; i < 4; ++i) {
        ReadLe(bytes, 16 + 2 * i, info.fileVersion[i]);
        ReadLe(bytes, 24 + 2 * i, info.productVersion[i]);
    }
    return true;
}

#endif

std::optional<std::string> VersionString(const std::string& path, std::string_view key)
{
    const std::uint32_t size = GetFileVersionInfoSizeA(path);
    if (size == 0)
        return std::nullopt;
    std::vector<char> buffer(size);
    std::string_view value;
    // The joined path is a temporary that lives until this condition has been evaluated; value
    // points into buffer, so it outlasts the path.
    if (!GetFileVersionInfoA(path, size, buffer.data()) ||
        !VerQueryValueA(buffer, std::string(kStringTablePath) + std::string(key), value))
        return std::nullopt;
    // Copied, because buffer is gone once the function returns.
    return std::string(value);
}

} // namespace mero
