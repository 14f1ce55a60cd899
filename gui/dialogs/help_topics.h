// The program's context help: a topic is a page of the HTML help file, addressed as the help
// file's name followed by "::/hs", the decimal topic number and ".htm"
// ("MyDelvoh.chm::/hs120.htm").
//
// ShowHelpTopic hands that address to the installed help service. The default service opens
// it with the desktop's handler for the help file (QDesktopServices); a test installs its own
// service to see which topic was asked for. The application's help file is the product's help
// file next to the program unless the program sets another one; a name without a folder is
// one next to the program too (not in the current folder, which may be any).
//
// Help never fails silently: when the service cannot show the topic (the help file is missing,
// or the desktop has no program that opens it), ShowHelpTopic says so in an error message
// that names the topic (its title when the caller gives one, its number and its page) and the
// help file.
//
// GUI thread only.
#pragma once

#include <QString>

namespace dv {

class IHelpService {
 public:
  virtual ~IHelpService() = default;
  // Shows the topic at address (help file "::/hs" number ".htm"); raises Exception with the
  // reason when it cannot.
  virtual void OpenTopic(const QString& address) = 0;
};

// Opens the help file through the desktop (QDesktopServices) with the topic part kept in the
// address; the desktop's help viewer decides what it shows. Raises when the file does not exist
// or the desktop does not open it.
class TDesktopHelpService : public IHelpService {
 public:
  void OpenTopic(const QString& address) override;
};

// The service ShowHelpTopic uses (not owned); nullptr puts the default service back.
void SetHelpService(IHelpService* service);
IHelpService& HelpService();

// The application's help file: by default the product's help file name in the program's folder.
// A relative name is taken from the program's folder; an empty one puts the default back.
void SetApplicationHelpFile(const QString& file_name);
QString ApplicationHelpFile();

// help_file + "::/hs" + topic + ".htm".
QString HelpTopicAddress(const QString& help_file, int topic);

// Shows a topic of the application's help file, or of help_file when it is not empty; title
// (e.g. the page the help is for) names the topic in the message shown when it cannot be shown.
void ShowHelpTopic(int topic);
void ShowHelpTopic(const QString& help_file, int topic, const QString& title = {});

}  // namespace dv
