<?php
// HTTP tunnel to a MySQL or MariaDB server, for clients that cannot reach the database directly.
//
// Every request is one HTTP POST of form fields:
//   server=mysql, host, port (number, or a socket path), user, password, dbname,
//   charset (optional), commit=1 (optional), each=1, stop=1 and check (optional, block mode
//   below), r1 .. rN (the statements)
// and, when the settings below hold a secret, the request header "X-ORV-Secret: <secret>".
// The statements run in one transaction, which is committed only when commit=1 is present and
// rolled back otherwise. The answer describes the last statement:
//   "OK:" followed by strings, each a length byte (0..254) or the byte 255 and a 32-bit
//   little-endian length, then that many bytes; or "err:" followed by an error message.
// A statement "connect" only connects and answers [server version, script level (2), largest
// request body in bytes (post_max_size; 0 when unlimited)].
// Block mode (field each=1, script level 2): the statements run in one transaction, committed
// when commit=1 is present and nothing stopped them; the answer is "block", the outcome
// ("committed", "rolled back" or "commit failed"), the commit's error text, then one string per
// statement run: "=" and its affected rows (rows returned for a statement that gives rows), or
// "!", the error number, ":" and the error text. With stop=1 the first failure ends the run and
// rolls the transaction back, as a deadlock does in any case; field check holds one character
// per statement, "1" for a statement that fails when it changes no row.
// Any other statement answers [field count, row count or affected rows], four strings per field
// (name, type number, flags, length) and the values row by row: "" for NULL, else one marker
// character and the value's bytes.
//
// A request is refused with "err:not allowed" and nothing more while the script is not
// configured (ORV_CONFIGURED), when its secret is wrong or missing, and when the database server
// it names (host and port or socket path) is not in ORV_ALLOWED_SERVERS. An empty port means
// 3306; mysqli reaches host "localhost" through its default socket whatever the port.
//
// Stream mode (field stream=1, script level 3) sends the rows of the last statement while it
// reads them, in bounded memory; see orv_stream below.

// ---- Settings ---------------------------------------------------------------------------------
// Keep your settings in a file orvproxy.config.php beside this script, so that a new version of
// the script keeps them. That file defines the constants it changes, for example:
//   <?php
//   const ORV_CONFIGURED = true;
//   const ORV_ALLOWED_SERVERS = ['127.0.0.1:3306'];
//   const ORV_SECRET = 'a long random text';
// Constants it does not define keep the defaults below.
ini_set('display_errors', '0');  // a warning in the answer would break its format
if (is_file(__DIR__ . '/orvproxy.config.php')) require __DIR__ . '/orvproxy.config.php';

// Nothing is served until this is true.
defined('ORV_CONFIGURED') || define('ORV_CONFIGURED', false);
// The database servers the script may connect to: "host:port" or "host:/socket/path" (an IPv6
// address in brackets: "[::1]:3306"). The host is compared without regard to letter case.
defined('ORV_ALLOWED_SERVERS') || define('ORV_ALLOWED_SERVERS', [
    'localhost:3306', '127.0.0.1:3306', '[::1]:3306',
    'localhost:/run/mysqld/mysqld.sock', 'localhost:/var/run/mysqld/mysqld.sock',
]);
// A shared secret the client must send (its tunnel setting HTTPSecret); '' sends none.
defined('ORV_SECRET') || define('ORV_SECRET', '');
// Seconds to reach the database server, and seconds it may stay silent while it answers.
defined('ORV_CONNECT_TIMEOUT') || define('ORV_CONNECT_TIMEOUT', 10);
defined('ORV_READ_TIMEOUT') || define('ORV_READ_TIMEOUT', 600);
// PHP's time limit of one request in seconds (above 0).
defined('ORV_TIME_LIMIT') || define('ORV_TIME_LIMIT', 600);

