// The wizard's header strip: which comment it shows, its gradient, the transparent colour of
// its picture, and what reaches the screen.
#include "gui/wizard/wizard_info_panel.h"

#include <gtest/gtest.h>

#include <QImage>

namespace dv {
namespace {

TEST(WizardInfoPanel, ShowsTheCommentOfThePageOrTheLastOne) {
  TWizardInfoPanel panel;
  EXPECT_EQ(panel.CurrentComment(), "Some comment text");
  panel.SetComments({"welcome", "connect", "pair"});
  const struct {
    int page;
    const char* comment;
  } cases[] = {{0, "welcome"}, {2, "pair"}, {3, "pair"}, {50, "pair"}, {-1, "welcome"}};
  for (const auto& c : cases) {
    panel.SetPageIndex(c.page);
    EXPECT_EQ(panel.CurrentComment(), c.comment) << c.page;
  }
}

TEST(WizardInfoPanel, GradientRunsFromStartToEndColour) {
  TWizardInfoPanel panel;
  auto table = panel.GradientTable();
  EXPECT_EQ(table[0], QColor(0, 0, 0x80));
  EXPECT_EQ(table[254], QColor(255, 255, 255));
  EXPECT_EQ(table[127].blue(), 0x80 + (255 - 0x80) / 2 + 1);  // rounded to the nearest
  panel.SetColorStart(QColor(10, 200, 30));
  panel.SetColorEnd(QColor(10, 200, 30));
  table = panel.GradientTable();
  for (int i = 0; i < 255; ++i) EXPECT_EQ(table[i], QColor(10, 200, 30)) << i;
}

TEST(WizardInfoPanel, ABitmapsBottomLeftColourIsTransparent) {
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 255));
  picture.setPixel(1, 1, qRgb(0, 128, 0));
  TWizardInfoPanel panel;
  panel.SetImage(picture);
  const QImage drawn = panel.DrawnImage();
  EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(drawn.pixel(3, 2)), 0);
  EXPECT_EQ(drawn.pixel(1, 1), qRgb(0, 128, 0));
}

TEST(WizardInfoPanel, PaintsCaptionAndStrip) {
  TWizardInfoPanel panel;
  panel.resize(400, 57);
  panel.SetCaption("Connection");
  panel.SetComments({"Choose the source and the target database."});
  const QImage shot = panel.grab().toImage();
  // The strip: navy at the left, white at the right, five pixels high above the bottom pixel.
  EXPECT_EQ(QColor(shot.pixel(0, 57 - 6)), QColor(0, 0, 0x80));
  EXPECT_EQ(QColor(shot.pixel(399, 57 - 2)), QColor(255, 255, 255));
  // The caption draws dark pixels at its place, the panel elsewhere stays white.
  int dark = 0;
  for (int y = 8; y < 22; ++y)
    for (int x = 20; x < 120; ++x) dark += qGray(shot.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
  EXPECT_EQ(QColor(shot.pixel(300, 10)), QColor(Qt::white));
}

}  // namespace
}  // namespace dv
