# The protocol tests against the sim record events with the delivered default
# text catalogue.
if(TARGET sim_tests AND TARGET OstrelTID)
  add_dependencies(sim_tests ostrel_text_catalogues)
  target_compile_definitions(sim_tests PRIVATE OSTREL_DELIVERED_TEXT_DIR="$<TARGET_FILE_DIR:OstrelTID>")
endif()
