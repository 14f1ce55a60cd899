// Context help: topic addresses and the service that opens them.
#include "gui/dialogs/help_topics.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "metadata/product_constants.h"

namespace dv {
namespace {

IHelpService* installed_service = nullptr;
QString application_help_file;
bool help_file_set = false;

}  // namespace

void TDesktopHelpService::OpenTopic(const QString& address) {
  // The topic part ("::/hs120.htm") is not a folder: the desktop gets the file with the topic
  // as the URL's fragment, which is what help viewers that take URLs understand.
  const int topic_at = address.indexOf("::/");
  const QString file = topic_at < 0 ? address : address.left(topic_at);
  QUrl url =
      QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(file));
  if (topic_at >= 0) url.setFragment(address.mid(topic_at + 3));
  QDesktopServices::openUrl(url);
}

void SetHelpService(IHelpService* service) {
  installed_service = service;
}

IHelpService& HelpService() {
  static TDesktopHelpService desktop_service;
  return installed_service != nullptr ? *installed_service : desktop_service;
}

void SetApplicationHelpFile(const QString& file_name) {
  application_help_file = file_name;
  help_file_set = true;
}

QString ApplicationHelpFile() {
  if (help_file_set) return application_help_file;
  const QString name = QString::fromStdString(DVConsts().GetHelpFileName());
  return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QString HelpTopicAddress(const QString& help_file, int topic) {
  return help_file + "::/hs" + QString::number(topic) + ".htm";
}

void ShowHelpTopic(int topic) {
  ShowHelpTopic(QString(), topic);
}

void ShowHelpTopic(const QString& help_file, int topic) {
  HelpService().OpenTopic(
      HelpTopicAddress(help_file.isEmpty() ? ApplicationHelpFile() : help_file, topic));
}

}  // namespace dv
