// The leak suppressions of the media programs (media_leak_suppressions.cpp) hide the blocks the
// sound libraries keep, not ours: media_leak_probe, built with the same options and suppressions,
// plays a sound and leaks two blocks of its own, one in a QTimer's slot and one in a slot of the
// player's signal, both under the event loop. Its leak report at exit names exactly those two.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace dv {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeaksChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeaksChecked = true;
#else
constexpr bool kLeaksChecked = false;
#endif
#else
constexpr bool kLeaksChecked = false;
#endif

TEST(MediaLeakSuppressions, OurOwnLeaksInSlotsAreReportedAndTheSoundLibrariesBlocksAreNot) {
  if (!kLeaksChecked) GTEST_SKIP() << "a build without the leak checker";
#ifndef DV_MEDIA_LEAK_PROBE
  GTEST_SKIP() << "a build without Qt Multimedia";
#else
  QProcess probe;
  // The machine's sound setting as this program has it (devices, servers, plug-in paths).
  probe.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  probe.start(QStringLiteral(DV_MEDIA_LEAK_PROBE), {});
  ASSERT_TRUE(probe.waitForStarted(30000)) << probe.errorString().toStdString();
  ASSERT_TRUE(probe.waitForFinished(120000)) << "the probe did not end";
  const QString out = QString::fromUtf8(probe.readAllStandardOutput());
  const QString report = QString::fromUtf8(probe.readAllStandardError());
  EXPECT_TRUE(out.contains("played")) << report.toStdString();
  EXPECT_NE(probe.exitCode(), 0) << report.toStdString();
  EXPECT_TRUE(report.contains("LeakSanitizer: detected memory leaks")) << report.toStdString();
  EXPECT_TRUE(report.contains("Direct leak of 4242 byte(s) in 1 object(s)"))
      << report.toStdString();
  EXPECT_TRUE(report.contains("LeakInTimerSlot")) << report.toStdString();
  EXPECT_TRUE(report.contains("Direct leak of 4343 byte(s) in 1 object(s)"))
      << report.toStdString();
  EXPECT_TRUE(report.contains("LeakInMediaSlot")) << report.toStdString();
  // Nothing else: every block of the sound libraries suppressed.
  EXPECT_TRUE(report.contains("SUMMARY: AddressSanitizer: 8585 byte(s) leaked in 2 allocation(s)."))
      << report.toStdString();
#endif
}

}  // namespace
}  // namespace dv
