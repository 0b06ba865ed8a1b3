#pragma once
// A fresh installation for each test of the working context: a base directory in a temporary
// folder (VERDIX_HOME points at it), its user database and a company archive made by the host's
// set-up code, users added by the test, and a message recorder that answers every message with
// its default button. Connections of the test's own read and write the databases apart from the
// context, each statement in a transaction of its own, so that what they see is what is
// committed.

#include "DbHelpers.h"
#include "MessageBox.h"
#include "QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

class TTabXForm;

// The widgets of the tests need an application object; one for the whole program.
void EnsureApplication();

// Sets or clears environment variables and puts them back when it goes away.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard();
    void Set(const char* name, const QByteArray& value);
    void Unset(const char* name);

private:
    void Save(const char* name);
    std::map<std::string, std::optional<QByteArray>> saved_;
};

using testdb::DbFile;

class ContextFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The base directory, with a trailing "/".
    QString Home() const { return home_; }
    const DbFile& UserDb() const { return *userDb_; }
    const DbFile& Archive() const { return *archive_; }

    // A row of UTENTI; an empty password or company is stored as null.
    void AddUser(int codice, const QString& nome, const QString& ditta,
                 const QString& password = {}, const QVariant& profilo = {});

    // A context as an opening makes it: created on the base directory, its user set from the
    // number, and, when `archivio` is true, its archive connection opened on Archive().
    std::unique_ptr<TTabXForm> NewContext(int user, bool archivio = true);

    MessageRecorder& Messages() { return *messages_; }
    QStringList MessageTexts() const { return messages_->Texts(); }

    EnvGuard env_;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString home_;
    std::unique_ptr<DbFile> userDb_, archive_;
    std::unique_ptr<MessageRecorder> messages_;
};
