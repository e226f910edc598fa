# Compiles a text file into a target as `std::string_view NAMESPACE::FUNCTION()`, regenerated whenever the file
# changes. The text goes into a raw string literal, so it must not contain the delimiter's end `)embedded"`.
function(embed_text_file target file namespace function)
  file(READ "${file}" embedded_text)
  string(FIND "${embedded_text}" ")embedded\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string delimiter and cannot be embedded")
  endif()
  get_filename_component(stem "${file}" NAME_WE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp")
  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT
"// Generated from ${file}; do not edit.
#include <string_view>

namespace @namespace@ {

std::string_view @function@() {
  return R\"embedded(@embedded_text@)embedded\";
}

}  // namespace @namespace@
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${output}")
endfunction()
