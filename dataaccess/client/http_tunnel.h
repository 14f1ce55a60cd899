// The HTTP tunnel transport: a connection whose settings name a tunnel script reaches the MySQL
// server through a script on a web server next to the database (our own is
// tunnel/orvproxy.php). Every statement is posted, form-encoded, to the script, which runs it and
// answers in a compact text format.
//
// In short: a request is one POST (user agent "ORV") of the fields server, host, port, user,
// password, dbname, [charset], [time_zone], [commit=1], r1 .. rN and those of the script's later
// levels; the header "X-ORV-Secret: <secret>" only when the session has a secret (the
// connection's HTTPSecret tunnel setting). A reply is "OK:" + strings (each a length byte
// 0..254, or 255 and a 32-bit little-endian length, then the bytes), "err:" + message, or
// anything else (malformed). "connect" tells the script's level: 2 runs blocks (each, stop,
// check, group), 3 adds block outcomes (block, forget, outcome) and streamed reads (stream), 4
// several blocks in one request (ends), 5 sets the session's time zone (time_zone; an older
// script ignores the field, so that a request to it begins with the statement "SET time_zone"
// instead, whose answer is not the caller's). A request that runs statements carries a token
// (track), under which the
// script notes its connection to the database server, so that a request with that token (kill)
// can end it there (RequestInFlight, EndTunnelRequest). Requests are stateless, so without
// blocks a transaction is emulated: its statements are sent again with every request and made
// permanent only by the one that carries commit. The full description of requests and replies
// at every level is the section "Protocol" of tunnel/README.md; keep this file's encoder and
// parsers in step with it.
//
// A connection to a plain http:// URL sends the database password readable with every request:
// its first connect hands a warning to the tunnel warning hook, once per URL in the process.
// User name and password in the URL (https://user:password@host/orvproxy.php) go to the web
// server as HTTP authentication.
#pragma once

#include <mysql.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/client/statement_warnings.h"
#include "platform/exceptions.h"

namespace dv {

namespace myapi {
struct TMySqlHandle;
}

// A failed tunnel exchange; the message is the text the client handle reports.
class ETunnelError : public EDatabaseError {
 public:
  // not_sent: the request never reached the web server (no connection, no TLS session).
  explicit ETunnelError(const std::string& message, bool not_sent = false)
      : EDatabaseError(message), not_sent_(not_sent) {}
  bool NotSent() const { return not_sent_; }

 private:
  bool not_sent_;
};

// What a block whose answer was lost did: known from the script's record, or not known (a
// script older than kTunnelOutcomeLevel, or a commit under way when the client asked).
enum class TTunnelBlockOutcome { kRolledBack, kCommitted, kUnknown };

// A block's exchange failed after its request may have reached the script; the message is the
// exchange's failure. Of a request of several blocks: the first CommittedBlocks() of the
// blocks that were not answered were committed, and Outcome() tells what became of the next
// one (kCommitted: there is none, all were).
class ETunnelBlockLost : public ETunnelError {
 public:
  ETunnelBlockLost(const std::string& message, TTunnelBlockOutcome outcome,
                   std::size_t committed_blocks = 0)
      : ETunnelError(message), outcome_(outcome), committed_blocks_(committed_blocks) {}
  TTunnelBlockOutcome Outcome() const { return outcome_; }
  std::size_t CommittedBlocks() const { return committed_blocks_; }

