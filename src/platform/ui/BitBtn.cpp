/*
 * Decodes the image into a local pixmap first, so glyph, file name and icon change together or not
 * at all.
 */
#include "BitBtn.h"

#include <QFileInfo>
#include <QIcon>

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {}

TBitBtn::TBitBtn(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

bool TBitBtn::LoadGlyph(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QPixmap pixmap;
    if (!pixmap.load(path) || pixmap.isNull())
        return false;
    glyph_ = pixmap;
    glyphFile_ = path;
    setIcon(QIcon(glyph_));
    // Without this, a bitmap larger than the style's default icon size would be drawn shrunk.
    setIconSize(glyph_.size());
    return true;
}
