// Draws every window of the catalogue (or the ones named) to OUTDIR/<name>.png, on whatever
// platform Qt runs on: scripts/render-windows.sh runs it under Xvfb, so the pictures show what
// a user's display shows.
//
//   gui_render_windows [--text-scale PERCENT] OUTDIR [NAME ...]
//
// --text-scale draws every text that much larger than the desktop's default font (125 stands
// for a user who set a larger text size), the sizes of the windows staying as they are.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "tests/gui/render/window_catalog.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const char* const program = argv[0];
  if (argc >= 3 && std::string(argv[1]) == "--text-scale") {
    const int percent = std::atoi(argv[2]);
    if (percent < 50 || percent > 400) {
      std::fprintf(stderr, "%s: --text-scale takes a percentage from 50 to 400\n", program);
      return 2;
    }
    dv::test::ScaleApplicationText(percent);
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--text-scale PERCENT] OUTDIR [NAME ...]\n", program);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  std::set<std::string> wanted(argv + 2, argv + argc);
  int failures = 0;
  int drawn = 0;
  for (const auto& window : dv::test::RenderedWindows()) {
    if (!wanted.empty() && wanted.count(window.name) == 0) continue;
    std::unique_ptr<QWidget> widget(window.create());
    widget->show();
    widget->raise();
    // Let layouts settle and the window reach the screen before it is drawn.
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      QTimer timer;
      timer.start(10);
      while (timer.isActive() && timer.remainingTime() > 0) QApplication::processEvents();
    }
    const QString file = out.filePath(QString::fromUtf8(window.name) + ".png");
    if (widget->grab().save(file)) {
      std::printf("%s\n", qPrintable(file));
      ++drawn;
    } else {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      ++failures;
    }
  }
  std::printf("%d picture(s)\n", drawn);
  return failures == 0 ? 0 : 1;
}
