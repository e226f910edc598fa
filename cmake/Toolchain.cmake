# Compiler launcher, warnings and sanitizers shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need these sloppiness flags or ccache never hits; the base folder and
  # NOHASHDIR let clones and worktrees of the tree share one cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 "${CCACHE_PROGRAM}")
endif()

add_library(kestrune_options INTERFACE)
# -pthread everywhere: the desktop libraries add it to their users, and the shared PCH needs one set of flags.
target_compile_options(kestrune_options INTERFACE -pthread -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

if(KESTRUNE_SANITIZE)
  # -O1 keeps sanitized runs fast enough for CI while the reports stay readable.
  set(sanitize_flags -fsanitize=${KESTRUNE_SANITIZE} -fno-omit-frame-pointer -O1 -g)
  if(KESTRUNE_SANITIZE MATCHES "undefined")
    list(APPEND sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  target_compile_options(kestrune_options INTERFACE ${sanitize_flags})
  target_link_options(kestrune_options INTERFACE -fsanitize=${KESTRUNE_SANITIZE})
endif()
