# Tests of the report printing of the query results.
list(APPEND VERDIX_REPORTS_TEST_SOURCES StampaTest.cpp StampaTestSupport.h)
list(APPEND VERDIX_REPORTS_TEST_LIBS Verdix::printengine)
