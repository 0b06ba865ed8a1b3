#pragma once
// What the export's test suites share: the application the windows need, made once for the whole
// test program, with the module's text-conversion settings.

#include "Formats.h"

#include <QApplication>

namespace esportazionetest {

inline void Applicazione() {
    static int argc = 1;
    static char nome[] = "test_reports";
    static char* argv[] = {nome, nullptr};
    // Never destroyed: the application outlives every test and the exit handlers.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    formats::SetModuleDefaults();
}

} // namespace esportazionetest
