// The welcome page of the wizard window (page 0): a short description of the program, the
// product information (support and home page links, the program's version) and the hint to
// press Next.
//
// Calling order: the wizard window creates the frame on its welcome sheet, then sets
// LocalSource (its language source), ToolInfo (the product's row of the product constants) and
// Description, and calls RefreshLabels at start and after every language change.
//
// Links: the support and home page labels show their address; a click opens it in the default
// browser (QDesktopServices) when it is an http or https address, and does nothing otherwise
// (an address is outside input: a product row or a caption may carry anything). A failure to
// open is not reported.
//
// The frame's own localizer (section "fruStartWizard") translates captions and hints, except
// the texts set in code or that are addresses: laAppVersion, laDescription, laHomePage and
// laSupport.
//
// The wizard's first page (TWizardPage) has no work of its own: Next moves on.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "gui/wizard/wizard_page.h"

class QLabel;

namespace dv {

class TToolConsts;
class TZanvoCustomLanguageSource;
class TZanvoFormLocalizer;

class TfruStartWizard : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  // The support page shown by laSupport (the product constants hold no support address).
  static constexpr const char* kSupportPage = "https://www.orv-software.example/support/";

  explicit TfruStartWizard(QWidget* parent = nullptr);

  // The caption of laDescription.
  QString Description() const;
  void SetDescription(const QString& value);
  // The language source of the frame's localizer (not owned; nullptr for none).
  TZanvoCustomLanguageSource* LocalSource() const;
  void SetLocalSource(TZanvoCustomLanguageSource* value);
  // The product's row (not owned; it lives as long as the application constants). Setting
  // nullptr raises Exception "TfruStartWizard.SetToolInfo: ToolInfo = nil!!!"; otherwise the
  // home page label shows the row's home page.
  const TToolConsts* ToolInfo() const { return tool_info_; }
  void SetToolInfo(const TToolConsts* value);

  // laAppVersion := the text "sVersion" (through the common functions' text hook, which must
  // be installed), a blank and the program's file version.
  void RefreshLabels();
  // Opens the caption of a label sender when it is an http or https address; any other
  // sender or address is ignored.
  void LinkClick(QObject* sender);
  // Whether the text is an address LinkClick opens: an absolute http or https URL with a host.
  static bool IsOpenableLink(const QString& address);

  QWidget* Panel;
  QWidget* paTop;
  QLabel* laClickNext;
  QLabel* laDescription;
  QLabel* laProductInfo;
  QWidget* paBottom;
  QLabel* laSupportDescr;
  QLabel* laSupport;
  QLabel* laHomePageDescr;
  QLabel* laHomePage;
  QLabel* laAppVersion;
  TZanvoFormLocalizer* FormLocalizer;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const TToolConsts* tool_info_ = nullptr;
};

}  // namespace dv
