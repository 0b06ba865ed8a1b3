/*
 * Records a variable's old state before changing it and puts it back on destruction, even when an
 * assertion ends the test early.
 */
#pragma once
// Sets or clears environment variables for one test and restores them afterwards.

#include <QByteArray>

#include <map>
#include <optional>
#include <string>

class EnvGuard {
public:
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    void Set(const char* name, const QByteArray& value) {
        Save(name);
        qputenv(name, value);
    }
    void Unset(const char* name) {
        Save(name);
        qunsetenv(name);
    }

private:
    void Save(const char* name) {
        // A second change must not overwrite the value from before the first.
        if (saved_.count(name))
            return;
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                       : std::nullopt;
    }
    // nullopt means the variable was not set, unlike one set to empty.
    std::map<std::string, std::optional<QByteArray>> saved_;
};
