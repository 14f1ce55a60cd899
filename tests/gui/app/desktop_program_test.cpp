// The desktop program started as a user starts it: an automation switch, in any of its forms
// and places on the command line, ends the program at once with exit code 1 and a line on
// standard error that names the switch; no window is made.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

namespace dv {
namespace {

TEST(DesktopProgramSwitches, AnAutomationSwitchSaysSoAndEndsTheProgram) {
  const struct {
    QStringList arguments;
    QString named;  // the switch the message names
  } cases[] = {
      {{"-Automation"}, "-Automation"},
      {{"/Automation"}, "/Automation"},
      {{"-embedding"}, "-embedding"},
      {{"/EMBEDDING"}, "/EMBEDDING"},
      {{"-L", "no-such-template.vkt", "/Embedding"}, "/Embedding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(DV_DESKTOP_PROGRAM_PATH, c.arguments);
    ASSERT_TRUE(program.waitForStarted(30000));
    // A program that went on to make its window would wait for the user: the deadline ends
    // the test instead of hanging it.
    const bool ended = program.waitForFinished(60000);
    if (!ended) program.kill();
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()).toStdString(),
              ("MyDelvora: " + c.named +
               " asks for an automation server, which this platform does not offer; nothing "
               "to serve.\n")
                  .toStdString());
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
  }
}

}  // namespace
}  // namespace dv
