// Help topics: the address of a topic and which service opens it.
#include "gui/dialogs/help_topics.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <vector>

namespace dv {
namespace {

class TRecordingHelp : public IHelpService {
 public:
  void OpenTopic(const QString& address) override { addresses.push_back(address); }
  std::vector<QString> addresses;
};

TEST(HelpTopics, TopicOpensItsPageOfTheHelpFile) {
  TRecordingHelp help;
  SetHelpService(&help);
  // By default the product's help file next to the program.
  const QString beside_program =
      QDir(QCoreApplication::applicationDirPath()).filePath("MyDelvoh.chm");
  EXPECT_EQ(ApplicationHelpFile(), beside_program);
  ShowHelpTopic(120);
  SetApplicationHelpFile("/usr/share/doc/delvora/help.chm");
  ShowHelpTopic(7);
  ShowHelpTopic("other.chm", 0);
  ShowHelpTopic(QString(), 31);
  // A name without a folder is the file next to the program; an empty name puts the default
  // back.
  SetApplicationHelpFile("Handbuch.chm");
  EXPECT_EQ(ApplicationHelpFile().toStdString(),
            QDir(QCoreApplication::applicationDirPath()).filePath("Handbuch.chm").toStdString());
  ShowHelpTopic(5);
  SetApplicationHelpFile({});
  EXPECT_EQ(ApplicationHelpFile(), beside_program);
  SetHelpService(nullptr);
  EXPECT_EQ(
      help.addresses,
      (std::vector<QString>{
          beside_program + "::/hs120.htm",
          "/usr/share/doc/delvora/help.chm::/hs7.htm",
          "other.chm::/hs0.htm",
          "/usr/share/doc/delvora/help.chm::/hs31.htm",
          QDir(QCoreApplication::applicationDirPath()).filePath("Handbuch.chm") + "::/hs5.htm",
      }));
  EXPECT_NE(dynamic_cast<TDesktopHelpService*>(&HelpService()), nullptr);
}

}  // namespace
}  // namespace dv
