#include "dataaccess/client/http_tunnel.h"

#include <curl/curl.h>
#include <errmsg.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <set>

#include "dataaccess/client/mysql_client_api.h"

namespace dv {
namespace {

constexpr std::size_t kErrorMessageLimit = 200;
constexpr std::size_t kMalformedExcerptLimit = 300;
constexpr std::size_t kStatusTextLimit = 256;
constexpr long kConnectTimeoutSeconds = 60;

// The first `limit` bytes of a text, shortened further so that a UTF-8 sequence is not cut.
std::string_view CutText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  for (int back = 0; back < 3 && end > 0; ++back) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
    --end;
  }
  if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = limit;  // not UTF-8
  return text.substr(0, end);
}

[[noreturn]] void RaiseMalformed(std::string_view body) {
  throw ETunnelError("http: mailformed responce \"" +
                     std::string(CutText(body, kMalformedExcerptLimit)) + "\"");
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Statements that change nothing a later statement of the transaction depends on: they are not
// sent again with the following requests.
bool IsNotReplayed(std::string_view statement) {
  return StartsWithIgnoreCase(statement, "select") || StartsWithIgnoreCase(statement, "set") ||
         statement.starts_with("blob_create") || statement.starts_with("blob_read");
}

// Low 32 bits of a reply number, as the counts and descriptor numbers use it.
std::uint32_t Low32(std::int64_t value) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
}

const std::string& StringAt(const TReplyStrings& strings, std::size_t index) {
  static const std::string empty;
  return index < strings.size() ? strings[index] : empty;
}

// A statement reply must hold both counts and, when it has fields, 4 strings per field and
// one per value.
bool StatementReplyFits(const TReplyStrings& strings) {
  if (strings.size() < 2) return false;
  const std::uint64_t fields = Low32(ReplyTextToNumber(strings[0]));
  if (fields == 0) return true;
  const std::uint64_t rows = Low32(ReplyTextToNumber(strings[1]));
  const std::uint64_t available = strings.size() - 2;
  if (fields > available / 4) return false;
  const std::uint64_t values = available - 4 * fields;
  return rows <= values / fields;
}

// A block reply: its marker, a known outcome, the commit's error text and one result string
// per statement run, each "=" + a count or "!" + an error.
bool BlockReplyFits(const TReplyStrings& strings) {
  if (strings.size() < 3 || strings[0] != "block") return false;
  if (strings[1] != "committed" && strings[1] != "rolled back" && strings[1] != "commit failed")
    return false;
  for (std::size_t i = 3; i < strings.size(); ++i) {
    if (strings[i].empty() || (strings[i][0] != '=' && strings[i][0] != '!')) return false;
  }
  return true;
}

// The answer to a question about a block's outcome.
bool OutcomeReplyFits(const TReplyStrings& strings) {
  return strings.size() == 2 && strings[0] == "outcome" &&
         (strings[1] == "committed" || strings[1] == "rolled back" || strings[1] == "unknown");
}

// A block's token: 32 random lower-case hexadecimal digits.
std::string NewBlockToken() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string token;
  for (int i = 0; i < 32; i += 8) {
    std::uint32_t bits = random();
    for (int k = 0; k < 8; ++k, bits >>= 4) token += kHex[bits & 0x0F];
  }
  return token;
}

// "!" + error number + ":" + text, read into a statement result.
TTunnelBlockReply::TStatement BlockStatementResult(std::string_view text) {
  TTunnelBlockReply::TStatement result;
  if (text.front() == '=') {
    result.Rows = ReplyTextToNumber(text.substr(1));
    return result;
  }
  result.Failed = true;
  text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  result.ErrorNumber = static_cast<int>(Low32(ReplyTextToNumber(text.substr(0, colon))));
  result.Message =
      colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1));
  if (result.Message.empty()) result.Message = "the statement failed";
  return result;
}

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw ETunnelError("http: cannot initialise the HTTP client");
  });
}

