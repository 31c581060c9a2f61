#pragma once

#include <QByteArray>
#include <QImage>

namespace hv {

// Reads the common kinds of PNG (8- or 16-bit RGB and RGBA, no palette, no ICC profile or sRGB
// chunk)
// straight through libpng, into the same image (format, pixels, colour space, resolution) that
// QImageReader gives. QImageReader in Qt 6.4 loads every image-format plug-in (SVG with its
// library, GIF, ICO, JPEG) at its first read, even for a PNG with an explicit format; the
// console's start-up images do not need them.
//
// Sets *handled to false, and returns a null image, for anything else (palette, grey, a colour
// profile, ...): the caller then reads the file with QImage. A damaged file is handled and gives
// a null image.
QImage ReadPng(const QByteArray& data, bool* handled);

}  // namespace hv