 private:
  TTunnelBlockOutcome outcome_;
  std::size_t committed_blocks_;
};

// ---- Request encoding -------------------------------------------------------------------------

// Form encoding of a field name or value, byte by byte: a blank becomes "+"; bytes 0..31 and
// "%", "&", "+", "=" become "%" and two upper-case hexadecimal digits; every other byte (128..255
// included) is kept.
std::string EncodeFormValue(std::string_view value);

// Appends "name=value" (both encoded) to a form body, with "&" before it when the body is not
// empty.
void AddFormField(std::string_view name, std::string_view value, std::string& body);

// ---- Reply parsing ----------------------------------------------------------------------------

using TReplyStrings = std::vector<std::string>;

enum class TReplyKind {
  kConnect,    // [0] server version; further strings are ignored
  kStatement,  // counts, field descriptions and values, which must fit the strings
  kBlock,      // "block", an outcome, the commit's error text, one string per statement run
  kOutcome,    // "outcome" and what a block did
};

// Reads a whole response body. Returns the payload strings of an "OK:" reply; raises
// ETunnelError with "http: " and at most 200 characters of the message for an "err:" reply, and
// with "http: mailformed responce \"<first 300 characters>\"" for a body that begins with
// neither. An "OK:" payload whose last string runs past its end was cut short: "http: the web
// server ended the reply early; ..."; one whose strings do not fit the kind of reply (statement
// replies: counts beyond their strings) is malformed, told by its size alone (it may hold the
// rows of a table, which a message must not carry).
TReplyStrings ParseTunnelReply(std::string_view body, TReplyKind kind);

// A reply string read as a number: a 64-bit decimal integer, 0 when the text is not one.
std::int64_t ReplyTextToNumber(std::string_view text);

// ---- HTTP exchange ----------------------------------------------------------------------------

// Receives the transport's warnings (a tunnel URL that is not encrypted) for the user; the
// front end installs it. Installing and calling are thread-safe; the hook is called on the
// thread that connects, without a lock held. An empty hook drops the warnings.
using TTunnelWarningHook = std::function<void(const std::string& text)>;
void SetTunnelWarningHook(TTunnelWarningHook hook);

// The warning for a tunnel URL: for a plain http:// URL (any letter case) a text that names the
// URL without its user name and password; "" for any other URL.
std::string PlainHttpWarning(std::string_view url);

// Receives (bytes read so far, content length or 0 when unknown) while a reply is read and once
// at its end.
using THttpProgress = std::function<void(std::uint64_t bytes_read, std::uint64_t content_length)>;

// One HTTP client session (a libcurl easy handle): the network connection is kept alive between
// exchanges. TLS certificates and host names are verified unless the session is told to accept
// an untrusted certificate.
class THttpSession {
 public:
  THttpSession();
  ~THttpSession();
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  // Accept a server certificate that cannot be verified (unknown authority, other host name,
  // expired). Off by default.
  void SetAcceptUntrustedCertificate(bool accept) { accept_untrusted_certificate_ = accept; }
  bool AcceptUntrustedCertificate() const { return accept_untrusted_certificate_; }
  // Seconds an exchange may take to reach the web server (0: 60), and seconds it may go on
  // without receiving a byte (0: no limit). An exchange that runs out of either raises
  // ETunnelError "http: the web server did not answer within N s".
  void SetConnectTimeout(unsigned int seconds) { connect_timeout_ = seconds; }
  unsigned int ConnectTimeout() const { return connect_timeout_; }
  void SetReadTimeout(unsigned int seconds) { read_timeout_ = seconds; }
  unsigned int ReadTimeout() const { return read_timeout_; }
  // Seconds a whole exchange may take (0: no limit); one that runs out raises the same
  // ETunnelError, naming the shorter of this and the read timeout.
  void SetExchangeTimeout(unsigned int seconds) { exchange_timeout_ = seconds; }
  unsigned int ExchangeTimeout() const { return exchange_timeout_; }
  // The shared secret sent as the header "X-ORV-Secret" with every exchange ("": no header).
  // An exchange with a secret that holds a control character raises ETunnelError "http: the
  // tunnel secret holds a control character" before anything is sent.
  void SetSecret(std::string secret) { secret_ = std::move(secret); }
  const std::string& Secret() const { return secret_; }
  // The content type of a POST's body; the form type until set otherwise.
  void SetContentType(std::string type) { content_type_ = std::move(type); }
  const std::string& ContentType() const { return content_type_; }
  // Any thread: ends the exchange under way (also a streamed read of these settings) within
  // about a second, with ETunnelError "http: the exchange was cancelled". The session's next
  // exchange clears the request.
  void Abort() { aborted_.store(true); }
  void ClearAbort() { aborted_.store(false); }
  const std::atomic<bool>& Aborted() const { return aborted_; }