const ORV_LEVEL = 3;
const ORV_TYPE_DECIMAL = 0;
const ORV_TYPE_BIT = 16;
const ORV_TYPE_NEWDECIMAL = 246;
const ORV_NUM_FLAG = 32768;

set_time_limit(max(1, (int)ORV_TIME_LIMIT));
mysqli_report(MYSQLI_REPORT_OFF);
header('Content-Type: application/octet-stream');
header('Cache-Control: no-store');

function orv_fail(string $message): void
{
    echo 'err:', $message;
    exit;
}

// One length-prefixed string.
function orv_string(string $bytes): string
{
    $length = strlen($bytes);
    return ($length < 255 ? chr($length) : "\xFF" . pack('V', $length)) . $bytes;
}

// A decimal number as a big-endian byte string of the given size (BIT values: mysqlnd turns
// the server's bytes into a decimal number).
function orv_decimal_to_bytes(string $decimal, int $size): string
{
    $bytes = '';
    for ($i = 0; $i < $size; $i++) {
        $quotient = '';
        $remainder = 0;
        foreach (str_split($decimal) as $digit) {
            $remainder = $remainder * 10 + (int)$digit;
            $quotient .= intdiv($remainder, 256);
            $remainder %= 256;
        }
        $bytes = chr($remainder) . $bytes;
        $decimal = ltrim($quotient, '0');
        if ($decimal === '') $decimal = '0';
    }
    return $bytes;
}

// The strings that describe the fields of a result: four per field.
function orv_field_strings(array $fields): string
{
    $strings = '';
    foreach ($fields as $field) {
        $flags = $field->flags;
        // The C client library marks DECIMAL columns as numeric; mysqlnd does not.
        if ($field->type === ORV_TYPE_DECIMAL || $field->type === ORV_TYPE_NEWDECIMAL) {
            $flags |= ORV_NUM_FLAG;
        }
        $strings .= orv_string($field->name) . orv_string((string)$field->type)
            . orv_string((string)$flags) . orv_string((string)$field->length);
    }
    return $strings;
}

// The value strings of one row.
function orv_row_strings(array $fields, array $row): string
{
    $strings = '';
    foreach ($row as $i => $value) {
        if ($value === null) {
            $strings .= orv_string('');
            continue;
        }
        if ($fields[$i]->type === ORV_TYPE_BIT) {
            $value = orv_decimal_to_bytes((string)$value, intdiv($fields[$i]->length + 7, 8));
        }
        $strings .= orv_string('=' . $value);
    }
    return $strings;
}

function orv_result_reply(mysqli_result $result): string
{
    $fields = $result->fetch_fields();
    $reply = orv_string((string)count($fields)) . orv_string((string)$result->num_rows)
        . orv_field_strings($fields);
    while (($row = $result->fetch_row()) !== null && $row !== false) {
        $reply .= orv_row_strings($fields, $row);
    }
    return $reply;
}

// The form fields of the request body. Read here rather than from $_POST, which PHP cuts short
// without an error beyond max_input_vars fields: a transaction must never lose statements.
function orv_read_form(): array
{
    $form = [];
    foreach (explode('&', (string)file_get_contents('php://input')) as $pair) {
        if ($pair === '') continue;
        $eq = strpos($pair, '=');
        $name = urldecode($eq === false ? $pair : substr($pair, 0, $eq));
        $form[$name] = $eq === false ? '' : urldecode(substr($pair, $eq + 1));
    }
    return $form;
}

// An ini size ("8M", "1G", "0") in bytes.
function orv_ini_bytes(string $text): int
{
    $text = trim($text);
    if ($text === '') return 0;
    $number = (int)$text;
    switch (strtoupper(substr($text, -1))) {
        case 'G': $number *= 1024;
        // fall through
        case 'M': $number *= 1024;
        // fall through
        case 'K': $number *= 1024;
    }
    return max($number, 0);
}

