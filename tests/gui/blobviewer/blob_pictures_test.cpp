// The BLOB viewer's metafile pictures, driven as a user does: a WMF and an EMF value shown on
// the Image page (drawn at their own size, red on the left half, blue on the right), a WMF whose
// drawing leaves part of its frame empty drawn where it stands in the frame, a WMF made by
// LibreOffice drawn as LibreOffice draws it, damaged WMFs, fill rules, clipping and outlines.
// The Multimedia page's tests are in blob_media_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/view_blob_form.h"
#include "tests/export/metafile_pictures.h"
#include "tests/gui/blobviewer/blob_form_test.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv {
namespace {

class BlobPictures : public test::BlobFormTest {};

TEST_F(BlobPictures, WmfAndEmfValuesAreDrawnOnTheImagePage) {
  const TBlobItem* wmf = blobs_.AddBlob(1, QByteArray::fromStdString(test::WmfFile()), "drawing");
  const TBlobItem* emf = blobs_.AddBlob(2, QByteArray::fromStdString(test::EmfFile()), "plan");
  for (const TBlobItem* item : {wmf, emf}) {
    SCOPED_TRACE(item->Name.toStdString());
    auto form = Open(item);
    form->pc->setCurrentWidget(form->tsImage);
    const QImage shown = form->BlobImage->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(96, 64)) << "drawn at 96 pixels an inch";
    EXPECT_EQ(form->BlobImage->size(), QSize(96, 64));
    // Inside the two halves, away from their edges.
    EXPECT_EQ(QColor(shown.pixel(20, 32)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(75, 32)), QColor(Qt::blue));
  }
}

// A drawing that leaves part of its non-square frame empty is drawn where it stands in the
// frame, as LibreOffice draws it: the yellow rectangle from (6.7, 6.7) to (80, 60), the circle
// round (as wide as it is high) around (106.7, 40) with a radius of 20, white around them.
// Fills only: the text's glyphs depend on the fonts of the machine.
TEST_F(BlobPictures, AWmfIsDrawnInItsFrameAsTheReferenceDrawsIt) {
  const TBlobItem* wmf = blobs_.AddBlob(1, QByteArray::fromStdString(test::FramedWmfFile()), "vec");
  auto form = Open(wmf);
  form->pc->setCurrentWidget(form->tsImage);
  const QImage shown = form->BlobImage->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(133, 67)) << "the frame at 96 pixels an inch";
  const QColor yellow(255, 255, 0);
  const struct {
    QPoint at;
    QColor colour;
  } cases[] = {
      {{3, 3}, Qt::white},    {{10, 10}, yellow},     {{78, 8}, yellow},
      {{12, 57}, yellow},     {{84, 40}, Qt::white},  {{106, 40}, Qt::blue},
      {{106, 63}, Qt::white}, {{130, 10}, Qt::white}, {{3, 64}, Qt::white},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown.pixelColor(c.at), c.colour) << c.at.x() << "," << c.at.y();
  // The circle's extent across and down through its centre.
  const auto run = [&shown](QPoint from, QPoint step) {
    int length = 0;
    for (QPoint at = from; shown.rect().contains(at) && shown.pixelColor(at) == QColor(Qt::blue);
         at += step)
      ++length;
    for (QPoint at = from - step;
         shown.rect().contains(at) && shown.pixelColor(at) == QColor(Qt::blue); at -= step)
      ++length;
    return length;
  };
  const int across = run({106, 40}, {1, 0});
  const int down = run({106, 40}, {0, 1});
  EXPECT_NEAR(across, 40, 3);
  EXPECT_NEAR(down, 40, 3);
}

