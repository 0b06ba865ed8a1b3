#pragma once
// The application the text-table report's tests need, made once for the test program.

#include "Formats.h"

#include <QApplication>

namespace testotest {

inline void Applicazione() {
    static int argc = 1;
    static char nome[] = "test_reports";
    static char* argv[] = {nome, nullptr};
    // Never destroyed: the application outlives every test and the exit handlers.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    formats::SetModuleDefaults();
}

} // namespace testotest
