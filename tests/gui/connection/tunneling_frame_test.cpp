// The tunnelling frame: the radio buttons, the enabling rule, the settings object over the
// controls, and the values it keeps in the registry store (the SSH password and the HTTP
// tunnel's secret only scrambled).
#include "gui/connection/tunneling_frame.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <optional>

#include "gui/connection/connect_http_frame.h"
#include "gui/connection/connect_ssh_frame.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "tests/support/temp_dir.h"

namespace dv::test {
namespace {

// Exercises the frame from three sides: its radio buttons and child frames, the TTunnelOptions
// object it hands out, and the values that SaveToRegistry leaves behind. The fixture redirects the
// default registry store through an environment variable and resets that store whenever the
// variable changes. Round trips save from one frame and load into a new one, so a value can arrive
// there just by way of the store. The constants object given to the frame decides whether HTTP is
// offered; the subclass here turns it off and inherits the rest.
class SshOnlyConsts : public TMyOrvAppConsts {
 public:
  bool GetHTTPTunnelAllowed() const override { return false; }
};

// The frame takes the key with its leading backslash, while RegStore is called without it; hence
// the substr(1) wherever a test goes to the store directly.
constexpr const char* kKey = "\\Software\\Test\\SourceDB";

// Points the default registry store at a private file for one test.
class TunnelingFrame : public ::testing::Test {
 protected:
  TunnelingFrame() {
    // old_ stays empty if the variable was not set, which the destructor must tell from one set to
    // an empty string.
    if (const char* v = std::getenv("MYDELVORA_REGISTRY_FILE")) old_ = v;
    ::setenv("MYDELVORA_REGISTRY_FILE", dir_.File("registry").c_str(), 1);
    // Comes after setenv, so that the next use of the default store goes by the new path.
    RegStore::ResetDefault();
  }
  ~TunnelingFrame() override {
    if (old_)
      ::setenv("MYDELVORA_REGISTRY_FILE", old_->c_str(), 1);
    else
      ::unsetenv("MYDELVORA_REGISTRY_FILE");
    // Reset again once the environment is restored, or a later test could go on using this test's
    // file.
    RegStore::ResetDefault();
  }
  // Reads past the frame, so tests see the stored form of a value. A missing value gives nullopt,
  // which keeps a deleted value apart from an empty one; check for it before dereferencing the
  // result.
  static std::optional<TRegValue> Value(const std::string& name) {
    TRegValue value;
    if (!RegStore::Default()->GetValue(HKEY_CURRENT_USER, std::string(kKey).substr(1), name, value))
      return std::nullopt;
    return value;
  }

