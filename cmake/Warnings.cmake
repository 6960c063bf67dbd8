# The warnings every spoolsend target is built with: link spoolsend_warnings
# PRIVATE. They stop the build only with SPOOLSEND_WERROR, which the test
# command turns on; a packager's newer compiler may warn where this one does
# not, and that must not fail their build.
option(SPOOLSEND_WERROR "Treat compiler warnings as errors" OFF)

add_library(spoolsend_warnings INTERFACE)
target_compile_options(spoolsend_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(SPOOLSEND_WERROR)
  target_compile_options(spoolsend_warnings INTERFACE -Werror)
  # GCC 12 at -O3 reports overlapping copies and unset bytes inside the
  # standard library's short-string code where there are none; at that
  # level they stay warnings, so a Release build does not stop on them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(spoolsend_warnings INTERFACE
      -Wno-error=restrict -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow)
  endif()
endif()
