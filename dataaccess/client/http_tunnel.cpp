#include "dataaccess/client/http_tunnel.h"

#include <curl/curl.h>
#include <errmsg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <set>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/sql_string_literal.h"

namespace dv {
namespace {

constexpr std::size_t kErrorMessageLimit = 200;
constexpr std::size_t kMalformedExcerptLimit = 300;
constexpr std::size_t kStatusTextLimit = 256;
// The most bytes of a warning message of a statement's answer kept.
constexpr std::size_t kWarningMessageLimit = 512;
constexpr long kConnectTimeoutSeconds = 60;
// What the fields of a block request other than the connection's and the statements' take at
// most for one block (commit, each, stop, check, group, block, forget, track, ends of a few
// blocks).
constexpr std::uint64_t kBlockFieldsBytes = 256;
// The longest a question about a lost block's outcome, or the forget of answered blocks, may
// take.
constexpr unsigned int kOutcomeQuestionSeconds = 5;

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

// Reads the length of a reply string at `at` (a byte 0..254, or the byte 255 and a 32-bit
// little-endian length) and moves past it; false when the text ends first.
bool ReadStringLength(std::string_view text, std::size_t& at, std::uint64_t& length) {
  if (at >= text.size()) return false;
  length = static_cast<unsigned char>(text[at++]);
  if (length != 255) return true;
  if (text.size() - at < 4) return false;
  length = 0;
  for (int i = 3; i >= 0; --i)
    length = (length << 8) | static_cast<unsigned char>(text[at + static_cast<unsigned>(i)]);
  at += 4;
  return true;
}

[[noreturn]] void RaiseMalformed(std::string_view body) {
  throw ETunnelError("http: mailformed responce \"" +
                     std::string(CutText(body, kMalformedExcerptLimit)) + "\"");
}

// An "OK:" reply whose strings do not fit what it answers: they may be the rows of a table, which
// a message (shown on the console and kept in logs) must not carry, so only their size is told.
[[noreturn]] void RaiseMalformedPayload(std::size_t bytes) {
  throw ETunnelError("http: mailformed responce: \"OK:\" and " + std::to_string(bytes) +
                     " bytes of strings that do not fit together");
}

// A row of a streamed read whose values do not fit its fields (the values are not shown).
[[noreturn]] void RaiseMalformedRow(std::size_t bytes) {
  throw ETunnelError("http: mailformed responce: a row of " + std::to_string(bytes) +
                     " bytes whose values do not fit its fields");
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Whether a byte goes into a form value as it is: not a blank, control byte or form delimiter.
bool IsPlainFormByte(unsigned char byte) {
  return byte > 32 && byte != '%' && byte != '&' && byte != '+' && byte != '=';
}

// Where the run of plain bytes that begins at `from` ends (eight bytes a step while they are).
std::size_t PlainFormRunEnd(std::string_view value, std::size_t from) {
  constexpr std::uint64_t kLows = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t word) { return ((word - kLows) & ~word & kHighs) != 0; };
  std::size_t i = from;
  while (i + 8 <= value.size()) {
    std::uint64_t word;
    std::memcpy(&word, value.data() + i, sizeof word);
    // A byte below 33 (a byte of 0x80 or more is plain), or one of the delimiters.
    if (((word - kLows * 33) & ~word & kHighs) != 0 || has_zero(word ^ (kLows * '%')) ||
        has_zero(word ^ (kLows * '&')) || has_zero(word ^ (kLows * '+')) ||
        has_zero(word ^ (kLows * '=')))
      break;
    i += 8;
  }
  while (i < value.size() && IsPlainFormByte(static_cast<unsigned char>(value[i]))) ++i;
  return i;
}

// The size of a statement alone in a request: "&r1=" and the statement form-encoded.
std::uint64_t RequestFieldSize(std::string_view statement) {
  std::uint64_t size = 4 + statement.size();
  for (std::size_t i = PlainFormRunEnd(statement, 0); i < statement.size();
       i = PlainFormRunEnd(statement, i + 1))
    if (statement[i] != ' ') size += 2;
  return size;
}

std::uint64_t LargestRequestField(const std::vector<std::string>& statements, std::size_t count) {
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < count && i < statements.size(); ++i)
    largest = std::max(largest, RequestFieldSize(statements[i]));
  return largest;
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
  if (strings[1] != "committed" && strings[1] != "rolled back" && strings[1] != "commit failed" &&
      strings[1] != "commit unknown")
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
    // "=" rows, or from a script asked for warnings "=" rows ";" their count and a line each
    // for the first messages.
    text.remove_prefix(1);
    const std::size_t line_end = std::min(text.find('\n'), text.size());
    const std::string_view head = text.substr(0, line_end);
    const std::size_t semicolon = head.find(';');
    result.Rows = ReplyTextToNumber(head.substr(0, semicolon));
    if (semicolon == std::string_view::npos) return result;
    result.Warnings.Count = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(ReplyTextToNumber(head.substr(semicolon + 1)), 0, 0xFFFFFFFF));
    std::string_view rest = text.substr(line_end);
    while (!rest.empty() && result.Warnings.Messages.size() < kStatementWarningMessages) {
      rest.remove_prefix(1);  // the line end
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      result.Warnings.Messages.emplace_back(CutText(rest.substr(0, end), kWarningMessageLimit));
      rest.remove_prefix(end);
    }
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

// A block's answer whose strings fit (BlockReplyFits).
TTunnelBlockReply MakeBlockReply(const TReplyStrings& strings) {
  TTunnelBlockReply reply;
  reply.End = strings[1] == "committed"        ? TTunnelBlockReply::TEnd::kCommitted
              : strings[1] == "commit failed"  ? TTunnelBlockReply::TEnd::kCommitFailed
              : strings[1] == "commit unknown" ? TTunnelBlockReply::TEnd::kCommitUnknown
                                               : TTunnelBlockReply::TEnd::kRolledBack;
  reply.CommitError = strings[2];
  for (std::size_t i = 3; i < strings.size(); ++i)
    reply.Statements.push_back(BlockStatementResult(strings[i]));
  return reply;
}

// Takes the answer of the statement that set the time zone, the first of a block's answers
// (those of the statements after the outcome and the commit's error), out of them; raises the
// failure of that statement.
void DropZoneAnswer(TReplyStrings& strings) {
  if (strings.size() < 4) return;
  if (strings[3].starts_with("!")) {
    const std::size_t colon = strings[3].find(':');
    throw ETunnelError("http: the session's time zone cannot be set: " +
                       (colon == std::string::npos ? strings[3] : strings[3].substr(colon + 1)));
  }
  strings.erase(strings.begin() + 3);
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
  // Set by another thread to end the transfer (THttpSession::Abort); may be null.
  const std::atomic<bool>* aborted = nullptr;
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
              std::string(CutText(TrimView(line.substr(text_start + 1)), kStatusTextLimit));
      }
    }
  } catch (...) {
    state->failure = std::current_exception();
    return 0;
  }
  return bytes;
}

