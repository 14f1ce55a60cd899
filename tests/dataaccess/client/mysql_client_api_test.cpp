// The client interface without a server: the run-time library binding, and the failure values
// of null and closed handles.
#include "dataaccess/client/mysql_client_api.h"

#include <errmsg.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/client/http_tunnel.h"
#include "platform/exceptions.h"

namespace dv::myapi {
namespace {

// ---- Library binding --------------------------------------------------------------------------

TEST(ClientLibrary, BindsTheFirstCandidateThatLoadsAndOffersTheCalls) {
  // Construction binds nothing: until Load runs, FileName gives the first candidate, and
  // afterwards the one that was bound.
  TMySqlClientLibrary library({"libdv-no-such-library.so", "libc.so.6", "libmariadb.so.3"});
  EXPECT_FALSE(library.Loaded());
  EXPECT_EQ(library.FileName(), "libdv-no-such-library.so");
  library.Load();
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(library.FileName(), "libmariadb.so.3");  // libc lacks the calls
  EXPECT_NE(library.EntryPoint("mysql_init"), nullptr);
  EXPECT_NE(library.EntryPoint("mysql_info"), nullptr);
  EXPECT_NE(library.EntryPoint("mysql_error"), nullptr);
  // An unknown name yields null rather than an exception, so a caller has to test the pointer.
  EXPECT_EQ(library.EntryPoint("mysql_no_such_call"), nullptr);
}

// The two candidates fail differently: one cannot be found, the other loads but lacks the client
// calls.
TEST(ClientLibrary, NoUsableCandidateRaisesCannotLoad) {
  TMySqlClientLibrary library({"libdv-no-such-library.so", "libc.so.6"});
  try {
    library.Load();
    ADD_FAILURE() << "loaded";
  } catch (const EDatabaseError& e) {
    // The message names the first candidate, not libc.so.6, the last in the list.
    EXPECT_EQ(e.Message(), "Cannot load dynamic library libdv-no-such-library.so");
  }
  EXPECT_FALSE(library.Loaded());
}

TEST(ClientLibrary, FirstDirectHandleLoadsTheProgramsLibrary) {
  TMySqlHandle handle;
  ASSERT_EQ(mysql_init(&handle), &handle);
  EXPECT_TRUE(ClientLibraryLoaded());
  EXPECT_EQ(ClientLibrary().FileName(), "libmariadb.so.3");
  EXPECT_EQ(handle.kind, THandleKind::kDirect);
  mysql_close(&handle);
  // The handle is the test's own local, so its kind can still be read after the close.
  EXPECT_EQ(handle.kind, THandleKind::kClosed);
}

// ---- Handles ----------------------------------------------------------------------------------

TEST(ClientHandle, NullAndClosedHandlesGetFailureValues) {
  // Never passed to mysql_init, so a default-constructed handle has to count as closed.
  TMySqlHandle closed;
  // The cast gives both list elements one type, which the braced list needs.
  for (TMySqlHandle* handle : {static_cast<TMySqlHandle*>(nullptr), &closed}) {
    EXPECT_EQ(mysql_query(handle, "SELECT 1"), CR_UNKNOWN_ERROR);
    EXPECT_EQ(mysql_store_result(handle), nullptr);
    EXPECT_EQ(mysql_real_connect(handle, "h", "u", "p", "d", 0, nullptr, 0), nullptr);
    EXPECT_STREQ(mysql_error(handle), "");
    EXPECT_STREQ(mysql_get_server_info(handle), "");
    // In the MySQL C API -1 means no further result, so a loop over results ends here.
    EXPECT_EQ(mysql_next_result(handle), -1);
  }
  // Unlike the C library's own mysql_init, which allocates a handle when given null, this one
  // returns null.
  EXPECT_EQ(mysql_init(nullptr), nullptr);
  EXPECT_EQ(mysql_fetch_row(nullptr), nullptr);
  // Nothing is returned to check; the case passes if the call does not crash.
  mysql_free_result(nullptr);
}

}  // namespace
}  // namespace dv::myapi
