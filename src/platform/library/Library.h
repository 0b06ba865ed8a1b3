#pragma once
// Dynamic libraries of the product family, loaded by the names the system gives them ("X.dll").

#include "Paths.h"

#include <QString>

#include <memory>

class TLibrary {
public:
    // A system name "X.dll" (or "X" without extension) is looked up as libX.so, then X.so, in the
    // base directory (names compared without regard to case when the exact name is missing), then
    // as libX.so and X.so through the dynamic linker's search order. A name ending in ".so" is
    // looked up as written in the same two places. Null when nothing loads; LastError() says why.
    // Loading resolves every symbol at once (RTLD_NOW), so a broken library fails here.
    static std::unique_ptr<TLibrary> Load(const QString& systemName);
    // Exactly the file `path`; null when it does not load.
    static std::unique_ptr<TLibrary> LoadFile(const QString& path);

    ~TLibrary(); // unloads
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    // Address of an exported symbol, null when the library has none of that name.
    void* Symbol(const char* name) const;
    template <class F> F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    // The file or bare name that was loaded.
    const QString& FileName() const { return fileName_; }

    // Why the last Load or LoadFile of this thread returned null (the dynamic linker's messages).
    static QString LastError();

private:
    TLibrary(void* handle, QString fileName);
    void* handle_;
    QString fileName_;
};