// The text of a transfer failure: the error buffer's, else curl's for the code.
std::string CurlErrorText(CURLcode code, const char* error_buffer) {
  std::string_view text = error_buffer;
  if (text.empty() && code != CURLE_OK) text = curl_easy_strerror(code);
  text = CutText(text, kStatusTextLimit);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text.empty() ? std::string("unknown error") : std::string(text);
}

// A web server that closes the connection before its reply is complete has usually lost the
// process that ran the script (PHP's memory_limit kills it on some builds), or gave up on a
// reply that was not read on for longer than it waits.
[[noreturn]] void RaiseEndedEarly(const std::string& detail) {
  throw ETunnelError("http: the web server ended the reply early" + detail +
                     "; see the web server's error log (PHP's memory_limit, or a time limit of "
                     "the web server, may have ended the tunnel script)");
}

bool EndsReplyEarly(CURLcode code) {
  return code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR;
}

// Raises the failure of a transfer that ended with code: a timeout names the time that ran
// out, a reply the web server ended early says so.
[[noreturn]] void RaiseTransferFailure(CURL* curl, CURLcode code, const char* error_buffer,
                                       long connect_timeout, unsigned int read_timeout) {
  if (code == CURLE_OPERATION_TIMEDOUT) {
    double connect_time = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
    const long seconds = connect_time > 0 ? static_cast<long>(read_timeout) : connect_timeout;
    throw ETunnelError(
        "http: the web server did not answer within " + std::to_string(seconds) + " s",
        connect_time <= 0);
  }
  const std::string text = CurlErrorText(code, error_buffer);
  if (EndsReplyEarly(code)) RaiseEndedEarly(" (" + text + ")");
  const bool not_sent = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                        code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_SSL_CONNECT_ERROR ||
                        code == CURLE_PEER_FAILED_VERIFICATION ||
                        code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
  throw ETunnelError("http: " + text, not_sent);
}

long ResponseStatus(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The message of an "err:" body (the script tells why it failed, also when PHP gave the reply
// an error status), at most kErrorMessageLimit bytes with control characters as "?"; "" for
// any other body.
std::string ScriptMessageOfFailedReply(std::string_view body) {
  if (!body.starts_with("err:")) return {};
  std::string message;
  for (const char c : CutText(TrimView(body.substr(4)), kErrorMessageLimit))
    message += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? '?' : c;
  return message;
}

// Raises "http: <status> <status text>" for a status above 299, followed by ": " and the
// script's message when the body is an "err:" reply.
void RaiseIfHttpFailed(CURL* curl, const std::string& status_text, std::string_view body = {}) {
  const long status = ResponseStatus(curl);
  if (status <= 299) return;
  std::string message = "http: " + std::to_string(status);
  if (!status_text.empty()) message += " " + status_text;
  const std::string script_message = ScriptMessageOfFailedReply(body);
  if (!script_message.empty()) message += ": " + script_message;
  throw ETunnelError(message);
}

// The request headers of an exchange (the secret, and for a POST its content type).
curl_slist* RequestHeaders(const THttpSession& session, bool use_get) {
  for (const char c : session.Secret())
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
      throw ETunnelError("http: the tunnel secret holds a control character");
  for (const char c : session.ContentType())
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
      throw ETunnelError("http: the content type holds a control character");
  curl_slist* headers = nullptr;
  if (!session.Secret().empty())
    headers = curl_slist_append(headers, ("X-ORV-Secret: " + session.Secret()).c_str());
  if (!use_get) {
    headers = curl_slist_append(headers, ("Content-Type: " + session.ContentType()).c_str());
    headers = curl_slist_append(headers, "Expect:");  // no "100-continue" round trip
  }
  return headers;
}

long EffectiveConnectTimeout(const THttpSession& session) {
  return session.ConnectTimeout() > 0 ? static_cast<long>(session.ConnectTimeout())
                                      : kConnectTimeoutSeconds;
}

// The options every exchange shares: where it goes, its timeouts, TLS checks and headers; the
// body goes to state (and headers' status text too).
// Ends a transfer whose session was told to abort.
int CheckAborted(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* state = static_cast<const TReceiveState*>(data);
  if (state->aborted && state->aborted->load()) return 1;
  return 0;
}

void ConfigureTransfer(CURL* curl, const THttpSession& session, const std::string& url,
                       curl_slist* headers, char* error_buffer, TReceiveState& state) {
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "ORV");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, EffectiveConnectTimeout(session));
  // A reply that stays silent (a stopped web server or database) ends the exchange after the
  // read timeout instead of holding it for ever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, session.ReadTimeout() > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(session.ReadTimeout()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(session.ExchangeTimeout()));
  const long verify = session.AcceptUntrustedCertificate() ? 0L : 1L;
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  // The transfer callback runs at least once a second, also while the web server is silent.
  state.aborted = &session.Aborted();
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckAborted);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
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

