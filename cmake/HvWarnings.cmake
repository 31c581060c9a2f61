# One place for warnings and Qt safety defines; every target links hv_warnings.
add_library(hv_warnings INTERFACE)
target_compile_options(hv_warnings INTERFACE -Wall -Wextra)
if(HV_WERROR)
  target_compile_options(hv_warnings INTERFACE -Werror)
endif()
target_compile_definitions(hv_warnings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH)
if(HV_SANITIZE)
  target_compile_options(hv_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(hv_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(HV_BUILD_FUZZERS)
  # Fuzz builds instrument every library, so the fuzzers see coverage beyond their own file.
  target_compile_options(hv_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(hv_warnings INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(hv_warnings INTERFACE ${PROJECT_SOURCE_DIR})

# hv_add_gtest(name SOURCES ... LIBS ...): one test binary, discovered by CTest.
function(hv_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Test programs link the network module's code in (hv_net_builtin) rather than open the file.
  target_link_libraries(${name} PRIVATE hv_warnings GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS} hv_net_builtin)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    # Tests find the staged programs through compile definitions; the environment only picks the
    # offscreen platform (a list here would be split into separate properties).
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_MODE PRE_TEST)
endfunction()

# hv_e2e_target(name): the settings every end-to-end test binary shares. It finds the real
# programs through compile definitions, shares the harness's headers in tests/e2e, and its
# tests carry the "e2e" label and a time-out. The caller adds its sources, extra libraries and
# the programs it needs built (add_dependencies).
function(hv_e2e_target name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
  target_link_libraries(${name} PRIVATE hv_warnings GTest::gtest GTest::gmock hv_platform
    Qt6::Core Qt6::Network Qt6::Test)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_compile_definitions(${name} PRIVATE
    HV_AGENT_PATH="$<TARGET_FILE:HVAgent>"
    HV_REPORT_PATH="$<TARGET_FILE:HVReport>"
    HV_SIM_PATH="$<TARGET_FILE:hvsim>"
    HV_TESTVIEWER_PATH="$<TARGET_FILE:hvtestviewer>"
    HV_TESTCHAT_PATH="$<TARGET_FILE:hvtestchat>"
    HV_CRMDRIVER_PATH="$<TARGET_FILE:crmdriver>")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      LABELS e2e
      TIMEOUT 90
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HV_STAGE_DIR=${HV_STAGE_DIR};HV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
