// Stored procedures and functions of a MySQL database: their CREATE texts and change scripts.
#include "metadata/mysql/my_routines.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {


// A procedure of a database that is not connected, as if read from a server of that version.
class RoutineTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.ServerVersion = 100611;
    procedure_ = AddRoutine<TMyProcedure>(db_.Procedures(), "p");
    function_ = AddRoutine<TMyFunction>(db_.Functions(), "f");
  }

  template <class T>
  static T* AddRoutine(TMyMetaItemsCollection& routines, const std::string& name) {
    auto* routine = static_cast<T*>(routines.AddItem());
    routine->SetName(name);
    routine->ClearChanges(false);
    return routine;
  }

  TMyDatabase db_;
  TMyProcedure* procedure_ = nullptr;
  TMyFunction* function_ = nullptr;
};

TEST_F(RoutineTexts, CreateTextOfAProcedure) {
  procedure_->SetName("p`1");
  procedure_->SetParametersAsStr("IN a INT, OUT `b c` DECIMAL(10,2)");
  procedure_->SetBody("BEGIN\r\n  SELECT a;\r\nEND;  \r\n\r\n");
  procedure_->SetDescription("it's a \\ test");
  procedure_->SetSQLSecurity(mypssInvoker);
  procedure_->SetSQLDataAccess(mypsdaModifiesSQLData);
  procedure_->SetDefiner("no`body@h'q%");
  EXPECT_EQ(procedure_->GetCreateSQL(),
            "CREATE DEFINER=`no``body`@`h'q%` PROCEDURE `p``1`(IN a INT, OUT `b c` DECIMAL(10,2))"
            "\r\n    NOT DETERMINISTIC\r\n    MODIFIES SQL DATA\r\n    SQL SECURITY INVOKER"
            "\r\n    COMMENT 'it''s a \\\\ test'\r\nBEGIN\r\n  SELECT a;\r\nEND;");
  // Under NO_BACKSLASH_ESCAPES (the routine's own mode, which its script sets) a backslash is
  // an ordinary character.
  procedure_->SetSessionSettings("ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "utf8mb4",
                                 "utf8mb4_general_ci", "utf8mb4_general_ci");
  EXPECT_NE(procedure_->GetCreateSQL().find("COMMENT 'it''s a \\ test'"), std::string::npos);
}

TEST_F(RoutineTexts, ParameterItemsGiveTheListWithTheirNames) {
  TMyParameter* a = procedure_->Parameters().Add();
  a->SetName("a");
  a->SetDataType(myftInteger);
  TMyParameter* b = procedure_->Parameters().Add();
  b->SetName("b`x");
  b->SetParamType(myptInOut);
  b->SetDataType(myftDecimal);
  b->SetDataSize(10);
  b->SetDataPrec(2);
  procedure_->SetBody("SET b = a");
  const std::string sql = procedure_->GetCreateSQL();
  EXPECT_EQ(sql.substr(0, sql.find(')', sql.find(')') + 1) + 1),
            "CREATE PROCEDURE `p`(`a` INTEGER, INOUT `b``x` DECIMAL(10,2))");
}

TEST_F(RoutineTexts, CreateTextOfAFunction) {
  function_->SetParametersAsStr("x INT");
  function_->SetReturns("varchar(20) CHARSET utf8mb4");
  function_->SetDeterministic(true);
  function_->SetSQLDataAccess(mypsdaReadsSQLData);
  function_->SetBody("RETURN CONCAT('\xC3\xA4', x);");
  EXPECT_EQ(function_->GetCreateSQL(),
            "CREATE FUNCTION `f`(x INT)\r\n    RETURNS varchar(20) CHARSET utf8mb4\r\n"
            "    DETERMINISTIC\r\n    READS SQL DATA\r\n    SQL SECURITY DEFINER\r\n"
            "    COMMENT ''\r\nRETURN CONCAT('\xC3\xA4', x);");
  EXPECT_EQ(function_->GetDropSQL(""), "DROP FUNCTION `f`;");
  EXPECT_EQ(function_->GetDropIfExistsSQL("a'b`c"), "DROP FUNCTION IF EXISTS `a'b``c`;");
  EXPECT_EQ(procedure_->GetDropSQL(""), "DROP PROCEDURE `p`;");
}

