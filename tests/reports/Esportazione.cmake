# The export's tests, and two stand-ins for the spreadsheet libraries that the tests copy into a
# home of their own: one that records how it is called, one that has none of the entries.
list(APPEND VERDIX_REPORTS_TEST_SOURCES EsportazioneTest.cpp EsportazioneBuilderTest.cpp
    EsportazioneFogliTest.cpp EsportazioneTestSupport.h)
set(_cartella_finte ${CMAKE_CURRENT_BINARY_DIR}/librerie_finte)
add_library(verdix_test_fogli_registra MODULE LibrerieFinte.cpp)
target_compile_definitions(verdix_test_fogli_registra PRIVATE CON_ENTRATE=1)
add_library(verdix_test_fogli_vuota MODULE LibrerieFinte.cpp)
foreach(_t verdix_test_fogli_registra verdix_test_fogli_vuota)
    set_target_properties(${_t} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_cartella_finte} PREFIX lib)
endforeach()
cmake_language(DEFER CALL add_dependencies test_reports verdix_test_fogli_registra
    verdix_test_fogli_vuota)
# The real libraries of the family, copied by the tests from the build's library folder, and the
# readers of the spreadsheets they write (shared with the libraries' own tests).
list(APPEND VERDIX_REPORTS_TEST_LIBS Verdix::test_fogli)
cmake_language(DEFER CALL add_dependencies test_reports verdix_mirtax verdix_calvoxer)
