#pragma once
// INI files with the Windows profile semantics: sections and keys compared without regard to case,
// values read with their surrounding blanks removed and otherwise as written (quotes kept), and
// writes that change only the line they concern. Every call works on the file as it is on disk at
// that moment; nothing is cached, so UpdateFile has nothing to do.
//
// File text is Windows-1252. A missing file reads as empty and is created by the first write (its
// directory must exist). Lines before the first section, comment lines (";") and lines without
// "=" are ignored on read and kept untouched on write; each line keeps its own line end (CR LF or
// LF), added lines use the first line end of the file, CR LF in a new file. When a section or a
// key appears twice, the first one is the one read and written.
//
// Writes return false when the file cannot be written (ErrorString() says why) or when the section,
// key or value cannot be stored in a profile line: an empty key, a key with "=" or beginning with
// "[" or ";", a section with "]", or any line break. In those cases the file is left unchanged.

#include <QString>
#include <QStringList>

class IniFile {
public:
    explicit IniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    bool WriteString(const QString& section, const QString& key, const QString& value);

    // Decimal or "0x"/"$" hexadecimal; the default when missing or not a number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue = 0) const;
    bool WriteInteger(const QString& section, const QString& key, int value);
    // A number: 0 is false, any other true; the default when missing or not a number.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue = false) const;
    bool WriteBool(const QString& section, const QString& key, bool value); // "1" / "0"

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;       // the keys, in file order
    QStringList ReadSectionValues(const QString& section) const; // "key=value", in file order

    bool EraseSection(const QString& section); // every section of that name with its lines
    bool DeleteKey(const QString& section, const QString& key);
    void UpdateFile() {}

    QString ErrorString() const { return error_; }

private:
    QString fileName_;
    QString error_;
};
