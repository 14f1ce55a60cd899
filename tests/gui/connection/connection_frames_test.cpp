// The connection frames: the controls show the settings, every edit goes into them at once
// and is announced, the client character set list and its "DEFAULT" entry.
#include "gui/connection/connection_frames.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>

#include "compare/options/connection_prefs.h"

namespace dv::test {
namespace {

// The settings are declared before the frame that gets their address, so they are built first and
// destroyed last. The callback below captures this, so a Frame has to stay where it was made: a
// copied or moved one would count into the old object.
struct Frame {
  TdvMyConPrefs prefs;
  TMyConnectionFrame frame{nullptr, &prefs};
  int changes = 0;
  Frame() {
    frame.OnChange = [this](QObject*) { ++changes; };
  }
};

// Fills the settings first and only then loads them, so each control must take its value from
// LoadFromPrefs. The host is also one of the two list entries, and the count of 2 shows that it is
// not listed a second time.
TEST(ConnectionFrame, LoadFromPrefsShowsEverySetting) {
  Frame f;
  f.prefs.Login = "ann";
  f.prefs.Password = "s3cret";
  f.prefs.Host = "db.example.org";
  f.prefs.Hosts.Add("db.example.org");
  f.prefs.Hosts.Add("other.example.org");
  f.prefs.Port = "3307";
  f.prefs.Remote = true;
  f.prefs.CharSet = "latin1";
  f.prefs.DBName = "shop";
  f.frame.LoadFromPrefs();
  EXPECT_EQ(f.frame.edLogin->text(), "ann");
  EXPECT_EQ(f.frame.edPassword->text(), "s3cret");
  EXPECT_EQ(f.frame.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.frame.cbConnectionHost->currentText(), "db.example.org");
  EXPECT_EQ(f.frame.cbConnectionHost->count(), 2);
  EXPECT_EQ(f.frame.cbConnectionPort->currentText(), "3307");
  EXPECT_TRUE(f.frame.rbRemote->isChecked());
  // An entry's text is the name followed by more in parentheses. Matching up to the parenthesis
  // keeps a longer name with the same beginning from passing.
  EXPECT_TRUE(f.frame.cbClCharset->currentText().startsWith("latin1 ("));
  EXPECT_EQ(f.frame.beDatabase->text(), "shop");
  // Loading is not an edit, and the settings keep what they held.
  EXPECT_EQ(f.changes, 0);
  // The box shows a longer text than the stored name, so this also proves that loading did not
  // write the shown text back.
  EXPECT_EQ(f.prefs.CharSet, "latin1");
  EXPECT_EQ(f.prefs.DBName, "shop");
}

// Each row pairs one edit of a control with the setting that must follow it. The setting is read
// right after the edit, with no separate save step.
TEST(ConnectionFrame, EveryEditIsStoredAndAnnounced) {
  struct Case {
    const char* what;
    std::function<void(TMyConnectionFrame&)> edit;
    std::function<std::string(const TdvMyConPrefs&)> setting;
    std::string expected;
  };
  const Case cases[] = {
      {"login", [](auto& fr) { fr.edLogin->setText("bob"); }, [](auto& p) { return p.Login; },
       "bob"},
      {"password", [](auto& fr) { fr.edPassword->setText("pw"); },
       [](auto& p) { return p.Password; }, "pw"},
      {"host", [](auto& fr) { fr.cbConnectionHost->setCurrentText("h2"); },
       [](auto& p) { return p.Host; }, "h2"},
      {"port", [](auto& fr) { fr.cbConnectionPort->setCurrentText("3310"); },
       [](auto& p) { return p.Port; }, "3310"},
      {"database", [](auto& fr) { fr.beDatabase->setText("crm"); },
       [](auto& p) { return p.DBName; }, "crm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new frame for each row, so the count and the setting come from this edit alone.
    Frame f;
    f.frame.LoadFromPrefs();
    c.edit(f.frame);
    EXPECT_EQ(c.setting(f.prefs), c.expected);
    // At least one: how often a single edit is announced is left open, only silence fails.
    EXPECT_GE(f.changes, 1);
  }
}

TEST(ConnectionFrame, LocalDisablesTheHostAndRemoteEnablesItWithAChange) {
  Frame f;
  f.prefs.Remote = false;
  f.frame.LoadFromPrefs();
  EXPECT_FALSE(f.frame.cbConnectionHost->isEnabled());
  EXPECT_FALSE(f.frame.laConnectionHost->isEnabled());
  f.frame.rbRemote->click();
  EXPECT_TRUE(f.prefs.Remote);
  EXPECT_TRUE(f.frame.cbConnectionHost->isEnabled());
  EXPECT_TRUE(f.frame.laConnectionHost->isEnabled());
  // Exactly one, although choosing one radio button can also switch the other off.
  EXPECT_EQ(f.changes, 1);
  f.frame.rbLocal->click();
  EXPECT_FALSE(f.prefs.Remote);
  EXPECT_FALSE(f.frame.cbConnectionHost->isEnabled());
}

TEST(ConnectionFrame, ClientCharsetListOffersUtf8mb4AndDefaultMeansNoName) {
  Frame f;
  f.prefs.CharSet = "";
  f.frame.LoadFromPrefs();
  QComboBox* box = f.frame.cbClCharset;
  EXPECT_EQ(box->itemText(0), "DEFAULT");
  EXPECT_EQ(box->currentIndex(), 0);
  // "DEFAULT" lets the connection take utf8mb4; say so where the user chooses it.
  EXPECT_TRUE(box->itemData(0, Qt::ToolTipRole).toString().contains("utf8mb4"));
  const int utf8mb4 = box->findText("utf8mb4 (", Qt::MatchStartsWith);
  // Rules out both -1, which findText returns for no match, and 0, the place of "DEFAULT".
  ASSERT_GT(utf8mb4, 0);
  box->setCurrentIndex(utf8mb4);
  EXPECT_EQ(f.prefs.CharSet, "utf8mb4");
  EXPECT_EQ(f.changes, 1);
  box->setCurrentIndex(0);
  EXPECT_EQ(f.prefs.CharSet, "");
  // A stored name the list does not know shows "DEFAULT" and is stored back so.
  f.prefs.CharSet = "no_such_set";
  f.frame.LoadFromPrefs();
  EXPECT_EQ(box->currentIndex(), 0);
  // No edit took place since the assignment above, so it was the loading itself that replaced the
  // unknown name with an empty one.
  EXPECT_EQ(f.prefs.CharSet, "");
}

TEST(ConnectionFrame, FontCharsetIsStoredWithoutAChangeAndHiddenInThisFrame) {
  Frame f;
  f.frame.LoadFromPrefs();
  EXPECT_FALSE(f.frame.GetFontCharsetVisible());
  EXPECT_EQ(f.frame.cbFontCharset->count(), 19);
  // QComboBox signals only when the index really changes, so this has to pick an entry other than
  // the current one.
  f.frame.cbFontCharset->setCurrentIndex(3);
  EXPECT_EQ(f.prefs.FontCharset, f.frame.cbFontCharset->itemText(3).toStdString());
  EXPECT_EQ(f.changes, 0);
}

}  // namespace
}  // namespace dv::test