namespace {

// Appends the value form-encoded to out: the runs of plain bytes whole, so that a statement of
// many megabytes is encoded at the speed of a copy.
void AppendFormValue(std::string_view value, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t end = PlainFormRunEnd(value, i);
    out.append(value, i, end - i);
    if (end == value.size()) break;
    const auto byte = static_cast<unsigned char>(value[end]);
    if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
    i = end + 1;
  }
}

}  // namespace

std::string EncodeFormValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  AppendFormValue(value, out);
  return out;
}

void AddFormField(std::string_view name, std::string_view value, std::string& body) {
  if (!body.empty()) body += '&';
  AppendFormValue(name, body);
  body += '=';
  AppendFormValue(value, body);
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
    std::uint64_t length = 0;
    // A string that runs past the end: the reply was cut short (a web server that died ends a
    // reply it sends without a length as if it were whole).
    if (!ReadStringLength(payload, pos, length) || length > payload.size() - pos)
      RaiseEndedEarly("");
    strings.emplace_back(payload.substr(pos, length));
    pos += length;
  }
  if ((kind == TReplyKind::kStatement && !StatementReplyFits(strings)) ||
      (kind == TReplyKind::kBlock && !BlockReplyFits(strings)) ||
      (kind == TReplyKind::kOutcome && !OutcomeReplyFits(strings)))
    RaiseMalformedPayload(payload.size());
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
  session.ClearAbort();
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

  struct HeaderListGuard {
    curl_slist* list;
    ~HeaderListGuard() { curl_slist_free_all(list); }
  } header_guard{RequestHeaders(session, use_get)};

  ConfigureTransfer(curl, session, url, header_guard.list, error_buffer, state);
  if (use_get) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }

  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_ABORTED_BY_CALLBACK && session.Aborted().load() && !state.failure)
    throw ETunnelError("http: the exchange was cancelled");
  // The buffers set above live on this stack frame only.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  if (state.failure) std::rethrow_exception(state.failure);
  if (code != CURLE_OK)
    RaiseTransferFailure(curl, code, error_buffer, EffectiveConnectTimeout(session),
                         session.exchange_timeout_ > 0 && (session.read_timeout_ == 0 ||
                                                           session.exchange_timeout_ <
                                                               session.read_timeout_)
                             ? session.exchange_timeout_
                             : session.read_timeout_);
  RaiseIfHttpFailed(curl, state.status_text, reply);
  if (progress) progress(reply.size(), ContentLength(curl));
}

// ---- Streamed read ----------------------------------------------------------------------------

struct TZHttpStream::TTransfer {
  TTransfer() = default;
  TTransfer(const TTransfer&) = delete;
  TTransfer& operator=(const TTransfer&) = delete;
  ~TTransfer() {
    if (multi && curl) curl_multi_remove_handle(multi, curl);
    if (curl) curl_easy_cleanup(curl);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }

  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  THttpProgress no_progress;
  TReceiveState state;
  long connect_timeout = 0;
  unsigned int read_timeout = 0;
  std::atomic<bool> cancelled{false};
  bool done = false;
  CURLcode result = CURLE_OK;
};

TZHttpStream::TZHttpStream(const THttpSession& settings, const std::string& url, std::string body,
                           TStreamRecords records)
    : transfer_(std::make_unique<TTransfer>()), records_(records) {
  EnsureCurlInitialised();
  TTransfer& transfer = *transfer_;
  transfer.curl = curl_easy_init();
  transfer.multi = curl_multi_init();
  if (!transfer.curl || !transfer.multi)
    throw ETunnelError("http: cannot initialise the HTTP client");
  transfer.headers = RequestHeaders(settings, false);
  transfer.body = std::move(body);
  transfer.connect_timeout = EffectiveConnectTimeout(settings);
  transfer.read_timeout = settings.ReadTimeout();
  transfer.state.reply = &buffer_;
  transfer.state.curl = transfer.curl;
  transfer.state.progress = &transfer.no_progress;
  ConfigureTransfer(transfer.curl, settings, url, transfer.headers, transfer.error_buffer,
                    transfer.state);
  curl_easy_setopt(transfer.curl, CURLOPT_POST, 1L);
  curl_easy_setopt(transfer.curl, CURLOPT_POSTFIELDS, transfer.body.data());
  curl_easy_setopt(transfer.curl, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(transfer.body.size()));
  if (curl_multi_add_handle(transfer.multi, transfer.curl) != CURLM_OK)
    throw ETunnelError("http: cannot initialise the HTTP client");
  ReadHead();
}

TZHttpStream::~TZHttpStream() = default;

void TZHttpStream::Cancel() {
  transfer_->cancelled = true;
  curl_multi_wakeup(transfer_->multi);
}

bool TZHttpStream::Receive() {
  TTransfer& transfer = *transfer_;
  if (transfer.done) return false;
  // What was read is dropped once it is half the buffer, so the buffer stays near the size of
  // the records in flight.
  if (pos_ > 0 && pos_ * 2 >= buffer_.size()) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  const std::size_t before = buffer_.size();
  for (;;) {
    if (transfer.cancelled || (transfer.state.aborted && transfer.state.aborted->load()))
      throw ETunnelError("http: the read was cancelled");
    int running = 0;
    const CURLMcode code = curl_multi_perform(transfer.multi, &running);
    if (transfer.state.failure) std::rethrow_exception(transfer.state.failure);
    if (code != CURLM_OK) throw ETunnelError("http: " + std::string(curl_multi_strerror(code)));
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(transfer.multi, &left))
        if (message->msg == CURLMSG_DONE) transfer.result = message->data.result;
      transfer.done = true;
      return buffer_.size() > before;
    }
    if (buffer_.size() > before) return true;
    // Short enough that an abort of the session's settings ends the wait within a second.
    curl_multi_poll(transfer.multi, nullptr, 0, 250, nullptr);
  }
}

