# The delivered catalogues of this build for the measured-value, Data log and
# panel-parameter tests of the device layer.
if(TARGET device_tests AND TARGET OstrelTID AND TARGET catalogues_params)
  add_dependencies(device_tests ostrel_text_catalogues catalogues_params)
  target_compile_definitions(device_tests PRIVATE OSTREL_DELIVERED_TEXT_DIR="$<TARGET_FILE_DIR:OstrelTID>"
                                                  OSTREL_DELIVERED_PARAM_DIR="${PROJECT_BINARY_DIR}/Flash")
endif()
