#pragma once

// The program's version record and the three operations that read it.
//
// Where the system has version resources (Windows) these forward to them. On
// ELF systems the build binds the record into the executable as a section of
// its own, ".mero_version" (see cmake/VersionRecord.cmake), and they read that
// section. The record, all integers little-endian:
//
//   header   char magic[8] "MEROVERS", u32 size of the whole record,
//            u16 format (1), u16 number of string tables,
//            u16 fileVersion[4], u16 productVersion[4]   (major, minor, patch, build)
//   table    u16 name length, name (language and code page in hex, "040704E4"),
//            u16 number of entries, entries
//   entry    u16 key length, key, u16 value length, value
//
// Every reader checks every length against the file or the block, so a broken
// or hostile file gives "no version information" and nothing worse.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mero {

// The section that holds the record in an ELF executable.
inline constexpr std::string_view kVersionSectionName = ".mero_version";

// Full path of the running program file.
std::string ExeName();

// Size in bytes of the version information in the file at path; 0 when the file
// has none or cannot be read.
std::uint32_t GetFileVersionInfoSizeA(const std::string& path);

// Copies the version information of the file into buffer, at most size bytes.
// Fails when the file has none or cannot be read.
bool GetFileVersionInfoA(const std::string& path, std::uint32_t size, char* buffer);

// Looks up a string value, subBlock "StringFileInfo\{table}\{key}" (a leading
// backslash is allowed; names compare without regard to ASCII letter case). On
// success value points into block and carries the value's length. Nothing
// outside block is read.
bool VerQueryValueA(std::span<const char> block, std::string_view subBlock, std::string_view& value);

// The numeric file and product versions (major, minor, patch, build).
struct FixedFileInfo
{
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
};

// Looks up the numeric versions, subBlock "\" as for the system's own function.
bool VerQueryValueA(std::span<const char> block, std::string_view subBlock, FixedFileInfo& info);

// The string table that the program's own record uses: language 0407 (German,
// Germany) with code page 04E4 (Windows 1252), as the start of a subBlock.
inline constexpr std::string_view kStringTablePath = "StringFileInfo\\040704E4\\";

// The value of key in that table of the version record of the file at path;
// nothing when the file has no record or the table lacks the key.
std::optional<std::string> VersionString(const std::string& path, std::string_view key);

} // namespace mero