bool TZHttpStream::Have(std::size_t count) {
  while (buffer_.size() - pos_ < count)
    if (!Receive()) return false;
  return true;
}

bool TZHttpStream::ReadString(std::string& out) {
  if (!Have(1)) return false;
  std::uint64_t length = static_cast<unsigned char>(buffer_[pos_]);
  std::size_t prefix = 1;
  if (length == 255) {
    if (!Have(5)) return false;
    length = 0;
    for (int i = 4; i >= 1; --i)
      length = (length << 8) | static_cast<unsigned char>(buffer_[pos_ + static_cast<unsigned>(i)]);
    prefix = 5;
  }
  if (!Have(prefix + length)) return false;
  out.assign(buffer_, pos_ + prefix, length);
  pos_ += prefix + length;
  return true;
}

void TZHttpStream::RaiseIfTransferFailed() {
  const TTransfer& transfer = *transfer_;
  RaiseIfHttpFailed(transfer.curl, transfer.state.status_text);
  if (transfer.done && transfer.result != CURLE_OK)
    RaiseTransferFailure(transfer.curl, transfer.result, transfer.error_buffer,
                         transfer.connect_timeout, transfer.read_timeout);
}

void TZHttpStream::RaiseCutShort() {
  const TTransfer& transfer = *transfer_;
  RaiseIfHttpFailed(transfer.curl, transfer.state.status_text);
  if (transfer.result != CURLE_OK && !EndsReplyEarly(transfer.result))
    RaiseTransferFailure(transfer.curl, transfer.result, transfer.error_buffer,
                         transfer.connect_timeout, transfer.read_timeout);
  if (rows_ == 0) RaiseEndedEarly("");
  if (records_ == TStreamRecords::kBlockAnswers)
    RaiseEndedEarly(rows_ == 1 ? std::string(", after the answer of 1 block")
                               : ", after the answers of " + std::to_string(rows_) + " blocks");
  RaiseEndedEarly(rows_ == 1 ? std::string(", after 1 row")
                             : ", after " + std::to_string(rows_) + " rows");
}

void TZHttpStream::ReadHead() {
  while (buffer_.size() < 4 && Receive()) {
  }
  // A failed status with the script's "err:" reply: enough of the body for its message.
  if (ResponseStatus(transfer_->curl) > 299 && std::string_view(buffer_).starts_with("err:")) {
    while (buffer_.size() < 4 + 4 * kErrorMessageLimit && Receive()) {
    }
    RaiseIfHttpFailed(transfer_->curl, transfer_->state.status_text, buffer_);
  }
  RaiseIfTransferFailed();
  const std::string_view start(buffer_);
  if (start.starts_with("err:")) {
    while (buffer_.size() < 4 + 4 * kErrorMessageLimit && Receive()) {
    }
    throw ETunnelError(
        "http: " + std::string(CutText(std::string_view(buffer_).substr(4), kErrorMessageLimit)));
  }
  if (!start.starts_with("OK:")) {
    if (buffer_.empty()) RaiseCutShort();
    while (buffer_.size() < kMalformedExcerptLimit && Receive()) {
    }
    RaiseMalformed(buffer_);
  }
  pos_ = 3;
  head_.assign(2, std::string());
  if (!ReadString(head_[0]) || !ReadString(head_[1])) RaiseCutShort();
  field_count_ = Low32(ReplyTextToNumber(head_[0]));
  for (std::uint64_t i = 0; i < 4 * static_cast<std::uint64_t>(field_count_); ++i) {
    head_.emplace_back();
    if (!ReadString(head_.back())) RaiseCutShort();
  }
  if (!StatementReplyFits(head_)) RaiseMalformed("OK:" + head_[0] + " " + head_[1]);
}

bool TZHttpStream::NextRow(std::vector<std::string>& values) {
  if (!failure_.empty()) throw ETunnelError(failure_);
  if (at_end_) return false;
  try {
    std::string record;
    if (!ReadString(record)) RaiseCutShort();
    const std::string_view rest = std::string_view(record).substr(record.empty() ? 0 : 1);
    const char kind = record.empty() ? '\0' : record[0];
    if (kind == '=' && field_count_ > 0) {
      values.resize(field_count_);
      std::size_t at = 0;
      for (std::string& value : values) {
        std::uint64_t length = 0;
        if (!ReadStringLength(rest, at, length) || length > rest.size() - at)
          RaiseMalformedRow(record.size());
        value.assign(rest.substr(at, length));
        at += length;
      }
      if (at != rest.size()) RaiseMalformedRow(record.size());
      ++rows_;
      return true;
    }
    if (kind == '.') {
      if (rest != std::to_string(rows_)) RaiseMalformed(record);
      // The reply ends with this record.
      while (Receive()) {
      }
      if (buffer_.size() > pos_) RaiseMalformed(std::string_view(buffer_).substr(pos_));
      RaiseIfTransferFailed();
      at_end_ = true;
      return false;
    }
    if (kind == '!') {
      const std::size_t colon = rest.find(':');
      std::string_view message = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
      if (message.empty()) message = "the read of the rows failed";
      throw ETunnelError("http: " + std::string(CutText(message, kErrorMessageLimit)));
    }
    RaiseMalformed(record);
  } catch (const ETunnelError& error) {
    failure_ = error.what();
    throw;
  }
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
  script_level_known_ = false;
  script_request_limit_ = 0;
  script_memory_limit_ = 0;
  answered_blocks_.clear();
  session_.SetContentType("application/x-www-form-urlencoded");
  WarnOncePerUrl(url_);
  if (!Run("connect", TReplyKind::kConnect)) return false;
  if (reply_.size() > 1)
    script_level_ = static_cast<int>(std::clamp<std::int64_t>(ReplyNumber(1), 1, 1000));
  if (reply_.size() > 2)
    script_request_limit_ = static_cast<std::uint64_t>(std::max<std::int64_t>(ReplyNumber(2), 0));
  if (reply_.size() > 3)
    script_memory_limit_ = static_cast<std::uint64_t>(std::max<std::int64_t>(ReplyNumber(3), 0));
  script_level_known_ = true;
  // Such a script reads its request bodies itself: PHP need not decode them first.
  if (script_level_ >= kTunnelOutcomeLevel) session_.SetContentType("application/octet-stream");
  return true;
}

