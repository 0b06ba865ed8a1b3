// The module as the host sees it: libVerdixLanci.so, loaded with the dynamic linker, exports the
// two functions and nothing else, and its exports open the settings window and the launch browser,
// each registered with the host, and free them with their opening when they close.
//
// The module carries its own copy of the system's libraries, so its messages do not reach a
// recorder of the test: only openings that show no message are run through it here; the others
// are tested on the routine linked into the test (EntryTest.cpp).

#include "EntryFixture.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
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
        // Whatever a test left open is closed, and destroyed if closing only hid it.
        const QStringList nomi = {QStringLiteral("ImpoForm"), QStringLiteral("LanciForm")};
        for (const QString& nome : nomi)
            for (QWidget* w : Windows(nome))
                w->close();
        for (const QString& nome : nomi)
            qDeleteAll(Windows(nome));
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

TEST_F(Module, ItsExportsOpenTheirWindowsAndFreeThemOnClosing) {
    const Export impo = Resolve("ShowImpoFormX");
    const Export lanci = Resolve("ShowLanciFormX");
    ASSERT_NE(impo, nullptr);
    ASSERT_NE(lanci, nullptr);

    const struct {
        const char* nome;
        Export esporta;
        int apertura;
        const char* finestra;
        const char* chiudi; // the window's button that closes it
        const char* titolo;
    } casi[] = {{"impo", impo, 31, "ImpoForm", "ButtonCancel",
                 "Impostazioni - Utente: admin - Ditta: DEMO"},
                {"lanci", lanci, 32, "LanciForm", "ButtonChiudi",
                 "Verdix Lanci - Utente: admin - Ditta: DEMO"}};
    for (const auto& c : casi) {
        RecordOpening(c.apertura);
        EXPECT_EQ(c.esporta(1, c.apertura), 0) << c.nome;
        const auto finestre = Windows(QLatin1String(c.finestra));
        ASSERT_EQ(finestre.size(), 1) << c.nome;
        QPointer<QWidget> finestra = finestre.first();
        EXPECT_TRUE(finestra->isVisible()) << c.nome;
        EXPECT_EQ(finestra->windowTitle(), QString::fromUtf8(c.titolo)) << c.nome;
        EXPECT_EQ(HandleOf(c.apertura).toString(), QString::number(qint64(finestra->winId())))
            << c.nome;
        QObject* applicazione = ModuleApplication();
        ASSERT_NE(applicazione, nullptr) << c.nome;
        // The context and the data module, freed in this order when the window closes. The
        // module's classes are its own copies: they are told apart by their names.
        const QObjectList figli = applicazione->children();
        ASSERT_EQ(figli.size(), 2) << c.nome;
        QStringList liberati;
        QObject ascolto;
        for (QObject* figlio : figli)
            QObject::connect(
                figlio, &QObject::destroyed, &ascolto,
                [&liberati, nome = QString::fromLatin1(figlio->metaObject()->className())] {
                    liberati << nome;
                });

        auto* chiudi = finestra->findChild<QPushButton*>(QLatin1String(c.chiudi));
        ASSERT_NE(chiudi, nullptr) << c.nome;
        chiudi->click();
        RunDeferredDeletes();
        EXPECT_TRUE(finestra.isNull()) << c.nome;
        EXPECT_TRUE(applicazione->children().isEmpty()) << c.nome;
        EXPECT_EQ(liberati, (QStringList{QStringLiteral("TDataModuleVerdixLanci"),
                                         QStringLiteral("TTabXForm")}))
            << c.nome;
    }
}
