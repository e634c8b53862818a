# The device tests record events with the delivered default text catalogue.
if(TARGET device_tests AND TARGET OstrelTID)
  add_dependencies(device_tests ostrel_text_catalogues)
  target_compile_definitions(device_tests PRIVATE OSTREL_DELIVERED_TEXT_DIR="$<TARGET_FILE_DIR:OstrelTID>")
endif()
