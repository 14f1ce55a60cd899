// Editing through the MySQL dataset without a server: which default values a new row takes,
// and an update object serving one dataset only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/datasets/update_sql.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/all_type_columns.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {


// The query with the dataset framework's state at hand (for reading dsOldValue).
class EditQuery : public TZMySqlQuery {
 public:
  using TDataSet::SetState;
  using TZCustomMySqlDataset::IsDefaultUsable;
  using TZMySqlQuery::TZMySqlQuery;
};

// ---- Every column type --------------------------------------------------------------------

TEST(DatasetEditing, DateDefaultsAreUsedOnlyWhenTheyArePlainDates) {
  struct Case {
    TFieldType type;
    std::string stored;
    bool usable;
  };
  const std::vector<Case> cases{
      {ftDate, "'2001-01-01'", true},
      {ftDate, "'2001/01/01'", true},
      {ftDateTime, "'0000-00-00 00:00:00'", true},
      {ftDateTime, "'2001-02-03 04:05:06.123456'", true},
      {ftTimeStamp, "'2001-02-03 04:05:06'", true},
      {ftDateTime, "CURRENT_TIMESTAMP", false},
      {ftTimeStamp, "current_timestamp(6)", false},
      {ftDate, "'2001-1-1'", false},
      {ftDateTime, "'2001-02-03 04:05'", false},
      {ftDateTime, "'2001-02-03 04:05:06.'", false},
      {ftDateTime, "'2001-02-03 04:05:06.1234567'", false},
      {ftDate, "", false},
      {ftTime, "curtime()", true},
      {ftWideString, "uuid()", true},
  };
  EditQuery query;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TSqlFieldDescription description;
    description.FieldType = c.type;
    description.Default = c.stored;
    EXPECT_EQ(query.IsDefaultUsable(description), c.usable);
  }
}

// ---- Update object --------------------------------------------------------------------------

TEST(DatasetEditing, AnUpdateObjectServesOneDataset) {
  TZMySqlQuery first, second;
  {
    TZSqlUpdate update;
    first.SetUpdateObject(&update);
    EXPECT_EQ(update.DataSet(), &first);
    second.SetUpdateObject(&update);
    EXPECT_EQ(update.DataSet(), &second);
    EXPECT_EQ(first.UpdateObject(), nullptr);
    second.SetUpdateObject(nullptr);
    EXPECT_EQ(update.DataSet(), nullptr);
    first.SetUpdateObject(&update);
  }
  // The update object went away: the dataset lets go of it.
  EXPECT_EQ(first.UpdateObject(), nullptr);
}

}  // namespace
}  // namespace dv
