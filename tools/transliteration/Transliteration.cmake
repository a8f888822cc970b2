# The approximations table of rules/Transliteration.cpp, made from the C
# library's transliteration by a program of its own at build time, so that
# srcpage itself needs no iconv nor locale when it runs.
add_executable(srcpage_make_transliteration_table
  ${PROJECT_SOURCE_DIR}/tools/transliteration/MakeTransliterationTable.cpp
  ${PROJECT_SOURCE_DIR}/rules/CodePage437.cpp)
target_include_directories(srcpage_make_transliteration_table PRIVATE ${PROJECT_SOURCE_DIR})
# A build tool: no sanitizer nor fuzzer coverage of its own.
target_compile_options(srcpage_make_transliteration_table PRIVATE -fno-sanitize=all)
target_link_options(srcpage_make_transliteration_table PRIVATE -fno-sanitize=all)

set(transliteration_table ${PROJECT_BINARY_DIR}/generated/rules/TransliterationTableData.cpp)
add_custom_command(OUTPUT ${transliteration_table}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/rules
  COMMAND srcpage_make_transliteration_table ${transliteration_table}
  DEPENDS srcpage_make_transliteration_table
  COMMENT "Making the transliteration table from the C library"
  VERBATIM)
# For the targets of other folders that compile the rules' sources themselves.
add_custom_target(srcpage_transliteration_table DEPENDS ${transliteration_table})
list(APPEND rules_sources ${transliteration_table})