// A WMF made by LibreOffice from an SVG (pictures/make-hello-wmf.sh): a pale yellow background
// that LibreOffice writes as a poly-polygon reaching past the frame on every side (negative
// coordinates) and clips to it, a blue rectangle, a red circle and a green triangle, and the
// text "Hello WMF" on its baseline. The viewer draws it as LibreOffice's own PNG of the same
// file does: the fills in their exact colours and every pixel away from the shapes' edges and
// from the text as LibreOffice has it; the text where LibreOffice puts it (its ink's box within
// a few pixels, which the glyphs' rasterizing cannot move further).
TEST_F(BlobPictures, ALibreOfficeWmfIsDrawnAsLibreOfficeDrawsIt) {
  const char* root = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "DV_SOURCE_DIR is not set";
  const QString folder = QString::fromLocal8Bit(root) + "/tests/gui/blobviewer/pictures/";
  QFile file(folder + "hello.wmf");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QImage reference(folder + "hello_wmf_reference.png");
  ASSERT_FALSE(reference.isNull());

  const TBlobItem* wmf = blobs_.AddBlob(1, file.readAll(), "hello");
  auto form = Open(wmf);
  form->pc->setCurrentWidget(form->tsImage);
  const QImage shown = form->BlobImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  // The frame: 5944 x 3828 units at 2540 an inch. LibreOffice's page puts it on 223 x 144
  // pixels; the reference is brought to the viewer's size to compare pixel by pixel.
  ASSERT_EQ(shown.size(), QSize(225, 145));
  reference = reference.convertToFormat(QImage::Format_RGB32)
                  .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  // The fills, exactly.
  const struct {
    QPoint at;
    QColor colour;
  } fills[] = {
      {{5, 5}, QColor(0xFF, 0xFF, 0xCC)},    {{220, 140}, QColor(0xFF, 0xFF, 0xCC)},
      {{3, 140}, QColor(0xFF, 0xFF, 0xCC)},  {{220, 4}, QColor(0xFF, 0xFF, 0xCC)},
      {{40, 30}, QColor(0x33, 0x66, 0xCC)},  {{151, 40}, QColor(0xCC, 0x33, 0x33)},
      {{70, 116}, QColor(0x33, 0xAA, 0x33)},
  };
  for (const auto& f : fills) {
    EXPECT_EQ(shown.pixelColor(f.at).name(), f.colour.name()) << f.at.x() << "," << f.at.y();
    EXPECT_EQ(reference.pixelColor(f.at).name(), f.colour.name())
        << "reference " << f.at.x() << "," << f.at.y();
  }

  // The text's ink (the only near-black pixels): its box in both drawings.
  const auto ink_box = [](const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::max({c.red(), c.green(), c.blue()}) < 100) box |= QRect(x, y, 1, 1);
      }
    return box;
  };
  const QRect text = ink_box(shown), reference_text = ink_box(reference);
  ASSERT_FALSE(reference_text.isEmpty());
  ASSERT_FALSE(text.isEmpty()) << "no text drawn";
  EXPECT_NEAR(text.left(), reference_text.left(), 3);
  EXPECT_NEAR(text.top(), reference_text.top(), 3);
  EXPECT_NEAR(text.bottom(), reference_text.bottom(), 3);
  EXPECT_NEAR(text.right(), reference_text.right(), 5);

  // Every pixel that has the same colour all round it in the reference (away from the edges of
  // the shapes, which the two drawings smooth differently) and lies outside the text.
  const QRect glyphs = reference_text.adjusted(-4, -4, 4, 4);
  const auto close = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
  };
  int compared = 0, different = 0;
  QPoint first_difference;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      if (glyphs.contains(x, y)) continue;
      const QColor centre = reference.pixelColor(x, y);
      bool uniform = true;
      for (int dy = -2; dy <= 2 && uniform; ++dy)
        for (int dx = -2; dx <= 2 && uniform; ++dx) {
          const QPoint p(x + dx, y + dy);
          if (reference.rect().contains(p)) uniform = close(reference.pixelColor(p), centre);
        }
      if (!uniform) continue;
      ++compared;
      if (!close(shown.pixelColor(x, y), centre)) {
        if (different++ == 0) first_difference = {x, y};
      }
    }
  EXPECT_GT(compared, shown.width() * shown.height() / 2);
  EXPECT_EQ(different, 0) << "first at " << first_difference.x() << "," << first_difference.y();
}

