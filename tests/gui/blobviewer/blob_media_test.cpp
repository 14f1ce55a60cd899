// The BLOB viewer's Multimedia page, driven as a user does: a short sound (WAV) and a short
// film (MJPEG in AVI) that the test writes, played, paused and stopped with the page's buttons,
// and Play without a sound output.
//
// A program of its own (tests/CMakeLists.txt: the widget tests' *_media_test.cpp files), whose
// leak checker records whole stacks: the sound libraries that Qt Multimedia loads (GStreamer,
// PulseAudio, ALSA, OpenAL), built without frame pointers, keep blocks until the program ends,
// and a stack that the fast unwinder cuts at their first frame names none of them, so that the
// suppressions below could not match it. Which of those libraries a machine has, and whether it
// has a sound device or server, changes what they keep. The program's suppressions:
// tests/gui/blobviewer/media_leak_suppressions.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/blob_media_player.h"
#include "gui/blobviewer/view_blob_form.h"
#include "tests/gui/blobviewer/blob_form_test.h"
#include "tests/gui/support/gui_test_kit.h"

// The media tests need the program built with Qt Multimedia (gui/CMakeLists.txt).
#if __has_include(<QVideoWidget>)
#define DV_TEST_MEDIA 1
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#endif

namespace dv {
namespace {

// A RIFF chunk: its code, length and data, padded to an even length.
QByteArray Chunk(const char* code, const QByteArray& data) {
  QByteArray chunk(code, 4);
  test::Put32(chunk, static_cast<quint32>(data.size()));
  chunk += data;
  if (data.size() % 2) chunk.append('\0');
  return chunk;
}
QByteArray List(const char* type, const QByteArray& data) {
  return Chunk("LIST", QByteArray(type, 4) + data);
}

// Half a second of a 440 Hz tone: 8000 samples a second, 16-bit mono PCM.
QByteArray Wav() {
  QByteArray format;
  test::Put16(format, 1);      // PCM
  test::Put16(format, 1);      // channels
  test::Put32(format, 8000);   // samples a second
  test::Put32(format, 16000);  // bytes a second
  test::Put16(format, 2);      // block
  test::Put16(format, 16);     // bits
  QByteArray samples;
  for (int i = 0; i < 4000; ++i)
    test::Put16(samples, static_cast<quint16>(
                             static_cast<qint16>(8000 * std::sin(i * 2 * M_PI * 440 / 8000))));
  return Chunk("RIFF", QByteArray("WAVE") + Chunk("fmt ", format) + Chunk("data", samples));
}

constexpr int kFilmWidth = 64, kFilmHeight = 48, kFilmFrames = 5;

// Five frames of a red picture, 64 x 48, ten a second, each a JPEG in an AVI file.
QByteArray Avi() {
  QImage picture(kFilmWidth, kFilmHeight, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 95);
  QByteArray main_header;
  test::Put32(main_header, 100000);  // microseconds a frame
  test::Put32(main_header, static_cast<quint32>(jpeg.size() * 10));
  test::Put32(main_header, 0);
  test::Put32(main_header, 0x10);  // has an index
  test::Put32(main_header, kFilmFrames);
  test::Put32(main_header, 0);
  test::Put32(main_header, 1);  // streams
  test::Put32(main_header, static_cast<quint32>(jpeg.size()));
  test::Put32(main_header, kFilmWidth);
  test::Put32(main_header, kFilmHeight);
  for (int i = 0; i < 4; ++i) test::Put32(main_header, 0);
  QByteArray stream_header("vidsMJPG");
  test::Put32(stream_header, 0);   // flags
  test::Put32(stream_header, 0);   // priority, language
  test::Put32(stream_header, 0);   // initial frames
  test::Put32(stream_header, 1);   // scale
  test::Put32(stream_header, 10);  // rate: frames a second
  test::Put32(stream_header, 0);   // start
  test::Put32(stream_header, kFilmFrames);
  test::Put32(stream_header, static_cast<quint32>(jpeg.size()));
  test::Put32(stream_header, 0xFFFFFFFF);  // quality
  test::Put32(stream_header, 0);           // sample size
  test::Put16(stream_header, 0);
  test::Put16(stream_header, 0);
  test::Put16(stream_header, kFilmWidth);
  test::Put16(stream_header, kFilmHeight);
  QByteArray bitmap_header;
  test::Put32(bitmap_header, 40);
  test::Put32(bitmap_header, kFilmWidth);
  test::Put32(bitmap_header, kFilmHeight);
  test::Put16(bitmap_header, 1);
  test::Put16(bitmap_header, 24);
  bitmap_header += "MJPG";
  test::Put32(bitmap_header, kFilmWidth * kFilmHeight * 3);
  for (int i = 0; i < 4; ++i) test::Put32(bitmap_header, 0);
  QByteArray movie("movi"), index;
  for (int i = 0; i < kFilmFrames; ++i) {
    index += "00dc";
    test::Put32(index, 0x10);  // key frame
    test::Put32(index, static_cast<quint32>(movie.size()));
    test::Put32(index, static_cast<quint32>(jpeg.size()));
    movie += Chunk("00dc", jpeg);
  }
  const QByteArray headers =
      List("hdrl", Chunk("avih", main_header) +
                       List("strl", Chunk("strh", stream_header) + Chunk("strf", bitmap_header)));
  return Chunk("RIFF", QByteArray("AVI ") + headers + Chunk("LIST", movie) + Chunk("idx1", index));
}

class BlobMedia : public test::BlobFormTest {};

// A player of a computer with or without a sound output, which plays nothing.
class SilentPlayer : public IBlobMediaPlayer {
 public:
  explicit SilentPlayer(bool audio) : audio_(audio) {}
  bool Available() const override { return true; }
  void Open(const QString&) override {}
  void Close() override {}
  void Play() override { ++plays; }
  void Pause() override {}
  void Stop() override {}
  TBlobMediaState State() const override { return TBlobMediaState::Stopped; }
  long long Position() const override { return 0; }
  long long Duration() const override { return 0; }
  bool HasAudioOutput() const override { return audio_; }
  int plays = 0;

