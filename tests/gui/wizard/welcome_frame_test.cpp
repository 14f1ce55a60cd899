// The wizard's welcome page: its texts, the product row and the version line, the language
// file's reach (captions yes; addresses and texts set in code no), and which link addresses a
// click hands to the browser.
#include "gui/wizard/welcome_frame.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QTest>
#include <QUrl>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/file_version.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/localization/form_localizer.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// Takes the addresses QDesktopServices would give the system, for the schemes it is
// registered for.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Holds what arrived since the last clear(), so a test that clicks more than once must empty it
  // before each click.
  std::vector<QUrl> opened;

 public slots:
  // setUrlHandler is given this method by name, as the string "Open", and Qt looks it up at run
  // time. It must stay a slot taking one QUrl; renaming it would still compile, but no address
  // would be caught.
  void Open(const QUrl& url) { opened.push_back(url); }
};

// The constructor and destructor both walk this list, so each handler set is also unset. A scheme
// tried in a test belongs here: an unlisted one that got through would go to the real system and
// leave the catcher empty, and a "nothing opened" check would pass wrongly.
const char* const kCaughtSchemes[] = {"http",       "https",  "file", "ftp",
                                      "javascript", "mailto", "smb"};

// The language source, the string function and the URL handlers are global to the process, so the
// fixture installs them for each test and takes them back afterwards. The destructor's body runs
// before the members are destroyed, so no global is left pointing at a dead source_ or catcher_.
class WelcomeFrameTest : public ::testing::Test {
 protected:
  WelcomeFrameTest() {
    // The last four captions are bait: the page must not take them over from the file. The two
    // link captions also carry schemes that a click must not open.
    test::WriteFileBytes(dir_.File("de.lng"),
                         "[General Settings]\nLanguageName=\"Deutsch\"\n"
                         "[Additional]\n"
                         "sVersion=\"Fassung:\"\n"
                         "[fruStartWizard]\n"
                         "laClickNext.Caption=\"Klicken Sie auf 'Weiter'.\"\n"
                         "laProductInfo.Caption=\"Produktinformation:\"\n"
                         "laSupportDescr.Caption=\"Hilfe: \"\n"
                         "laHomePageDescr.Caption=\"Startseite:\"\n"
                         "laHomePage.Caption=\"file:///etc/passwd\"\n"
                         "laSupport.Caption=\"javascript:alert(1)\"\n"
                         "laAppVersion.Caption=\"Fassung 0\"\n"
                         "laDescription.Caption=\"Beschreibung\"\n");
    // The entry has the form name=path. It is the one the tests select with index 0.
    source_.Languages().Add("Deutsch=" + dir_.File("de.lng"));
    SetLangSource(&source_);
    InitOrvCommonFunx(GetLangString);
    for (const char* scheme : kCaughtSchemes)
      QDesktopServices::setUrlHandler(scheme, &catcher_, "Open");
  }
  ~WelcomeFrameTest() override {
    for (const char* scheme : kCaughtSchemes) QDesktopServices::unsetUrlHandler(scheme);
    InitOrvCommonFunx(nullptr);
    SetLangSource(nullptr);
  }

  test::TempDir dir_;
  TZanvoLanguageSource source_;
  UrlCatcher catcher_;
};

TEST_F(WelcomeFrameTest, ShowsTheProductsDescriptionHomePageAndVersion) {
  TfruStartWizard frame;
  EXPECT_EQ(frame.objectName(), "fruStartWizard");
  EXPECT_EQ(frame.laClickNext->text(), "Click 'Next' to start working with the wizard.");
  EXPECT_EQ(frame.laProductInfo->text(), "Product Information:");
  EXPECT_EQ(frame.laSupportDescr->text(), "Support Ticket System: ");
  EXPECT_EQ(frame.laHomePageDescr->text(), "Homepage:");
  // Only the support address's form is checked, not its wording, so the address can change without
  // breaking this test.
  EXPECT_TRUE(TfruStartWizard::IsOpenableLink(frame.laSupport->text()));

  const QString description =
      "This application allows comparing table data on different servers with further "
      "synchronization.";
  frame.SetDescription(description);
  EXPECT_EQ(frame.Description(), description);
  EXPECT_EQ(frame.laDescription->text(), description);

  const TToolConsts* row = MyOrvAppConsts().Row(TBaseOrvAppConsts::kProductRow);
  ASSERT_NE(row, nullptr);
  frame.SetToolInfo(row);
  EXPECT_EQ(frame.ToolInfo(), row);
  EXPECT_EQ(frame.laHomePage->text().toStdString(), row->GetHomePage());
  // Without this, the comparison above would also pass if both addresses were empty.
  EXPECT_FALSE(frame.laHomePage->text().isEmpty());

  std::string version;
  GetAppFileVersion(version);
  frame.RefreshLabels();
  EXPECT_EQ(frame.laAppVersion->text().toStdString(), "Version: " + version);
}