std::string TZHttpConnection::BlockRequestBody(const std::vector<std::string>& statements,
                                               const std::vector<bool>& must_change_rows,
                                               const std::vector<bool>& may_share_exchange,
                                               std::size_t count, bool stop_at_failure,
                                               const std::vector<std::string>& tokens,
                                               const std::vector<std::size_t>& ends) const {
  std::string body = BuildConnectionFields();
  AddFormField("commit", "1", body);
  AddFormField("each", "1", body);
  if (stop_at_failure) AddFormField("stop", "1", body);
  // The statement of the time zone, when the request begins with one, changes no row.
  const std::size_t zone = ZoneStatement().empty() ? 0 : 1;
  std::string check(zone, '0'), group(zone, '0');
  for (std::size_t i = 0; i < count; ++i) {
    check += i < must_change_rows.size() && must_change_rows[i] ? '1' : '0';
    group += i < may_share_exchange.size() && may_share_exchange[i] ? '1' : '0';
  }
  AddFormField("check", check, body);
  if (group.find('1') != std::string::npos) AddFormField("group", group, body);
  if (asks_warnings_) AddFormField("warnings", "1", body);
  std::string list;
  for (const std::string& token : tokens) list += (list.empty() ? "" : ",") + token;
  if (!list.empty()) AddFormField("block", list, body);
  if (!ends.empty()) {
    std::string text;
    for (const std::size_t end : ends)
      text += (text.empty() ? "" : ",") + std::to_string(end + zone);
    AddFormField("ends", text, body);
  }
  list.clear();
  for (const std::string& token : answered_blocks_) list += (list.empty() ? "" : ",") + token;
  if (!list.empty()) AddFormField("forget", list, body);
  // The statements' room at once (and the fields added later, the track's), so that the body
  // of a long statement is not grown, and copied, again and again: a byte for each of theirs
  // (only escapes, rare in a long statement, take more).
  std::uint64_t size = body.size() + kBlockFieldsBytes;
  for (std::size_t i = 0; i < count; ++i) size += statements[i].size() + 16;
  body.reserve(static_cast<std::size_t>(size));
  AddZoneStatement(body);
  for (std::size_t i = 0; i < count; ++i)
    AddFormField("r" + std::to_string(i + 1 + zone), statements[i], body);
  return body;
}

std::string TZHttpConnection::ZoneStatement() const {
  if (!script_level_known_ || script_level_ >= kTunnelTimeZoneLevel || time_zone_.empty())
    return "";
  return "SET time_zone = " + QuoteSQLString(time_zone_, true);
}

std::size_t TZHttpConnection::AddZoneStatement(std::string& body) const {
  const std::string statement = ZoneStatement();
  if (statement.empty()) return 0;
  AddFormField("r1", statement, body);
  return 1;
}

std::uint64_t TZHttpConnection::RequestCost(std::uint64_t size, std::size_t statements) const {
  return size + (script_memory_limit_ > 0 ? kTunnelStatementBytes * statements : 0);
}

void TZHttpConnection::CheckRequestSize(std::uint64_t size, std::size_t statements,
                                        std::uint64_t largest_statement, bool exact) const {
  const std::uint64_t cost = RequestCost(size, statements);
  if (script_request_limit_ == 0 || cost <= script_request_limit_) return;
  // A script that tells its memory_limit takes half the memory it leaves; one of level 3 or
  // later that does not, a quarter; an older one what post_max_size lets PHP decode.
  const bool reads_body_itself = script_level_ >= kTunnelOutcomeLevel;
  const std::string limit_text =
      std::to_string(script_request_limit_) + " bytes the tunnel script takes in one request (" +
      (!reads_body_itself         ? "PHP's post_max_size"
       : script_memory_limit_ > 0 ? "half the memory PHP's memory_limit leaves it"
                                  : "a quarter of the memory PHP's memory_limit leaves it") +
      ")";
  // A request of the one statement alone: the connection's fields, the block's own and it.
  const std::uint64_t alone =
      RequestCost(BuildConnectionFields().size() + kBlockFieldsBytes + largest_statement, 1);
  if (alone > script_request_limit_) {
    // Committing more often does not help: the script needs more room.
    std::string help = "raise the tunnel script's PHP post_max_size";
    if (reads_body_itself) {
      help = "raise the tunnel script's PHP memory_limit";
      if (script_memory_limit_ > 0) {
        constexpr std::uint64_t kMiB = 1024 * 1024;
        const std::uint64_t needed = script_memory_limit_ + 2 * (alone - script_request_limit_);
        help += " to at least " + std::to_string((needed + kMiB - 1) / kMiB) + "M";
      }
    }
    throw ETunnelError("http: one statement takes " + std::string(exact ? "" : "at least ") +
                       std::to_string(alone) + " bytes in a request, more than the " + limit_text +
                       "; " + help);
  }
  throw ETunnelError("http: the " + std::to_string(statements) +
                     " statements up to the next COMMIT take " +
                     (exact ? std::to_string(cost) + " bytes, more than the " + limit_text
                            : "more than the " + limit_text) +
                     "; commit more often");
}