 private:
  bool audio_;
};

// Play on a computer without a sound output says so beside the buttons, and still plays (a
// film shows its pictures); with an output nothing is said.
TEST_F(BlobMedia, PlayWithoutASoundOutputSaysSo) {
  const TBlobItem* sound = blobs_.AddBlob(1, Wav(), "sound");
  for (const bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "with a sound output" : "without one");
    SilentPlayer* made = nullptr;
    SetBlobMediaPlayerFactory([&made, audio](QWidget*) {
      auto player = std::make_unique<SilentPlayer>(audio);
      made = player.get();
      return player;
    });
    struct RestoreFactory {
      ~RestoreFactory() { SetBlobMediaPlayerFactory({}); }
    } restore;
    auto form = Open(sound);
    form->pc->setCurrentWidget(form->tsMedia);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(form->laNoAudio->isHidden());
    QTest::mouseClick(form->buPlay, Qt::LeftButton);
    EXPECT_EQ(made->plays, 1);
    EXPECT_EQ(form->laNoAudio->isVisible(), !audio);
    if (!audio)
      EXPECT_TRUE(form->laNoAudio->text().contains("No audio output is available"))
          << form->laNoAudio->text().toStdString();
  }
}

// A silent player whose picture is in the display panel, as a film's is (a widget of the
// default size policy, like the video widget).
class SilentFilmPlayer : public SilentPlayer {
 public:
  explicit SilentFilmPlayer(QWidget* display) : SilentPlayer(false), picture_(new QWidget) {
    picture_->setObjectName("picture");
    display->layout()->addWidget(picture_);
  }
  ~SilentFilmPlayer() override { delete picture_; }

