# Every header of src/ compiles on its own: one generated translation unit per header, each including only that
# header, compiled without the precompiled header that would hide a missing include. Not part of the default
# build; `cmake --build DIR --target kestrune_headers` runs it (./scripts/test does).
set(src_dir "${PROJECT_SOURCE_DIR}/src")
file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${src_dir}/*.hpp")
list(REMOVE_ITEM headers "${src_dir}/pch.hpp")
set(header_units)
foreach(header IN LISTS headers)
  file(RELATIVE_PATH relative "${src_dir}" "${header}")
  string(REGEX REPLACE "\\.hpp$" ".cpp" unit "${CMAKE_BINARY_DIR}/header_units/${relative}")
  file(CONFIGURE OUTPUT "${unit}" CONTENT "#include \"${relative}\"\n")
  list(APPEND header_units "${unit}")
endforeach()
add_library(kestrune_headers OBJECT EXCLUDE_FROM_ALL ${header_units})
target_link_libraries(kestrune_headers PRIVATE kestrune_core)
# It proves that a header compiles alone, which needs no code: no sanitizers, no optimisation, no debug
# information. The objects are still written, so a warm check takes them from the compiler cache.
set_target_properties(kestrune_headers PROPERTIES DISABLE_PRECOMPILE_HEADERS ON UNITY_BUILD OFF
                      KESTRUNE_HEADER_CHECK ON)
target_compile_options(kestrune_headers PRIVATE -g0)