TEST_F(WelcomeFrameTest, AMissingProductRowIsRefused) {
  TfruStartWizard frame;
  const TToolConsts* row = MyOrvAppConsts().Row(TBaseOrvAppConsts::kProductRow);
  // A valid row goes in first, so the checks at the end can show that the refused call left both
  // the row and the shown address as they were.
  frame.SetToolInfo(row);
  try {
    frame.SetToolInfo(nullptr);
    // FAIL() records the failure and returns from the test, so it does not end up in the catch
    // below.
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "TfruStartWizard.SetToolInfo: ToolInfo = nil!!!");
  }
  EXPECT_EQ(frame.ToolInfo(), row);
  EXPECT_EQ(frame.laHomePage->text().toStdString(), row->GetHomePage());
}

TEST_F(WelcomeFrameTest, TheLanguageTranslatesCaptionsButNotAddressesOrTextsSetInCode) {
  TfruStartWizard frame;
  frame.SetToolInfo(MyOrvAppConsts().Row(TBaseOrvAppConsts::kProductRow));
  frame.SetDescription("Compares table data.");
  frame.RefreshLabels();
  // These three texts are taken before the language changes and serve as the expected values after
  // it.
  const QString home = frame.laHomePage->text();
  const QString support = frame.laSupport->text();
  const QString version = frame.laAppVersion->text();

  frame.SetLocalSource(&source_);
  EXPECT_EQ(frame.LocalSource(), &source_);
  source_.SetActiveLanguage(0);
  EXPECT_EQ(frame.laClickNext->text(), "Klicken Sie auf 'Weiter'.");
  EXPECT_EQ(frame.laProductInfo->text(), "Produktinformation:");
  EXPECT_EQ(frame.laSupportDescr->text(), "Hilfe: ");
  EXPECT_EQ(frame.laHomePageDescr->text(), "Startseite:");
  EXPECT_EQ(frame.laHomePage->text(), home);
  EXPECT_EQ(frame.laSupport->text(), support);
  // Changing the language alone leaves the English line standing, since its text is composed in
  // RefreshLabels.
  EXPECT_EQ(frame.laAppVersion->text(), version);
  EXPECT_EQ(frame.Description(), "Compares table data.");
  // The version line follows the language when the wizard refreshes it.
  frame.RefreshLabels();
  // The colon tells the two sources apart: sVersion gives "Fassung:" and then the version, while
  // the file's laAppVersion caption would give "Fassung 0".
  EXPECT_TRUE(frame.laAppVersion->text().startsWith("Fassung: "));

  // Index -1 selects no language, which brings the built-in English captions back.
  source_.SetActiveLanguage(-1);
  EXPECT_EQ(frame.laClickNext->text(), "Click 'Next' to start working with the wizard.");
  EXPECT_EQ(frame.laHomePage->text(), home);
}

TEST_F(WelcomeFrameTest, OnlyHttpAndHttpsAddressesAreOpened) {
  const struct {
    const char* address;
    const char* opened;  // nullptr: nothing opened
  } cases[] = {
      {"https://www.orv-software.example/delvora/", "https://www.orv-software.example/delvora/"},
      {"http://example.org/help", "http://example.org/help"},
      {"  HTTPS://Example.org/  ", "https://example.org/"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.org/pub", nullptr},
      {"mailto:support@example.org", nullptr},
      {"smb://server/share", nullptr},
      {"www.example.org", nullptr},
      {"http:///no-host", nullptr},
      {"", nullptr},
  };
  TfruStartWizard frame;
  frame.resize(650, 560);
  frame.show();
  for (QLabel* link : {frame.laHomePage, frame.laSupport}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(link->objectName().toStdString() + ": " + c.address);
      catcher_.opened.clear();
      link->setText(c.address);
      QTest::mouseClick(link, Qt::LeftButton);
      if (c.opened == nullptr) {
        EXPECT_TRUE(catcher_.opened.empty());
      } else {
        // An ASSERT, because the next line reads element 0, which an empty list does not have.
        ASSERT_EQ(catcher_.opened.size(), 1u);
        EXPECT_EQ(catcher_.opened[0].toString(), c.opened);
      }
    }
  }
  // Neither the panel nor a label that is no link opens anything.
  catcher_.opened.clear();
  // The loop leaves this label with the empty address. An openable one is set so that a stray
  // click would have something to open.
  frame.laHomePage->setText("https://example.org/");
  QTest::mouseClick(frame.Panel, Qt::LeftButton);
  QTest::mouseClick(frame.laHomePageDescr, Qt::LeftButton);
  // Called directly with a sender that is no link label, and then with none at all; both calls
  // must return without opening anything.
  frame.LinkClick(frame.Panel);
  frame.LinkClick(nullptr);
  EXPECT_TRUE(catcher_.opened.empty());
}

}  // namespace
}  // namespace dv

#include "welcome_frame_test.moc"
