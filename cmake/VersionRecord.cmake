# The version record that the About box shows, bound into an executable.
#
#   mero_add_version_record(<target> <record-file>)
#
# The record file holds lines "Key=Value" (split at the first "="; nothing is
# trimmed). Lines that are empty or start with "#" are skipped. A line
# "[XXXXXXXX]" starts the string table of that language and code page (hex);
# lines before the first such line belong to "040704E4". The numeric file and
# product versions are taken from the "FileVersion" and "ProductVersion" values
# ("1.5.1.0"; missing parts are 0). Keep the values in ASCII: the table claims
# Windows code page 1252, while ELF builds show the bytes as UTF-8.
#
# On Windows the record becomes a VERSIONINFO resource. Elsewhere it becomes a
# byte array in the ELF section ".mero_version", in the layout that
# app/VersionInfo.h describes. Either way the file is generated at build time,
# so editing the record file rebuilds the program.
#
# This file is also the generator: cmake -DMODE=elf|rc -DRECORD=<file>
# -DOUTPUT=<file> -P VersionRecord.cmake

# Set on every include, before the guard: each directory that includes this
# file sees its own variables only.
set(_MERO_VERSION_RECORD_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
include_guard(GLOBAL)

function(mero_add_version_record target record_file)
    get_filename_component(record_file "${record_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(WIN32)
        set(mode rc)
        set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.rc")
    else()
        set(mode elf)
        set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp")
    endif()
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -DMODE=${mode} "-DRECORD=${record_file}" "-DOUTPUT=${output}"
                -P "${_MERO_VERSION_RECORD_SCRIPT}"
        DEPENDS "${record_file}" "${_MERO_VERSION_RECORD_SCRIPT}"
        COMMENT "Generating the version record of ${target}"
        VERBATIM)
    # Plain data: nothing for moc or rcc to look at, and the file exists only
    # once the command above has run.
    set_source_files_properties("${output}" PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE "${output}")
    if(WIN32)
        # GetFileVersionInfo* and VerQueryValue live in version.dll.
        target_link_libraries(${target} PRIVATE version)
    endif()
endfunction()

# ---------------------------------------------------------------------------
# Generator. Works on the file's bytes as hexadecimal pairs, each followed by a
# space ("4b 65 79 "), so that no character of a value can upset CMake's lists.

set(_MERO_HEX_DIGITS "0123456789abcdef")

# Appends value as a little-endian integer of width bytes to the variable out.
function(_mero_append_le out value width)
    set(bytes "${${out}}")
    foreach(i RANGE 1 ${width})
        math(EXPR high "(${value} % 256) / 16")
        math(EXPR low "${value} % 16")
        string(SUBSTRING "${_MERO_HEX_DIGITS}" ${high} 1 h)
        string(SUBSTRING "${_MERO_HEX_DIGITS}" ${low} 1 l)
        string(APPEND bytes "${h}${l} ")
        math(EXPR value "${value} / 256")
    endforeach()
    set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# Number of bytes in a hex text.
function(_mero_hex_length out hex)
    string(LENGTH "${hex}" chars)
    math(EXPR length "${chars} / 3")
    set(${out} ${length} PARENT_SCOPE)
endfunction()

# Appends a length-prefixed string (u16 length, bytes) to the variable out.
function(_mero_append_counted out hex what)
    _mero_hex_length(length "${hex}")
    if(length GREATER 65535)
        message(FATAL_ERROR "${RECORD}: ${what} is longer than 65535 bytes")
    endif()
    set(bytes "${${out}}")
    _mero_append_le(bytes ${length} 2)
    string(APPEND bytes "${hex}")
    set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The text of printable ASCII bytes; other bytes as \ooo (for resource scripts
# and messages).
function(_mero_hex_to_text out hex)
    set(text "")
    string(REGEX MATCHALL "[0-9a-f][0-9a-f]" pairs "${hex}")
    foreach(pair IN LISTS pairs)
        math(EXPR code "0x${pair}")
        if(code EQUAL 34)
            string(APPEND text "\"\"")
        elseif(code EQUAL 92)
            string(APPEND text "\\\\")
        elseif(code GREATER_EQUAL 32 AND code LESS 127)
            string(ASCII ${code} char)
            string(APPEND text "${char}")
        else()
            math(EXPR d1 "${code} / 64")
            math(EXPR d2 "(${code} / 8) % 8")
            math(EXPR d3 "${code} % 8")
            string(APPEND text "\\${d1}${d2}${d3}")
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# "1.5.1" -> "1;5;1;0".
function(_mero_numeric_version out text)
    set(parts 0 0 0 0)
    if(text MATCHES "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?")
        set(parts "${CMAKE_MATCH_1}")
        foreach(group 3 5 7)
            if("${CMAKE_MATCH_${group}}" STREQUAL "")
                list(APPEND parts 0)
            else()
                list(APPEND parts "${CMAKE_MATCH_${group}}")
            endif()
        endforeach()
    endif()
    foreach(part IN LISTS parts)
        if(part GREATER 65535)
            message(FATAL_ERROR "${RECORD}: version part ${part} of \"${text}\" is above 65535")
        endif()
    endforeach()
    set(${out} "${parts}" PARENT_SCOPE)
endfunction()

# Reads the record file into the lists _tables (table names, hex) and, per
# table index i, _keys_<i> and _values_<i> (hex), in file order.
macro(_mero_read_record)
    file(READ "${RECORD}" content HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " content "${content}")
    string(REGEX REPLACE "^ef bb bf " "" content "${content}")
    string(REPLACE "0a " ";" lines "${content}")
    set(_tables "30 34 30 37 30 34 45 34 ") # "040704E4"
    set(_keys_0 "")
    set(_values_0 "")
    set(current 0)
    set(line_number 0)
    foreach(line IN LISTS lines)
        math(EXPR line_number "${line_number} + 1")
        string(REGEX REPLACE "0d $" "" line "${line}")
        if(line STREQUAL "" OR line MATCHES "^23 ")
            continue()
        endif()
        if(line MATCHES "^5b (.*)5d $")
            set(name "${CMAKE_MATCH_1}")
            list(FIND _tables "${name}" current)
            if(current EQUAL -1)
                list(LENGTH _tables current)
                list(APPEND _tables "${name}")
                set(_keys_${current} "")
                set(_values_${current} "")
            endif()
            continue()
        endif()
        # A byte is three characters, so "3d " can only match a whole "=".
        string(FIND "${line}" "3d " equals)
        if(equals LESS 3)
            message(FATAL_ERROR "${RECORD}:${line_number}: expected Key=Value")
        endif()
        string(SUBSTRING "${line}" 0 ${equals} key)
        # The value keeps its "=" in the list, so that an empty value is still
        # an element; _mero_value_at takes it off.
        string(SUBSTRING "${line}" ${equals} -1 value)
        list(APPEND _keys_${current} "${key}")
        list(APPEND _values_${current} "${value}")
    endforeach()
endmacro()

# The value (hex) of entry index of table t.
function(_mero_value_at out t index)
    list(GET _values_${t} ${index} value)
    string(SUBSTRING "${value}" 3 -1 value)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Indices of the tables that have entries; an empty table is left out.
function(_mero_used_tables out)
    set(used "")
    list(LENGTH _tables table_count)
    math(EXPR last "${table_count} - 1")
    foreach(t RANGE ${last})
        list(LENGTH _keys_${t} entry_count)
        if(entry_count GREATER 0)
            list(APPEND used ${t})
        endif()
    endforeach()
    set(${out} "${used}" PARENT_SCOPE)
endfunction()

# The first value of a key in any table, as text; empty when there is none.
function(_mero_find_value out wanted_text)
    set(found "")
    list(LENGTH _tables table_count)
    math(EXPR last "${table_count} - 1")
    foreach(t RANGE ${last})
        set(i 0)
        foreach(key IN LISTS _keys_${t})
            _mero_hex_to_text(text "${key}")
            if(text STREQUAL wanted_text AND found STREQUAL "")
                _mero_value_at(value ${t} ${i})
                _mero_hex_to_text(found "${value}")
            endif()
            math(EXPR i "${i} + 1")
        endforeach()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(_mero_generate_elf)
    _mero_find_value(file_text FileVersion)
    _mero_find_value(product_text ProductVersion)
    _mero_numeric_version(file_version "${file_text}")
    _mero_numeric_version(product_version "${product_text}")

    set(body "")
    _mero_used_tables(used)
    list(LENGTH used table_count)
    foreach(t IN LISTS used)
        list(GET _tables ${t} name)
        _mero_append_counted(body "${name}" "a table name")
        list(LENGTH _keys_${t} entry_count)
        if(entry_count GREATER 65535)
            message(FATAL_ERROR "${RECORD}: more than 65535 entries in one table")
        endif()
        _mero_append_le(body ${entry_count} 2)
        math(EXPR last_entry "${entry_count} - 1")
        foreach(e RANGE ${last_entry})
            list(GET _keys_${t} ${e} key)
            _mero_value_at(value ${t} ${e})
            _mero_hex_to_text(key_text "${key}")
            _mero_append_counted(body "${key}" "the key ${key_text}")
            _mero_append_counted(body "${value}" "the value of ${key_text}")
        endforeach()
    endforeach()

    _mero_hex_length(body_length "${body}")
    math(EXPR size "32 + ${body_length}")
    set(record "4d 45 52 4f 56 45 52 53 ") # "MEROVERS"
    _mero_append_le(record ${size} 4)
    _mero_append_le(record 1 2)
    _mero_append_le(record ${table_count} 2)
    foreach(part IN LISTS file_version product_version)
        _mero_append_le(record ${part} 2)
    endforeach()
    string(APPEND record "${body}")

    string(REGEX REPLACE "([0-9a-f][0-9a-f]) " "0x\\1, " array "${record}")
    string(REPEAT "0x.., " 12 twelve) # CMake's regular expressions have no {n}
    string(REGEX REPLACE "(${twelve})" "\\1\n    " array "${array}")
    string(REPLACE ", \n" ",\n" array "${array}")
    string(REGEX REPLACE " +$" "" array "${array}")
    file(WRITE "${OUTPUT}.tmp"
"// Generated from ${RECORD} by VersionRecord.cmake; edit the record file instead.
// The program's version record, in a section of its own, where the About box
// finds it in the executable file (see VersionInfo.h for the layout).

namespace {
[[gnu::used, gnu::section(\".mero_version\")]] const unsigned char kVersionRecord[${size}] = {
    ${array}
};
} // namespace
")
    file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUTPUT}.tmp")
endfunction()

function(_mero_generate_rc)
    _mero_find_value(file_text FileVersion)
    _mero_find_value(product_text ProductVersion)
    _mero_numeric_version(file_version "${file_text}")
    _mero_numeric_version(product_version "${product_text}")
    string(REPLACE ";" "," file_version "${file_version}")
    string(REPLACE ";" "," product_version "${product_version}")

    set(blocks "")
    set(translations "")
    _mero_used_tables(used)
    foreach(t IN LISTS used)
        list(GET _tables ${t} name)
        _mero_hex_to_text(name_text "${name}")
        string(APPEND blocks "        BLOCK \"${name_text}\"\n        BEGIN\n")
        set(i 0)
        foreach(key IN LISTS _keys_${t})
            _mero_value_at(value ${t} ${i})
            _mero_hex_to_text(key_text "${key}")
            _mero_hex_to_text(value_text "${value}")
            string(APPEND blocks "            VALUE \"${key_text}\", \"${value_text}\\0\"\n")
            math(EXPR i "${i} + 1")
        endforeach()
        string(APPEND blocks "        END\n")
        if(name_text MATCHES "^([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])$")
            string(APPEND translations ", 0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}")
        endif()
    endforeach()
    if(translations STREQUAL "")
        set(translations ", 0x0407, 0x04E4")
    endif()
    string(SUBSTRING "${translations}" 2 -1 translations)

    file(WRITE "${OUTPUT}.tmp"
"// Generated from ${RECORD} by VersionRecord.cmake; edit the record file instead.
#include <winver.h>

VS_VERSION_INFO VERSIONINFO
    FILEVERSION ${file_version}
    PRODUCTVERSION ${product_version}
    FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
    FILEFLAGS 0x0L
    FILEOS VOS_NT_WINDOWS32
    FILETYPE VFT_APP
    FILESUBTYPE VFT2_UNKNOWN
BEGIN
    BLOCK \"StringFileInfo\"
    BEGIN
${blocks}    END
    BLOCK \"VarFileInfo\"
    BEGIN
        VALUE \"Translation\", ${translations}
    END
END
")
    file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUTPUT}.tmp")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT RECORD OR NOT OUTPUT OR NOT MODE MATCHES "^(elf|rc)$")
        message(FATAL_ERROR "usage: cmake -DMODE=elf|rc -DRECORD=<file> -DOUTPUT=<file> -P VersionRecord.cmake")
    endif()
    cmake_policy(VERSION 3.21)
    _mero_read_record()
    if(MODE STREQUAL "elf")
        _mero_generate_elf()
    else()
        _mero_generate_rc()
    endif()
endif()