struct TReceiveState {
  std::exception_ptr failure;  // raised by a callback; curl cannot carry it
  std::string* reply = nullptr;
  CURL* curl = nullptr;
  const THttpProgress* progress = nullptr;
  long status = 0;
  std::string status_text;
};

std::uint64_t ContentLength(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0)
    return 0;
  return static_cast<std::uint64_t>(length);
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TReceiveState*>(user);
  const size_t bytes = size * count;
  try {
    state->reply->append(data, bytes);
    if (*state->progress) (*state->progress)(state->reply->size(), ContentLength(state->curl));
  } catch (...) {
    state->failure = std::current_exception();
    return 0;  // ends the transfer
  }
  return bytes;
}

// Keeps the status text of the last status line ("HTTP/1.1 500 Internal Server Error").
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TReceiveState*>(user);
  const size_t bytes = size * count;
  try {
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
      state->status_text.clear();
      const auto code_start = line.find(' ');
      if (code_start != std::string_view::npos) {
        const auto text_start = line.find(' ', code_start + 1);
        if (text_start != std::string_view::npos)
          state->status_text =
              std::string(CutText(Trim(line.substr(text_start + 1)), kStatusTextLimit));
      }
    }
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
  return bytes;
}

[[noreturn]] void RaiseCurlError(CURLcode code, const char* error_buffer) {
  std::string_view text = error_buffer;
  if (text.empty() && code != CURLE_OK) text = curl_easy_strerror(code);
  text = CutText(text, kStatusTextLimit);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  const bool not_sent = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                        code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR ||
                        code == CURLE_PEER_FAILED_VERIFICATION ||
                        code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
  throw ETunnelError(
      "http: " + (text.empty() ? std::string("unknown error") : std::string(text)), not_sent);
}

// The warning hook and the URLs warned about, shared by every connection of the process.
struct TWarningState {
  std::mutex mutex;
  TTunnelWarningHook hook;
  std::set<std::string> warned_urls;
};

TWarningState& WarningState() {
  static TWarningState state;
  return state;
}

// Hands the plain-http warning for url to the hook, the first time only.
void WarnOncePerUrl(const std::string& url) {
  const std::string text = PlainHttpWarning(url);
  if (text.empty()) return;
  TTunnelWarningHook hook;
  {
    TWarningState& state = WarningState();
    std::lock_guard lock(state.mutex);
    if (!state.warned_urls.insert(url).second) return;
    hook = state.hook;
  }
  if (hook) hook(text);
}

}  // namespace

// ---- Warnings ---------------------------------------------------------------------------------

void SetTunnelWarningHook(TTunnelWarningHook hook) {
  TWarningState& state = WarningState();
  std::lock_guard lock(state.mutex);
  state.hook = std::move(hook);
}

std::string PlainHttpWarning(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithIgnoreCase(url, kScheme)) return {};
  // Shown without the user name and password of HTTP authentication, control bytes as "?".
  std::string_view rest = url.substr(kScheme.size());
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::size_t at = rest.substr(0, authority_end).rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string shown(kScheme);
  for (const char c : CutText(rest, kStatusTextLimit))
    shown += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? '?' : c;
  return "The HTTP tunnel " + shown +
         " is not encrypted: the database password travels readable with every request. Use "
         "an https:// URL.";
}

// ---- Request encoding -------------------------------------------------------------------------

std::string EncodeFormValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') {
      out += '+';
    } else if (byte < 32 || c == '%' || c == '&' || c == '+' || c == '=') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

void AddFormField(std::string_view name, std::string_view value, std::string& body) {
  if (!body.empty()) body += '&';
  body += EncodeFormValue(name);
  body += '=';
  body += EncodeFormValue(value);
}

// ---- Reply parsing ----------------------------------------------------------------------------

std::int64_t ReplyTextToNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

