# Report printing of the query results: the print dialog, the print command and the advanced
# report through the print engine.
list(APPEND VERDIX_REPORTS_SOURCES TitSt.h TitSt.cpp StampaAvanzata.cpp StampaTesto.h)
# The text-table report answers kinds 1 and 2 when it is part of the library.
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/Gentabst.h)
    list(APPEND VERDIX_REPORTS_SOURCES StampaTestoAssente.cpp)
endif()
list(APPEND VERDIX_REPORTS_LIBS Verdix::printengine)
list(APPEND VERDIX_REPORTS_DEFINITIONS VERDIX_REPORTS_STAMPA)
