// The media player behind the BLOB viewer's multimedia page: a small interface, the player that
// only says that playback is not available (used where the program was built without Qt
// Multimedia), and the factory the viewer takes its player from.
//
// Calling order: the viewer makes its player on the first visit of the multimedia page, with the
// panel the video is shown in; Open(file) before Play/Pause/Stop; Close before the file goes.
// Errors of a clip that cannot be played reach the viewer through OnError (possibly later, from
// the event loop).
//
// GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace dv {

enum class TBlobMediaState { Stopped, Playing, Paused };

class IBlobMediaPlayer {
 public:
  virtual ~IBlobMediaPlayer() = default;
  // Whether this player can play anything at all.
  virtual bool Available() const = 0;
  // Takes the clip in file_name (after Close of the one before).
  virtual void Open(const QString& file_name) = 0;
  // Stops and lets go of the clip's file.
  virtual void Close() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  // Where the clip stands: playing, paused or stopped (also at its end), the position and the
  // length of the clip in milliseconds (0 while unknown).
  virtual TBlobMediaState State() const = 0;
  virtual long long Position() const = 0;
  virtual long long Duration() const = 0;
  // Whether the computer has a sound output to play the clip's sound on (asked when Play is
  // pressed: without one a clip plays without sound, a sound not at all).
  virtual bool HasAudioOutput() const = 0;

  // A clip could not be opened or played: the reason.
  std::function<void(const QString& message)> OnError;
};

// Plays nothing: every operation does nothing and Available is false.
class TUnavailableMediaPlayer : public IBlobMediaPlayer {
 public:
  bool Available() const override { return false; }
  void Open(const QString&) override {}
  void Close() override {}
  void Play() override {}
  void Pause() override {}
  void Stop() override {}
  TBlobMediaState State() const override { return TBlobMediaState::Stopped; }
  long long Position() const override { return 0; }
  long long Duration() const override { return 0; }
  bool HasAudioOutput() const override { return false; }
};

// Makes a player that shows its video in display (owned by the caller).
using TBlobMediaPlayerFactory = std::function<std::unique_ptr<IBlobMediaPlayer>(QWidget* display)>;

// The factory viewers use from now on; an empty one restores the built-in choice (Qt Multimedia
// when the program was built with it, else TUnavailableMediaPlayer).
void SetBlobMediaPlayerFactory(TBlobMediaPlayerFactory factory);
std::unique_ptr<IBlobMediaPlayer> CreateBlobMediaPlayer(QWidget* display);

}  // namespace dv
