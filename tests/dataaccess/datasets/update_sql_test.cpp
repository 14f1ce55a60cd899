// The update SQL component without a server: it forgets its dataset when that goes.
#include "dataaccess/datasets/update_sql.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"

namespace dv {
namespace {


TEST(UpdateSqlLinks, TheDatasetIsForgottenWhenItGoes) {
  TZSqlUpdate update;
  auto query = std::make_unique<TZMySqlQuery>();
  update.SetDataSet(query.get());
  EXPECT_EQ(update.DataSet(), query.get());
  query.reset();
  EXPECT_EQ(update.DataSet(), nullptr);
}

}  // namespace
}  // namespace dv