// The security clause of the CREATE and the ALTER text alike: an unknown security is written as
// the server's default, DEFINER, in both (a routine must not change its security when only its
// comment is altered).
TEST_F(RoutineTexts, SecurityIsWrittenAlikeInCreateAndAlter) {
  const struct {
    TMyProcSQLSecurity security;
    const char* clause;
  } cases[] = {
      {mypssUnknown, "SQL SECURITY DEFINER"},
      {mypssDefiner, "SQL SECURITY DEFINER"},
      {mypssInvoker, "SQL SECURITY INVOKER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clause);
    procedure_->SetBody("SELECT 1");
    procedure_->SetSQLSecurity(c.security);
    procedure_->ClearChanges(false);
    EXPECT_NE(procedure_->GetCreateSQL().find(std::string("\r\n    ") + c.clause + "\r\n"),
              std::string::npos)
        << procedure_->GetCreateSQL();
    procedure_->SetDescription("security " + std::to_string(c.security));
    const std::string alter = procedure_->GetApplySQL();
    EXPECT_EQ(alter.rfind("ALTER PROCEDURE `p`", 0), 0u) << alter;
    EXPECT_NE(alter.find(std::string("\r\n    ") + c.clause + "\r\n"), std::string::npos) << alter;
    procedure_->ClearChanges(false);
  }
}

TEST_F(RoutineTexts, ChangeScripts) {
  procedure_->SetBody("SELECT 1");
  procedure_->ClearChanges(false);
  EXPECT_EQ(procedure_->GetApplySQL(), "");

  // A characteristic: ALTER; an unknown security is the server's default, as in CREATE.
  procedure_->SetDescription("it's");
  std::string script = procedure_->GetApplySQL();
  EXPECT_EQ(script, "ALTER PROCEDURE `p`\r\n    SQL SECURITY DEFINER\r\n    COMMENT 'it''s';");
  procedure_->ClearChanges(false);

  // A rename alone: the CREATE text under the new name, then the DROP of the old one.
  procedure_->SetName("q`r");
  script = procedure_->GetApplySQL();
  EXPECT_EQ(script.substr(0, 30), "CREATE PROCEDURE `q``r`()\r\n   ");
  const std::string tail = "SELECT 1;\r\nDROP PROCEDURE `p`;";
  ASSERT_GT(script.size(), tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
  procedure_->ClearChanges(false);
  procedure_->SetName("p");
  procedure_->ClearChanges(false);

  // A new body: compiled under a scratch name first, then the routine replaced.
  procedure_->SetBody("SELECT 2");
  script = procedure_->GetApplySQL();
  const std::size_t scratch = script.find("`p_compile");
  ASSERT_NE(scratch, std::string::npos) << script;
  const std::string scratch_name = script.substr(scratch, 14);  // `p_compileNNN`
  EXPECT_EQ(script.substr(0, scratch), "CREATE PROCEDURE ");
  EXPECT_NE(script.find("SELECT 2;\r\nDROP PROCEDURE " + scratch_name +
                        ";\r\nDROP PROCEDURE `p`;\r\nCREATE PROCEDURE `p`()"),
            std::string::npos)
      << script;

  // Servers up to 5.0.2 rename a backup instead, and keep the statement that renames it back.
  db_.ServerVersion = 50002;
  script = procedure_->GetApplySQL();
  EXPECT_EQ(script.rfind("ALTER PROCEDURE `p` NAME `p_bak_", 0), 0u) << script;
  EXPECT_NE(script.find("SELECT 2;\r\nDROP PROCEDURE `p_bak_"), std::string::npos) << script;
  EXPECT_EQ(procedure_->GetAlterSQL().rfind("ALTER PROCEDURE `p_bak_", 0), 0u);

  // The modify script re-creates, and leaves nothing logged.
  db_.ServerVersion = 100611;
  procedure_->ClearChanges(false);
  EXPECT_EQ(procedure_->GetModifySQL().rfind("CREATE PROCEDURE `p_compile", 0), 0u);
  EXPECT_FALSE(procedure_->GetModified());
}

TEST_F(RoutineTexts, ScriptsSetTheRoutinesSessionSettingsAndRestoreThem) {
  function_->SetBody("RETURN \"x\"");
  function_->SetReturns("INT");
  function_->SetSessionSettings("ANSI_QUOTES", "utf8mb4", "utf8mb4_unicode_ci",
                                "latin1_swedish_ci");
  function_->ClearChanges(false);
  function_->SetDescription("note");
  const std::string script = function_->GetApplySQL();
  EXPECT_EQ(script.rfind("SET @dv_routine_sql_mode = @@SESSION.sql_mode, ", 0), 0u) << script;
  EXPECT_NE(script.find("SET SESSION sql_mode = 'ANSI_QUOTES', SESSION character_set_client = "
                        "'utf8mb4', SESSION collation_connection = 'utf8mb4_unicode_ci';\r\n"
                        "ALTER FUNCTION `f`"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("COMMENT 'note';\r\nSET SESSION sql_mode = COALESCE("), std::string::npos);

  // A client character set of another encoding is set only for an ASCII text; a setting that
  // is no plain name is never pasted.
  function_->SetSessionSettings("", "latin1", "latin1_swedish_ci", "");
  EXPECT_NE(function_->GetApplySQL().find("character_set_client = 'latin1'"), std::string::npos);
  function_->SetBody("RETURN '\xC3\xA4'");
  EXPECT_EQ(function_->GetApplySQL().find("character_set_client = 'latin1'"), std::string::npos);
  function_->SetSessionSettings("ANSI_QUOTES", "utf8mb4', sql_mode = '", "x'y", "");
  const std::string guarded = function_->GetApplySQL();
  EXPECT_EQ(guarded.find("character_set_client = 'utf8mb4'"), std::string::npos) << guarded;
  EXPECT_EQ(guarded.find("x'y"), std::string::npos) << guarded;
  function_->SetSessionSettings("ANSI_QUOTES'", "utf8mb4", "", "");
  EXPECT_EQ(function_->GetApplySQL().find("@dv_routine"), std::string::npos);
}

TEST_F(RoutineTexts, NothingIsReadWithoutAConnectedServer) {
  procedure_->SetBody("DO 1");
  procedure_->ClearChanges(false);
  db_.Procedures().Refresh();
  procedure_->Refresh();
  ASSERT_EQ(db_.Procedures().Count(), 1);
  EXPECT_EQ(procedure_->Body(), "DO 1");
  EXPECT_FALSE(procedure_->IsGetDefinitionAccessDenied());
  TMyProcedure never(nullptr);
  EXPECT_FALSE(never.IsGetDefinitionAccessDenied());
}

}  // namespace
}  // namespace dv