TReplyStrings ParseTunnelReply(std::string_view body, TReplyKind kind) {
  if (body.starts_with("err:"))
    throw ETunnelError("http: " + std::string(CutText(body.substr(4), kErrorMessageLimit)));
  if (!body.starts_with("OK:")) RaiseMalformed(body);
  const std::string_view payload = body.substr(3);
  TReplyStrings strings;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    std::uint64_t length = static_cast<unsigned char>(payload[pos++]);
    if (length == 255) {
      if (payload.size() - pos < 4) RaiseMalformed(body);
      length = 0;
      for (int i = 3; i >= 0; --i)
        length =
            (length << 8) | static_cast<unsigned char>(payload[pos + static_cast<unsigned>(i)]);
      pos += 4;
    }
    if (length > payload.size() - pos) RaiseMalformed(body);
    strings.emplace_back(payload.substr(pos, length));
    pos += length;
  }
  if (kind == TReplyKind::kStatement && !StatementReplyFits(strings)) RaiseMalformed(body);
  if (kind == TReplyKind::kBlock && !BlockReplyFits(strings)) RaiseMalformed(body);
  if (kind == TReplyKind::kOutcome && !OutcomeReplyFits(strings)) RaiseMalformed(body);
  return strings;
}

// ---- HTTP exchange ----------------------------------------------------------------------------

THttpSession::THttpSession() = default;

THttpSession::~THttpSession() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpRequest(THttpSession& session, const std::string& url, const std::string& body,
                 bool use_get, std::string& reply, const THttpProgress& progress) {
  EnsureCurlInitialised();
  if (!session.curl_) {
    session.curl_ = curl_easy_init();
    if (!session.curl_) throw ETunnelError("http: cannot initialise the HTTP client");
  }
  CURL* curl = static_cast<CURL*>(session.curl_);
  reply.clear();

  TReceiveState state;
  state.reply = &reply;
  state.curl = curl;
  state.progress = &progress;
  char error_buffer[CURL_ERROR_SIZE] = {};

  struct curl_slist* headers = nullptr;
  if (!session.secret_.empty()) {
    for (const char c : session.secret_)
      if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
        throw ETunnelError("http: the tunnel secret holds a control character");
    headers = curl_slist_append(headers, ("X-ORV-Secret: " + session.secret_).c_str());
  }
  if (!use_get) {
    for (const char c : session.content_type_)
      if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
        throw ETunnelError("http: the content type holds a control character");
    headers = curl_slist_append(headers, ("Content-Type: " + session.content_type_).c_str());
    headers = curl_slist_append(headers, "Expect:");  // no "100-continue" round trip
  }
  struct HeaderListGuard {
    curl_slist* list;
    ~HeaderListGuard() { curl_slist_free_all(list); }
  } header_guard{headers};

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "ORV");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  const long connect_timeout = session.connect_timeout_ > 0
                                   ? static_cast<long>(session.connect_timeout_)
                                   : kConnectTimeoutSeconds;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout);
  // A reply that stays silent (a stopped web server or database) ends the exchange after the
  // read timeout instead of holding it for ever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, session.read_timeout_ > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(session.read_timeout_));
  const long verify = session.accept_untrusted_certificate_ ? 0L : 1L;
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (use_get) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);

  const CURLcode code = curl_easy_perform(curl);
  // The buffers set above live on this stack frame only.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  if (state.failure) std::rethrow_exception(state.failure);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    double connect_time = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
    const long seconds =
        connect_time > 0 ? static_cast<long>(session.read_timeout_) : connect_timeout;
    throw ETunnelError(
        "http: the web server did not answer within " + std::to_string(seconds) + " s",
        connect_time <= 0);
  }
  if (code != CURLE_OK) RaiseCurlError(code, error_buffer);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status > 299) {
    std::string message = "http: " + std::to_string(status);
    if (!state.status_text.empty()) message += " " + state.status_text;
    throw ETunnelError(message);
  }
  if (progress) progress(reply.size(), ContentLength(curl));
}

// ---- Tunnel connection ------------------------------------------------------------------------

TZHttpConnection::TZHttpConnection(std::string url) : url_(std::move(url)) {}

TZHttpConnection::~TZHttpConnection() = default;

