# The same sources give the same program whichever build folder they are built
# in: the folder's path is written as "." into the debugging information (and
# with it into the build ID that the stripped program keeps) and into file
# names the compiler records. Sources outside the build folder keep their
# paths, so debuggers still find them.
add_compile_options("-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