  TempDir dir_;
  std::optional<std::string> old_;
};

TEST_F(TunnelingFrame, DefaultsFireNoChangeAndSampleAddressIsHttps) {
  int changes = 0;
  TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
  // Attached after construction, so the count covers what follows. The SetDefaults calls below
  // write the values the controls already have and must not report a change.
  frame.OnChange = [&](QObject*) { ++changes; };
  EXPECT_TRUE(frame.rbDirectConnection->isChecked());
  EXPECT_EQ(frame.frmSSHTunneling->cbSSHHost->currentText(), "localhost");
  EXPECT_EQ(frame.frmSSHTunneling->edSSHPort->value(), 22);
  EXPECT_EQ(frame.frmHTTPTunneling->cbURL->currentText(), TConnectHTTPFrame::kSampleUrl);
  EXPECT_TRUE(frame.frmHTTPTunneling->cbURL->currentText().startsWith("https://"));
  // isHidden looks at the widget's own flag and works on a frame that is never shown; isVisible
  // would be false for its children in any case.
  EXPECT_TRUE(frame.frmHTTPTunneling->laHTTPWarning->isHidden());
  EXPECT_FALSE(frame.frmSSHTunneling->cbSSHHost->isEnabled());
  EXPECT_FALSE(frame.frmHTTPTunneling->cbURL->isEnabled());
  frame.frmSSHTunneling->SetDefaults();
  frame.frmHTTPTunneling->SetDefaults();
  EXPECT_EQ(changes, 0);
}

// The SSH host name has the width of the other SSH boxes, as wide as the frame is laid out (it
// shared its row with the port and had room for a few letters).
TEST_F(TunnelingFrame, SshHostNameIsAsWideAsTheOtherSshBoxes) {
  for (const int width : {300, 420}) {
    SCOPED_TRACE(width);
    TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
    frame.resize(width, 300);
    frame.show();
    // The boxes get their final geometry when the events pending after show() are handled, so
    // positions and widths are read after this.
    QApplication::processEvents();
    const TConnectSSHFrame& ssh = *frame.frmSSHTunneling;
    EXPECT_EQ(ssh.cbSSHHost->width(), ssh.edSSHLogin->width());
    EXPECT_EQ(ssh.cbSSHHost->x(), ssh.edSSHLogin->x());
  }
}

TEST_F(TunnelingFrame, PlainHttpAddressIsWarnedAbout) {
  TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
  frame.TunnelOptions().SetHTTPUrl("http://web.example.org/orvproxy.php");
  EXPECT_FALSE(frame.frmHTTPTunneling->laHTTPWarning->isHidden());
  // Leading blanks and capital letters must not keep the warning away.
  frame.TunnelOptions().SetHTTPUrl("  HTTP://web.example.org/orvproxy.php");
  EXPECT_FALSE(frame.frmHTTPTunneling->laHTTPWarning->isHidden());
  frame.TunnelOptions().SetHTTPUrl("https://web.example.org/orvproxy.php");
  EXPECT_TRUE(frame.frmHTTPTunneling->laHTTPWarning->isHidden());
}

TEST_F(TunnelingFrame, RadioButtonsStayExclusiveAndEnableTheirFrame) {
  int changes = 0;
  TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
  frame.OnChange = [&](QObject*) { ++changes; };
  frame.rbSSHTunneling->click();
  EXPECT_TRUE(frame.rbSSHTunneling->isChecked());
  EXPECT_FALSE(frame.rbDirectConnection->isChecked());
  EXPECT_EQ(frame.TunnelOptions().GetTunnelType(), ttSSH);
  EXPECT_TRUE(frame.frmSSHTunneling->edSSHLogin->isEnabled());
  EXPECT_FALSE(frame.frmHTTPTunneling->cbURL->isEnabled());
  // The key-file rule applies once the frame is enabled.
  EXPECT_TRUE(frame.frmSSHTunneling->edSSHPassword->isEnabled());
  EXPECT_FALSE(frame.frmSSHTunneling->edSSHKeyFile->isEnabled());
  // Password and key file exclude each other: ticking this disables the password box with its
  // label and enables the key file box.
  frame.frmSSHTunneling->cbUsePrivKey->setChecked(true);
  EXPECT_FALSE(frame.frmSSHTunneling->edSSHPassword->isEnabled());
  EXPECT_FALSE(frame.frmSSHTunneling->laSSHPassword->isEnabled());
  EXPECT_TRUE(frame.frmSSHTunneling->edSSHKeyFile->isEnabled());
  // A second click keeps the button checked.
  frame.rbSSHTunneling->click();
  EXPECT_TRUE(frame.rbSSHTunneling->isChecked());
  frame.rbHTTPTunneling->click();
  EXPECT_FALSE(frame.rbSSHTunneling->isChecked());
  EXPECT_EQ(frame.TunnelOptions().GetTunnelType(), ttHTTP);
  // The key-file box was ticked above, yet its edit is disabled now: a disabled frame takes
  // precedence over the key-file rule.
  EXPECT_FALSE(frame.frmSSHTunneling->edSSHKeyFile->isEnabled());
  EXPECT_TRUE(frame.frmHTTPTunneling->cbURL->isEnabled());
  // Three effective changes were made: SSH, the key-file box and HTTP. The bound is a minimum,
  // since one action may notify more than once.
  EXPECT_GE(changes, 3);
}

TEST_F(TunnelingFrame, WithoutHttpOfferedOnlyDirectOrSsh) {
  // Declared before the frame, which is given its address, so that it is destroyed after the
  // frame.
  SshOnlyConsts config;
  TTunnelingFrame frame(nullptr, &config);
  EXPECT_TRUE(frame.paHTTP->isHidden());
  EXPECT_TRUE(frame.paHTTPTunneling->isHidden());
  EXPECT_FALSE(frame.paSSH->isHidden());
  frame.TunnelOptions().SetTunnelType(ttSSH);
  EXPECT_EQ(frame.TunnelOptions().GetTunnelType(), ttSSH);
}

TEST_F(TunnelingFrame, RegistryRoundTripKeepsTextsAsTypedAndHandsThemOverTrimmed) {
  {
    TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
    TTunnelOptions& o = frame.TunnelOptions();
    o.SetTunnelType(ttSSH);
    // The blanks are deliberate: the store and the edit box keep them, while GetSSHHostName
    // returns "gate.example.org".
    o.SetSSHHostName("  gate.example.org ");
    o.SetSSHPort(2222);
    o.SetSSHUserName("tunnel");
    o.SetSSHPassword("pa55word");
    o.SetSSHKeyFile("/home/u/.ssh/id_ed25519");
    o.SetSSHUseKeyFile(true);
    o.SetHTTPUrl("https://web.example.org/orvproxy.php");
    // The first flag says whether passwords are remembered, the second is the crypt mode; loading
    // is given the same pair.
    frame.SaveToRegistry(kKey, true, true);
  }
  EXPECT_EQ(Value("TunelType")->type, TRegDataType::rdInteger);
  EXPECT_EQ(Value("SSHHostName")->data, "  gate.example.org ");
  // The port is kept as decimal digits, unlike the tunnel type, which is an integer value.
  EXPECT_EQ(Value("SSHPort")->data, "2222");
  TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
  frame.LoadFromRegistry(kKey, true, true);
  const TTunnelOptions& o = frame.TunnelOptions();
  EXPECT_EQ(o.GetTunnelType(), ttSSH);
  EXPECT_EQ(frame.frmSSHTunneling->cbSSHHost->currentText(), "  gate.example.org ");
  EXPECT_EQ(o.GetSSHHostName(), "gate.example.org");
  EXPECT_EQ(o.GetSSHPort(), 2222);
  EXPECT_EQ(o.GetSSHUserName(), "tunnel");
  EXPECT_EQ(o.GetSSHPassword(), "pa55word");
  EXPECT_EQ(o.GetSSHKeyFile(), "/home/u/.ssh/id_ed25519");
  EXPECT_TRUE(o.GetSSHUseKeyFile());
  EXPECT_EQ(o.GetHTTPUrl(), "https://web.example.org/orvproxy.php");
}

// The SSH password and the HTTP tunnel's secret alike: kept scrambled while "Remember password"
// is ticked, deleted once it is not.
TEST_F(TunnelingFrame, PasswordAndSecretAreNeverStoredInPlainTextAndForgettingThemDeletesThem) {
  // Pairs a registry value with its setter and getter through member pointers, so the password and
  // the secret go through identical steps.
  struct Hidden {
    const char* value;  // the registry value
    void (TTunnelOptions::*set)(const std::string&);
    std::string (TTunnelOptions::*get)() const;
  };
  const Hidden hidden[] = {
      {"SSHPassword", &TTunnelOptions::SetSSHPassword, &TTunnelOptions::GetSSHPassword},
      {"HTTPSecret", &TTunnelOptions::SetHTTPSecret, &TTunnelOptions::GetHTTPSecret},
  };
  for (const Hidden& h : hidden) {
    // The text must be unreadable in the store in both modes, so crypt set to false does not mean
    // plain text.
    for (bool crypt : {true, false}) {
      SCOPED_TRACE(std::string(h.value) + (crypt ? " crypt" : " no crypt"));
      {
        TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
        (frame.TunnelOptions().*h.set)("pa55word");
        frame.SaveToRegistry(kKey, true, crypt);
      }
      // The lines below dereference the optional, so the test has to stop here if nothing was
      // stored.
      ASSERT_TRUE(Value(h.value));
      EXPECT_EQ(Value(h.value)->data.find("pa55word"), std::string::npos);
      EXPECT_NE(Value(h.value)->data, "");
      {
        TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
        frame.LoadFromRegistry(kKey, true, crypt);
        EXPECT_EQ((frame.TunnelOptions().*h.get)(), "pa55word");
      }
      // "Remember password" unticked: the stored value goes, nothing is loaded.
      {
        TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
        (frame.TunnelOptions().*h.set)("typed later");
        // The first save left a value in the store, so this one has to delete it; merely not
        // writing would leave the old password there. It also means the next round starts without
        // the value.
        frame.SaveToRegistry(kKey, false, crypt);
      }
      EXPECT_FALSE(Value(h.value));
      TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
      frame.LoadFromRegistry(kKey, false, crypt);
      EXPECT_EQ((frame.TunnelOptions().*h.get)(), "");
    }
  }
}

TEST_F(TunnelingFrame, StoredHttpTypeChecksOnlyHttpAndEnablesOnlyItsFrame) {
  RegStore::Default()->CreateKey(HKEY_CURRENT_USER, std::string(kKey).substr(1));
  // The integer is stored as four bytes, lowest first, so 02 00 00 00 is 2, which loads as HTTP.
  // The explicit length is needed because a string made from the literal alone would end at the
  // first zero byte.
  RegStore::Default()->SetValue(HKEY_CURRENT_USER, std::string(kKey).substr(1), "TunelType",
                                TRegValue{TRegDataType::rdInteger, std::string("\x02\0\0\0", 4)});
  // A value of the wrong type and a port that is no number are skipped.
  RegStore::Default()->SetValue(HKEY_CURRENT_USER, std::string(kKey).substr(1), "SSHUseKeyFile",
                                TRegValue{TRegDataType::rdString, "yes"});
  RegStore::Default()->SetValue(HKEY_CURRENT_USER, std::string(kKey).substr(1), "SSHPort",
                                TRegValue{TRegDataType::rdString, "22x"});
  TTunnelingFrame frame(nullptr, &MyOrvAppConsts());
  // Starting from SSH means that loading has to clear this choice as well as check HTTP.
  frame.TunnelOptions().SetTunnelType(ttSSH);
  frame.LoadFromRegistry(kKey, true, true);
  EXPECT_TRUE(frame.rbHTTPTunneling->isChecked());
  EXPECT_FALSE(frame.rbSSHTunneling->isChecked());
  EXPECT_FALSE(frame.rbDirectConnection->isChecked());
  EXPECT_TRUE(frame.frmHTTPTunneling->cbURL->isEnabled());
  EXPECT_FALSE(frame.frmSSHTunneling->cbSSHHost->isEnabled());
  // The skipped values leave the new frame's defaults in place: no key file, and port 22.
  EXPECT_FALSE(frame.TunnelOptions().GetSSHUseKeyFile());
  EXPECT_EQ(frame.TunnelOptions().GetSSHPort(), 22);
}

}  // namespace
}  // namespace dv::test
