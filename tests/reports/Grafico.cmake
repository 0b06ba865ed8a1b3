# The tests of the chart: the dialog on a builder's result, the chart table and the drawing of
# the shipped chart report files.
find_package(Qt6 REQUIRED COMPONENTS Charts)
list(APPEND VERDIX_REPORTS_TEST_SOURCES GraficoTest.cpp)
list(APPEND VERDIX_REPORTS_TEST_LIBS Qt6::Charts)
set_source_files_properties(GraficoTest.cpp PROPERTIES COMPILE_DEFINITIONS
    VERDIX_CARTELLA_REPORT="${PROJECT_SOURCE_DIR}/resources/report")