 private:
  friend void HttpRequest(THttpSession&, const std::string&, const std::string&, bool, std::string&,
                          const THttpProgress&);
  void* curl_ = nullptr;  // CURL*, created at the first exchange
  bool accept_untrusted_certificate_ = false;
  unsigned int connect_timeout_ = 0;
  unsigned int read_timeout_ = 0;
  unsigned int exchange_timeout_ = 0;
  std::string secret_;
  std::string content_type_ = "application/x-www-form-urlencoded";
  std::atomic<bool> aborted_{false};
};

// Performs one exchange: a POST of the form body (or a GET without one) to the URL; the whole
// response body goes to reply. Raises ETunnelError "http: <reason>" when the exchange fails and
// "http: <status> <status text>" for a status above 299; when the body of such a reply is the
// script's "err:" reply (PHP gives a script that ran out of its memory_limit status 500, and the
// script's shutdown handler still writes why), ": " and its message follow, at most 200 bytes
// with control characters as "?". Only http and https URLs are used; redirects are not
// followed.
void HttpRequest(THttpSession& session, const std::string& url, const std::string& body,
                 bool use_get, std::string& reply, const THttpProgress& progress = {});

// ---- Tunnel connection ------------------------------------------------------------------------

// The answer of a block run (see the wire format above). kCommitUnknown: the script's
// connection to the database server was lost while its COMMIT was under way, so nobody can tell
// whether the server kept the block (CommitError says what failed).
struct TTunnelBlockReply {
  enum class TEnd { kCommitted, kRolledBack, kCommitFailed, kCommitUnknown };
  struct TStatement {
    bool Failed = false;
    std::int64_t Rows = 0;  // affected rows (rows returned by a statement that gives rows)
    int ErrorNumber = 0;    // the server's error number of a failed statement
    std::string Message;    // its error text
    // What the server changed of a statement that ran (asked for with SetAsksWarnings; a
    // script that does not know the field tells nothing: none).
    TStatementWarnings Warnings;
  };
  std::vector<TStatement> Statements;  // those the script ran, in order
  TEnd End = TEnd::kRolledBack;
  std::string CommitError;
};

// The first script level that runs blocks.
inline constexpr int kTunnelBlockLevel = 2;
// The first script level that keeps blocks' outcomes for clients that lost the answer.
inline constexpr int kTunnelOutcomeLevel = 3;
// The first script level that streams a read.
inline constexpr int kTunnelStreamLevel = 3;
// The first script level that runs several blocks in one request, and the most blocks a request
// carries (the script holds a record file of each open while the request runs).
inline constexpr int kTunnelBlocksLevel = 4;
inline constexpr std::size_t kTunnelBlocksPerRequest = 200;
// The first script level that sets the session's time zone from the field time_zone.
inline constexpr int kTunnelTimeZoneLevel = 5;
// The most statement text (bytes in UTF-8) the program puts in one request of blocks.
inline constexpr std::size_t kTunnelRequestStatementBytes = 2 * 1024 * 1024;
// What a script that tells its memory_limit holds for each statement of a request besides its
// text (its field, its place in the list of statements, its answer): a request counts against
// the script's limit with this many bytes more per statement.
inline constexpr std::uint64_t kTunnelStatementBytes = 256;

// What the records of a streamed reply are: the rows of a read, or the answers of the blocks of a
// request of several blocks. A reply cut short names how many came ("after 3 rows", "after the
// answers of 3 blocks").
enum class TStreamRecords { kRows, kBlockAnswers };

// One streamed read (stream mode above): the rows of a statement, received while the script
// sends them. The transfer has an HTTP connection of its own and goes on only while the caller
// asks for rows: the web server waits (its writes block) while the caller works, so the memory
// of both ends is bounded by the rows in flight, never by the whole result. Destroying the
// stream ends the transfer at once. Cancel may be called from any thread; every other call
// belongs to one thread at a time.
class TZHttpStream {
 public:
  // Sends the request and waits for the reply's head (the field descriptions). Raises
  // ETunnelError as HttpRequest does (an error status with the script's message too), with
  // "http: " and the message of an "err:" reply, and for a malformed head. records: what a
  // record of the reply is, for the message of a reply cut short.
  TZHttpStream(const THttpSession& settings, const std::string& url, std::string body,
               TStreamRecords records = TStreamRecords::kRows);
  ~TZHttpStream();
  TZHttpStream(const TZHttpStream&) = delete;
  TZHttpStream& operator=(const TZHttpStream&) = delete;

