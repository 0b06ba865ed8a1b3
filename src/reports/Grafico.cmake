# The chart of the query builder's result: its dialog, the chart table and the drawing of the
# chart reports with Qt Charts.
find_package(Qt6 REQUIRED COMPONENTS Charts PrintSupport)
list(APPEND VERDIX_REPORTS_SOURCES Grafico.h Grafico.cpp GraficoDisegno.h GraficoDisegno.cpp)
list(APPEND VERDIX_REPORTS_LIBS Qt6::Charts Qt6::PrintSupport Verdix::reportjobs)
list(APPEND VERDIX_REPORTS_DEFINITIONS VERDIX_REPORTS_GRAFICO)
