#pragma once
// What the print tests share: the application the windows need, with the module's
// text-conversion settings, and the text of a PDF file.

#include "Formats.h"

#include <QApplication>
#include <QProcess>
#include <QString>

namespace stampatest {

inline void Applicazione() {
    static int argc = 1;
    static char nome[] = "test_reports";
    static char* argv[] = {nome, nullptr};
    // Never destroyed: the application outlives every test and the exit handlers.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    formats::SetModuleDefaults();
}

// pdftotext -layout of the whole file; empty when it cannot be read.
inline QString TestoPdf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace stampatest