  // The head as a statement reply without rows: [field count, affected rows, descriptors].
  const TReplyStrings& Head() const { return head_; }
  // Moves to the next row: its value strings ("" for NULL, else a marker character and the
  // value's bytes) go to values; false after the last row, once the script confirmed that all
  // were sent. Raises ETunnelError when the read failed, was cancelled, or the reply was
  // malformed or cut short; every later call raises the same.
  bool NextRow(std::vector<std::string>& values);
  std::uint64_t RowsRead() const { return rows_; }
  // Ends the transfer: a waiting or later NextRow raises.
  void Cancel();

 private:
  // Receives more of the body (waits for it); false when the transfer is over.
  bool Receive();
  // Whether count bytes are there beyond the read position (receiving as needed).
  bool Have(std::size_t count);
  // Reads one length-prefixed string at the read position; false when the body ended first.
  bool ReadString(std::string& out);
  void ReadHead();
  // Raises the failure of a body that ended (or failed) before its last record.
  [[noreturn]] void RaiseCutShort();
  // Raises for an HTTP status above 299 and for a transfer that ended with a failure.
  void RaiseIfTransferFailed();

  struct TTransfer;
  std::unique_ptr<TTransfer> transfer_;
  std::string buffer_;  // received and not yet consumed from pos_ on
  std::size_t pos_ = 0;
  TReplyStrings head_;
  unsigned int field_count_ = 0;
  std::uint64_t rows_ = 0;
  TStreamRecords records_;
  bool at_end_ = false;
  std::string failure_;  // once set, every NextRow raises it
};

// What ends a request of a tunnel connection on the server (EndTunnelRequest): the script's URL,
// the session's settings, the request's connection fields and the token it was tracked under.
struct TTunnelRequestTarget {
  std::string Url;
  std::string Fields;
  std::string Token;
  std::string Secret;
  bool AcceptUntrustedCertificate = false;
};

// The longest EndTunnelRequest takes: a Cancel or an ending program must not wait for a web
// server that does not answer.
inline constexpr unsigned int kTunnelKillSeconds = 3;

// Any thread: has the tunnel script end the request of that target on the database server (the
// script ends the request's connection there, so that the statement it waits for fails and the
// web server's worker is free), within kTunnelKillSeconds. True when the script ended it; false
// when the request had ended, the exchange failed, or the script is older than this program.
// Never raises.
bool EndTunnelRequest(const TTunnelRequestTarget& target);

// One tunnel connection: the connection facts, the emulated transaction and the last reply.
class TZHttpConnection {
 public:
  explicit TZHttpConnection(std::string url);
  virtual ~TZHttpConnection();
  TZHttpConnection(const TZHttpConnection&) = delete;
  TZHttpConnection& operator=(const TZHttpConnection&) = delete;

  // Where the error text of a failed statement goes ("" clears it).
  virtual void SetErrorText(const std::string& text) = 0;
  // The value of the form field "server".
  virtual std::string GetServerKind() const = 0;
  // Stores the connection facts and runs the statement "connect"; the first connect to a plain
  // http:// URL in the process warns first (PlainHttpWarning, through the warning hook).
  virtual bool Connect(const std::string& host, const std::string& port, const std::string& user,
                       const std::string& password, const std::string& database);

