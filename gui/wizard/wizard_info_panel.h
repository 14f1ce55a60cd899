// The header strip at the top of the wizard window: the page's title in bold at the top left,
// the current page's comment (the line of Comments at PageIndex) word-wrapped below it, an
// optional picture at the right, and a thin colour gradient along the bottom edge.
//
// The wizard window sets Caption and PageIndex as the user moves between pages. GUI thread
// only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <array>

namespace dv {

class TWizardInfoPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGradientSteps = 255;

  explicit TWizardInfoPanel(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);
  QColor Color() const { return color_; }
  void SetColor(const QColor& value);
  QColor ColorStart() const { return color_start_; }
  void SetColorStart(const QColor& value);
  QColor ColorEnd() const { return color_end_; }
  void SetColorEnd(const QColor& value);
  // The picture at the right; a bitmap's bottom-left pixel colour is drawn transparent.
  const QImage& Image() const { return image_; }
  void SetImage(const QImage& value);
  const QStringList& Comments() const { return comments_; }
  void SetComments(const QStringList& value);
  QFont CommentsFont() const { return comments_font_; }
  void SetCommentsFont(const QFont& value);
  int PageIndex() const { return page_index_; }
  void SetPageIndex(int value);

  // The comment shown: "Some comment text" without comments, else the line at PageIndex (the
  // last line for an index beyond it).
  QString CurrentComment() const;
  // The 256 colours of the bottom strip, from ColorStart (0) to ColorEnd (254).
  std::array<QColor, 256> GradientTable() const;
  // The picture as drawn: a bitmap's bottom-left colour made transparent.
  QImage DrawnImage() const;

  QSize sizeHint() const override { return {220, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QColor color_ = Qt::white;
  QColor color_start_ = QColor(0x00, 0x00, 0x80);  // navy
  QColor color_end_ = Qt::white;
  QImage image_;
  QStringList comments_;
  QFont comments_font_;
  int page_index_ = 0;
};

}  // namespace dv
