// The wizard's connection page: the source and the target database, each edited in a connection
// frame and a tunnelling frame, and the same-server mode in which the target takes everything
// but its database name from the source.
//
// Next on the page runs ConnectDatabases: each side's settings and tunnel go into its database
// object, the database is connected (asking for SSH key pass phrases through AskKeyPassphrase,
// installed by the window as the metadata engine's hook), and both table lists are reloaded in a
// TRefreshThread. The connects run in a thread of their own too (connect_work.h): all the while
// the window keeps serving its events, shows a busy cursor and says in laConnecting what it
// waits for, and the page's controls are disabled. While a side connects, buCancelConnect
// beside that text ends the wait at once: the side is left unconnected, nothing is told, and
// the page is as before. A failed connect names the side, the server
// and the way there, says what to check, and keeps the library's own text below.
//
// As a page of the wizard (TWizardPage), Next leaves it by connecting (Leave): the window's
// navigation is held busy meanwhile (TBusyScope, kNavigation), a failure or a quiet cancel keeps
// the user on the page, and a connect that succeeded is handed to the window (OnConnected).
//
// The page owns its frames; the frames edit the settings held by the options' Src and Trg
// parameters (the options outlive the page). GUI thread only, except AskKeyPassphrase: any
// thread; while Next connects it asks the user on the GUI thread, at other times it answers
// with the stored pass phrases without asking.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "gui/wizard/wizard_page.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace dv {

class IWizardHost;
namespace myapi {
class TCallAbortGroup;
}
class TElidedLabel;
class TMyConnectionFrame;
class TObject;
class TRefreshableMetaCollection;
class TTunnelingFrame;
class TZanvoCustomLanguageSource;
struct TPairsByName;

class TConnectionPage : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  TConnectionPage(IWizardHost& host, QWidget* parent = nullptr);
  ~TConnectionPage() override;

  // The change event of both connection frames and of cbBothConnect: the window re-evaluates
  // its Next button (CheckConnectionInput).
  std::function<void()> OnInputChanged;

  // Next: ConnectDatabases with Connecting set and the window's navigation busy, then
  // OnConnected; raises to stay on the page (the silent abort after a quiet cancel).
  void Leave(TPageMove move) override;
  // A connect of Next succeeded, both table lists are read anew; before holds the engine's pairs
  // as they were before the connect (by name), for the window to make again when both sides reach
  // the same databases as last time. Runs while the window is still busy.
  std::function<void(const TPairsByName& before)> OnConnected;

  // Both sides connected and their table lists reloaded; false when a side was cancelled
  // quietly. A failure raises "Source database: " / "Target database: " followed by what failed
  // and what to check (DescribeConnectFailure).
  bool ConnectDatabases();
  bool ConnectSide(bool is_target);
  // Reloads a table list in a TRefreshThread; its error is raised again unchanged.
  void RefreshDatabase(TRefreshableMetaCollection* list);
  // Enables the target controls by the same-server box (only the database name stays editable
  // when it is ticked) and links the target frame to the source settings.
  void UpdateBothConnect();
  // What CheckConnectionInput enables Next by: both settings valid; in same-server mode the
  // source settings valid and a target database name given.
  bool ConnectionInputValid() const;
  // The two tunnelling frames name different key files (compared without regard to case).
  bool SSHKeyFilesDiffer() const;
  // "<database> on <host[:port]>" of a side.
  std::string SideCaption(bool is_target) const;
  // Which server and database both sides' database objects reach (host, port, database and
  // the tunnel they go through), one text: equal texts mean the same databases.
  std::string ConnectedDatabases() const;
  // The metadata engine's pass-phrase hook (see the header comment).
  void AskKeyPassphrase(TObject* database, std::string& passphrase);
  // The captions set in code, again after a language change.
  void RefreshTexts(TZanvoCustomLanguageSource* source);

  // A side takes over a registration of the repository shared with the administration tool:
  // the chooser (SelectFromRepository) is shown on a private repository loaded for it; a chosen
  // registration gives the side its connection and tunnel settings, which its frames show. A
  // host choice or Cancel changes nothing.
  void buSrcRefDBClick();
  void buTrgRefDBClick();

  // True while Next connects the two sides (pass phrases are asked only then).
  std::atomic<bool> Connecting{false};
  std::string SrcPassphrase;
  std::string TrgPassphrase;

  QLabel* laSetSourceConnect;
  QTabWidget* pcSourceConnect;
  QWidget* tsSrcConnect;
  QWidget* tsSrcTunnel;
  QWidget* paBoth;
  QCheckBox* cbBothConnect;
  QLabel* laSetTargetConnect;
  QTabWidget* pcTargetConnect;
  QWidget* tsTrgConnect;
  QWidget* tsTrgTunnel;
  // Open the registered-database chooser for a side; created hidden and never shown.
  QPushButton* buSrcRefDB;
  QPushButton* buTrgRefDB;
  // What Next waits for ("Source database: connecting to 127.0.0.1:3306 ..."); hidden otherwise.
  // One line, shortened to the room beside the check box, the whole text in its tip.
  TElidedLabel* laConnecting;
  // Cancels the connect in progress; shown only while a side connects.
  QPushButton* buCancelConnect;

  TMyConnectionFrame* SrcConnectFrame = nullptr;
  TMyConnectionFrame* TrgConnectFrame = nullptr;
  TTunnelingFrame* SrcTunnelFrame = nullptr;
  TTunnelingFrame* TrgTunnelFrame = nullptr;

 private:
  // The tunnelling sheet's caption: "Tunneling", with "*" while a tunnel is chosen, and the
  // tab's tip saying which tunnel the mark stands for.
  void TunnelFrameChanged(TTunnelingFrame* frame);
  void InputChanged();
  // In same-server mode the target frame works from the source settings.
  void LinkTargetFrameToSource();
  // Same-server mode: the source's connection settings (all but the database name) and its
  // tunnel settings become the target's, and the target frames show them.
  void CopySourceToTarget();
  void SelectRegisteredDatabase(bool is_target);
  // The text of laConnecting while Next works.
  void SayBusy(const std::string& text);
  // Cancel of a connect: the connect's waits end, now and (repeatedly) until it has returned.
  void buCancelConnectClick();

  // The connect in progress (its thread's calls) while ConnectSide runs it; null otherwise.
  std::unique_ptr<myapi::TCallAbortGroup> connect_abort_;
  bool connect_cancelled_ = false;
  QTimer* connect_abort_repeat_ = nullptr;

  IWizardHost& host_;
};

}  // namespace dv