bool TZHttpConnection::Connect(const std::string& host, const std::string& port,
                               const std::string& user, const std::string& password,
                               const std::string& database) {
  // A new session: whatever an earlier one left open is gone.
  in_transaction_ = false;
  pending_.clear();
  host_ = host;
  port_ = port;
  user_ = user;
  password_ = password;
  database_ = database;
  script_level_ = 1;
  script_request_limit_ = 0;
  answered_block_.clear();
  session_.SetContentType("application/x-www-form-urlencoded");
  WarnOncePerUrl(url_);
  if (!Run("connect", TReplyKind::kConnect)) return false;
  if (reply_.size() > 1)
    script_level_ = static_cast<int>(std::clamp<std::int64_t>(ReplyNumber(1), 1, 1000));
  if (reply_.size() > 2)
    script_request_limit_ = static_cast<std::uint64_t>(std::max<std::int64_t>(ReplyNumber(2), 0));
  // Such a script reads its request bodies itself: PHP need not decode them first.
  if (script_level_ >= kTunnelOutcomeLevel) session_.SetContentType("application/octet-stream");
  return true;
}

TTunnelBlockReply TZHttpConnection::RunBlock(const std::vector<std::string>& statements,
                                             const std::vector<bool>& must_change_rows,
                                             bool stop_at_failure) {
  SetErrorText("");
  reply_ = {"0", "0"};
  try {
    if (!pending_.empty())
      throw ETunnelError("http: a block cannot run while a transaction has statements pending");
    if (script_level_ < kTunnelBlockLevel)
      throw ETunnelError("http: the tunnel script is too old to run statements in blocks");
    std::string body = BuildConnectionFields();
    AddFormField("commit", "1", body);
    AddFormField("each", "1", body);
    if (stop_at_failure) AddFormField("stop", "1", body);
    std::string check;
    for (std::size_t i = 0; i < statements.size(); ++i)
      check += i < must_change_rows.size() && must_change_rows[i] ? '1' : '0';
    AddFormField("check", check, body);
    const bool keeps_outcomes = script_level_ >= kTunnelOutcomeLevel;
    const std::string token = keeps_outcomes ? NewBlockToken() : std::string();
    if (keeps_outcomes) {
      AddFormField("block", token, body);
      if (!answered_block_.empty()) AddFormField("forget", answered_block_, body);
    }
    for (std::size_t i = 0; i < statements.size(); ++i)
      AddFormField("r" + std::to_string(i + 1), statements[i], body);
    if (script_request_limit_ > 0 && body.size() > script_request_limit_)
      throw ETunnelError(
          "http: the statements up to the next COMMIT take " + std::to_string(body.size()) +
          " bytes, more than the " + std::to_string(script_request_limit_) +
          " bytes the tunnel script takes in one request (" +
          (keeps_outcomes ? "a quarter of the memory PHP's memory_limit leaves it"
                          : "PHP's post_max_size") +
          "); commit more often");
    std::string reply_body;
    TReplyStrings strings;
    try {
      HttpRequest(session_, url_, body, false, reply_body);
      strings = ParseTunnelReply(reply_body, TReplyKind::kBlock);
      if (strings.size() - 3 > statements.size()) RaiseMalformed(reply_body);
    } catch (const std::exception& error) {
      // A request that never reached the web server changed nothing. Otherwise the script may
      // have run the block, or may still run it: a script that keeps outcomes tells; an older
      // one answers "err:" only before it runs anything.
      const auto* tunnel_error = dynamic_cast<const ETunnelError*>(&error);
      TTunnelBlockOutcome outcome = TTunnelBlockOutcome::kUnknown;
      if (tunnel_error && tunnel_error->NotSent())
        outcome = TTunnelBlockOutcome::kRolledBack;
      else if (keeps_outcomes)
        outcome = AskBlockOutcome(token);
      else if (reply_body.starts_with("err:"))
        outcome = TTunnelBlockOutcome::kRolledBack;
      throw ETunnelBlockLost(error.what(), outcome);
    }
    answered_block_ = token;
    TTunnelBlockReply reply;
    reply.End = strings[1] == "committed"       ? TTunnelBlockReply::TEnd::kCommitted
                : strings[1] == "commit failed" ? TTunnelBlockReply::TEnd::kCommitFailed
                                                : TTunnelBlockReply::TEnd::kRolledBack;
    reply.CommitError = strings[2];
    for (std::size_t i = 3; i < strings.size(); ++i)
      reply.Statements.push_back(BlockStatementResult(strings[i]));
    return reply;
  } catch (const std::exception& e) {
    SetErrorText(e.what());
    throw;
  }
}

