# The text-table report's tests.
list(APPEND VERDIX_REPORTS_TEST_SOURCES TestoTestSupport.h TestoTest.cpp)
list(APPEND VERDIX_REPORTS_TEST_LIBS Verdix::printengine Verdix::reportjobs)