 private:
  QWidget* picture_;
};

// The picture takes the page's room above the buttons; the note that the sound cannot be played
// takes none of it and moves no button.
TEST_F(BlobMedia, ThePageKeepsItsLayoutWhenPlayStarts) {
  const TBlobItem* film = blobs_.AddBlob(1, Avi(), "film");
  SetBlobMediaPlayerFactory(
      [](QWidget* display) { return std::make_unique<SilentFilmPlayer>(display); });
  struct RestoreFactory {
    ~RestoreFactory() { SetBlobMediaPlayerFactory({}); }
  } restore;
  auto form = Open(film);
  form->pc->setCurrentWidget(form->tsMedia);
  QApplication::processEvents();
  auto* picture = form->paDisplay->findChild<QWidget*>("picture");
  ASSERT_NE(picture, nullptr);
  const auto where = [&](const QWidget* widget) {
    return QRect(widget->mapTo(form.get(), QPoint(0, 0)), widget->size());
  };
  const QRect display = where(form->paDisplay);
  const QRect shown = where(picture);
  const std::vector<QRect> buttons = {where(form->buPlay), where(form->buPause),
                                      where(form->buStop)};
  // The picture has the page but for the row of buttons.
  const QRect page = where(form->tsMedia);
  EXPECT_GE(shown.height(), page.height() - 3 * buttons[0].height());
  EXPECT_GE(buttons[0].top(), page.bottom() - 3 * buttons[0].height());

  QTest::mouseClick(form->buPlay, Qt::LeftButton);
  ASSERT_TRUE(form->laNoAudio->isVisible());
  QApplication::processEvents();
  EXPECT_EQ(where(form->paDisplay), display);
  EXPECT_EQ(where(picture), shown);
  EXPECT_EQ(where(form->buPlay), buttons[0]);
  EXPECT_EQ(where(form->buPause), buttons[1]);
  EXPECT_EQ(where(form->buStop), buttons[2]);
  // The whole note is in sight.
  EXPECT_GE(form->laNoAudio->height(), form->laNoAudio->heightForWidth(form->laNoAudio->width()));
}

#ifdef DV_TEST_MEDIA
TEST_F(BlobMedia, ASoundIsPlayedPausedAndStoppedWithThePageButtons) {
  const TBlobItem* sound = blobs_.AddBlob(1, Wav(), "sound");
  auto form = Open(sound);
  form->pc->setCurrentWidget(form->tsMedia);
  const IBlobMediaPlayer* player = form->Player();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->Available()) << "built with Qt Multimedia";
  EXPECT_TRUE(form->laMediaState->isHidden()) << form->laMediaState->text().toStdString();
  ASSERT_TRUE(test::WaitFor([&] { return player->Duration() > 0; }, 10000))
      << form->laMediaState->text().toStdString();
  EXPECT_NEAR(player->Duration(), 500, 50);

  QTest::mouseClick(form->buPlay, Qt::LeftButton);
  EXPECT_TRUE(test::WaitFor([&] { return player->State() == TBlobMediaState::Playing; }));
  QTest::mouseClick(form->buPause, Qt::LeftButton);
  EXPECT_TRUE(test::WaitFor([&] { return player->State() == TBlobMediaState::Paused; }));
  QTest::mouseClick(form->buStop, Qt::LeftButton);
  EXPECT_TRUE(test::WaitFor([&] { return player->State() == TBlobMediaState::Stopped; }));
  EXPECT_EQ(player->Position(), 0);

  // Played to its end, it stops by itself.
  QTest::mouseClick(form->buPlay, Qt::LeftButton);
  EXPECT_TRUE(test::WaitFor([&] { return player->Position() > 0; }, 10000));
  EXPECT_TRUE(test::WaitFor([&] { return player->State() == TBlobMediaState::Stopped; }, 10000));
  EXPECT_TRUE(form->laMediaState->isHidden()) << form->laMediaState->text().toStdString();
}

TEST_F(BlobMedia, AFilmIsShownInTheDisplayPanel) {
  blobs_.AddBlob(1, Wav(), "sound");
  const TBlobItem* film = blobs_.AddBlob(2, Avi(), "film");
  auto form = Open(film);
  form->pc->setCurrentWidget(form->tsMedia);
  auto* video = form->paDisplay->findChild<QVideoWidget*>();
  ASSERT_NE(video, nullptr);
  QSize frame_size;
  QColor middle;
  QObject::connect(video->videoSink(), &QVideoSink::videoFrameChanged, video,
                   [&](const QVideoFrame& frame) {
                     if (!frame.isValid()) return;
                     frame_size = frame.size();
                     const QImage image = frame.toImage();
                     if (!image.isNull()) middle = image.pixelColor(image.rect().center());
                   });
  QTest::mouseClick(form->buPlay, Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return frame_size.isValid(); }, 10000))
      << form->laMediaState->text().toStdString();
  EXPECT_EQ(frame_size, QSize(kFilmWidth, kFilmHeight));
  // JPEG keeps red close to red.
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);
  EXPECT_LT(middle.blue(), 60);
  EXPECT_TRUE(
      test::WaitFor([&] { return form->Player()->State() == TBlobMediaState::Stopped; }, 10000));
}
#endif

}  // namespace
}  // namespace dv