// Damaged copies of that WMF, each shown on the Image page without reading past the bytes: the
// records before the damage are drawn (the background, where it comes before), a record whose
// counts do not fit it is left out, and a file whose head is cut is no picture at all.
TEST_F(BlobPictures, ADamagedWmfIsDrawnAsFarAsItReads) {
  const char* root = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "DV_SOURCE_DIR is not set";
  QFile file(QString::fromLocal8Bit(root) + "/tests/gui/blobviewer/pictures/hello.wmf");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray good = file.readAll();
  const auto word = [](const QByteArray& bytes, qsizetype at) {
    return static_cast<quint32>(static_cast<quint8>(bytes[at]) | static_cast<quint8>(bytes[at + 1])
                                                                     << 8);
  };
  // The offset of the nth record (from 0) with the function, after the placeable head and the
  // metafile head.
  const auto record = [&](quint32 function, int nth = 0) -> qsizetype {
    for (qsizetype at = 22 + 18; at + 6 <= good.size();) {
      const qsizetype size = 2 * (word(good, at) | word(good, at + 2) << 16);
      if (word(good, at + 4) == function && nth-- == 0) return at;
      if (size < 6) break;
      at += size;
    }
    ADD_FAILURE() << "no record " << function;
    return 0;
  };
  const auto patched = [&](qsizetype at, std::initializer_list<quint16> words) {
    QByteArray bytes = good;
    for (quint16 w : words) {
      bytes[at++] = static_cast<char>(w & 0xFF);
      bytes[at++] = static_cast<char>(w >> 8);
    }
    return bytes;
  };
  constexpr quint32 kPolyPolygon = 0x0538, kTextOut = 0x0521, kSelectObject = 0x012D,
                    kRestoreDc = 0x0127, kCreateFont = 0x02FB;
  const QColor yellow(0xFF, 0xFF, 0xCC), white(Qt::white);
  const struct {
    const char* name;
    QByteArray bytes;
    bool picture;
    QColor background;
  } cases[] = {
      {"cut inside the text", good.left(record(kTextOut) + 9), true, yellow},
      {"cut inside the head", good.left(30), false, {}},
      {"a record longer than the file", patched(record(kPolyPolygon), {0xFFFF, 0x7FFF}), true,
       white},
      {"65535 polygons", patched(record(kPolyPolygon) + 6, {0xFFFF}), true, white},
      {"a polygon of 65535 points", patched(record(kPolyPolygon) + 8, {0xFFFF}), true, white},
      {"text longer than its record", patched(record(kTextOut) + 6, {0xFFFF}), true, yellow},
      {"an object past the table", patched(record(kSelectObject) + 6, {0xFFFF}), true, yellow},
      {"a restore of more states than saved", patched(record(kRestoreDc) + 6, {0x8000}), true,
       yellow},
      {"a font face without its end",
       patched(record(kCreateFont, 1) + 6 + 18,
               {0x4141, 0x4141, 0x4141, 0x4141, 0x4141, 0x4141, 0x4141, 0x4141, 0x4141, 0x4141,
                0x4141, 0x4141, 0x4141, 0x4141, 0x4141, 0x4141}),
       true, yellow},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = Open(blobs_.AddBlob(++id, c.bytes, c.name));
    form->pc->setCurrentWidget(form->tsImage);
    const QImage shown = form->BlobImage->pixmap().toImage();
    ASSERT_EQ(!shown.isNull(), c.picture);
    if (c.picture) {
      EXPECT_EQ(shown.pixelColor(5, 5).name(), c.background.name());
    }
  }
}

