// The comparison run's error classes: a worker's error keeps its class when the run raises it
// with the new message.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "compare/engine/compare_threads.h"
#include "compare/engine/data_compare.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

// ---- ErrorClassOf -----------------------------------------------------------------------------

// A database error of a lower layer's own class.
class EOwnDatabaseError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// One row: raise throws the worker's error, and expected is the exact class that must come back.
struct ErrorCase {
  const char* name;
  std::function<void()> raise;
  // Held as a std::type_index because a std::type_info cannot be copied into a row.
  std::type_index expected;
};

// Each row throws twice: the first error is caught as std::exception and turned into a
// TErrorClass, and calling that with a new text must throw again. A std::out_of_range, foreign to
// the known classes, comes back as plain Exception.
TEST(ErrorClassOfTest, RaisesTheWorkersClassWithTheNewMessage) {
  const std::vector<ErrorCase> cases = {
      {"abort", [] { throw EAbort(); }, typeid(EAbort)},
      {"engine", [] { throw EDataCompare("x"); }, typeid(EDataCompare)},
      {"executing", [] { throw EExecutingAbort("x"); }, typeid(EExecutingAbort)},
      {"database", [] { throw EDatabaseError("x", 1146); }, typeid(EDatabaseError)},
      // A descendant of a known class comes back as that class.
      {"batch", [] { throw EOwnDatabaseError("x", 1064); }, typeid(EDatabaseError)},
      {"convert", [] { throw EConvertError("x"); }, typeid(EConvertError)},
      {"file", [] { throw EFileError("x"); }, typeid(EFileError)},
      {"list", [] { throw EListError("x"); }, typeid(EListError)},
      {"assertion", [] { throw EAssertionFailed("x"); }, typeid(EAssertionFailed)},
      {"base", [] { throw Exception("x"); }, typeid(Exception)},
      {"foreign", [] { throw std::out_of_range("x"); }, typeid(Exception)},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TErrorClass error_class;
    try {
      c.raise();
    } catch (const std::exception& error) {
      error_class = ErrorClassOf(error);
    }
    // Ends the test before an empty error class could be called below.
    ASSERT_TRUE(error_class);
    try {
      error_class("wrapped\r\ntext");
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& raised) {
      // typeid of a reference gives the thrown object's own class, so a descendant of the expected
      // class fails too: "batch" throws EOwnDatabaseError and must return as exactly
      // EDatabaseError.
      EXPECT_EQ(std::type_index(typeid(raised)), c.expected);
      EXPECT_EQ(raised.Message(), "wrapped\r\ntext");
      if (const auto* database_error = dynamic_cast<const EDatabaseError*>(&raised)) {
        // The code must survive the change of class, 1064 for "batch" and 1146 for "database". The
        // std::string makes this a comparison of contents, not of pointers.
        EXPECT_EQ(database_error->ErrorCode(), c.name == std::string("batch") ? 1064 : 1146);
      }
    }
  }
}

}  // namespace
}  // namespace dv
