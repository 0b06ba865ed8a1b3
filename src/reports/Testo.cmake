# The text-table report: the result paged into the page and line tables, printed through the
# print engine (kind 1) or the report-job engine (kind 2). No installer of its own: the print
# command calls StampaTabellaTesto after its dialog.
list(APPEND VERDIX_REPORTS_SOURCES Gentabst.h Gentabst.cpp)
list(APPEND VERDIX_REPORTS_LIBS Verdix::printengine Verdix::reportjobs)