TTunnelBlockOutcome TZHttpConnection::AskBlockOutcome(const std::string& token) {
  try {
    std::string body = BuildConnectionFields();
    AddFormField("outcome", token, body);
    std::string reply_body;
    HttpRequest(session_, url_, body, false, reply_body);
    const TReplyStrings strings = ParseTunnelReply(reply_body, TReplyKind::kOutcome);
    if (strings[1] == "committed") return TTunnelBlockOutcome::kCommitted;
    if (strings[1] == "rolled back") return TTunnelBlockOutcome::kRolledBack;
  } catch (const std::exception&) {
    // The web server does not answer this either.
  }
  return TTunnelBlockOutcome::kUnknown;
}

bool TZHttpConnection::Execute(std::string_view statement) {
  return Run(statement, TReplyKind::kStatement);
}

bool TZHttpConnection::Run(std::string_view statement_text, TReplyKind kind) {
  SetErrorText("");
  reply_ = {"0", "0"};
  const std::string_view statement = Trim(statement_text);
  if (statement.empty()) return true;
  if (EqualsIgnoreCase(statement, "begin")) {
    in_transaction_ = true;
    return true;
  }
  if (EqualsIgnoreCase(statement, "rollback")) {
    in_transaction_ = false;
    pending_.clear();
    return true;
  }

  bool commit = !(in_transaction_ && emulation_);
  bool queued = false;
  if (EqualsIgnoreCase(statement, "commit") || EqualsIgnoreCase(statement, "end")) {
    commit = true;
  } else {
    pending_.emplace_back(statement);
    queued = true;
  }
  if (commit) in_transaction_ = false;
  if (pending_.empty()) return true;

  bool ok = true;
  try {
    std::string reply_body;
    HttpRequest(session_, url_, BuildRequestBody(commit), false, reply_body);
    reply_ = ParseTunnelReply(reply_body, kind);
  } catch (const std::exception& e) {
    SetErrorText(e.what());
    ok = false;
  }

  if (in_transaction_) {
    // A failed statement was rolled back with its request; keeping it would make every later
    // request of the transaction fail again.
    if (queued && (!ok || IsNotReplayed(statement))) pending_.pop_back();
  } else {
    pending_.clear();
  }
  return ok;
}

std::string TZHttpConnection::BuildConnectionFields() const {
  std::string body;
  AddFormField("server", GetServerKind(), body);
  AddFormField("host", host_, body);
  AddFormField("port", port_, body);
  AddFormField("user", user_, body);
  AddFormField("password", password_, body);
  AddFormField("dbname", database_, body);
  if (!charset_name_.empty()) AddFormField("charset", charset_name_, body);
  return body;
}

std::string TZHttpConnection::BuildRequestBody(bool commit) const {
  std::string body = BuildConnectionFields();
  if (commit) AddFormField("commit", "1", body);
  for (std::size_t i = 0; i < pending_.size(); ++i)
    AddFormField("r" + std::to_string(i + 1), pending_[i], body);
  return body;
}

const std::string& TZHttpConnection::ReplyString(std::size_t index) const {
  return StringAt(reply_, index);
}

std::int64_t TZHttpConnection::ReplyNumber(std::size_t index) const {
  return ReplyTextToNumber(ReplyString(index));
}

TZMyHttpConnection::TZMyHttpConnection(std::string url, myapi::TMySqlHandle* handle)
    : TZHttpConnection(std::move(url)), handle_(handle) {}

void TZMyHttpConnection::SetErrorText(const std::string& text) {
  error_text_ = text;
  if (handle_) {
    handle_->error_text = text;
    handle_->error_number = text.empty() ? 0 : CR_UNKNOWN_ERROR;
  }
}

