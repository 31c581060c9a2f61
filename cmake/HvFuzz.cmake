# libFuzzer targets. With HV_BUILD_FUZZERS=ON (clang only) every target lands in <build>/fuzz/,
# the umbrella target hv_fuzzers builds them all (and only what they link), and
# <build>/fuzz/targets.txt lists "<program> <seed corpus folder>" a line for scripts/fuzz.sh.
#
# hv_add_fuzzer(fuzz_<name> SOURCES ... LIBS ... [CORPUS folder])
#   One line per target. The seed corpus is tests/fuzz/corpus/<name>/ unless CORPUS names
#   another folder (relative to the source root). See docs/fuzzing.md.
if(HV_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HV_BUILD_FUZZERS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_custom_target(hv_fuzzers)
endif()

function(hv_add_fuzzer name)
  if(NOT HV_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "^fuzz_(.+)$")
    message(FATAL_ERROR "hv_add_fuzzer: '${name}' must start with fuzz_")
  endif()
  if(NOT F_CORPUS)
    set(F_CORPUS tests/fuzz/corpus/${CMAKE_MATCH_1})
  endif()
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${F_CORPUS})
    message(FATAL_ERROR "hv_add_fuzzer: ${name} has no seed corpus folder ${F_CORPUS}")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE hv_warnings ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(hv_fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY HV_FUZZ_LIST "$<TARGET_FILE:${name}> ${PROJECT_SOURCE_DIR}/${F_CORPUS}")
endfunction()

# Written once every folder has added its targets.
function(hv_write_fuzz_list)
  get_property(list GLOBAL PROPERTY HV_FUZZ_LIST)
  list(JOIN list "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${content}\n")
endfunction()
if(HV_BUILD_FUZZERS)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL hv_write_fuzz_list)
endif()