// A placeable WMF of 1440 x 1440 units at 1440 an inch (96 x 96 pixels) with a null pen and
// a solid blue brush selected (objects 0 and 1), then the records that draw.
QByteArray SquareWmf(
    const std::function<void(const std::function<void(quint16, std::initializer_list<quint16>)>&)>&
        draw) {
  QByteArray body;
  quint32 largest = 0;
  const auto record = [&](quint16 function, std::initializer_list<quint16> words) {
    const auto size = static_cast<quint32>(3 + words.size());
    largest = std::max(largest, size);
    test::Put32(body, size);
    test::Put16(body, function);
    for (quint16 w : words) test::Put16(body, w);
  };
  record(0x020B, {0, 0});                  // META_SETWINDOWORG y, x
  record(0x020C, {1440, 1440});            // META_SETWINDOWEXT
  record(0x02FA, {5, 0, 0, 0, 0});         // META_CREATEPENINDIRECT PS_NULL
  record(0x012D, {0});                     // META_SELECTOBJECT
  record(0x02FC, {0, 0x0000, 0x00FF, 0});  // META_CREATEBRUSHINDIRECT solid blue
  record(0x012D, {1});
  draw(record);
  record(0x0000, {});
  QByteArray file;
  test::Put32(file, 0x9AC6CDD7);
  test::Put16(file, 0);
  for (quint16 side : {0, 0, 1440, 1440}) test::Put16(file, side);
  test::Put16(file, 1440);
  test::Put32(file, 0);
  quint16 checksum = 0;
  for (int at = 0; at < 20; at += 2)
    checksum ^= static_cast<quint16>(static_cast<quint8>(file[at]) |
                                     static_cast<quint8>(file[at + 1]) << 8);
  test::Put16(file, checksum);
  test::Put16(file, 1);
  test::Put16(file, 9);
  test::Put16(file, 0x0300);
  test::Put32(file, static_cast<quint32>((18 + body.size()) / 2));
  test::Put16(file, 4);  // objects
  test::Put32(file, largest);
  test::Put16(file, 0);
  return file + body;
}

// Fill rules, clipping and the window as the records set them: a five-pointed star (one
// polygon crossing itself) and two nested squares (a poly-polygon) leave their middle empty in
// the alternate mode and fill it in the winding mode; a rectangle over the whole picture keeps
// out an excluded rectangle and stays inside a clipping region; a window twice the frame (in a
// file that sets no mapping mode) draws everything at half the size.
TEST_F(BlobPictures, AWmfsFillRulesClippingAndWindowAreKept) {
  using TRecordFn = std::function<void(quint16, std::initializer_list<quint16>)>;
  constexpr quint16 kAlternate = 1, kWinding = 2;
  const auto star = [](quint16 mode) {
    return [mode](const TRecordFn& record) {
      record(0x0106, {mode});  // META_SETPOLYFILLMODE
      record(0x0324, {5, 720, 120, 1073, 1205, 149, 535, 1291, 535, 367, 1205});  // META_POLYGON
    };
  };
  const auto squares = [](quint16 mode) {
    return [mode](const TRecordFn& record) {
      record(0x0106, {mode});
      // META_POLYPOLYGON: two polygons of four points, both turning the same way.
      record(0x0538, {2, 4, 4, 240, 240, 1200, 240, 1200, 1200, 240, 1200, 480, 480, 960, 480, 960,
                      960, 480, 960});
    };
  };
  const QColor blue(Qt::blue), white(Qt::white);
  const struct {
    const char* name;
    std::function<void(const TRecordFn&)> draw;
    QPoint filled, middle;
    QColor middle_colour;
  } cases[] = {
      {"star, alternate", star(kAlternate), {48, 13}, {48, 50}, white},
      {"star, winding", star(kWinding), {48, 13}, {48, 50}, blue},
      {"squares, alternate", squares(kAlternate), {22, 48}, {48, 48}, white},
      {"squares, winding", squares(kWinding), {22, 48}, {48, 48}, blue},
      {"excluded rectangle",
       [](const TRecordFn& record) {
         record(0x0415, {960, 960, 480, 480});  // META_EXCLUDECLIPRECT bottom, right, top, left
         record(0x041B, {1440, 1440, 0, 0});    // META_RECTANGLE
       },
       {10, 10},
       {48, 48},
       white},
      {"clipping region",
       [](const TRecordFn& record) {
         // META_CREATEREGION: the head (next, type 6, count, size, one scan, largest scan, the
         // bounds) and one scan from y 0 to 1440 holding x 0 to 720.
         record(0x06FF, {0, 6, 0, 0, 38, 1, 10, 0, 0, 720, 1440, 2, 0, 1440, 0, 720, 2});
         record(0x012C, {2});                 // META_SELECTCLIPREGION
         record(0x041B, {1440, 1440, 0, 0});  // META_RECTANGLE
       },
       {20, 48},
       {76, 48},
       white},
      {"a window twice the frame",
       [](const TRecordFn& record) {
         record(0x020C, {2880, 2880});        // META_SETWINDOWEXT
         record(0x041B, {1440, 1440, 0, 0});  // META_RECTANGLE: the top left quarter
       },
       {20, 20},
       {70, 70},
       white},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = Open(blobs_.AddBlob(++id, SquareWmf(c.draw), c.name));
    form->pc->setCurrentWidget(form->tsImage);
    const QImage shown = form->BlobImage->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(96, 96));
    EXPECT_EQ(shown.pixelColor(c.filled).name(), blue.name());
    EXPECT_EQ(shown.pixelColor(c.middle).name(), c.middle_colour.name());
  }
}