bool TZMyHttpConnection::Connect(const std::string& host, const std::string& port,
                                 const std::string& user, const std::string& password,
                                 const std::string& database) {
  if (!TZHttpConnection::Connect(host, port, user, password, database)) return false;
  server_version_ = std::string(myapi::WithoutCompatibilityPrefix(ReplyString(0)));
  return true;
}

// ---- Tunnel result ----------------------------------------------------------------------------

TZHttpResult::TZHttpResult(const TZHttpConnection& connection) : reply_(connection.ReplyStrings()) {
  // Replies are checked when they arrive; these bounds keep a result sound on its own.
  if (!StatementReplyFits(reply_)) return;
  field_count_ = Low32(ReplyNumber(0));
  if (field_count_ > 0) row_count_ = Low32(ReplyNumber(1));
}

const std::string& TZHttpResult::ReplyString(std::size_t index) const {
  return StringAt(reply_, index);
}

std::int64_t TZHttpResult::ReplyNumber(std::size_t index) const {
  return ReplyTextToNumber(ReplyString(index));
}

TZMyHttpResult::TZMyHttpResult(const TZHttpConnection& connection) : TZHttpResult(connection) {
  static char empty_name[] = "";
  fields_.resize(field_count_);
  row_.assign(field_count_, nullptr);
  lengths_.assign(field_count_, 0);
  const std::size_t values_start = 2 + 4 * static_cast<std::size_t>(field_count_);
  for (unsigned int i = 0; i < field_count_; ++i) {
    MYSQL_FIELD& field = fields_[i];
    std::memset(&field, 0, sizeof field);
    std::string& name = reply_[2 + 4 * i];
    field.name = name.data();
    field.name_length = static_cast<unsigned int>(name.size());
    field.org_name = field.table = field.org_table = field.db = field.catalog = field.def =
        empty_name;
    field.type = static_cast<enum_field_types>(Low32(ReplyNumber(3 + 4 * i)) & 0xFF);
    field.flags = Low32(ReplyNumber(4 + 4 * i));
    field.length = Low32(ReplyNumber(5 + 4 * i));
    if (field.type == MYSQL_TYPE_VAR_STRING) {
      for (std::uint64_t r = 0; r < row_count_; ++r) {
        const std::string& value = reply_[values_start + r * field_count_ + i];
        if (!value.empty() && value.size() - 1 > field.length) field.length = value.size() - 1;
      }
    }
    field.max_length = field.length;
  }
}

MYSQL_ROW TZMyHttpResult::FetchRow() {
  if (row_cursor_ >= row_count_) {
    has_row_ = false;
    return nullptr;
  }
  const std::size_t first =
      2 + 4 * static_cast<std::size_t>(field_count_) + row_cursor_ * field_count_;
  for (unsigned int i = 0; i < field_count_; ++i) {
    std::string& value = reply_[first + i];
    row_[i] = value.empty() ? nullptr : value.data() + 1;
    lengths_[i] = value.empty() ? 0 : value.size() - 1;
  }
  ++row_cursor_;
  has_row_ = true;
  return row_.data();
}

unsigned long* TZMyHttpResult::FetchLengths() {
  return has_row_ ? lengths_.data() : nullptr;
}

void TZMyHttpResult::DataSeek(std::uint64_t row) {
  row_cursor_ = row;
  has_row_ = false;
}

MYSQL_FIELD_OFFSET TZMyHttpResult::FieldSeek(MYSQL_FIELD_OFFSET offset) {
  const MYSQL_FIELD_OFFSET previous = field_cursor_;
  field_cursor_ = offset;
  return previous;
}

MYSQL_FIELD* TZMyHttpResult::FetchField() {
  if (field_cursor_ >= field_count_) return nullptr;
  return &fields_[field_cursor_++];
}

MYSQL_FIELD* TZMyHttpResult::FetchFieldDirect(unsigned int index) {
  return index < field_count_ ? &fields_[index] : nullptr;
}

}  // namespace dv