  // Runs one statement with transaction emulation; false on failure, with the error text
  // already set. Never raises.
  bool Execute(std::string_view statement);
  // Runs a read whose rows the caller then takes with TakeStream and reads one by one: streamed
  // when the script is of kTunnelStreamLevel or later (the reply strings then hold the head
  // only), else as Execute does (the whole reply; TakeStream gives null). Statements that
  // change the emulated transaction, and inside one those that are sent again, run as Execute
  // does. False on failure, with the error text set. Never raises.
  bool ExecuteStreamed(std::string_view statement);
  // The stream of the last ExecuteStreamed, handed over once (null when there is none).
  std::shared_ptr<TZHttpStream> TakeStream() { return std::move(stream_); }
  // Cancels the connection's latest stream while it lives (from any thread, with the
  // connection's user waiting in it); false when there is none.
  bool CancelStream();
  // Any thread: ends the exchange the connection's user waits in now, and its latest stream
  // (THttpSession::Abort, CancelStream).
  void AbortExchange();
  // Any thread: what ends the connection's latest request on the server (EndTunnelRequest);
  // null when none may still run. Every request that runs statements carries a token of its
  // own (field track), under which the script notes its connection to the database server;
  // the request of a streamed read counts until the next request.
  std::shared_ptr<const TTunnelRequestTarget> RequestInFlight() const;
  // Whether block requests ask the script for the warnings of their statements (field
  // warnings): each answer then tells what the server changed of its statement on the way in.
  void SetAsksWarnings(bool value) { asks_warnings_ = value; }
  bool AsksWarnings() const { return asks_warnings_; }
  // Runs statements as one block in one exchange (the script must be of kTunnelBlockLevel or
  // later), committed unless a failure stopped it; must_change_rows holds one flag per
  // statement. Not while the emulated transaction has statements pending (that raises). Raises
  // ETunnelError when the block cannot be sent, and ETunnelBlockLost when its exchange fails or
  // the reply does not fit the statements, after asking the script what the block did (a
  // script of kTunnelOutcomeLevel or later); the error text is set as well.
  // may_share_exchange (one flag per statement, none: all false) marks the statements the script
  // may run together in one exchange with the database server (field group).
  TTunnelBlockReply RunBlock(const std::vector<std::string>& statements,
                             const std::vector<bool>& must_change_rows, bool stop_at_failure,
                             const std::vector<bool>& may_share_exchange = {});
  // Sends blocks in one request (the script must be of kTunnelBlocksLevel or later): ends[i] is
  // the number of statements up to the end of block i (the last: all of them), the flags as for
  // RunBlock. Sends as many whole blocks from the first on as the script takes in one request
  // (at most kTunnelBlocksPerRequest) and answers how many; their answers then come one by one
  // through NextBlockReply, each as soon as the script has ended its block. Raises as RunBlock
  // does when the request cannot be sent or its answer does not begin.
  std::size_t BeginBlocks(const std::vector<std::string>& statements,
                          const std::vector<bool>& must_change_rows,
                          const std::vector<bool>& may_share_exchange,
                          const std::vector<std::size_t>& ends, bool stop_at_failure);
  // The answer of the next block of the request begun last; false after the last answer (the
  // script ends the request at a block it did not commit: the blocks after it did not run).
  // Raises ETunnelBlockLost when the answers end early or do not fit, after asking the script
  // about the blocks that were not answered, in order, up to one that was not committed.
  bool NextBlockReply(TTunnelBlockReply& reply);
  // Gives up the answers of the request of several blocks begun last: asks the script about the
  // blocks not answered, in order, so that they no longer run, up to one it had not committed;
  // answers how many it had committed. Never raises (a question that fails ends the asking).
  std::size_t AbandonBlocks();
  // After the last block of a run: has the script forget the record of the block answered last
  // (a request with the connection fields and field forget only, answered ["forgot"]), so that
  // it does not wait for the script's sweep. Nothing when no block was answered since the last
  // forget, when the exchange of the last block failed (the web server is not asked again), or
  // when the script keeps no records. The request has a short bound of its own (at most 5 s, as
  // a question about an outcome): the run has ended, and a web server or database server that
  // does not answer must not hold its end up for a read timeout. False when the request failed
  // (the sweep removes the record then); never raises.
  bool ForgetAnsweredBlock();
  // The script's level, the largest request it takes and PHP's memory_limit there in bytes (0:
  // not known), from the connect reply.
  int ScriptLevel() const { return script_level_; }
  std::uint64_t ScriptRequestLimit() const { return script_request_limit_; }
  std::uint64_t ScriptMemoryLimit() const { return script_memory_limit_; }
  // Raises the failure of a block whose request cannot stay within the script's limit, before
  // the block is whole: statement_bytes is at least what its statements (statements of them)
  // take in a request and largest_statement at least what its largest one takes alone.
  // Nothing when the limit is not known or not reached.
  void CheckBlockFits(std::uint64_t statement_bytes, std::size_t statements,
                      std::uint64_t largest_statement) const;

