# Run by cpack on the installed files before it packs them: the programs,
# already stripped, also lose the section in which the compiler names itself,
# as the programs in Debian's own packages do. Each package's files stand in
# a folder of its install component.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/*/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/*/sbin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_MERO_STRIP}" --remove-section=.comment "${program}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${CPACK_MERO_STRIP} failed on ${program}")
    endif()
endforeach()
if(NOT programs)
    message(FATAL_ERROR "no programs found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
