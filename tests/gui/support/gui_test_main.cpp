// The main of the widget tests: one QApplication for the whole program, on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise, with a private runtime folder and the suite's
// own font configuration; the offscreen platform's note on every shown window is kept out of the
// output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QByteArray>
#include <cstdlib>
#include <string>

namespace {

QtMessageHandler previous_handler = nullptr;

void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("This plugin does not support propagateSizeHints()")) return;
  if (previous_handler) previous_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // ctest names the build tree's runtime folder; a run by hand gets the same one.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || std::string(runtime) == DV_GUI_TEST_RUNTIME_DIR) {
    mkdir(DV_GUI_TEST_RUNTIME_DIR, 0700);
    chmod(DV_GUI_TEST_RUNTIME_DIR, 0700);
    setenv("XDG_RUNTIME_DIR", DV_GUI_TEST_RUNTIME_DIR, 1);
  }
  // The suite's fonts, not the machine's: text measures and glyph pixels are the same on every
  // machine the install script set up, whatever other fonts or font settings it has.
  setenv("FONTCONFIG_FILE", DV_GUI_TEST_FONTS_CONF, 1);
  previous_handler = qInstallMessageHandler(FilterMessages);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