// Reads and drops the further results of a statement (stored procedures); false when one failed.
function orv_drain(mysqli $db): bool
{
    while ($db->more_results()) {
        if (!$db->next_result()) return false;
        $more = $db->store_result();
        if ($more !== false) $more->free();
    }
    return true;
}

// Runs one statement and reads every result off the connection; returns its row count
// (affected rows, or rows returned), or null on failure.
function orv_run_counted(mysqli $db, string $sql): ?int
{
    if (!$db->real_query($sql)) return null;
    $result = $db->store_result();
    if ($result === false && $db->errno !== 0) return null;
    $rows = $result === false ? (int)$db->affected_rows : (int)$result->num_rows;
    if ($result !== false) $result->free();
    return orv_drain($db) ? $rows : null;
}

// Whether the last failure undid the whole transaction.
function orv_undid_transaction(mysqli $db): bool
{
    if ($db->errno === 1213) {
        return true;
    }
    if ($db->errno !== 1205) {
        return false;
    }
    $result = $db->query('SELECT @@innodb_rollback_on_timeout');
    if (!($result instanceof mysqli_result)) {
        return false;
    }
    $row = $result->fetch_row();
    $result->free();
    return $row !== null && (string)$row[0] === '1';
}

// Runs the statements of a block (see the header) and answers for each.
function orv_run_block(mysqli $db, array $statements, string $check, bool $stop, bool $commit): string
{
    $answers = '';
    $stopped = false;
    foreach ($statements as $i => $sql) {
        $rows = orv_run_counted($db, $sql);
        if ($rows === null) {
            $answers .= orv_string('!' . $db->errno . ':' . $db->error);
            $failed = true;
        } else {
            $answers .= orv_string('=' . $rows);
            $failed = $rows === 0 && substr($check, $i, 1) === '1';
        }
        // A deadlock (and a lock wait timeout where the server then rolls the transaction back)
        // has undone the statements before it: the block ends there, so that it can run again.
        if ($failed && ($stop || ($rows === null && orv_undid_transaction($db)))) {
            $stopped = true;
            break;
        }
    }
    $end = 'rolled back';
    $commit_error = '';
    if ($stopped || !$commit) {
        $db->rollback();
    } elseif ($db->commit()) {
        $end = 'committed';
    } else {
        $end = 'commit failed';
        $commit_error = $db->error;
        $db->rollback();
    }
    return orv_string('block') . orv_string($end) . orv_string($commit_error) . $answers;
}

// Runs one statement; returns its reply payload, or null on failure.
function orv_run(mysqli $db, string $sql): ?string
{
    if (strcasecmp(trim($sql), 'connect') === 0) {
        $version = $db->server_info;
        if (substr($version, 0, 6) === '5.5.5-') $version = substr($version, 6);
        return orv_string($version) . orv_string((string)ORV_LEVEL)
            . orv_string((string)orv_ini_bytes((string)ini_get('post_max_size')));
    }
    if (!$db->real_query($sql)) return null;
    $result = $db->store_result();
    if ($result === false && $db->errno !== 0) return null;
    $reply = $result === false
        ? orv_string('0') . orv_string((string)$db->affected_rows)
        : orv_result_reply($result);
    if ($result !== false) $result->free();
    return orv_drain($db) ? $reply : null;
}

// A host and endpoint (port number as text, or socket path) from an allowed entry; null when
// the entry is neither "host:port" nor "host:/path".
function orv_allowed_server(string $entry): ?array
{
    $entry = trim($entry);
    $at = strpos($entry, ':/');
    if ($at !== false) {
        $host = substr($entry, 0, $at);
        $endpoint = substr($entry, $at + 1);
    } else {
        $at = strrpos($entry, ':');
        if ($at === false) return null;
        $host = substr($entry, 0, $at);
        $endpoint = orv_port(substr($entry, $at + 1));
        if ($endpoint === null) return null;
    }
    if (strlen($host) > 1 && $host[0] === '[' && substr($host, -1) === ']') {
        $host = substr($host, 1, -1);
    }
    return [strtolower($host), $endpoint];
}

