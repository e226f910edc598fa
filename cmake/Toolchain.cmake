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

if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  # The core is a shared library there (src/CMakeLists.txt). Every file, the executables' too, compiles with
  # -fPIC, so the core's precompiled header serves them all (-fPIE would make GCC refuse it).
  target_compile_options(kestrune_options INTERFACE -fPIC)
endif()

# lld links a sanitized test executable in about a quarter of the time GNU ld takes.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  target_link_options(kestrune_options INTERFACE -fuse-ld=lld)
endif()

if(KESTRUNE_SANITIZE)
  # -Og keeps the program's code fast enough for CI (the tests spend as much CPU as at -O1) and the reports
  # readable, and builds the core in 60 % of -O1's time; -g1 (line tables, all a report's stack needs) builds
  # about a quarter faster than full debug information. The tests' own code (targets marked by
  # kestrune_test_code) builds at -O0: its time went to generating code, while what it drives runs in the core.
  set(sanitize_flags -fsanitize=${KESTRUNE_SANITIZE} -fno-omit-frame-pointer
      $<IF:$<BOOL:$<TARGET_PROPERTY:KESTRUNE_TEST_CODE>>,-O0,-Og> -g1)
  if(KESTRUNE_SANITIZE MATCHES "undefined")
    # Without the checks that guard every memory access (null, alignment, pointer-overflow): they cost the core
    # a quarter of its build, ASan already reports a null dereference with its stack, and x86-64 loads
    # unaligned data. Without vptr: it makes a template-heavy file compile a quarter to a third longer, and
    # guards downcasts between polymorphic classes, which this code does not make (its casts are from void*).
    # Overflow, shift, bounds, float-cast, enum and bool checks stay.
    list(APPEND sanitize_flags -fno-sanitize-recover=undefined -fno-sanitize=vptr,null,alignment,pointer-overflow)
    # The tests' own code takes address checks only: undefined-behaviour checks of the rigs and fakes cost a
    # third of a test batch, and the code under test keeps them.
    list(APPEND sanitize_flags $<$<BOOL:$<TARGET_PROPERTY:KESTRUNE_TEST_CODE>>:-fno-sanitize=undefined>)
  endif()
  # The header check (cmake/HeaderCheck.cmake) only parses: it takes neither sanitizers nor optimisation.
  target_compile_options(kestrune_options INTERFACE
                         "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KESTRUNE_HEADER_CHECK>>>:${sanitize_flags}>")
  target_link_options(kestrune_options INTERFACE -fsanitize=${KESTRUNE_SANITIZE})
endif()

# Unity batches: each file still builds alone with KESTRUNE_UNITY=OFF. Six files a batch keeps a warm
# rebuild of one touched file short while the cold build parses the shared headers a sixth as often.
option(KESTRUNE_UNITY "Compile sources in unity batches" ON)
function(kestrune_unity target)
  if(KESTRUNE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
    # In a batch the included files count as headers, so a template holding a file-local type would warn.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# kestrune_sources_including(TARGET PATTERN OUT): the sources of TARGET with an #include line matching PATTERN
# (what follows "#include "), as absolute paths.
function(kestrune_sources_including target pattern out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(found "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE file)
    if(EXISTS "${file}")
      file(STRINGS "${file}" hits REGEX "^#include ${pattern}")
      if(hits)
        list(APPEND found "${file}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# kestrune_desktop_sources(TARGET): the sources of TARGET that include GTK, GLib, WebKit or libnotify get
# those libraries' include folders and build outside the unity batches; no other file sees them, so twenty
# include folders and the X11 macros (NoValue, None, Status …) stay out of the rest. A file that takes up
# such an include is found at the next configure.
function(kestrune_desktop_sources target)
  get_target_property(dirs PkgConfig::DESKTOP INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(options PkgConfig::DESKTOP INTERFACE_COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  foreach(dir IN LISTS dirs)
    list(APPEND options "-isystem${dir}")  # joined, so the list keeps every pair
  endforeach()
  kestrune_sources_including(${target} "<(gtk|gdk|glib|gio|webkit2|libnotify)[/.-]" desktop_sources)
  if(desktop_sources)
    set_source_files_properties(${desktop_sources} TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_OPTIONS "${options}" SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# scripts/fuzz links the fuzz targets with a fuzzing engine's driver (tests/fuzz); every target then takes GCC's
# trace-pc coverage, which tests/fuzz/engine feeds to the engine's edge map. Empty: the plain replay driver.
set(KESTRUNE_FUZZ_DRIVER "" CACHE STRING "A fuzzing engine's driver libraries; empty: the replay driver")
if(KESTRUNE_FUZZ_DRIVER)
  target_compile_options(kestrune_options INTERFACE -fsanitize-coverage=trace-pc)
endif()

# kestrune_test_code(TARGET…): test-side targets (tests, fakes, rigs). They build at -O0 in sanitized builds and
# share the test precompiled header (tests/support/test_pch.hpp), which kestrune_testing builds.
function(kestrune_test_code)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES KESTRUNE_TEST_CODE ON)
    if(NOT target STREQUAL "kestrune_testing")
      target_precompile_headers(${target} REUSE_FROM kestrune_testing)
    endif()
  endforeach()
endfunction()
