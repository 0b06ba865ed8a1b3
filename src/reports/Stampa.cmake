# Report printing of the query results: the print dialog, the print command and the advanced
# report through the print engine; kinds 1 and 2 go to the text-table report (Testo.cmake).
list(APPEND VERDIX_REPORTS_SOURCES TitSt.h TitSt.cpp StampaAvanzata.cpp)
list(APPEND VERDIX_REPORTS_LIBS Verdix::printengine)
list(APPEND VERDIX_REPORTS_DEFINITIONS VERDIX_REPORTS_STAMPA)
