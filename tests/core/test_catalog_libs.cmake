# Small catalogue libraries for the core tests (tables of a few entries, a
# library without exports, one with only some exports). The tests copy them
# under the delivered file names into a panel folder of their own.
file(GLOB testcat_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_catalog_libs/*.cc)
if(NOT testcat_srcs)
  message(FATAL_ERROR "no test catalogue sources in ${CMAKE_CURRENT_LIST_DIR}/test_catalog_libs")
endif()
set(testcat_dir ${PROJECT_BINARY_DIR}/testcatalogs)
foreach(src ${testcat_srcs})
  get_filename_component(n ${src} NAME_WE)
  add_library(testcat_${n} MODULE ${src})
  target_link_libraries(testcat_${n} PRIVATE platform_os)
  target_include_directories(testcat_${n} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(testcat_${n} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(testcat_${n} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PREFIX "" OUTPUT_NAME ${n} SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${testcat_dir})
  add_dependencies(core_tests testcat_${n})
endforeach()
target_compile_definitions(core_tests PRIVATE OSTREL_TEST_CATALOG_DIR="${testcat_dir}")
# The delivered catalogues of this build, for the tests that check the lookups
# over the real tables.
add_dependencies(core_tests ostrel_text_catalogues catalogues_params)
target_compile_definitions(core_tests PRIVATE OSTREL_DELIVERED_TEXT_DIR="$<TARGET_FILE_DIR:OstrelTID>"
                                              OSTREL_DELIVERED_PARAM_DIR="${PROJECT_BINARY_DIR}/Flash")
