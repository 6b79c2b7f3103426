# Hardening of optimised builds (Release, RelWithDebInfo, MinSizeRel: the ones
# packages are made from), as Debian hardens its own packages: checked buffer
# functions, a stack protector, relocations made read-only and all bound at
# start, and position-independent executables.
#
# Debug builds go without the buffer checks, which need optimisation; builds
# with the sanitizers or the fuzz targets go without any of it, since the
# checked functions would hide faults from the sanitizers.
option(MERO_HARDENING "Harden optimised builds (fortified functions, stack protector, RELRO, PIE)" ON)

if(MERO_HARDENING AND NOT MERO_SANITIZE AND NOT MERO_FUZZ)
    set(_mero_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    # -U first: some compilers define their own level already.
    add_compile_options("$<${_mero_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
    add_link_options("$<${_mero_optimised}:LINKER:-z,relro,-z,now>")
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
