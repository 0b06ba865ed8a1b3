/*
 * Writes an ".xls" workbook in two stages. While cells arrive, their records are appended to a
 * temporary file, and scritti_ counts the bytes so that each sheet's offset is known. Close then
 * ends the last sheet, builds the workbook globals, which must stand before the sheets and hold
 * their offsets, and has ScriviFileComposto wrap globals and sheets in a compound file. A sheet
 * must be started before its cells are written, and Close comes last. Failures are thrown as
 * EXlsError.
 */
#include "Biff8Writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace xls {

namespace {

// Appends the low 16 bits, low byte first, and drops the rest; 0x0600 becomes 00 06. Callers keep
// larger values out.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// The IEEE 754 bits go out low half first, giving the eight little-endian bytes a NUMBER record
// holds.
void PutDouble(std::vector<uint8_t>& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put32(b, uint32_t(bits & 0xFFFFFFFFu));
    Put32(b, uint32_t(bits >> 32));
}
// Unlike Put32, this overwrites bytes at a fixed place, for structures whose layout is laid out
// beforehand.
void Set32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void Set16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// One character from 0x100 up makes the whole string two bytes wide: "è" (0xE8) fits in one byte,
// "€" (0x20AC) does not. An empty string counts as narrow.
bool Compressible(const char16_t* s, size_t n) {
    return std::all_of(s, s + n, [](char16_t c) { return c < 0x100; });
}

// The characters of a BIFF8 string after its length: the option byte, then one byte per
// character when every one fits in eight bits, else two.
void PutChars(std::vector<uint8_t>& b, const char16_t* s, size_t n) {
    const bool narrow = Compressible(s, n);
    b.push_back(narrow ? 0x00 : 0x01);
    for (size_t i = 0; i < n; ++i) {
        if (narrow)
            b.push_back(uint8_t(s[i]));
        else
            Put16(b, s[i]);
    }
}

// The length field covers the data alone, not the four bytes of type and length, and has 16 bits,
// so data must stay below 65536 bytes.
void AppendRecord(std::vector<uint8_t>& out, uint16_t type, const std::vector<uint8_t>& data) {
    Put16(out, type);
    Put16(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> Bof(uint16_t kind) {
    std::vector<uint8_t> b;
    Put16(b, 0x0600); // BIFF8
    Put16(b, kind);   // 0x0005 workbook globals, 0x0010 worksheet
    Put16(b, 0x0DBB); // build
    Put16(b, 0x07CC); // year
    Put32(b, 0);      // file history
    Put32(b, 0x06);   // lowest version that can read it
    return b;
}

// The number formats of the date and time cells (custom format numbers start at 164) and the
// cell formats that use them, after the sixteen standard ones.
constexpr uint16_t kFmtData = 164, kFmtDataOra = 165, kFmtOra = 166;
// These are positions in the list of XF records that Globali writes: fifteen style formats take 0
// to 14, then the four cell formats follow in this order. Adding or moving an XF record there
// shifts these numbers.
constexpr uint16_t kXfCella = 15, kXfData = 16, kXfDataOra = 17, kXfOra = 18;

std::vector<uint8_t> Xf(uint16_t font, uint16_t format, bool style, uint8_t used) {
    std::vector<uint8_t> b;
    Put16(b, font);
    Put16(b, format);
    Put16(b, style ? 0xFFF5 : 0x0001); // locked; a style's parent is none, a cell's is style 0
    b.push_back(0x20);                 // general alignment, bottom
    b.push_back(0x00);
    b.push_back(0x00);
    b.push_back(used);
    Put32(b, 0);
    Put32(b, 0);
    Put16(b, 0x20C0);
    return b;
}

// `code` must be plain one-byte text, since the option byte 0 announces one byte per character.
std::vector<uint8_t> Format(uint16_t id, const char* code) {
    std::vector<uint8_t> b;
    Put16(b, id);
    const size_t n = std::strlen(code);
    Put16(b, uint32_t(n));
    b.push_back(0x00);
    b.insert(b.end(), code, code + n);
    return b;
}

} // namespace

// tmpfile gives a file that disappears when closed, so the destructor has nothing to delete. The
// buffer must be set before the first read or write on the stream.
Biff8Writer::Biff8Writer(std::string path) : path_(std::move(path)) {
    scratch_ = std::tmpfile();
    if (!scratch_)
        throw EXlsError(std::string("scratch file: ") + std::strerror(errno));
    std::setvbuf(scratch_, nullptr, _IOFBF, 1 << 16);
    // Room for the largest cell record, a text of 4000 two-byte units: 8 + 1 + 8000 = 8009 bytes.
    // rec_ is reused for each cell without growing.
    rec_.reserve(9000);
}

Biff8Writer::~Biff8Writer() {
    if (scratch_)
        std::fclose(scratch_);
}

// scritti_ must match the real length of the scratch file, because sheet offsets are taken from
// it; everything appended there therefore goes through here. With n = 0 just the four-byte head is
// written.
void Biff8Writer::Record(uint16_t tipo, const void* dati, size_t n) {
    uint8_t head[4];
    Set16(head, tipo);
    Set16(head + 2, uint32_t(n));
    if (std::fwrite(head, 1, 4, scratch_) != 4 || (n && std::fwrite(dati, 1, n, scratch_) != n))
        throw EXlsError(std::string("scratch file: ") + std::strerror(errno));
    scritti_ += 4 + n;
}

// Ends the sheet before it, if there is one, so sheets lie one after another in the scratch file.
// The new one joins fogli_ after its opening records are written; until then an empty fogli_ marks
// it as the first.
void Biff8Writer::NuovoFoglio(const std::u16string& nome) {
    if (!scratch_)
        throw EXlsError("workbook already closed");
    if (!fogli_.empty())
        ChiudiFoglio();
    Foglio f;
    f.nome = nome.substr(0, 31);
    f.inizio = scritti_;
    const auto bof = Bof(0x0010);
    Record(0x0809, bof.data(), bof.size());
    // The extent of the sheet is not known yet, so a zeroed record holds the place and
    // ChiudiFoglio fills it in.
    f.dimensioni = scritti_;
    const uint8_t dims[14] = {};
    Record(0x0200, dims, sizeof dims);
    // WINDOW2: gridlines, headers, zeros shown; the first sheet is the selected one.
    std::vector<uint8_t> w;
    Put16(w, fogli_.empty() ? 0x06B6 : 0x00B6);
    Put16(w, 0);
    Put16(w, 0);
    Put16(w, 0x40);
    Put16(w, 0);
    Put16(w, 0);
    Put16(w, 0);
    Put32(w, 0);
    Record(0x023E, w.data(), w.size());
    fogli_.push_back(std::move(f));
}

// Must run once per sheet: NuovoFoglio calls it for the previous sheet, Close for the last.
void Biff8Writer::ChiudiFoglio() {
    Foglio& f = fogli_.back();
    const uint8_t eof[1] = {};
    Record(0x000A, eof, 0);
    uint8_t dims[14] = {};
    Set32(dims, 0);
    // Both bounds are one past the last used index: a last cell at row 9, column 2 gives 10 and 3.
    // An empty sheet keeps 0 and 0.
    Set32(dims + 4, f.righe);
    Set16(dims + 8, 0);
    Set16(dims + 10, f.colonne);
    // The + 4 skips the record's type and length. The patch replaces bytes already counted, so
    // scritti_ stays as it is, and the final seek to the end lets the next Record append again.
    if (std::fflush(scratch_) != 0 || std::fseek(scratch_, long(f.dimensioni + 4), SEEK_SET) != 0 ||
        std::fwrite(dims, 1, sizeof dims, scratch_) != sizeof dims ||
        std::fseek(scratch_, 0, SEEK_END) != 0)
        throw EXlsError(std::string("scratch file: ") + std::strerror(errno));
}

// Shared gate of Numero and Testo: it throws before anything is written and widens the extent that
// ChiudiFoglio records.
void Biff8Writer::Cella(uint32_t riga, uint32_t colonna) {
    if (fogli_.empty() || !scratch_)
        throw EXlsError("no sheet started");
    if (riga >= kMaxRows || colonna >= kMaxCols)
        throw EXlsError("cell outside the sheet");
    Foglio& f = fogli_.back();
    f.righe = std::max(f.righe, riga + 1);
    f.colonne = std::max(f.colonne, colonna + 1);
}

// The format picks how the cell is shown; the value itself is stored unchanged, so for dates and
// times the caller passes the spreadsheet's day number.
void Biff8Writer::Numero(uint32_t riga, uint32_t colonna, double valore, Formato formato) {
    Cella(riga, colonna);
    uint16_t xf = kXfCella;
    switch (formato) {
    case Formato::Generale:
        break;
    case Formato::Data:
        xf = kXfData;
        break;
    case Formato::DataOra:
        xf = kXfDataOra;
        break;
    case Formato::Ora:
        xf = kXfOra;
        break;
    }
    rec_.clear();
    Put16(rec_, riga);
    Put16(rec_, colonna);
    Put16(rec_, xf);
    PutDouble(rec_, valore);
    Record(0x0203, rec_.data(), rec_.size());
}

// The text is stored inside the cell's own record instead of a shared string table, which would
// have to be collected in memory until the end. The cut at 4000 units keeps the record at 8009
// bytes or less, under the 8224 that BIFF8 allows.
void Biff8Writer::Testo(uint32_t riga, uint32_t colonna, const char16_t* testo, size_t unita) {
    Cella(riga, colonna);
    unita = std::min(unita, kMaxTextUnits);
    rec_.clear();
    Put16(rec_, riga);
    Put16(rec_, colonna);
    Put16(rec_, kXfCella);
    Put16(rec_, uint32_t(unita));
    PutChars(rec_, testo, unita);
    Record(0x0204, rec_.data(), rec_.size());
}

// Builds the records that stand before the first sheet. Sheet offsets in fogli_ count from the
// start of the scratch file, so each is raised by the size of these globals, plus
// `scostamentoFogli` for anything placed between the two.
std::vector<uint8_t> Biff8Writer::Globali(uint64_t scostamentoFogli) const {
    std::vector<uint8_t> g;
    AppendRecord(g, 0x0809, Bof(0x0005));
    {
        std::vector<uint8_t> b;
        Put16(b, 1200); // texts are UTF-16
        AppendRecord(g, 0x0042, b);
    }
    {
        std::vector<uint8_t> b;
        for (uint32_t v : {0u, 0u, 0x3000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u})
            Put16(b, v);
        AppendRecord(g, 0x003D, b);
    }
    // Five fonts (the fifth is number 5: number 4 does not exist in this format).
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> b;
        Put16(b, 200); // 10 points
        Put16(b, 0);
        Put16(b, 0x7FFF);
        Put16(b, 400);
        Put16(b, 0);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
        const char16_t arial[] = u"Arial";
        b.push_back(5);
        PutChars(b, arial, 5);
        AppendRecord(g, 0x0031, b);
    }
    AppendRecord(g, 0x041E, Format(kFmtData, "dd/mm/yyyy"));
    AppendRecord(g, 0x041E, Format(kFmtDataOra, "dd/mm/yyyy hh:mm:ss"));
    AppendRecord(g, 0x041E, Format(kFmtOra, "hh:mm:ss"));
    // Order matters here: cells refer to these formats by position, and the first cell format has
    // to land on 15.
    for (int i = 0; i < 15; ++i)
        AppendRecord(g, 0x00E0, Xf(i >= 1 && i <= 4 ? 1 : 0, 0, true, i == 0 ? 0x00 : 0xF4));
    AppendRecord(g, 0x00E0, Xf(0, 0, false, 0x00));
    AppendRecord(g, 0x00E0, Xf(0, kFmtData, false, 0x04));
    AppendRecord(g, 0x00E0, Xf(0, kFmtDataOra, false, 0x04));
    AppendRecord(g, 0x00E0, Xf(0, kFmtOra, false, 0x04));
    {
        std::vector<uint8_t> b;
        Put16(b, 0x8000); // the built-in style "Normal" on cell format 0
        b.push_back(0);
        b.push_back(0xFF);
        AppendRecord(g, 0x0293, b);
    }
    // The sheet list: each BOUNDSHEET holds the stream offset of its sheet, which follows the
    // globals; the globals' size is known before the offsets since they have a fixed size.
    size_t listSize = 0;
    // Per sheet: record head 4, offset 4, visibility and type 2, name length and option byte 2,
    // then the name. "Foglio1" takes 12 + 7 = 19 bytes. The width test must be the one PutChars
    // uses, or all offsets would be wrong.
    for (const auto& f : fogli_)
        listSize +=
            4 + 4 + 2 + 2 + (Compressible(f.nome.data(), f.nome.size()) ? 1 : 2) * f.nome.size();
    // The extra 4 is the closing EOF record, which has no data.
    const uint64_t base = g.size() + listSize + 4 + scostamentoFogli;
    for (const auto& f : fogli_) {
        std::vector<uint8_t> b;
        Put32(b, uint32_t(base + f.inizio));
        b.push_back(0); // visible
        b.push_back(0); // worksheet
        b.push_back(uint8_t(f.nome.size()));
        PutChars(b, f.nome.data(), f.nome.size());
        AppendRecord(g, 0x0085, b);
    }
    AppendRecord(g, 0x000A, {});
    return g;
}

// A workbook needs at least one sheet, so an empty one is added when none was started. A null
// scratch_ marks the writer as spent: further sheets, cells or a second Close then throw. If
// writing fails, scratch_ stays open until the destructor.
void Biff8Writer::Close() {
    if (!scratch_)
        throw EXlsError("workbook already closed");
    if (fogli_.empty())
        NuovoFoglio(u"Foglio1");
    ChiudiFoglio();
    // Brings out a late write error, such as a full disk, before the scratch file is read back.
    if (std::fflush(scratch_) != 0)
        throw EXlsError(std::string("scratch file: ") + std::strerror(errno));
    const auto globali = Globali(0);
    ScriviFileComposto(path_, globali, scratch_, scritti_);
    std::fclose(scratch_);
    scratch_ = nullptr;
}

// False when stat fails, as for a path that does not exist. The mode bits are tested first because
// access grants root writing even on a file with mode 0444; access then catches a 0644 file owned
// by someone else.
bool FileSolaLettura(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// ---- compound file ----

namespace {

// A stream shorter than kMiniCutoff must be stored in 64-byte mini sectors; from 4096 bytes on it
// uses whole 512-byte sectors.
constexpr uint32_t kSector = 512, kMiniSector = 64, kMiniCutoff = 4096;
// Special values in the sector tables: unused, end of a chain, and sectors holding the FAT or the
// DIFAT themselves. kNoStream marks a missing link between directory entries.
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD,
                   kDifSect = 0xFFFFFFFC, kNoStream = 0xFFFFFFFF;

// The destructor closes the file when an exception leaves ScriviFileComposto; on success that
// function closes it itself to check the result.
struct Out {
    std::FILE* f = nullptr;
    std::string path;
    ~Out() {
        if (f)
            std::fclose(f);
    }
    void Write(const void* p, size_t n) {
        if (n && std::fwrite(p, 1, n, f) != n)
            throw EXlsError(path + ": " + std::strerror(errno));
    }
    // Fills up the last sector: 1000 bytes written get 24 zeros, a multiple of 512 gets none.
    void Pad(uint64_t written) {
        static const uint8_t zeros[kSector] = {};
        if (written % kSector)
            Write(zeros, kSector - written % kSector);
    }
};

// Fills one 128-byte directory entry. The name field has 64 bytes, so names may have at most 31
// units plus the terminator. A null name makes an unused entry.
void DirEntry(uint8_t* e, const char16_t* name, uint8_t type, uint32_t child, uint32_t start,
              uint64_t size) {
    std::memset(e, 0, 128);
    size_t n = 0;
    for (; name && name[n]; ++n)
        Set16(e + 2 * n, name[n]);
    // The length is in bytes and includes the terminator: "Workbook" gives (8 + 1) * 2 = 18.
    Set16(e + 64, name ? uint32_t((n + 1) * 2) : 0);
    e[66] = type;
    e[67] = 1; // black
    Set32(e + 68, kNoStream);
    Set32(e + 72, kNoStream);
    Set32(e + 76, child);
    Set32(e + 116, start);
    Set32(e + 120, uint32_t(size));
    Set32(e + 124, 0);
}

// The header fills the 512 bytes before sector 0, so sector k starts at byte (k + 1) * 512. It has
// room for the first 109 FAT sector numbers; the caller puts the others in DIFAT sectors.
std::vector<uint8_t> Header(uint32_t fatSectors, uint32_t dirStart, uint32_t miniFatStart,
                            uint32_t miniFatSectors, uint32_t difatStart, uint32_t difatSectors,
                            const std::vector<uint32_t>& fatList) {
    std::vector<uint8_t> h(kSector, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h.data(), sig, 8);
    Set16(&h[24], 0x003E);
    Set16(&h[26], 0x0003);
    Set16(&h[28], 0xFFFE);
    // Sector sizes as powers of two: 2^9 = 512 and 2^6 = 64, matching kSector and kMiniSector.
    Set16(&h[30], 9);
    Set16(&h[32], 6);
    Set32(&h[44], fatSectors);
    Set32(&h[48], dirStart);
    Set32(&h[56], kMiniCutoff);
    Set32(&h[60], miniFatStart);
    Set32(&h[64], miniFatSectors);
    Set32(&h[68], difatStart);
    Set32(&h[72], difatSectors);
    for (uint32_t i = 0; i < 109; ++i)
        Set32(&h[76 + 4 * i], i < fatList.size() ? fatList[i] : kFree);
    return h;
}

// Entries past the end of `fat` keep 0xFF in every byte, which reads as kFree. `fat` may hold at
// most 128 entries per FAT sector.
void WriteFat(Out& out, const std::vector<uint32_t>& fat, uint32_t fatSectors) {
    std::vector<uint8_t> b(size_t(fatSectors) * kSector, 0xFF);
    for (size_t i = 0; i < fat.size(); ++i)
        Set32(&b[4 * i], fat[i]);
    out.Write(b.data(), b.size());
}

} // namespace

// Size and scratch file are checked before the output is opened, since opening truncates what was
// at `path`. A failure after that leaves a partial file there; Converti passes a scratch name and
// removes it.
void ScriviFileComposto(const std::string& path, const std::vector<uint8_t>& head, std::FILE* tail,
                        uint64_t tailSize) {
    const uint64_t size = head.size() + tailSize;
    if (size > 0xFFFFFFF0ull)
        throw EXlsError(path + ": workbook too large");
    if (std::fseek(tail, 0, SEEK_SET) != 0)
        throw EXlsError(std::string("scratch file: ") + std::strerror(errno));
    Out out;
    out.path = path;
    out.f = std::fopen(path.c_str(), "wb");
    if (!out.f)
        throw EXlsError(path + ": " + std::strerror(errno));

    std::vector<uint8_t> dir(kSector, 0);
    if (size < kMiniCutoff) {
        // A small stream lives in the mini stream: 64-byte sectors inside the root's own chain.
        std::vector<uint8_t> stream(head);
        stream.resize(size);
        if (tailSize && std::fread(stream.data() + head.size(), 1, tailSize, tail) != tailSize)
            throw EXlsError("scratch file: short read");
        // For 3000 bytes: 47 mini sectors (3008 bytes) in 6 sectors, so the mini FAT is sector 6,
        // the directory 7 and the FAT 8. Even 4095 bytes need just 64 mini sectors and 11 FAT
        // entries, so one sector of each table is enough.
        const uint32_t minis = uint32_t((size + kMiniSector - 1) / kMiniSector);
        const uint32_t container = (minis * kMiniSector + kSector - 1) / kSector;
        // Sectors: the mini stream container, one mini FAT sector, the directory, the FAT.
        const uint32_t miniFatAt = container, dirAt = container + 1, fatAt = container + 2;
        std::vector<uint32_t> fat;
        for (uint32_t i = 0; i < container; ++i)
            fat.push_back(i + 1 < container ? i + 1 : kEnd);
        fat.push_back(kEnd); // mini FAT
        fat.push_back(kEnd); // directory
        fat.push_back(kFatSect);
        out.Write(Header(1, dirAt, miniFatAt, 1, kEnd, 0, {fatAt}).data(), kSector);
        out.Write(stream.data(), stream.size());
        out.Pad(stream.size());
        // Chains the mini sectors in order; its numbers count 64-byte pieces inside the container,
        // whose own sectors are chained in `fat`.
        std::vector<uint8_t> miniFat(kSector, 0xFF);
        for (uint32_t i = 0; i < minis; ++i)
            Set32(&miniFat[4 * i], i + 1 < minis ? i + 1 : kEnd);
        out.Write(miniFat.data(), kSector);
        // The root entry points at the container, while the "Workbook" entry starts at mini sector
        // 0. Child 1 is the index of that entry in the directory.
        DirEntry(&dir[0], u"Root Entry", 5, 1, minis ? 0 : kEnd, uint64_t(minis) * kMiniSector);
        DirEntry(&dir[128], u"Workbook", 2, kNoStream, 0, size);
        DirEntry(&dir[256], nullptr, 0, kNoStream, 0, 0);
        DirEntry(&dir[384], nullptr, 0, kNoStream, 0, 0);
        out.Write(dir.data(), kSector);
        WriteFat(out, fat, 1);
    } else {
        // Sectors: the stream, the directory, the FAT, the DIFAT for FAT lists beyond 109.
        const uint32_t streamSectors = uint32_t((size + kSector - 1) / kSector);
        const uint32_t dirAt = streamSectors;
        uint32_t fatSectors = 1, difatSectors = 0;
        // The FAT also has to cover its own sectors and those of the DIFAT, so its size is raised
        // until it fits. With 127 stream sectors one FAT sector falls short (129 entries needed,
        // 128 held) and two are enough.
        for (;;) {
            // Rounded up, 127 numbers per DIFAT sector: 110 FAT sectors need one, 237 need two.
            difatSectors = fatSectors > 109 ? (fatSectors - 109 + 126) / 127 : 0;
            const uint64_t need = uint64_t(streamSectors) + 1 + fatSectors + difatSectors;
            if (uint64_t(fatSectors) * (kSector / 4) >= need)
                break;
            ++fatSectors;
        }
        const uint32_t fatAt = dirAt + 1, difatAt = fatAt + fatSectors;
        std::vector<uint32_t> fat;
        // Entries must be pushed in the order in which the sectors are written below, since an
        // entry's index is its sector number.
        fat.reserve(size_t(streamSectors) + 1 + fatSectors + difatSectors);
        for (uint32_t i = 0; i < streamSectors; ++i)
            fat.push_back(i + 1 < streamSectors ? i + 1 : kEnd);
        fat.push_back(kEnd);
        for (uint32_t i = 0; i < fatSectors; ++i)
            fat.push_back(kFatSect);
        for (uint32_t i = 0; i < difatSectors; ++i)
            fat.push_back(kDifSect);
        std::vector<uint32_t> fatList;
        for (uint32_t i = 0; i < fatSectors; ++i)
            fatList.push_back(fatAt + i);
        out.Write(
            Header(fatSectors, dirAt, kEnd, 0, difatSectors ? difatAt : kEnd, difatSectors, fatList)
                .data(),
            kSector);
        out.Write(head.data(), head.size());
        std::vector<uint8_t> buf(1 << 16);
        uint64_t left = tailSize;
        // Copied in pieces of 64 KiB, so memory use does not grow with the workbook. Head and tail
        // join without a gap, as the sheet offsets from Globali require.
        while (left) {
            const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
            if (std::fread(buf.data(), 1, n, tail) != n)
                throw EXlsError("scratch file: short read");
            out.Write(buf.data(), n);
            left -= n;
        }
        out.Pad(size);
        // No mini stream exists here, so the root has an empty chain and size 0.
        DirEntry(&dir[0], u"Root Entry", 5, 1, kEnd, 0);
        DirEntry(&dir[128], u"Workbook", 2, kNoStream, 0, size);
        DirEntry(&dir[256], nullptr, 0, kNoStream, 0, 0);
        DirEntry(&dir[384], nullptr, 0, kNoStream, 0, 0);
        out.Write(dir.data(), kSector);
        WriteFat(out, fat, fatSectors);
        // Each DIFAT sector holds 127 FAT sector numbers and, in its last four bytes, the next
        // DIFAT sector. The first starts at number 109, after those in the header, the second at
        // 236; unused places stay kFree.
        for (uint32_t d = 0; d < difatSectors; ++d) {
            std::vector<uint8_t> b(kSector, 0xFF);
            for (uint32_t i = 0; i < 127; ++i) {
                const uint32_t k = 109 + d * 127 + i;
                if (k < fatSectors)
                    Set32(&b[4 * i], fatAt + k);
            }
            Set32(&b[508], d + 1 < difatSectors ? difatAt + d + 1 : kEnd);
            out.Write(b.data(), kSector);
        }
    }
    // Buffered data may fail to reach the disk as late as here, so both flush and close are
    // checked. out.f is cleared before the throw, or the destructor would close it a second time.
    if (std::fflush(out.f) != 0)
        throw EXlsError(path + ": " + std::strerror(errno));
    const int rc = std::fclose(out.f);
    out.f = nullptr;
    if (rc != 0)
        throw EXlsError(path + ": " + std::strerror(errno));
}

} // namespace xls