  // Strings of the last reply ("0", "0" before each statement); an index beyond the end reads
  // as "" and 0.
  const TReplyStrings& ReplyStrings() const { return reply_; }
  const std::string& ReplyString(std::size_t index) const;
  std::int64_t ReplyNumber(std::size_t index) const;

  // The form body of a request carrying the pending statements.
  std::string BuildRequestBody(bool commit) const;
  // The connection fields of every request (server .. charset, time_zone).
  std::string BuildConnectionFields() const;

  const std::string& Url() const { return url_; }
  void SetCharsetName(std::string name) { charset_name_ = std::move(name); }
  const std::string& CharsetName() const { return charset_name_; }
  // The session's time zone, sent with every request (field time_zone; "" sends none). A
  // script older than kTunnelTimeZoneLevel ignores the field and runs the statements of a
  // request on one connection to the database server, in every mode: a request to it that
  // runs statements begins with "SET time_zone" (r1; the block fields and the answers of the
  // caller's statements are counted without it).
  void SetTimeZone(std::string zone) { time_zone_ = std::move(zone); }
  const std::string& TimeZone() const { return time_zone_; }
  void SetTransactionEmulation(bool on) { emulation_ = on; }
  bool TransactionEmulation() const { return emulation_; }
  bool InTransaction() const { return in_transaction_; }
  const std::vector<std::string>& PendingStatements() const { return pending_; }
  THttpSession& Session() { return session_; }

 private:
  bool Run(std::string_view statement, TReplyKind kind);

  std::string url_;
  std::string host_, port_, user_, password_, database_;
  bool in_transaction_ = false;
  std::vector<std::string> pending_;
  bool emulation_ = true;
  std::string charset_name_;
  std::string time_zone_;
  TReplyStrings reply_{"0", "0"};
  int script_level_ = 1;
  bool script_level_known_ = false;  // from the connect reply
  // The request of several blocks begun last begins with the statement of the time zone.
  bool blocks_set_zone_ = false;
  std::uint64_t script_request_limit_ = 0;
  std::uint64_t script_memory_limit_ = 0;
  // The tokens of the blocks answered since the last request that carried a forget.
  std::vector<std::string> answered_blocks_;
  bool asks_warnings_ = false;
  // The request of several blocks begun last: its answers, the blocks' tokens, how many came.
  std::unique_ptr<TZHttpStream> blocks_stream_;
  std::vector<std::string> blocks_tokens_;
  std::size_t blocks_answered_ = 0;
  THttpSession session_;

  // The form body of a block request: the first count statements, the blocks' tokens (none: a
  // script that keeps no outcomes) and their ends (none: one block, answered whole).
  std::string BlockRequestBody(const std::vector<std::string>& statements,
                               const std::vector<bool>& must_change_rows,
                               const std::vector<bool>& may_share_exchange, std::size_t count,
                               bool stop_at_failure, const std::vector<std::string>& tokens,
                               const std::vector<std::size_t>& ends) const;
  // The statement that sets the session's time zone at the head of a request, for a script
  // that ignores the field time_zone ("" for any other, and for the connect).
  std::string ZoneStatement() const;
  // Adds ZoneStatement as the field r1 when there is one; answers how many statements it added.
  std::size_t AddZoneStatement(std::string& body) const;
  // What a request body of that size with that many statements counts against the script's
  // limit (kTunnelStatementBytes).
  std::uint64_t RequestCost(std::uint64_t size, std::size_t statements) const;
  // Raises the failure of a request larger than the script takes: "commit more often", or what
  // the script's memory_limit would have to be where one statement (the largest of the request,
  // largest_statement bytes of it) is too large alone. exact: size is the body's size, not a
  // lower bound of it.
  void CheckRequestSize(std::uint64_t size, std::size_t statements, std::uint64_t largest_statement,
                        bool exact = true) const;
  // Ends the request of several blocks whose answers stopped: asks about the unanswered ones
  // (nothing when the request was not sent) and raises ETunnelBlockLost.
  [[noreturn]] void LoseBlocks(const std::string& message, bool not_sent);

