// The module as the host sees it: libVerdixLanci.so, loaded with the dynamic linker, exports the
// two functions and nothing else, and its exports open and free their windows.
//
// The module carries its own copy of the system's libraries, so its messages do not reach a
// recorder of the test: only openings that show no message are run through it here; the others
// are tested on the routine linked into the test (EntryTest.cpp).

#include "EntryFixture.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The functions and data objects the file's dynamic symbol table defines, global or weak.
std::set<std::string> DefinedSymbols(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"<cannot read " + path.toStdString() + ">"};
    const QByteArray elf = f.readAll();
    auto at = [&](size_t offset, size_t size) -> const char* {
        return offset + size <= size_t(elf.size()) ? elf.constData() + offset : nullptr;
    };
    Elf64_Ehdr eh;
    const char* p = at(0, sizeof eh);
    if (!p || std::memcmp(p, ELFMAG, SELFMAG) != 0 || p[EI_CLASS] != ELFCLASS64)
        return {"<not a 64-bit ELF file>"};
    std::memcpy(&eh, p, sizeof eh);
    std::set<std::string> names;
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!(p = at(eh.e_shoff + size_t(i) * eh.e_shentsize, sizeof sh)))
            return {"<bad section table>"};
        std::memcpy(&sh, p, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strtab;
        if (!(p = at(eh.e_shoff + size_t(sh.sh_link) * eh.e_shentsize, sizeof strtab)))
            return {"<bad string table>"};
        std::memcpy(&strtab, p, sizeof strtab);
        for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            if (!(p = at(sh.sh_offset + k * sizeof sym, sizeof sym)))
                return {"<bad symbol table>"};
            std::memcpy(&sym, p, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            const int type = ELF64_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC))
                continue;
            const char* name = at(strtab.sh_offset + sym.st_name, 1);
            names.insert(name ? std::string(name) : "<bad name>");
        }
    }
    return names;
}

using Export = int32_t (*)(int32_t, int32_t);

// The module's application object: the child of the application named so.
QObject* ModuleApplication() {
    return QCoreApplication::instance()->findChild<QObject*>(
        QStringLiteral("VerdixLanciApplicazione"), Qt::FindDirectChildrenOnly);
}

class Module : public DemoHome {
protected:
    void SetUp() override {
        DemoHome::SetUp();
        // Never unloaded: Qt keeps pointers to the module's type information until it exits.
        handle_ = dlopen(VERDIX_MODULE_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        for (QWidget* w : Windows(QStringLiteral("ImpoForm")))
            w->close();
        RunDeferredDeletes();
        DemoHome::TearDown();
    }
    Export Resolve(const char* name) { return reinterpret_cast<Export>(dlsym(handle_, name)); }
    void* handle_ = nullptr;
};

} // namespace

TEST(ModuleFile, ExportsTheTwoFunctionsAndNothingElse) {
    EXPECT_EQ(DefinedSymbols(QStringLiteral(VERDIX_MODULE_FILE)),
              (std::set<std::string>{"ShowImpoFormX", "ShowLanciFormX"}));
}

TEST_F(Module, ItsExportsOpenTheSettingsAndFreeThemOnClosing) {
    const Export impo = Resolve("ShowImpoFormX");
    const Export lanci = Resolve("ShowLanciFormX");
    ASSERT_NE(impo, nullptr);
    ASSERT_NE(lanci, nullptr);

    RecordOpening(31);
    EXPECT_EQ(impo(1, 31), 0);
    const auto finestre = Windows(QStringLiteral("ImpoForm"));
    ASSERT_EQ(finestre.size(), 1);
    QPointer<QWidget> finestra = finestre.first();
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_EQ(HandleOf(31).toString(), QString::number(qint64(finestra->winId())));
    QObject* applicazione = ModuleApplication();
    ASSERT_NE(applicazione, nullptr);
    EXPECT_EQ(applicazione->children().size(), 2); // the context and the data module

    finestra->findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
    RunDeferredDeletes();
    EXPECT_TRUE(finestra.isNull());
    EXPECT_TRUE(applicazione->children().isEmpty());

    // The browser has no window in this build: its opening frees what it made.
    RecordOpening(32);
    EXPECT_EQ(lanci(1, 32), 0);
    EXPECT_TRUE(Windows(QStringLiteral("ImpoForm")).isEmpty());
    EXPECT_TRUE(applicazione->children().isEmpty());
    EXPECT_TRUE(HandleOf(32).isNull());
}
