// Context help: topic addresses and the service that opens them.
#include "gui/dialogs/help_topics.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <string>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/qt_text.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

// nullptr stands for the default service, which HelpService supplies.
IHelpService* installed_service = nullptr;
QString application_help_file;
bool help_file_set = false;

}  // namespace

void TDesktopHelpService::OpenTopic(const QString& address) {
  // The topic part ("::/hs120.htm") is not a folder: the desktop gets the file with the topic
  // as the URL's fragment, which is what help viewers that take URLs understand.
  const int topic_at = address.indexOf("::/");
  // "MyDelvoh.chm::/hs120.htm" splits into the file "MyDelvoh.chm" and, past the three characters
  // of "::/", the fragment "hs120.htm". An address without "::/" is a file name as a whole and
  // gets no fragment.
  const QString file = topic_at < 0 ? address : address.left(topic_at);
  // A relative name is joined to the program's folder; an absolute one stays as it is.
  const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(file);
  // Checked before the desktop is asked, so that a missing file gets its own message instead of
  // the one about no program opening it.
  if (!QFileInfo(path).isFile())
    throw Exception(FormatLangString("sHelpFileNotFound", "The help file \"%s\" is not found.",
                                     {ToStd(QDir::toNativeSeparators(path))}));
  QUrl url = QUrl::fromLocalFile(path);
  if (topic_at >= 0) url.setFragment(address.mid(topic_at + 3));
  if (!QDesktopServices::openUrl(url))
    throw Exception(FormatLangString("sHelpFileNotOpened",
                                     "No program of the desktop opens the help file \"%s\".",
                                     {ToStd(QDir::toNativeSeparators(path))}));
}

// Only the pointer is kept, so the service must live until another one or nullptr is installed.
void SetHelpService(IHelpService* service) {
  installed_service = service;
}

// The default service is made on the first call. The choice is made anew each time, so a newly
// installed service serves the next topic.
IHelpService& HelpService() {
  static TDesktopHelpService desktop_service;
  return installed_service != nullptr ? *installed_service : desktop_service;
}

void SetApplicationHelpFile(const QString& file_name) {
  application_help_file = file_name;
  help_file_set = !file_name.isEmpty();
}

// The product's name is asked for at each call while no other file is set. filePath leaves an
// absolute name unchanged.
QString ApplicationHelpFile() {
  const QString name =
      help_file_set ? application_help_file : QString::fromStdString(DVConsts().GetHelpFileName());
  return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// The number is written without padding: topic 7 gives "::/hs7.htm".
QString HelpTopicAddress(const QString& help_file, int topic) {
  return help_file + "::/hs" + QString::number(topic) + ".htm";
}

// The empty file name selects the application's help file in the overload below.
void ShowHelpTopic(int topic) {
  ShowHelpTopic(QString(), topic);
}

void ShowHelpTopic(const QString& help_file, int topic, const QString& title) {
  const QString address =
      HelpTopicAddress(help_file.isEmpty() ? ApplicationHelpFile() : help_file, topic);
  // Only the opening is guarded: an exception raised while the address is put together goes on to
  // the caller.
  try {
    HelpService().OpenTopic(address);
  } catch (const std::exception& error) {
    // Repeats the page name that HelpTopicAddress builds; the two must change together, or the
    // message names another page than the one asked for.
    const std::string page = "hs" + std::to_string(topic) + ".htm";
    const std::string message =
        title.isEmpty()
            ? FormatLangString("sHelpTopicNotShown", "The help topic %d (%s) cannot be shown.",
                               {topic, page})
            : FormatLangString("sHelpTopicNotShownNamed",
                               "The help on \"%s\" (topic %d, %s) cannot be shown.",
                               {ToStd(title), topic, page});
    // The topic comes on the first line and the service's reason, which names the help file for
    // the default service, below it.
    ErrorMessage(ToQ(message + "\n" + error.what()));
  }
}

}  // namespace dv