void TZHttpConnection::CheckBlockFits(std::uint64_t statement_bytes, std::size_t statements,
                                      std::uint64_t largest_statement) const {
  if (script_request_limit_ == 0) return;
  CheckRequestSize(BuildConnectionFields().size() + kBlockFieldsBytes + statement_bytes, statements,
                   largest_statement, false);
}

TTunnelBlockReply TZHttpConnection::RunBlock(const std::vector<std::string>& statements,
                                             const std::vector<bool>& must_change_rows,
                                             bool stop_at_failure,
                                             const std::vector<bool>& may_share_exchange) {
  SetErrorText("");
  reply_ = {"0", "0"};
  try {
    if (!pending_.empty())
      throw ETunnelError("http: a block cannot run while a transaction has statements pending");
    if (script_level_ < kTunnelBlockLevel)
      throw ETunnelError("http: the tunnel script is too old to run statements in blocks");
    const bool keeps_outcomes = script_level_ >= kTunnelOutcomeLevel;
    const std::string token = keeps_outcomes ? NewBlockToken() : std::string();
    std::string body = BlockRequestBody(
        statements, must_change_rows, may_share_exchange, statements.size(), stop_at_failure,
        keeps_outcomes ? std::vector<std::string>{token} : std::vector<std::string>{}, {});
    const bool sets_zone = !ZoneStatement().empty();
    CheckRequestSize(body.size(), statements.size() + (sets_zone ? 1 : 0),
                     LargestRequestField(statements, statements.size()));
    std::string reply_body;
    TReplyStrings strings;
    try {
      TrackRequest(body);
      struct TUntrack {
        TZHttpConnection& connection;
        ~TUntrack() { connection.UntrackRequest(); }
      } untrack{*this};
      HttpRequest(session_, url_, body, false, reply_body);
      strings = ParseTunnelReply(reply_body, TReplyKind::kBlock);
      if (sets_zone) DropZoneAnswer(strings);
      if (strings.size() - 3 > statements.size()) RaiseMalformedPayload(reply_body.size() - 3);
    } catch (const std::exception& error) {
      // A request that never reached the web server changed nothing. Otherwise the script may
      // have run the block, or may still run it: a script that keeps outcomes tells; an older
      // one answers "err:" only before it runs anything.
      const auto* tunnel_error = dynamic_cast<const ETunnelError*>(&error);
      // Nothing more is asked of a web server that lost an answer: this request carried the
      // forget of the block before, and a record the script still holds goes with its sweep.
      answered_blocks_.clear();
      TTunnelBlockOutcome outcome = TTunnelBlockOutcome::kUnknown;
      if (tunnel_error && tunnel_error->NotSent())
        outcome = TTunnelBlockOutcome::kRolledBack;
      else if (keeps_outcomes)
        outcome = AskBlockOutcome(token);
      else if (reply_body.starts_with("err:"))
        outcome = TTunnelBlockOutcome::kRolledBack;
      throw ETunnelBlockLost(error.what(), outcome);
    }
    answered_blocks_.clear();
    if (keeps_outcomes) answered_blocks_.push_back(token);
    return MakeBlockReply(strings);
  } catch (const std::exception& e) {
    SetErrorText(e.what());
    throw;
  }
}

std::size_t TZHttpConnection::BeginBlocks(const std::vector<std::string>& statements,
                                          const std::vector<bool>& must_change_rows,
                                          const std::vector<bool>& may_share_exchange,
                                          const std::vector<std::size_t>& ends,
                                          bool stop_at_failure) {
  SetErrorText("");
  reply_ = {"0", "0"};
  blocks_stream_.reset();
  blocks_tokens_.clear();
  blocks_answered_ = 0;
  blocks_set_zone_ = !ZoneStatement().empty();
  try {
    if (!pending_.empty())
      throw ETunnelError("http: a block cannot run while a transaction has statements pending");
    if (script_level_ < kTunnelBlocksLevel)
      throw ETunnelError("http: the tunnel script is too old to run several blocks a request");
    if (ends.empty() || ends.back() != statements.size())
      throw ETunnelError("http: the blocks do not end with their statements");
    // As many whole blocks as the script takes in one request, at least the first.
    std::size_t blocks = std::min(ends.size(), kTunnelBlocksPerRequest);
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < blocks; ++i) tokens.push_back(NewBlockToken());
    std::string body;
    for (;;) {
      std::vector<std::size_t> sent_ends(ends.begin(), ends.begin() + blocks);
      body = BlockRequestBody(statements, must_change_rows, may_share_exchange,
                              sent_ends.back(), stop_at_failure, tokens, sent_ends);
      const std::uint64_t cost =
          RequestCost(body.size(), sent_ends.back() + (blocks_set_zone_ ? 1 : 0));
      if (blocks == 1 || script_request_limit_ == 0 || cost <= script_request_limit_) break;
      // Fewer blocks: in proportion to the size, at least one fewer.
      const std::size_t fit = static_cast<std::size_t>(static_cast<double>(blocks) *
                                                       static_cast<double>(script_request_limit_) /
                                                       static_cast<double>(cost));
      blocks = std::max<std::size_t>(1, std::min(fit, blocks - 1));
      tokens.resize(blocks);
    }
    CheckRequestSize(body.size(), ends[blocks - 1] + (blocks_set_zone_ ? 1 : 0),
                     LargestRequestField(statements, ends[blocks - 1]));
    blocks_tokens_ = std::move(tokens);
    // The request runs while its answers come: it counts as in flight until the next one.
    TrackRequest(body);
    try {
      blocks_stream_ = std::make_unique<TZHttpStream>(session_, url_, std::move(body),
                                                      TStreamRecords::kBlockAnswers);
      const TReplyStrings& head = blocks_stream_->Head();
      if (head.size() != 6 || head[0] != "1" || head[2] != "block")
        throw ETunnelError("http: the tunnel script did not answer with the blocks' answers");
    } catch (const std::exception& error) {
      const auto* tunnel_error = dynamic_cast<const ETunnelError*>(&error);
      LoseBlocks(error.what(), tunnel_error && tunnel_error->NotSent());
    }
    // The forget went with this request.
    answered_blocks_.clear();
    return blocks_tokens_.size();
  } catch (const std::exception& e) {
    SetErrorText(e.what());
    throw;
  }
}