// An ellipse drawn with a pen of one pixel (a width of 15 units, or 0) and no fill has a solid
// outline about its four quarter points, where its line runs nearly along a row or a column of
// pixels: there the line lies on the box's own outer row or column (as the metafile's pixel
// grid puts it), with a solid pixel wherever it passes from one row or column to the next.
// (It was spread thin over two rows, half outside the box, and showed lighter spots there.)
// Boxes of an even and an odd size.
TEST_F(BlobPictures, AWmfEllipsesOutlineIsSolidAboutItsQuarterPoints) {
  const struct {
    const char* name;
    quint16 pen_width;
    QRect box;  // in pixels; 15 units a pixel
  } cases[] = {
      {"64 x 64, pen 15", 15, QRect(16, 16, 64, 64)},
      {"65 x 65, pen 15", 15, QRect(16, 16, 65, 65)},
      {"65 x 41, pen 0", 0, QRect(16, 20, 65, 41)},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect box = c.box;
    const auto units = [](int pixels) { return static_cast<quint16>(pixels * 15); };
    auto form = Open(blobs_.AddBlob(
        ++id,
        SquareWmf([&](const std::function<void(quint16, std::initializer_list<quint16>)>& record) {
          record(0x02FA, {0, c.pen_width, 0, 0, 0});  // META_CREATEPENINDIRECT solid black
          record(0x012D, {2});
          record(0x02FC, {1, 0, 0, 0});  // META_CREATEBRUSHINDIRECT BS_NULL
          record(0x012D, {3});
          record(0x0418, {units(box.top() + box.height()), units(box.left() + box.width()),
                          units(box.top()), units(box.left())});  // META_ELLIPSE
        }),
        c.name));
    form->pc->setCurrentWidget(form->tsImage);
    const QImage shown = form->BlobImage->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(96, 96));
    const auto grey = [&shown](QPoint at) { return qGray(shown.pixel(at)); };
    // Each quarter point: the box's outer pixel nearest to it, the way along the line and the
    // way into the box.
    const int cx = box.left() + box.width() / 2, cy = box.top() + box.height() / 2;
    const struct {
      const char* where;
      QPoint edge, along, inward;
    } quarters[] = {
        {"top", {cx, box.top()}, {1, 0}, {0, 1}},
        {"bottom", {cx, box.bottom()}, {1, 0}, {0, -1}},
        {"left", {box.left(), cy}, {0, 1}, {1, 0}},
        {"right", {box.right(), cy}, {0, 1}, {-1, 0}},
    };
    for (const auto& q : quarters) {
      for (int step = -6; step <= 6; ++step) {
        const QPoint at = q.edge + q.along * step;
        // The darkest pixel across the line, from the box's edge two pixels in.
        const int darkest = std::min({grey(at), grey(at + q.inward), grey(at + q.inward * 2)});
        EXPECT_LE(darkest, 40) << q.where << " " << step;
        EXPECT_GE(grey(at - q.inward), 240) << q.where << " " << step << ": outside the box";
      }
    }
  }
}

}  // namespace
}  // namespace dv
