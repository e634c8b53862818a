# Helpers shared by the folders.
#
# ostrel_library(<name> [DIR <subfolder>] [FLAT] [DEPS <targets...>])
#   A static library of every *.cpp in the current folder, or in its
#   subfolder DIR (recursively; FLAT: that folder alone, without the folders
#   below it). Headers are included as "folder/file.h" from the source root.
function(ostrel_library name)
  cmake_parse_arguments(ARG "FLAT" "DIR" "DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(dir ${dir}/${ARG_DIR})
  endif()
  if(ARG_FLAT)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# ostrel_test_code(<target> [NO_PCH])
#   A test program's own code is built without optimisation, in every build
#   type: it calls into the libraries, which keep the build type's flags, and
#   its assertion macros and fixtures compile in less than half the time so.
#   A GoogleTest program reads the shared precompiled header (OSTREL_TEST_PCH);
#   NO_PCH for a program without GoogleTest.
function(ostrel_test_code target)
  cmake_parse_arguments(ARG "NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -O0)
  if(OSTREL_TEST_UNITY)
    # A batch's files are included by the batch's own file, so GCC takes a
    # fixture in a file's anonymous namespace for a header's and would warn.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(OSTREL_TEST_PCH AND NOT ARG_NO_PCH AND TARGET ostrel_test_pch AND NOT target STREQUAL "ostrel_test_pch")
    target_precompile_headers(${target} REUSE_FROM ostrel_test_pch)
  endif()
endfunction()

# Test files that define a helper under the name another file of their
# program uses: compiled alone in a batched build.
set(OSTREL_TEST_UNITY_ALONE
    tests/app/app_xvfb_maintenance_test.cpp
    tests/catalogues_params/param_exports_test.cpp
    tests/catalogues_params/param_tables_test.cpp
    tests/core/test_param.cpp
    tests/core/test_paramformat.cpp
    tests/device/framerx_test.cpp
    tests/platform/ui/window_test.cpp
    tests/popups/setting_pickers_test.cpp)

# ostrel_test(<name> DIR <folder> LIBS <targets...>)
#   One GoogleTest program of every *.cpp in tests/<folder>, run by CTest.
#   A folder without tests is an error, and so is a folder listed twice.
function(ostrel_test name)
  cmake_parse_arguments(ARG "" "DIR;SHARDS" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "ostrel_test(${name}): no *.cpp in ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
  endif()
  get_property(dirs GLOBAL PROPERTY OSTREL_TEST_DIRS)
  if(ARG_DIR IN_LIST dirs)
    message(FATAL_ERROR "ostrel_test(${name}): tests/${ARG_DIR} is already built by another test program")
  endif()
  set_property(GLOBAL APPEND PROPERTY OSTREL_TEST_DIRS ${ARG_DIR})
  add_executable(${name} ${srcs})
  foreach(alone IN LISTS OSTREL_TEST_UNITY_ALONE)
    if("${PROJECT_SOURCE_DIR}/${alone}" IN_LIST srcs)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  ostrel_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  target_compile_definitions(${name} PRIVATE OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             OSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  ostrel_add_gtest(${name} SHARDS ${ARG_SHARDS})
  set(${name}_TESTS ${${name}_TESTS} PARENT_SCOPE)
  set_tests_properties(${${name}_TESTS} PROPERTIES TIMEOUT 600
                       ENVIRONMENT "OSTREL_BINARY_DIR=${PROJECT_BINARY_DIR};OSTREL_DISPLAY=headless;OSTREL_CLOCK=offset")
endfunction()

# ostrel_add_gtest(<target> [SHARDS <n>])
#   The CTest test of a GoogleTest program: one test named as the program, or
#   with SHARDS, n tests <target>_1 .. <target>_n that each run every n-th of
#   its tests (GoogleTest's sharding), so that CTest runs the parts side by
#   side. The test names are left in <target>_TESTS.
function(ostrel_add_gtest target)
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  set(tests)
  if(ARG_SHARDS GREATER 1)
    foreach(i RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${i} - 1")
      add_test(NAME ${target}_${i}
               COMMAND ${CMAKE_COMMAND} -E env GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index}
                       ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
      list(APPEND tests ${target}_${i})
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${target})
    set(tests ${target})
  endif()
  set(${target}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# ostrel_check_test_folders([OTHERS <folders...>])
#   Fails when a folder of the current directory is neither built by an
#   ostrel_test program nor one of OTHERS (folders with tests of their own).
function(ostrel_check_test_folders)
  cmake_parse_arguments(ARG "" "" "OTHERS" ${ARGN})
  get_property(dirs GLOBAL PROPERTY OSTREL_TEST_DIRS)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND NOT child IN_LIST dirs AND NOT child IN_LIST ARG_OTHERS)
      message(FATAL_ERROR "tests/${child} is built by no test program: add ostrel_test(... DIR ${child} ...)")
    endif()
  endforeach()
endfunction()

# ostrel_shared_library(<target> <output name> SOURCES <files...> [DEPS <targets...>] [NO_INSTALL])
#   A shared object named exactly "<output name>.dll", built with hidden
#   visibility (mark exports with OSTREL_EXPORT from platform/library.h), in
#   ${PROJECT_BINARY_DIR}/Flash, and installed into Flash/.
function(ostrel_shared_library target outname)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".dll" OUTPUT_NAME "${outname}"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/Flash")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  endif()
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION Flash)
    set_property(GLOBAL APPEND PROPERTY OSTREL_PANEL_FILES ${target})
  endif()
endfunction()

# ostrel_emulation_skip(<name> <reason>)
#   In a build for another processor, whose tests run under user emulation
#   (qemu-user), the test <name> that the emulation cannot run: CTest lists it
#   by its name as skipped, with the reason.
function(ostrel_emulation_skip name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${name} skipped under user emulation (qemu-user): ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped under user emulation")
endfunction()