  // Asks the script what the block of that token did (kUnknown when the question fails too,
  // or is not answered within its short bound).
  TTunnelBlockOutcome AskBlockOutcome(const std::string& token);
  // Adds a token of its own to the body of a request about to go and makes it the request in
  // flight; UntrackRequest: the request has ended.
  void TrackRequest(std::string& body);
  void UntrackRequest();
  mutable std::mutex tracked_mutex_;
  std::shared_ptr<const TTunnelRequestTarget> tracked_;
  std::shared_ptr<TZHttpStream> stream_;     // not yet taken
  std::weak_ptr<TZHttpStream> last_stream_;  // for CancelStream
};

// The MySQL tunnel connection behind a tunnelled client handle.
class TZMyHttpConnection : public TZHttpConnection {
 public:
  // handle: where error texts go (may be null: then only ErrorText() keeps them).
  TZMyHttpConnection(std::string url, myapi::TMySqlHandle* handle);

  void SetErrorText(const std::string& text) override;
  std::string GetServerKind() const override { return "mysql"; }
  bool Connect(const std::string& host, const std::string& port, const std::string& user,
               const std::string& password, const std::string& database) override;

  // The server version of the connect reply, without a "5.5.5-" compatibility prefix.
  const std::string& ServerVersion() const { return server_version_; }
  const std::string& ErrorText() const { return error_text_; }

 private:
  myapi::TMySqlHandle* handle_;
  std::string server_version_;
  std::string error_text_;
};

// ---- Tunnel result ----------------------------------------------------------------------------

// One result set, detached from its connection: a copy of the reply it came from.
class TZHttpResult {
 public:
  explicit TZHttpResult(const TZHttpConnection& connection);
  // A result of the reply strings given.
  explicit TZHttpResult(TReplyStrings reply);
  virtual ~TZHttpResult() = default;
  TZHttpResult(const TZHttpResult&) = delete;
  TZHttpResult& operator=(const TZHttpResult&) = delete;

  const std::string& ReplyString(std::size_t index) const;
  std::int64_t ReplyNumber(std::size_t index) const;
  unsigned int FieldCount() const { return field_count_; }
  std::uint64_t RowCount() const { return row_count_; }

 protected:
  TReplyStrings reply_;
  unsigned int field_count_ = 0;
  std::uint64_t row_count_ = 0;
};

// The MySQL tunnel result behind a tunnelled result handle: field descriptors and rows in the
// shapes of the MySQL C API. The descriptors carry name, type, flags, length and max_length;
// the other names are empty strings and the other numbers zero.
class TZMyHttpResult : public TZHttpResult {
 public:
  explicit TZMyHttpResult(const TZHttpConnection& connection);
  // A streamed result: the fields of the stream's head, its rows read one by one as FetchRow
  // asks for them. The row count is the number of rows fetched so far; DataSeek does nothing.
  explicit TZMyHttpResult(std::shared_ptr<TZHttpStream> stream);

  // The next row (values NUL-terminated, null for NULL), null after the last and when a
  // streamed read failed (StreamError then tells why).
  MYSQL_ROW FetchRow();
  const std::string& StreamError() const { return stream_error_; }
  bool Streamed() const { return stream_ != nullptr; }
  // Byte lengths of the row fetched last; null when there is none.
  unsigned long* FetchLengths();
  void DataSeek(std::uint64_t row);
  // Sets the field cursor; returns the previous position.
  MYSQL_FIELD_OFFSET FieldSeek(MYSQL_FIELD_OFFSET offset);
  // The descriptor at the field cursor, which then moves on; null past the last.
  MYSQL_FIELD* FetchField();
  MYSQL_FIELD* FetchFieldDirect(unsigned int index);
  MYSQL_FIELD* FetchFields() { return fields_.empty() ? nullptr : fields_.data(); }

 private:
  void DescribeFields();

  std::shared_ptr<TZHttpStream> stream_;
  std::vector<std::string> stream_row_;  // the value strings of the row fetched last
  std::string stream_error_;
  std::vector<MYSQL_FIELD> fields_;
  std::vector<char*> row_;
  std::vector<unsigned long> lengths_;
  bool has_row_ = false;
  std::uint64_t row_cursor_ = 0;
  MYSQL_FIELD_OFFSET field_cursor_ = 0;
};

}  // namespace dv
