# Read by cpack before it packs: the package's time stamps are those of
# SOURCE_DATE_EPOCH, or of the release day when it is not set.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_MERO_RELEASE_EPOCH}")
endif()