// A port number 1..65535 as decimal text without leading zeros; null for anything else.
function orv_port(string $text): ?string
{
    if ($text === '' || strlen($text) > 5 || !ctype_digit($text)) return null;
    $port = (int)$text;
    return $port >= 1 && $port <= 65535 ? (string)$port : null;
}

// Whether an allowed entry names the host (in lower case) and the endpoint.
function orv_server_allowed(string $host, string $endpoint): bool
{
    foreach ((array)ORV_ALLOWED_SERVERS as $entry) {
        $allowed = orv_allowed_server((string)$entry);
        if ($allowed !== null && $allowed[0] === $host && $allowed[1] === $endpoint) {
            return true;
        }
    }
    return false;
}

// Whether the answer of stream mode has begun: a failure must then end it with its error
// record rather than with "err:".
$orv_stream_started = false;

// A fatal error (PHP's memory_limit or time limit running out) ends the script without its
// answer: the client is told what stopped it instead of receiving a reply cut short.
function orv_report_fatal_error(): void
{
    $error = error_get_last();
    $fatal = E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR;
    if ($error === null || ($error['type'] & $fatal) === 0) return;
    $text = (string)$error['message'];
    if (stripos($text, 'memory size') !== false || stripos($text, 'memory limit') !== false) {
        $message = 'the tunnel script ran out of memory (PHP memory_limit '
            . ini_get('memory_limit') . ')';
    } elseif (stripos($text, 'execution time') !== false) {
        $message = 'the tunnel script ran out of time (PHP time limit '
            . ini_get('max_execution_time') . ' s)';
    } else {
        $message = 'the tunnel script failed: ' . substr($text, 0, 300);
    }
    if ($GLOBALS['orv_stream_started']) {
        echo orv_string('!0:' . $message);
    } else {
        echo 'err:', $message;
    }
}

// Stream mode (field stream=1): the statements before the last run as in the other mode; the
// last one is read unbuffered and its answer written while its rows come, so that neither this
// script nor the client holds the whole result. The answer is "OK:", the field count, the
// affected rows (0 for a statement that gives rows) and four strings per field, as in the other
// mode; then one string per record: "=" followed by the value strings of one row, and last
// either "." followed by the number of rows sent, or "!", an error number (0: the script's
// own), ":" and the error text of a failure after the answer began. An answer without that last
// record was cut short. The client may pause between rows (it reads the two sides of a
// comparison in step), so the database server waits for this script up to an hour.
function orv_stream(mysqli $db, array $statements, bool $commit): void
{
    $last = array_pop($statements);
    foreach ($statements as $sql) {
        if (orv_run($db, $sql) === null) {
            $message = $db->error;
            $db->rollback();
            orv_fail($message);
        }
    }
    $db->query('SET SESSION net_write_timeout = 3600');
    $result = $db->real_query($last) ? $db->use_result() : false;
    if ($result === false && $db->errno !== 0) {
        $message = $db->error;
        $db->rollback();
        orv_fail($message);
    }
    // Every piece goes out when it is written: no output buffer of PHP's holds the answer, and a
    // proxy in front of the web server is asked not to hold it either.
    header('X-Accel-Buffering: no');
    while (ob_get_level() > 0 && @ob_end_flush()) {
    }
    $GLOBALS['orv_stream_started'] = true;
    $rows = 0;
    if ($result === false) {
        echo 'OK:', orv_string('0'), orv_string((string)$db->affected_rows);
    } else {
        $fields = $result->fetch_fields();
        echo 'OK:', orv_string((string)count($fields)), orv_string('0'),
            orv_field_strings($fields);
        flush();
        $unflushed = 0;
        while (($row = $result->fetch_row()) !== null && $row !== false) {
            $record = orv_string('=' . orv_row_strings($fields, $row));
            echo $record;
            $rows++;
            $unflushed += strlen($record);
            if ($unflushed >= 65536) {
                flush();
                $unflushed = 0;
            }
        }
        if ($row === false || $db->errno !== 0) {
            echo orv_string('!' . $db->errno . ':' . $db->error);
            return;
        }
        $result->free();
    }
    if (!orv_drain($db) || ($commit ? !$db->commit() : !$db->rollback())) {
        echo orv_string('!' . $db->errno . ':' . $db->error);
        return;
    }
    echo orv_string('.' . $rows);
    flush();
}

