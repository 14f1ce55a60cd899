// Running the synchronization script: how a failed statement is named in the error report.
#include <gtest/gtest.h>

#include <string>

#include "compare/script/script_execution.h"

namespace dv {
namespace {

// How a failure report names its statement: the table it changes, the first 200 characters,
// no control character that could break the report's line or turn its direction.
TEST(ScriptExecutionTest, FailedStatementIsNamedByTableAndItsFirstCharacters) {
  const std::string long_value(300, 'x');
  // n times a character of two bytes.
  const auto umlauts = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xC3\xA4";
    return text;
  };
  const struct {
    const char* name;
    std::string statement;
    std::string named;
  } cases[] = {
      {"insert", "INSERT INTO `d`.`t` (`id`) VALUES (1)",
       "table `d`.`t`, statement: INSERT INTO `d`.`t` (`id`) VALUES (1)"},
      {"update over lines", "\r\nUPDATE `t``x` \r\nSET `v`='a\tb'",
       "table `t``x`, statement: UPDATE `t``x` SET `v`='a\\tb'"},
      {"line ends without blanks", "UPDATE `t`\nSET `v`=1\r\nWHERE `id`=2",
       "table `t`, statement: UPDATE `t` SET `v`=1 WHERE `id`=2"},
      {"delete", "delete from t WHERE `id`=1", "table t, statement: delete from t WHERE `id`=1"},
      {"name right after the keyword", "UPDATE`d`.`t`SET `v`=1",
       "table `d`.`t`, statement: UPDATE`d`.`t`SET `v`=1"},
      {"index", "DROP INDEX `i` ON `d`.`t`", "table `d`.`t`, statement: DROP INDEX `i` ON `d`.`t`"},
      {"commit", "COMMIT", "statement: COMMIT"},
      {"controls", "INSERT INTO `t` VALUES ('\x1B[2J\xE2\x80\xAE\xC2\x85\xF0\x9F\x98\x80')",
       "table `t`, statement: INSERT INTO `t` VALUES ('\\x1B[2J\\u202E\\u0085\xF0\x9F\x98\x80')"},
      {"long", "INSERT INTO `t` VALUES ('" + long_value + "')",
       "table `t`, statement: " + ("INSERT INTO `t` VALUES ('" + long_value).substr(0, 200) +
           "..."},
      {"long in characters", "INSERT INTO `t` VALUES ('" + umlauts(300) + "')",
       "table `t`, statement: INSERT INTO `t` VALUES ('" + umlauts(200 - 25) + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailedStatementText(c.statement), c.named);
  }
}

}  // namespace
}  // namespace dv
