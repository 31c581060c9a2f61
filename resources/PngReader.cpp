/*
 * Decodes a PNG held in memory through libpng straight into a QImage's scan lines. It covers RGB
 * and RGBA at 8 or 16 bits, without iCCP, sRGB or tRNS chunks, on little-endian machines. ReadPng
 * checks the signature, reads the header through ReadHeader, picks a matching QImage format and
 * points libpng's row pointers at the image's own lines; ReadRows converts and fills them, and
 * ReadPng then copies the gamma and resolution. libpng errors jump back through setjmp inside the
 * two step functions, and the handled flag tells the caller whether to read the file with QImage
 * instead.
 */
#include "resources/PngReader.h"

#include <QColorSpace>
#include <QtEndian>

#include <png.h>

#include <cstring>
#include <vector>

namespace hv {
namespace {

// Larger pictures are left to QImage, which has its own allocation limit.
constexpr png_uint_32 kMaxSide = 8192;

struct Source {
  const png_byte* data;
  size_t size;
  size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  // pos never exceeds size, so size - pos cannot wrap; a request past the end raises a libpng
  // error instead of copying beyond the buffer.
  if (length > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, length);
  s->pos += length;
}

void IgnoreWarning(png_structp, png_const_charp) {}
// A damaged file is an ordinary outcome here (the caller logs the missing image): no text on stderr.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct Header {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  bool srgb = false, iccp = false, trns = false;
  double gamma = 0.0;
  png_uint_32 xPerMeter = 0, yPerMeter = 0;
};

// Each libpng step that can fail runs in its own function with nothing to unwind, so the
// error jump skips no destructor.
bool ReadHeader(png_structp png, png_infop info, Header* h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->width, &h->height, &h->depth, &h->colorType, &h->interlace, nullptr, nullptr);
  h->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
  h->iccp = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
  h->trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (!png_get_gAMA(png, info, &h->gamma)) h->gamma = 0.0;
  h->xPerMeter = png_get_x_pixels_per_meter(png, info);
  h->yPerMeter = png_get_y_pixels_per_meter(png, info);
  return true;
}

bool ReadRows(png_structp png, png_infop info, const Header* h, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  const bool alpha = h->colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  if (h->depth == 16) {
    png_set_swap(png);  // 16-bit samples in the machine's order, as in QImage::Format_RGBA64
    // RGB rows get a 0xffff fourth sample after blue, so every pixel has four samples like RGBA
    // rows.
    if (!alpha) png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
  } else {
    png_set_bgr(png);  // B, G, R, A bytes: a little-endian 0xAARRGGBB
    if (!alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  }
  if (h->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_read_image(png, rows);
  return true;
}

}  // namespace

QImage ReadPng(const QByteArray& data, bool* handled) {
  *handled = false;
  // The byte layouts chosen in ReadRows assume little-endian words, so on other machines the file
  // is left unhandled.
  if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) return {};
  if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) != 0) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, IgnoreWarning);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return {};
  }
  Source source{reinterpret_cast<const png_byte*>(data.constData()), size_t(data.size()), 0};
  png_set_read_fn(png, &source, ReadFromMemory);

  QImage image;
  Header h;
  if (!ReadHeader(png, info, &h)) {
    *handled = true;  // damaged: a null image, as QImage gives
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  // Palette, grey, tRNS and colour-profile images, and images with a side over kMaxSide, fail this
  // test and come back unhandled and null.
  const bool kind = (h.colorType == PNG_COLOR_TYPE_RGB || h.colorType == PNG_COLOR_TYPE_RGB_ALPHA) &&
                    (h.depth == 8 || h.depth == 16) && !h.iccp && !h.srgb && !h.trns;
  if (kind && h.width > 0 && h.height > 0 && h.width <= kMaxSide && h.height <= kMaxSide) {
    const bool alpha = h.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    const QImage::Format format = h.depth == 16 ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                                : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image = QImage(int(h.width), int(h.height), format);
    // handled is set only once the image is allocated; a failed allocation leaves it false, so the
    // caller's QImage load gets its chance.
    if (!image.isNull()) {
      *handled = true;
      std::vector<png_bytep> rows(h.height);
      for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = image.scanLine(int(y));
      if (!ReadRows(png, info, &h, rows.data())) {
        // A failure while reading rows still counts as handled and gives a null image, as a
        // damaged header does.
        image = QImage();
      } else {
        if (h.gamma > 0.0) {
          // Example: a gAMA of 0.45455 gives a transfer gamma of about 2.2 with sRGB primaries.
          image.setColorSpace(QColorSpace(QColorSpace::Primaries::SRgb, float(1.0 / h.gamma)));
        }
        if (h.xPerMeter > 0 && h.yPerMeter > 0) {
          image.setDotsPerMeterX(int(h.xPerMeter));
          image.setDotsPerMeterY(int(h.yPerMeter));
        }
      }
    }
  }
  // Every path after the read struct is created frees both libpng structures here or in the
  // header-failure branch.
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace hv
