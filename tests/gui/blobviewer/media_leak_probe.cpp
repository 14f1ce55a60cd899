// A program of the test of the media programs' leak suppressions
// (media_leak_suppressions_media_test.cpp): built as gui_media_tests is, with whole stacks and
// the same suppressions (media_leak_suppressions.cpp), it plays a short sound through Qt
// Multimedia, so that the sound libraries are loaded and keep their blocks, and leaks two blocks
// of its own: 4242 bytes in a QTimer's slot under the event loop, and 4343 bytes in a slot of
// the player's signal. The leak checker at its exit is to report exactly those two.
//
// Prints "played" once the player has reached the end of the sound (or found it unplayable);
// exits with 3 when that does not happen within a minute.
#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QByteArray>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void Put(QByteArray& bytes, quint32 value, int size) {
  for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A fifth of a second of a 440 Hz tone: 8000 samples a second, 16-bit mono PCM.
QByteArray ShortWav() {
  QByteArray samples;
  for (int i = 0; i < 1600; ++i)
    Put(samples,
        static_cast<quint16>(static_cast<qint16>(8000 * std::sin(i * 2 * M_PI * 440 / 8000))), 2);
  QByteArray wav("RIFF");
  Put(wav, static_cast<quint32>(36 + samples.size()), 4);
  wav += "WAVEfmt ";
  Put(wav, 16, 4);
  Put(wav, 1, 2);      // PCM
  Put(wav, 1, 2);      // channels
  Put(wav, 8000, 4);   // samples a second
  Put(wav, 16000, 4);  // bytes a second
  Put(wav, 2, 2);      // block
  Put(wav, 16, 2);     // bits
  wav += "data";
  Put(wav, static_cast<quint32>(samples.size()), 4);
  return wav + samples;
}

// The leaks: blocks whose last pointer goes when the function returns.
char* volatile last_block = nullptr;

__attribute__((noinline)) void LeakInTimerSlot() {
  last_block = new char[4242];
  last_block[0] = 1;
  last_block = nullptr;
}

__attribute__((noinline)) void LeakInMediaSlot() {
  last_block = new char[4343];
  last_block[0] = 1;
  last_block = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QTemporaryDir folder;
  QFile file(folder.filePath("tone.wav"));
  if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(ShortWav()) < 0) return 2;
  file.close();

  QMediaPlayer player;
  // Without a sound output the ffmpeg back end fails in its audio thread: an output only when
  // there is one.
  QAudioOutput output;
  if (!QMediaDevices::audioOutputs().isEmpty()) player.setAudioOutput(&output);
  bool leaked_in_media_slot = false;
  const auto done = [&] {
    std::puts("played");
    std::fflush(stdout);
    application.quit();
  };
  QObject::connect(&player, &QMediaPlayer::mediaStatusChanged,
                   [&](QMediaPlayer::MediaStatus status) {
                     if (!leaked_in_media_slot) {
                       leaked_in_media_slot = true;
                       LeakInMediaSlot();
                     }
                     if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                       done();
                   });
  QObject::connect(&player, &QMediaPlayer::errorOccurred, [&] { done(); });
  QTimer::singleShot(0, [] { LeakInTimerSlot(); });
  bool timed_out = false;
  QTimer::singleShot(60000, [&] {
    timed_out = true;
    application.quit();
  });
  player.setSource(QUrl::fromLocalFile(file.fileName()));
  player.play();
  application.exec();
  return timed_out ? 3 : 0;
}
