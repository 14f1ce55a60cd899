#include "compare/row_reader.h"

#include "dataaccess/database_components.h"
#include "dataaccess/direct_access.h"
#include "metadata/my_database.h"
#include "platform/exceptions.h"

namespace dv {

TMyRowReader::~TMyRowReader() {
  Close();
}

void TMyRowReader::Open(TMyDatabase& database, const std::u16string& statement) {
  Close();
  auto* session = dynamic_cast<TDirMySqlTransact*>(database.Transaction().Session());
  if (!session || !session->Active()) throw EDatabaseError("The database is not connected");
  const auto* connect = dynamic_cast<const TDirMySqlConnect*>(database.Connection().ConnectObject());
  charset_ = connect ? connect->Charset() : myctUnknown;
  handle_ = session->Handle();
  // The server gives up on a client that stops reading a streamed result for longer than this;
  // a reader may pause while its caller works on the rows read so far.
  static constexpr char kPatience[] = "SET SESSION net_write_timeout = 3600";
  if (myapi::mysql_query(handle_, kPatience) != 0) RaiseError();
  const std::string bytes = CharsetToServer(statement, charset_);
  if (myapi::mysql_real_query(handle_, bytes.data(), static_cast<unsigned long>(bytes.size())) != 0)
    RaiseError();
  result_ = myapi::mysql_use_result(handle_);
  if (!result_) RaiseError();
  columns_ = static_cast<int>(myapi::mysql_num_fields(result_));
  row_no_ = 0;
  Fetch();
}

void TMyRowReader::Close() {
  if (result_) myapi::mysql_free_result(result_);
  result_ = nullptr;
  row_ = nullptr;
  lengths_ = nullptr;
  columns_ = 0;
  row_no_ = -1;
}

void TMyRowReader::Next() {
  if (!row_) return;
  ++row_no_;
  Fetch();
}

void TMyRowReader::Fetch() {
  row_ = myapi::mysql_fetch_row(result_);
  if (row_) {
    lengths_ = myapi::mysql_fetch_lengths(result_);
    return;
  }
  lengths_ = nullptr;
  const unsigned int error = myapi::mysql_errno(handle_);
  if (error != 0 && error != myapi::kNoErrorNumber) RaiseError();
}

void TMyRowReader::RaiseError() {
  const unsigned int code = handle_ ? myapi::mysql_errno(handle_) : 0;
  std::string message = handle_ ? myapi::mysql_error(handle_) : "";
  if (message.empty()) message = "The server ended the read of the rows";
  Close();
  throw EDatabaseError(message, static_cast<int>(code));
}

}  // namespace dv