bool TZHttpConnection::NextBlockReply(TTunnelBlockReply& reply) {
  if (!blocks_stream_) return false;
  TReplyStrings strings;
  try {
    std::vector<std::string> values;
    if (!blocks_stream_->NextRow(values)) {
      blocks_stream_.reset();
      return false;
    }
    if (values.size() != 1 || values[0].empty() || blocks_answered_ >= blocks_tokens_.size())
      throw ETunnelError("http: the tunnel script answered more blocks than it was sent");
    strings = ParseTunnelReply("OK:" + values[0].substr(1), TReplyKind::kBlock);
    if (blocks_answered_ == 0 && blocks_set_zone_) DropZoneAnswer(strings);
  } catch (const std::exception& error) {
    SetErrorText(error.what());
    LoseBlocks(error.what(), false);
  }
  answered_blocks_.push_back(blocks_tokens_[blocks_answered_++]);
  reply = MakeBlockReply(strings);
  return true;
}

std::size_t TZHttpConnection::AbandonBlocks() {
  if (!blocks_stream_) return 0;
  blocks_stream_.reset();
  std::size_t committed = 0;
  for (std::size_t i = blocks_answered_; i < blocks_tokens_.size(); ++i) {
    if (AskBlockOutcome(blocks_tokens_[i]) != TTunnelBlockOutcome::kCommitted) break;
    ++committed;
  }
  blocks_tokens_.clear();
  return committed;
}

void TZHttpConnection::LoseBlocks(const std::string& message, bool not_sent) {
  blocks_stream_.reset();
  // Nothing more is asked of a web server that lost an answer (see RunBlock).
  answered_blocks_.clear();
  TTunnelBlockOutcome outcome = TTunnelBlockOutcome::kRolledBack;
  std::size_t committed = 0;
  if (!not_sent) {
    // The blocks run in order and the request ends at one that was not committed.
    outcome = TTunnelBlockOutcome::kCommitted;
    for (std::size_t i = blocks_answered_; i < blocks_tokens_.size(); ++i) {
      const TTunnelBlockOutcome told = AskBlockOutcome(blocks_tokens_[i]);
      if (told != TTunnelBlockOutcome::kCommitted) {
        outcome = told;
        break;
      }
      ++committed;
    }
  }
  SetErrorText(message);
  throw ETunnelBlockLost(message, outcome, committed);
}

// The session's exchanges within kOutcomeQuestionSeconds (or the session's shorter timeouts)
// while it lives: a request about blocks (a question, a forget) has a short bound of its own. A
// web server or database server too busy to answer a block is usually too busy to answer this
// as well, and the run must not wait a second read timeout for it, neither when a block's
// answer was lost nor when the run has ended.
class TShortExchanges {
 public:
  explicit TShortExchanges(THttpSession& session)
      : session_(session),
        connect_timeout_(session.ConnectTimeout()),
        exchange_timeout_(session.ExchangeTimeout()) {
    session_.SetConnectTimeout(Bounded(connect_timeout_));
    session_.SetExchangeTimeout(Bounded(session_.ReadTimeout()));
  }
  ~TShortExchanges() {
    session_.SetConnectTimeout(connect_timeout_);
    session_.SetExchangeTimeout(exchange_timeout_);
  }
  TShortExchanges(const TShortExchanges&) = delete;
  TShortExchanges& operator=(const TShortExchanges&) = delete;

 private:
  static unsigned int Bounded(unsigned int seconds) {
    return seconds > 0 ? std::min(seconds, kOutcomeQuestionSeconds) : kOutcomeQuestionSeconds;
  }
  THttpSession& session_;
  unsigned int connect_timeout_;
  unsigned int exchange_timeout_;
};

bool TZHttpConnection::ForgetAnsweredBlock() {
  if (answered_blocks_.empty() || script_level_ < kTunnelOutcomeLevel) return true;
  std::string body = BuildConnectionFields();
  std::string list;
  for (const std::string& token : answered_blocks_) list += (list.empty() ? "" : ",") + token;
  AddFormField("forget", list, body);
  // Asked once: a record the script did not remove goes with its sweep.
  answered_blocks_.clear();
  const TShortExchanges bound(session_);
  try {
    std::string reply_body;
    HttpRequest(session_, url_, body, false, reply_body);
    const TReplyStrings strings = ParseTunnelReply(reply_body, TReplyKind::kConnect);
    return !strings.empty() && strings[0] == "forgot";
  } catch (const std::exception&) {
    return false;
  }
}

