# Small catalogue libraries for the core tests (tables of a few entries, a
# library without exports, one with only some exports). The tests copy them
# under the delivered file names into a panel folder of their own.
file(GLOB testcat_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_catalog_libs/*.cc)
set(testcat_dir ${PROJECT_BINARY_DIR}/testcatalogs)
set(testcat_targets)
foreach(src ${testcat_srcs})
  get_filename_component(n ${src} NAME_WE)
  add_library(testcat_${n} MODULE ${src})
  target_link_libraries(testcat_${n} PRIVATE platform_os)
  target_include_directories(testcat_${n} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(testcat_${n} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(testcat_${n} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PREFIX "" OUTPUT_NAME ${n} SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${testcat_dir})
  list(APPEND testcat_targets testcat_${n})
endforeach()
if(TARGET core_tests AND testcat_targets)
  add_dependencies(core_tests ${testcat_targets})
  target_compile_definitions(core_tests PRIVATE OSTREL_TEST_CATALOG_DIR="${testcat_dir}")
endif()
# The delivered catalogues of this build, for the tests that check the lookups
# over the real tables.
if(TARGET core_tests AND TARGET OstrelTID AND TARGET catalogues_params)
  add_dependencies(core_tests ostrel_text_catalogues catalogues_params)
  target_compile_definitions(core_tests PRIVATE OSTREL_DELIVERED_TEXT_DIR="$<TARGET_FILE_DIR:OstrelTID>"
                                                OSTREL_DELIVERED_PARAM_DIR="${PROJECT_BINARY_DIR}/Flash")
endif()
