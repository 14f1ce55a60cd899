// The BLOB viewer's media players: the factory and, when the program is built with Qt
// Multimedia, the player that uses it.
#include "gui/blobviewer/blob_media_player.h"

#include <QVBoxLayout>
#include <QWidget>

#ifdef DV_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>
#endif

namespace dv {

namespace {

#ifdef DV_HAVE_QT_MULTIMEDIA
// Qt Multimedia's player with its video widget filling the display panel.
class TQtMediaPlayer : public IBlobMediaPlayer {
 public:
  explicit TQtMediaPlayer(QWidget* display)
      : video_(new QVideoWidget(display)), audio_(new QAudioOutput(video_)) {
    // A widget can have only one layout, so one the panel already has is used again. The viewer's
    // panel has one, holding its message label, and the video goes below that label.
    auto* layout = display->layout() ? display->layout() : new QVBoxLayout(display);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(video_);
    player_.setAudioOutput(audio_);
    player_.setVideoOutput(video_);
    QObject::connect(&player_, &QMediaPlayer::errorOccurred,
                     [this](QMediaPlayer::Error, const QString& message) {
                       // OnError is looked up when the error comes, so it can be set after the
                       // player is made. An unset one is skipped, because calling an empty
                       // std::function throws.
                       if (OnError) OnError(message);
                     });
  }
  ~TQtMediaPlayer() override {
    // The player is a member and outlives this body. It is therefore stopped and parted from both
    // outputs before the video widget is deleted, and the audio output goes with that widget as
    // its child.
    player_.stop();
    player_.setSource(QUrl());
    player_.setVideoOutput(nullptr);
    player_.setAudioOutput(nullptr);
    delete video_;
  }

  bool Available() const override { return true; }
  void Open(const QString& file_name) override {
    player_.setSource(QUrl::fromLocalFile(file_name));
  }
  void Close() override {
    player_.stop();
    // Stopping alone keeps the clip as the source; the empty URL replaces it, so the file is no
    // longer in use.
    player_.setSource(QUrl());
  }
  void Play() override { player_.play(); }
  void Pause() override { player_.pause(); }
  void Stop() override { player_.stop(); }
  TBlobMediaState State() const override {
    switch (player_.playbackState()) {
      case QMediaPlayer::PlayingState:
        return TBlobMediaState::Playing;
      case QMediaPlayer::PausedState:
        return TBlobMediaState::Paused;
      default:
        return TBlobMediaState::Stopped;
    }
  }
  long long Position() const override { return player_.position(); }
  long long Duration() const override { return player_.duration(); }
  // The devices are listed anew on each call, so an output connected while the viewer is open
  // counts at the next question.
  bool HasAudioOutput() const override { return !QMediaDevices::audioOutputs().isEmpty(); }

 private:
  QVideoWidget* video_;  // in the display panel; deleted with this player
  QAudioOutput* audio_;  // child of the video widget
  QMediaPlayer player_;
};
#endif

// The static is made on first use, so a factory can be installed during static initialisation too.
// It starts empty, which means the built-in choice.
TBlobMediaPlayerFactory& InstalledFactory() {
  static TBlobMediaPlayerFactory factory;
  return factory;
}

}  // namespace

void SetBlobMediaPlayerFactory(TBlobMediaPlayerFactory factory) {
  InstalledFactory() = std::move(factory);
}

std::unique_ptr<IBlobMediaPlayer> CreateBlobMediaPlayer(QWidget* display) {
  if (InstalledFactory()) return InstalledFactory()(display);
#ifdef DV_HAVE_QT_MULTIMEDIA
  return std::make_unique<TQtMediaPlayer>(display);
#else
  (void)display;
  return std::make_unique<TUnavailableMediaPlayer>();
#endif
}

}  // namespace dv
