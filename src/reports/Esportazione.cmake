# The export of the builder's results: the dialog, the text file, the archive table and the
# spreadsheet files through the libraries of the product family.
list(APPEND VERDIX_REPORTS_SOURCES
    QIBESP.h QIBESP.cpp
    Esportazione.cpp
    EsportazioneTesto.h EsportazioneTesto.cpp
    RtfInChiaro.h RtfInChiaro.cpp
    LibrerieFogli.h)
list(APPEND VERDIX_REPORTS_DEFINITIONS VERDIX_REPORTS_ESPORTAZIONE)
