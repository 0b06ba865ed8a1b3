#pragma once
// A push button with a glyph read from a bitmap file and an integer tag, as the forms use for
// their save buttons (the tag tells whether changes are pending, the glyph shows it).

#include <QPixmap>
#include <QPushButton>
#include <QString>

class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtn(QWidget* parent = nullptr);
    explicit TBitBtn(const QString& caption, QWidget* parent = nullptr);

    // Free integer of the caller.
    int Tag = 0;

    // Loads the glyph from an image file. A missing or unreadable file leaves the current glyph
    // as it was and returns false.
    bool LoadGlyph(const QString& path);
    // The file of the glyph shown, empty while none was loaded.
    const QString& GlyphFile() const { return glyphFile_; }
    const QPixmap& Glyph() const { return glyph_; }

private:
    QString glyphFile_;
    QPixmap glyph_;
};
