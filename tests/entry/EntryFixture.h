#pragma once
// What the tests of the module's openings share: one application object for the program, a demo
// installation in a temporary folder for each test (VERDIX_HOME points at it), and connections
// of the test's own to its databases, each statement in a transaction of its own so that what
// they see is what is committed.

#include "DbHelpers.h"
#include "QtPrinters.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

class QWidget;

// The widgets of the tests need an application object; one for the whole program, never
// destroyed (it outlives the exit handlers, after which Qt's own globals are gone).
void EnsureApplication();

// Runs the deletions that closed windows asked for.
void RunDeferredDeletes();

// The top-level windows alive with this object name, once deferred deletions have run.
QList<QWidget*> Windows(const QString& objectName);

using testdb::DbFile;

class DemoHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const QString& Home() const { return home_; }
    DbFile UserDb() const;
    DbFile Archive() const;

    // A row of the host's record of openings, as the host writes it before calling an export.
    void RecordOpening(int opening, int user = 1) const;
    // HANDLEFINESTRA of the opening's row (null while no handle was written).
    QVariant HandleOf(int opening) const;

private:
    QTemporaryDir dir_;
    QString home_;
};