TTunnelBlockOutcome TZHttpConnection::AskBlockOutcome(const std::string& token) {
  const TShortExchanges bound(session_);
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

bool TZHttpConnection::ExecuteStreamed(std::string_view statement_text) {
  const std::string_view statement = TrimView(statement_text);
  const bool in_emulated_transaction = in_transaction_ && emulation_;
  if (script_level_ < kTunnelStreamLevel || statement.empty() ||
      EqualsIgnoreCase(statement, "begin") || EqualsIgnoreCase(statement, "rollback") ||
      EqualsIgnoreCase(statement, "commit") || EqualsIgnoreCase(statement, "end") ||
      (in_emulated_transaction && !IsNotReplayed(statement)))
    return Execute(statement);
  SetErrorText("");
  reply_ = {"0", "0"};
  stream_.reset();
  const bool commit = !in_emulated_transaction;
  // The open transaction's statements go before the read, as with every request.
  std::string body = BuildConnectionFields();
  if (commit) AddFormField("commit", "1", body);
  AddFormField("stream", "1", body);
  const std::size_t zone = AddZoneStatement(body);
  for (std::size_t i = 0; i < pending_.size(); ++i)
    AddFormField("r" + std::to_string(i + 1 + zone), pending_[i], body);
  AddFormField("r" + std::to_string(pending_.size() + 1 + zone), statement, body);
  // The rows come while the request runs: it counts as in flight until the next one.
  TrackRequest(body);
  bool ok = true;
  try {
    session_.ClearAbort();
    auto stream = std::make_shared<TZHttpStream>(session_, url_, body);
    reply_ = stream->Head();
    last_stream_ = stream;
    if (ReplyNumber(0) == 0) {
      // A statement without rows: its end confirms that it ran (and was committed).
      std::vector<std::string> none;
      stream->NextRow(none);
    } else {
      stream_ = std::move(stream);
    }
  } catch (const std::exception& e) {
    SetErrorText(e.what());
    reply_ = {"0", "0"};
    ok = false;
  }
  if (commit) {
    in_transaction_ = false;
    pending_.clear();
  }
  return ok;
}

void TZHttpConnection::AbortExchange() {
  session_.Abort();
  CancelStream();
}

bool TZHttpConnection::CancelStream() {
  const std::shared_ptr<TZHttpStream> stream = last_stream_.lock();
  if (!stream) return false;
  stream->Cancel();
  return true;
}

void TZHttpConnection::TrackRequest(std::string& body) {
  auto target = std::make_shared<TTunnelRequestTarget>();
  target->Url = url_;
  target->Fields = BuildConnectionFields();
  target->Token = NewBlockToken();
  target->Secret = session_.Secret();
  target->AcceptUntrustedCertificate = session_.AcceptUntrustedCertificate();
  AddFormField("track", target->Token, body);
  std::lock_guard<std::mutex> lock(tracked_mutex_);
  tracked_ = std::move(target);
}

void TZHttpConnection::UntrackRequest() {
  std::lock_guard<std::mutex> lock(tracked_mutex_);
  tracked_.reset();
}

std::shared_ptr<const TTunnelRequestTarget> TZHttpConnection::RequestInFlight() const {
  std::lock_guard<std::mutex> lock(tracked_mutex_);
  return tracked_;
}

bool EndTunnelRequest(const TTunnelRequestTarget& target) {
  try {
    THttpSession session;
    session.SetConnectTimeout(kTunnelKillSeconds);
    session.SetExchangeTimeout(kTunnelKillSeconds);
    session.SetReadTimeout(kTunnelKillSeconds);
    session.SetSecret(target.Secret);
    session.SetAcceptUntrustedCertificate(target.AcceptUntrustedCertificate);
    std::string body = target.Fields;
    AddFormField("kill", target.Token, body);
    std::string reply_body;
    HttpRequest(session, target.Url, body, false, reply_body);
    const TReplyStrings strings = ParseTunnelReply(reply_body, TReplyKind::kConnect);
    return !strings.empty() && strings[0] == "killed";
  } catch (const std::exception&) {
    return false;
  }
}

bool TZHttpConnection::Run(std::string_view statement_text, TReplyKind kind) {
  SetErrorText("");
  reply_ = {"0", "0"};
  stream_.reset();
  const std::string_view statement = TrimView(statement_text);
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
    std::string body = BuildRequestBody(commit);
    if (kind != TReplyKind::kConnect) TrackRequest(body);
    std::string reply_body;
    HttpRequest(session_, url_, body, false, reply_body);
    reply_ = ParseTunnelReply(reply_body, kind);
  } catch (const std::exception& e) {
    SetErrorText(e.what());
    ok = false;
  }
  UntrackRequest();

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
  if (!time_zone_.empty()) AddFormField("time_zone", time_zone_, body);
  return body;
}

std::string TZHttpConnection::BuildRequestBody(bool commit) const {
  std::string body = BuildConnectionFields();
  if (commit) AddFormField("commit", "1", body);
  // The reply describes the last statement: the time zone's, before the others, goes unseen.
  const std::size_t zone = pending_.empty() ? 0 : AddZoneStatement(body);
  for (std::size_t i = 0; i < pending_.size(); ++i)
    AddFormField("r" + std::to_string(i + 1 + zone), pending_[i], body);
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

TZHttpResult::TZHttpResult(const TZHttpConnection& connection)
    : TZHttpResult(connection.ReplyStrings()) {}

TZHttpResult::TZHttpResult(TReplyStrings reply) : reply_(std::move(reply)) {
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
  DescribeFields();
}

TZMyHttpResult::TZMyHttpResult(std::shared_ptr<TZHttpStream> stream)
    : TZHttpResult(stream->Head()), stream_(std::move(stream)) {
  DescribeFields();
}

void TZMyHttpResult::DescribeFields() {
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
  if (stream_) {
    has_row_ = false;
    if (!stream_error_.empty()) return nullptr;
    try {
      if (!stream_->NextRow(stream_row_)) return nullptr;
    } catch (const std::exception& e) {
      stream_error_ = e.what();
      if (stream_error_.empty()) stream_error_ = "http: the read of the rows failed";
      return nullptr;
    }
    for (unsigned int i = 0; i < field_count_ && i < stream_row_.size(); ++i) {
      std::string& value = stream_row_[i];
      row_[i] = value.empty() ? nullptr : value.data() + 1;
      lengths_[i] = value.empty() ? 0 : value.size() - 1;
    }
    row_count_ = stream_->RowsRead();
    has_row_ = true;
    return row_.data();
  }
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
  if (stream_) return;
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
