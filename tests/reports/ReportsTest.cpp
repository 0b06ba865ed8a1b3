// Paths under the installation's directories as the system spells them, whatever the case of the
// folders on disk.

#include "Reports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PercorsoSotto, FindsExistingPartsWhateverTheirCase) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_TRUE(QDir(base.path()).mkpath("Report/Grafici"));
    QFile f(base.filePath("Report/TEXT.rpt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString b = base.path();
    const struct {
        const char* relativo;
        QString atteso;
    } casi[] = {
        {"Report\\TEXT.rpt", b + "/Report/TEXT.rpt"},
        {"report\\text.RPT", b + "/Report/TEXT.rpt"},
        {"REPORT/grafici", b + "/Report/Grafici"},
        {"report\\QXTTemp.lst", b + "/Report/QXTTemp.lst"}, // a file still to be written
        {"Nuova\\Sotto\\x.lst", b + "/Nuova/Sotto/x.lst"},  // nothing of it exists
    };
    for (const auto& c : casi)
        EXPECT_EQ(reports::PercorsoSotto(b + "/", QString::fromUtf8(c.relativo)), c.atteso)
            << c.relativo;
}

} // namespace