// Every refusal of the checks reads the same, so that it tells a prober nothing.
function orv_refuse(): void
{
    orv_fail('not allowed');
}

if (ORV_CONFIGURED !== true) orv_refuse();
if ((string)ORV_SECRET !== ''
    && !hash_equals((string)ORV_SECRET, (string)($_SERVER['HTTP_X_ORV_SECRET'] ?? ''))) {
    orv_refuse();
}
if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') orv_fail('POST expected');
$form = orv_read_form();
if (($form['server'] ?? '') !== 'mysql') orv_fail('unsupported server kind');
$statements = [];
for ($i = 1; isset($form["r$i"]); $i++) $statements[] = (string)$form["r$i"];
if (!$statements) orv_fail('no statement');

// The server named, as mysqli would reach it: no host is "localhost", no port 3306.
$host = strtolower((string)($form['host'] ?? ''));
if ($host === '') $host = 'localhost';
$port_text = (string)($form['port'] ?? '');
$port = null;
$socket = null;
if ($port_text === '' || ctype_digit($port_text)) {
    $endpoint = orv_port($port_text === '' ? '3306' : $port_text);
    if ($endpoint === null) orv_refuse();
    $port = (int)$endpoint;
} elseif ($port_text[0] === '/') {
    $endpoint = $socket = $port_text;
} else {
    orv_refuse();
}
if (!orv_server_allowed($host, $endpoint)) orv_refuse();

$db = mysqli_init();
$db->options(MYSQLI_OPT_INT_AND_FLOAT_NATIVE, false);  // values stay the server's text
$db->options(MYSQLI_OPT_LOCAL_INFILE, false);
$db->options(MYSQLI_OPT_CONNECT_TIMEOUT, (int)ORV_CONNECT_TIMEOUT);
if (defined('MYSQLI_OPT_READ_TIMEOUT')) $db->options(MYSQLI_OPT_READ_TIMEOUT, (int)ORV_READ_TIMEOUT);
$database = (string)($form['dbname'] ?? '');
if (!@$db->real_connect($host, (string)($form['user'] ?? ''), (string)($form['password'] ?? ''),
    $database === '' ? null : $database, $port, $socket)) {
    orv_fail((string)($db->connect_error ?? 'cannot connect'));
}
$charset = (string)($form['charset'] ?? '');
if ($charset !== '' && !$db->set_charset($charset)) orv_fail($db->error);

$db->autocommit(false);
register_shutdown_function('orv_report_fatal_error');
if (($form['stream'] ?? '') === '1') {
    orv_stream($db, $statements, ($form['commit'] ?? '') === '1');
    $db->close();
    exit;
}
if (($form['each'] ?? '') === '1') {
    $reply = orv_run_block($db, $statements, (string)($form['check'] ?? ''),
        ($form['stop'] ?? '') === '1', ($form['commit'] ?? '') === '1');
    $db->close();
    echo 'OK:', $reply;
    exit;
}
$reply = '';
foreach ($statements as $sql) {
    $reply = orv_run($db, $sql);
    if ($reply === null) {
        $message = $db->error;
        $db->rollback();
        orv_fail($message);
    }
}
if (($form['commit'] ?? '') === '1') {
    if (!$db->commit()) orv_fail($db->error);
} else {
    $db->rollback();
}
$db->close();
echo 'OK:', $reply;
