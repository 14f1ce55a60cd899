<?php
// HTTP tunnel to a MySQL or MariaDB server, for clients that cannot reach the database directly.
//
// In short: every request is one HTTP POST of form fields (the connection: server, host, port,
// user, password, dbname, [charset], [time_zone]; the statements r1 .. rN; the modes: commit,
// each, stop, check, group, warnings, block, forget, outcome, ends, stream) with the header
// "X-ORV-Secret" when a secret is set. The answer is "OK:" and length-prefixed strings, or
// "err:" and a message; a request that fails the script's own checks gets "err:not allowed"
// and nothing more. The statement "connect" answers [server version, script level (5),
// largest request body, PHP's memory_limit in bytes]. Fields track and kill let a client end a
// request on the database server.
// The whole protocol (requests, replies, blocks and their outcomes, streamed reads, the levels
// of the script) is described in README.md beside this script, section "Protocol"; keep it in
// step with this file.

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
// The folder where blocks note their progress, so that a client that lost an answer can learn
// whether its block was committed. Created (mode 0700) when missing. It must belong to the web
// server's user and be writable by nobody else (no write permission for group or others):
// block requests are refused otherwise. Every web server that serves this script's URL must see
// the same folder. The default, in the system's temporary folder, carries the web server's user
// id, so that web servers of different users do not share it.
defined('ORV_STATE_DIR') || define('ORV_STATE_DIR',
    sys_get_temp_dir() . '/orvproxy-blocks-' . (orv_process_uid() ?? 'web'));

const ORV_LEVEL = 5;
const ORV_TYPE_DECIMAL = 0;
const ORV_TYPE_BIT = 16;
const ORV_TYPE_NEWDECIMAL = 246;
const ORV_TYPE_BLOB = 252;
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

// Writes the value strings of one row straight out: the values are not copied into a reply.
function orv_write_row(array $fields, array $row): void
{
    foreach ($row as $i => $value) {
        if ($value === null) {
            echo "\0";
            continue;
        }
        if ($fields[$i]->type === ORV_TYPE_BIT) {
            $value = orv_decimal_to_bytes((string)$value, intdiv($fields[$i]->length + 7, 8));
        }
        $length = strlen($value) + 1;
        echo $length < 255 ? chr($length) : "\xFF" . pack('V', $length), '=', $value;
    }
}

// Runs the last statement of a request and answers for it as orv_run does, but writes the rows
// out one by one: the script holds the stored result and one row's values, not a reply of all
// of them besides. The transaction ends (committed when asked, else rolled back) before the
// answer begins, so that nothing can fail after it.
function orv_write_reply(mysqli $db, string $sql, bool $commit): void
{
    $result = $db->real_query($sql) ? $db->store_result() : false;
    $affected = (string)$db->affected_rows;
    if (($result === false && $db->errno !== 0) || !orv_drain($db)) {
        $message = $db->error;
        $db->rollback();
        orv_fail($message);
    }
    if (!$commit) {
        $db->rollback();
    } elseif (!$db->commit()) {
        orv_fail($db->error);
    }
    if ($result === false) {
        echo 'OK:', orv_string('0'), orv_string($affected);
        return;
    }
    $fields = $result->fetch_fields();
    echo 'OK:', orv_string((string)count($fields)), orv_string((string)$result->num_rows),
        orv_field_strings($fields);
    while (($row = $result->fetch_row()) !== null && $row !== false) {
        orv_write_row($fields, $row);
    }
    $result->free();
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

// Bytes of the request body read at a time while its fields are found.
const ORV_READ_PIECE = 256 * 1024;

// The form fields of the request body. Read here rather than from $_POST, which PHP cuts short
// without an error beyond max_input_vars fields (a transaction must never lose statements) and
// leaves empty beyond post_max_size. The body is never held whole: a first walk through it, in
// pieces, notes where each field's value lies; then each value is read in one piece of its own
// size and decoded. A value as sent and decoded, and the values decoded before it, are the most
// held at once. A body longer than limit bytes (0: no limit) ends the request while it is
// walked, before any value is read (a body whose length the web server told is measured
// before, see orv_refuse_large_request).
function orv_read_form(int $limit): array
{
    $form = [];
    $input = fopen('php://input', 'rb');
    if ($input === false) return $form;
    // Per field: the offset and length of its value, the length of its name, its name as sent.
    $places = '';
    $name = '';     // the name of the field being walked, as sent
    $start = null;  // where its value begins, once its "=" came
    $offset = 0;    // of the piece in the body
    $note = function (int $end) use (&$places, &$name, &$start): void {
        if ($name !== '' || $start !== null) {
            $places .= pack('JJN', $start ?? 0, $start === null ? 0 : $end - $start, strlen($name))
                . $name;
        }
        $name = '';
        $start = null;
    };
    while (($piece = fread($input, ORV_READ_PIECE)) !== false && $piece !== '') {
        $length = strlen($piece);
        for ($at = 0; $at < $length; $at = $amp + 1) {
            $amp = strpos($piece, '&', $at);
            $end = $amp === false ? $length : $amp;
            if ($start === null) {
                $eq = strpos($piece, '=', $at);
                if ($eq !== false && $eq < $end) {
                    $name .= substr($piece, $at, $eq - $at);
                    $start = $offset + $eq + 1;
                    $amp = $eq;  // the value follows
                    continue;
                }
                $name .= substr($piece, $at, $end - $at);
            }
            if ($amp === false) break;
            $note($offset + $amp);
        }
        $offset += $length;
        if ($limit > 0 && $offset > $limit) orv_refuse_large_request(null, $limit);
    }
    unset($piece);
    $note($offset);
    for ($at = 0, $size = strlen($places); $at < $size; $at += 20 + $name_length) {
        ['start' => $start, 'length' => $length, 'name' => $name_length] =
            unpack('Jstart/Jlength/Nname', $places, $at);
        $value = $length > 0 ? (string)stream_get_contents($input, $length, $start) : '';
        // Decoded only where it holds an escape (urldecode copies it).
        $form[urldecode(substr($places, $at + 20, $name_length))] =
            strcspn($value, '%+') === strlen($value) ? $value : urldecode($value);
        unset($value);
    }
    fclose($input);
    return $form;
}

// Memory kept free beside a request's statements, for everything else a request holds.
const ORV_MEMORY_RESERVE = 512 * 1024;

// The largest request body the script can take, each statement counted 256 bytes more than it
// takes in the body (what the script holds for it besides its text: its field, its place in the
// list of statements, its answer): reading the body holds the values decoded before and one
// value as sent beside its decoded copy; running a statement copies it once more. Half the
// memory left (as PHP counts it against memory_limit: in whole chunks), less a reserve, leaves
// room for both. (A form-encoded body below post_max_size would cost further copies, decoded by
// PHP into $_POST: clients of level 3 send another content type.) 0: no limit known.
function orv_request_limit(): int
{
    $limit = orv_ini_bytes((string)ini_get('memory_limit'));
    if ($limit <= 0) return 0;
    return max(intdiv($limit - memory_get_usage(true) - ORV_MEMORY_RESERVE, 2), 1);
}

// Ends a request whose body (size bytes; null: not known, more than limit) is larger than the
// script can take, saying the limit, before the body is read.
function orv_refuse_large_request(?int $size, int $limit): void
{
    orv_fail('the request is too large for the tunnel script: '
        . ($size === null ? '' : $size . ' bytes, ') . 'it takes at most ' . $limit
        . ' bytes (PHP memory_limit ' . ini_get('memory_limit') . ')');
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

// The errors of a connection to the database server that is lost (gone away, lost, killed, the
// server shutting down, a network failure): its transaction is gone with it.
const ORV_CONNECTION_LOST_ERRORS = [2006, 2013, 2055, 1927, 1053, 1077, 1078, 1079, 1080, 1158,
    1159, 1160, 1161, 4031];

function orv_connection_lost(mysqli $db): bool
{
    return in_array($db->errno, ORV_CONNECTION_LOST_ERRORS, true);
}

// Whether the last failure undid the whole transaction (a deadlock, a lost connection).
function orv_undid_transaction(mysqli $db): bool
{
    if ($db->errno === 1213 || orv_connection_lost($db)) {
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

// ---- Block outcomes ----------------------------------------------------------------------------
// A block's file in ORV_STATE_DIR holds its state in one byte: none yet, "a" once its request
// logged in to the database server (nothing of a record is made or locked before), "r" while
// its statements run, "c" from just before the commit's last check until its end, then "C"
// (committed) or "R" (rolled back); "c" stays when the connection was lost while the commit was
// under way (nobody can tell whether the server committed). The digest of its request's login
// (64 hexadecimal digits, orv_login_digest) follows. The block holds a lock on the file while it
// runs; a second request of the same token is refused rather than waiting for it, and a
// question waits for a commit under way a few seconds at most. A question about
// the outcome first creates the file "<token>.abandoned": a block checks for it after it wrote
// "c" and rolls back when it is there, so a block that had not written "c" when the question
// read its file never commits.
// Whoever can write the folder decides what the script tells and does (a record written "C"
// answers "committed" for a block that never ran, a mark makes any block roll back), and whoever
// can read it learns the tokens: the script uses the folder only when it belongs to the web
// server's own user and nobody else may write it, and writes its files readable by that user
// only (0600; the folder, when the script creates it, 0700). A block request or a question that
// needs the folder is refused otherwise, saying why. Records go when their client is done with
// them (field forget, with a later block or alone after a run's last block: carried out before
// the request makes records of its own, even when it is then refused, and a request refused
// before its blocks ran removes the records it made, so that the folder holds the records of
// one request of a client at most); what is left over
// (the records of blocks asked about and their marks, runs whose last request did not arrive,
// clients that went away) is removed after a day by a sweep that runs at most once an hour, so
// that a request's cost does not grow with the number of records. A question that does
// not carry its block's login (see the header) changes nothing in the folder.

// The most blocks one request may carry (field ends): as many as the client sends.
const ORV_MAX_BLOCKS = 200;

// Age in seconds after which a record is left over, and seconds between two sweeps.
const ORV_RECORD_LIFETIME = 86400;
const ORV_SWEEP_INTERVAL = 3600;

// The token of a field, or null when it is not 32 lower-case hexadecimal digits.
function orv_token(string $text): ?string
{
    return preg_match('/^[0-9a-f]{32}$/D', $text) === 1 ? $text : null;
}

// Tokens separated by commas (at least one, each once); null when any is not a token or comes
// twice (two records of one block would wait for each other).
function orv_tokens(string $text): ?array
{
    $tokens = explode(',', $text);
    foreach ($tokens as $token) {
        if (orv_token($token) === null) return null;
    }
    return count(array_unique($tokens)) === count($tokens) ? $tokens : null;
}

// The ends of the blocks of a request (field ends): the number of statements up to the end of
// each block, rising, the last one all of them; null when the text is not such a list.
function orv_block_ends(string $text, int $count): ?array
{
    $ends = [];
    $last = 0;
    foreach (explode(',', $text) as $part) {
        if (!ctype_digit($part) || strlen($part) > 9 || (int)$part <= $last) return null;
        $last = (int)$part;
        $ends[] = $last;
    }
    return $last === $count ? $ends : null;
}

// Runs an action that creates files or folders so that only the web server's user may use them
// (the umask of PHP's process is restored afterwards).
function orv_privately(callable $action)
{
    $mask = umask(0077);
    try {
        return $action();
    } finally {
        umask($mask);
    }
}

// The effective user id of the web server's process; null when it cannot be told.
function orv_process_uid(): ?int
{
    if (function_exists('posix_geteuid')) return posix_geteuid();
    // Without the posix extension: the owner of a file the process creates.
    $probe = @tmpfile();
    if ($probe === false) return null;
    $stat = fstat($probe);
    fclose($probe);
    return $stat === false ? null : (int)$stat['uid'];
}

// The state folder (its real path), created when missing (create) and checked; null with the
// reason in problem when it cannot be used safely.
function orv_usable_state_dir(bool $create, ?string &$problem): ?string
{
    static $checked = null;
    if ($checked !== null) return $checked;
    $setting = rtrim((string)ORV_STATE_DIR, '/');
    if ($setting === '') {
        $problem = 'ORV_STATE_DIR is empty: block records need a folder';
        return null;
    }
    if ($create && !is_dir($setting)) {
        orv_privately(function () use ($setting) {
            return @mkdir($setting, 0700, true);
        });
    }
    $dir = realpath($setting);
    if ($dir === false || !is_dir($dir)) {
        $problem = "the folder of block records $setting (ORV_STATE_DIR) does not exist and "
            . 'cannot be created';
        return null;
    }
    clearstatcache(true, $dir);
    $stat = @stat($dir);
    if ($stat === false) {
        $problem = "the folder of block records $dir (ORV_STATE_DIR) cannot be read";
        return null;
    }
    // Windows reports neither owners nor these mode bits: there the folder's access rights are
    // the administrator's to set.
    if (PHP_OS_FAMILY !== 'Windows') {
        $uid = orv_process_uid();
        $mode = $stat['mode'] & 0777;
        if ($uid === null || $stat['uid'] !== $uid || ($mode & 0022) !== 0) {
            $problem = "the folder of block records $dir (ORV_STATE_DIR) must belong to the web "
                . "server's user (uid " . ($uid === null ? 'unknown' : $uid) . ') and be writable '
                . 'by nobody else; it belongs to uid ' . $stat['uid'] . ' and has mode '
                . sprintf('%04o', $mode);
            return null;
        }
    }
    if (!is_writable($dir)) {
        $problem = "the folder of block records $dir (ORV_STATE_DIR) is not writable by the web "
            . "server's user";
        return null;
    }
    return $checked = $dir;
}

// The state folder (its real path), created when missing; ends the request with a message that
// names the folder and the rule when the folder cannot be used safely.
function orv_state_dir(): string
{
    $problem = null;
    $dir = orv_usable_state_dir(true, $problem);
    if ($dir === null) orv_fail((string)$problem);
    return $dir;
}

// What identifies the login of a request in a block's record: a digest of the server, user and
// password, keyed with the block's token (so that records of the same login differ).
function orv_login_digest(string $token, string $host, string $endpoint, string $user,
    string $password): string
{
    return hash_hmac('sha256', "$host\0$endpoint\0$user\0$password", $token);
}

// The login digest a block's record holds; null when there is no such record (no usable
// folder, no record, or one without a digest). Reads only: nothing in the folder changes.
function orv_recorded_login(string $token): ?string
{
    $problem = null;
    $dir = orv_usable_state_dir(false, $problem);
    if ($dir === null) return null;
    $file = @fopen("$dir/$token", 'rb');
    if ($file === false) return null;
    $bytes = (string)fread($file, 65);
    fclose($file);
    return strlen($bytes) === 65 ? substr($bytes, 1) : null;
}

// Removes the records and marks older than ORV_RECORD_LIFETIME, at most once every
// ORV_SWEEP_INTERVAL seconds: the time of the last sweep is the modification time of the file
// ".swept" in the folder. Only the script's own names are looked at.
function orv_sweep_old_records(string $dir): void
{
    $now = time();
    $marker = "$dir/.swept";
    clearstatcache(true, $marker);
    $last = @filemtime($marker);
    if ($last !== false && $last <= $now && $last > $now - ORV_SWEEP_INTERVAL) return;
    // The marker first: requests that come meanwhile do not sweep as well.
    $touched = orv_privately(function () use ($marker, $now) {
        return @touch($marker, $now);
    });
    if ($touched === false) return;
    $listing = @opendir($dir);
    if ($listing === false) return;
    while (($name = readdir($listing)) !== false) {
        if (preg_match('/^[0-9a-f]{32}(\.abandoned|\.thread)?$/D', $name) !== 1) continue;
        $time = @filemtime("$dir/$name");
        if ($time !== false && $time < $now - ORV_RECORD_LIFETIME) @unlink("$dir/$name");
    }
    closedir($listing);
}

// One block's record: its file, opened and locked.
final class OrvBlockRecord
{
    /** @var resource */
    private $file;
    private string $dir;
    private string $token;
    private string $abandoned;
    private string $login;

    private function __construct($file, string $dir, string $token, string $login)
    {
        $this->file = $file;
        $this->dir = $dir;
        $this->token = $token;
        $this->abandoned = "$dir/$token.abandoned";
        $this->login = $login;
    }

    // The record of a block whose request logged in as login (orv_login_digest), locked (the
    // caller notes "a" once every block of the request has its record); ends the request when
    // it cannot be kept. A record another request holds (the same token twice, which no client
    // sends) is refused at once: nothing waits for it. A record belongs to the login that first
    // ran its block: the same token from another login is refused and the record kept as it is.
    // The records the request made before (made) go when this one is refused.
    public static function open(string $token, string $login, array $made): OrvBlockRecord
    {
        $dir = orv_state_dir();
        $file = orv_privately(function () use ($dir, $token) {
            return @fopen("$dir/$token", 'c+');
        });
        if ($file === false) {
            orv_discard_records($made);
            orv_fail("cannot keep the block record in $dir (ORV_STATE_DIR)");
        }
        $busy = 0;
        if (!flock($file, LOCK_EX | LOCK_NB, $busy)) {
            fclose($file);
            orv_discard_records($made);
            orv_fail($busy ? "the block $token is already running"
                : "cannot keep the block record in $dir (ORV_STATE_DIR)");
        }
        $kept = (string)fread($file, 65);
        if (strlen($kept) === 65 && !hash_equals(substr($kept, 1), $login)) {
            flock($file, LOCK_UN);
            fclose($file);
            orv_discard_records($made);
            orv_refuse();
        }
        return new OrvBlockRecord($file, $dir, $token, $login);
    }

    // Removes the record and a question's mark: the block never runs.
    public function discard(): void
    {
        @unlink("$this->dir/$this->token");
        @unlink("$this->dir/$this->token.abandoned");
        $this->close();
    }

    // Notes the state; the login digest follows it in the file. False when the note could not
    // be written whole (the folder's disk is full), with PHP's message in error_get_last.
    public function note(string $state): bool
    {
        error_clear_last();
        $text = $state . $this->login;
        return fseek($this->file, 0) === 0
            && @fwrite($this->file, $text) === strlen($text) && @fflush($this->file);
    }

    public function abandoned(): bool
    {
        clearstatcache(true, $this->abandoned);
        return file_exists($this->abandoned);
    }

    public function close(): void
    {
        flock($this->file, LOCK_UN);
        fclose($this->file);
    }
}

// Removes the records a refused request made (none of its blocks ran).
function orv_discard_records(array $records): void
{
    foreach ($records as $record) $record->discard();
}

// Seconds a question waits for a commit under way (the client gives its question 5 s at most).
const ORV_COMMIT_WAIT_SECONDS = 3;

// Takes the lock on a file, waiting for it at most that many seconds; false when it was not had.
function orv_lock_within($file, float $seconds): bool
{
    $give_up = microtime(true) + $seconds;
    for (;;) {
        $busy = 0;
        if (flock($file, LOCK_EX | LOCK_NB, $busy)) return true;
        if (!$busy || microtime(true) >= $give_up) return false;
        usleep(20000);
    }
}

// What a block did, for a client that lost its answer (see the header).
function orv_block_outcome(string $token): string
{
    $dir = orv_state_dir();
    orv_sweep_old_records($dir);
    $marked = orv_privately(function () use ($dir, $token) {
        return @touch("$dir/$token.abandoned");
    });
    if ($marked === false) return 'unknown';
    // A block without a record has not begun (the mark keeps it from running when it comes):
    // no record is made for it, only the mark stays. A record that is there but cannot be
    // opened or read (its access rights, too many open files, no file) tells nothing: its block
    // may have committed.
    $record = "$dir/$token";
    $file = @fopen($record, 'rb');
    if ($file === false) {
        clearstatcache(true, $record);
        return @lstat($record) === false ? 'rolled back' : 'unknown';
    }
    $state = @fread($file, 1);
    if ($state === 'c' && orv_lock_within($file, ORV_COMMIT_WAIT_SECONDS)) {
        // The commit was under way: its end is noted before the block lets go of the lock (a
        // commit whose connection was lost leaves "c": not known).
        fseek($file, 0);
        $state = @fread($file, 1);
    }
    fclose($file);
    if ($state === false) return 'unknown';
    // The record stays, with the mark, until the sweep: a question asked again (its answer was
    // lost) is told the same.
    return $state === 'C' ? 'committed'
        : (in_array($state, ['', 'a', 'r', 'R'], true) ? 'rolled back' : 'unknown');
}

// Whether a request that logs in as that login (orv_login_digest's fields) may have the record
// of a block forgotten: the record holds the same login, or there is no record with a login.
function orv_own_record(string $token, string $host, string $endpoint, string $user,
    string $password): bool
{
    $recorded = orv_recorded_login($token);
    return $recorded === null
        || hash_equals($recorded, orv_login_digest($token, $host, $endpoint, $user, $password));
}

// Forgets a block whose answer its client received.
function orv_forget_block(string $token): void
{
    $dir = orv_state_dir();
    orv_sweep_old_records($dir);
    @unlink("$dir/$token");
    @unlink("$dir/$token.abandoned");
}

// ---- Ending a request's statement -------------------------------------------------------------
// A request that carries field track (a token) notes, once it logged in, the database server's
// id of its connection in the file "<token>.thread" of ORV_STATE_DIR, after the digest of its
// login (orv_login_digest), and removes the file when it ends. A request with field kill (that
// token) and no statements ends that connection on the database server (KILL CONNECTION), once
// it logged in itself with the same login: the statement the tracked request waits for fails,
// its transaction is rolled back, and the web server's worker is free again. A client that gives
// up a request (its user cancelled, or it is ending) sends it, so that nothing it started goes
// on waiting on the server. Without a usable folder the request runs untracked.
// The file is the tracked request's own: it is created only where none is (a token in use is
// refused, whatever the login), and the request holds a lock on it from before it writes the
// connection's id until it has removed it. A file whose id is written and whose lock nobody
// holds therefore belongs to a request whose process died (killed, or crashed) without removing
// it; a kill of that token removes it once the connection is gone (ended by the kill, or
// unknown to the database server).

// The file of a tracked request's connection; null without a usable folder.
function orv_thread_file(string $token): ?string
{
    $problem = null;
    $dir = orv_usable_state_dir(true, $problem);
    return $dir === null ? null : "$dir/$token.thread";
}

// The database server's error for a connection id it does not know.
const ORV_UNKNOWN_THREAD_ERROR = 1094;

// Notes the connection of the request tracked under token; its file goes when the request ends.
// Ends the request when another request holds the token.
function orv_track_request(mysqli $db, string $token, string $login): void
{
    $path = orv_thread_file($token);
    if ($path === null) return;
    $file = orv_privately(function () use ($path) {
        return @fopen($path, 'x');
    });
    if ($file === false) {
        clearstatcache(true, $path);
        if (file_exists($path)) orv_fail("the request token $token is already in use");
        return;
    }
    if (!flock($file, LOCK_EX)) {
        fclose($file);
        @unlink($path);
        return;
    }
    // Removed before the lock goes (see the header).
    register_shutdown_function(function () use ($path, $file) {
        @unlink($path);
        flock($file, LOCK_UN);
        fclose($file);
    });
    fwrite($file, $login . (string)$db->thread_id);
    fflush($file);
}

// Ends the connection of the request tracked under token when it belongs to login; the answer
// is "killed", or "not running" when no such request runs (any more). The file of a request
// whose process died goes once its connection is gone.
function orv_kill_request(mysqli $db, string $token, string $login): string
{
    $path = orv_thread_file($token);
    $file = $path === null ? false : @fopen($path, 'rb');
    if ($file === false) return 'not running';
    $text = (string)fread($file, 96);
    if (strlen($text) <= 64) {
        fclose($file);
        return 'not running';
    }
    if (!hash_equals(substr($text, 0, 64), $login)) {
        fclose($file);
        orv_refuse();
    }
    $thread = substr($text, 64);
    $answer = 'not running';
    $gone = false;
    if (ctype_digit($thread) && strlen($thread) <= 19) {
        if ($db->query('KILL CONNECTION ' . $thread) === true) {
            $answer = 'killed';
            $gone = true;
        } else {
            $gone = $db->errno === ORV_UNKNOWN_THREAD_ERROR;
        }
    }
    // The lock free and the name still this file's: its request's process is gone, and left it.
    if ($gone && flock($file, LOCK_EX | LOCK_NB) && orv_is_file_at($file, $path)) {
        @unlink($path);
    }
    fclose($file);
    return $answer;
}

// Whether the open file is the one the path names now.
function orv_is_file_at($file, string $path): bool
{
    clearstatcache(true, $path);
    $open = fstat($file);
    $named = @stat($path);
    return $open !== false && $named !== false && $open['dev'] === $named['dev']
        && $open['ino'] === $named['ino'];
}

// The most statement text one exchange with the database server carries when statements go
// together (well below the smallest max_allowed_packet a server takes).
const ORV_GROUP_BYTES = 512 * 1024;

// Runs the statements from $first on to the database server in one exchange, as far as field
// group marks them ("1": a statement that may share an exchange, see the header) and
// ORV_GROUP_BYTES allows; the statement at $first always runs. Appends an answer for each
// statement whose outcome is known: the server runs them up to the first that fails, which is
// the last answered. Returns [statements answered, whether the block stops there].
function orv_run_group(mysqli $db, array $statements, int $first, string $group, string $check,
    bool $stop, string &$answers): array
{
    $last = $first;
    $bytes = strlen($statements[$first]);
    if (substr($group, $first, 1) === '1') {
        while (isset($statements[$last + 1]) && substr($group, $last + 1, 1) === '1'
            && $bytes + strlen($statements[$last + 1]) + 2 <= ORV_GROUP_BYTES) {
            $last++;
            $bytes += strlen($statements[$last]) + 2;
        }
    }
    if ($last === $first) {
        $rows = orv_run_counted($db, $statements[$first]);
        $warnings = $rows === null ? [0, []] : orv_statement_warnings($db);
        $failed = orv_answer($db, $rows, substr($check, $first, 1) === '1', $answers, $warnings);
        return [1, $failed && ($stop || ($rows === null && orv_undid_transaction($db)))];
    }
    // The server keeps the warnings of the last statement only: a SHOW WARNINGS after each
    // statement reads its own (orv_group_reads_warnings).
    $asks_warnings = orv_group_reads_warnings($db);
    $text = '';
    for ($i = $first; $i <= $last; $i++) {
        $text .= ($i > $first ? ";\n" : '') . rtrim($statements[$i], " \t\r\n;")
            . ($asks_warnings ? ";\nSHOW WARNINGS" : '');
    }
    $ran = $db->multi_query($text);
    unset($text);
    $answered = 0;
    for ($i = $first; ; $i++) {
        $rows = null;
        $warnings = [0, []];
        if ($ran) {
            $result = $db->store_result();
            if ($result !== false || $db->errno === 0) {
                $rows = $result === false ? (int)$db->affected_rows : (int)$result->num_rows;
                if ($result !== false) $result->free();
                if ($asks_warnings) {
                    $count = (int)$db->warning_count;
                    if ($db->more_results() && $db->next_result()) {
                        $show = $db->store_result();
                        $warnings = orv_warnings($count, $show === false ? null : $show);
                        if ($count === 0) $warnings = [0, []];
                    } else {
                        $warnings = [$count, []];
                    }
                } elseif (orv_asks_warnings() && ($i === $last || !$db->more_results())) {
                    // The last statement's messages are the connection's still (the others'
                    // counts hold notes too, which only the messages tell apart).
                    $warnings = orv_statement_warnings($db, (int)$db->warning_count);
                }
            }
        }
        $answered++;
        $failed = orv_answer($db, $rows, substr($check, $i, 1) === '1', $answers, $warnings);
        if ($rows === null) {
            // The server ran nothing after the failed statement.
            return [$answered, $stop || orv_undid_transaction($db)];
        }
        if ($failed && $stop) {
            // The statements after it ran in the same exchange: their results are read off the
            // connection, and the block is rolled back with them.
            orv_drain($db);
            return [$answered, true];
        }
        if ($i === $last || !$db->more_results()) return [$answered, false];
        $ran = $db->next_result();
    }
}

// The most warning messages a statement's answer carries, and the most bytes of each.
const ORV_WARNING_MESSAGES = 3;
const ORV_WARNING_BYTES = 512;

// Whether the request asked for the warnings of its block statements (field warnings).
function orv_asks_warnings(): bool
{
    return $GLOBALS['orv_asks_warnings'] ?? false;
}

// The warnings of a statement from the rows of its SHOW WARNINGS (null: they could not be read,
// the server's count stands): [count, messages] of the levels Note, Warning and Error, the first
// ORV_WARNING_MESSAGES messages each "Level Code: Message" on one line.
function orv_warnings(int $count, $show): array
{
    if (!($show instanceof mysqli_result)) return [$count, []];
    $count = 0;
    $messages = [];
    while (($row = $show->fetch_row()) !== null) {
        if (count($row) < 3 || !in_array($row[0], ['Warning', 'Error', 'Note'], true)) continue;
        $count++;
        if (count($messages) < ORV_WARNING_MESSAGES) {
            $text = $row[0] . ' ' . $row[1] . ': ' . strtr((string)$row[2], "\r\n", '  ');
            $messages[] = substr($text, 0, ORV_WARNING_BYTES);
        }
    }
    $show->free();
    return [$count, $messages];
}

// The warnings of the statement that ran last (its results read): none unless the request
// asks for them and the server counted some ($count, or the connection's count); SHOW WARNINGS
// then reads them.
function orv_statement_warnings(mysqli $db, ?int $count = null): array
{
    if (!orv_asks_warnings()) return [0, []];
    $count = $count ?? (int)$db->warning_count;
    if ($count === 0) return [0, []];
    $show = $db->query('SHOW WARNINGS');
    return orv_warnings($count, $show === false ? null : $show);
}

// Whether the statements of a group each get a SHOW WARNINGS after them: asked for, on a
// connection whose sql_mode is not strict (where a value that does not fit its column is stored
// changed, with a warning, rather than refused). That costs the database server a statement's
// work for each; elsewhere only a group's last statement has its warnings read.
function orv_group_reads_warnings(mysqli $db): bool
{
    if (!orv_asks_warnings()) return false;
    // Read for each group: a statement of the block may have changed it.
    $mode = $db->query('SELECT @@SESSION.sql_mode');
    if ($mode === false) return true;
    $row = $mode->fetch_row();
    $mode->free();
    $modes = explode(',', strtoupper((string)($row[0] ?? '')));
    return !array_intersect($modes, ['STRICT_TRANS_TABLES', 'STRICT_ALL_TABLES']);
}

// Appends the answer for one statement ($rows null: it failed); true when it counts as failed
// (an error, or no row changed by a statement that must change one). A statement the server
// ran with warnings (asked for by field warnings) answers "=" rows ";" their count, then a line
// each for the first messages.
function orv_answer(mysqli $db, ?int $rows, bool $must_change, string &$answers,
    array $warnings = [0, []]): bool
{
    if ($rows === null) {
        $answers .= orv_string('!' . $db->errno . ':' . $db->error);
        return true;
    }
    $answer = '=' . $rows;
    if ($warnings[0] > 0) {
        $answer .= ';' . $warnings[0];
        foreach ($warnings[1] as $message) $answer .= "\n" . $message;
    }
    $answers .= orv_string($answer);
    return $rows === 0 && $must_change;
}

// Runs the statements of a block (see the header) and answers for each; record: where the block
// notes its progress (null: nowhere).
function orv_run_block(mysqli $db, array $statements, string $check, string $group, bool $stop,
    bool $commit, ?OrvBlockRecord $record, string &$end): string
{
    $answers = '';
    $stopped = false;
    if ($record !== null) {
        if ($record->abandoned()) {
            // Its client gave up before the block started: nothing runs.
            $record->note('R');
            $record->close();
            $end = 'rolled back';
            return orv_string('block') . orv_string($end) . orv_string('');
        }
        $record->note('r');
    }
    $statements = array_values($statements);
    for ($i = 0, $count = count($statements); $i < $count && !$stopped; ) {
        // A deadlock (and a lock wait timeout where the server then rolls the transaction back)
        // has undone the statements before it: the block ends there, so that it can run again.
        [$answered, $stopped] = orv_run_group($db, $statements, $i, $group, $check, $stop,
            $answers);
        $i += $answered;
    }
    $end = 'rolled back';
    $commit_error = '';
    if (!$stopped && $commit && $record !== null) {
        $record->note('c');
        if ($record->abandoned()) $stopped = true;
    }
    if ($stopped || !$commit) {
        $db->rollback();
    } elseif ($db->commit()) {
        $end = 'committed';
    } elseif (orv_connection_lost($db)) {
        // The connection went while the server had the COMMIT: it may have committed or not.
        // The record keeps "c", so that a question about the block says the same.
        $end = 'commit unknown';
        $commit_error = $db->error;
    } else {
        $end = 'commit failed';
        $commit_error = $db->error;
        $db->rollback();
    }
    if ($record !== null) {
        if ($end !== 'commit unknown') $record->note($end === 'committed' ? 'C' : 'R');
        $record->close();
    }
    return orv_string('block') . orv_string($end) . orv_string($commit_error) . $answers;
}

// Runs the blocks of a request (field ends, see the header) one after the other, each in a
// transaction of its own committed at its end, and writes each block's answer as soon as the
// block has ended: the answer is streamed as in stream mode, a field "block" whose rows are the
// blocks' answers, then "." and the number of blocks answered. The blocks after one that was not
// committed do not run (their records go): the client sends them again.
function orv_run_blocks(mysqli $db, array $statements, string $check, string $group, bool $stop,
    array $ends, array $records): void
{
    header('X-Accel-Buffering: no');
    while (ob_get_level() > 0 && @ob_end_flush()) {
    }
    $GLOBALS['orv_stream_started'] = true;
    echo 'OK:', orv_string('1'), orv_string('0'), orv_string('block'),
        orv_string((string)ORV_TYPE_BLOB), orv_string('0'), orv_string('0');
    flush();
    $first = 0;
    $answered = 0;
    foreach ($ends as $k => $last) {
        $end = '';
        $answer = orv_run_block($db, array_slice($statements, $first, $last - $first),
            (string)substr($check, $first, $last - $first),
            (string)substr($group, $first, $last - $first), $stop, true, $records[$k] ?? null, $end);
        unset($records[$k]);
        echo orv_string('=' . orv_string('=' . $answer));
        flush();
        $answered++;
        $first = $last;
        if ($end !== 'committed') break;
    }
    foreach ($records as $record) {
        if ($record !== null) $record->discard();
    }
    echo orv_string('.' . $answered);
    flush();
}

// Runs one statement; returns its reply payload, or null on failure.
function orv_run(mysqli $db, string $sql): ?string
{
    if (strcasecmp(trim($sql), 'connect') === 0) {
        $version = $db->server_info;
        if (substr($version, 0, 6) === '5.5.5-') $version = substr($version, 6);
        return orv_string($version) . orv_string((string)ORV_LEVEL)
            . orv_string((string)orv_request_limit())
            . orv_string((string)orv_ini_bytes((string)ini_get('memory_limit')));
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
// From here on, whatever stops the script (its memory_limit, its time limit) is told.
register_shutdown_function('orv_report_fatal_error');
// A request larger than the script can hold is refused before it is read.
$request_limit = orv_request_limit();
$request_size = $_SERVER['CONTENT_LENGTH'] ?? '';
if ($request_limit > 0 && ctype_digit((string)$request_size)
    && (strlen((string)$request_size) > 18 || (int)$request_size > $request_limit)) {
    orv_refuse_large_request(strlen((string)$request_size) > 18 ? null : (int)$request_size,
        $request_limit);
}
$form = orv_read_form($request_limit);
if (($form['server'] ?? '') !== 'mysql') orv_fail('unsupported server kind');
$statements = [];
for ($i = 1; isset($form["r$i"]); $i++) $statements[] = (string)$form["r$i"];
$outcome_of = isset($form['outcome']) ? orv_token((string)$form['outcome']) : null;
if (isset($form['outcome']) && $outcome_of === null) orv_fail('bad block token');
// A request to end a tracked request's statement (field kill), or a request that is tracked
// (field track).
$kill_of = isset($form['kill']) ? orv_token((string)$form['kill']) : null;
if (isset($form['kill']) && ($kill_of === null || $statements)) orv_fail('bad request token');
$track_as = isset($form['track']) ? orv_token((string)$form['track']) : null;
if (isset($form['track']) && $track_as === null) orv_fail('bad request token');
// A request with field forget and no statements only has a block's record forgotten (after the
// login below): the client's last block, which no later block carries the token of.
$forget_only = null;
if (!$statements && $outcome_of === null && isset($form['forget'])) {
    $forget_only = orv_tokens((string)$form['forget']);
    if ($forget_only === null) orv_fail('bad block token');
}
if (!$statements && $outcome_of === null && $forget_only === null && $kill_of === null) {
    orv_fail('no statement');
}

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
$user = (string)($form['user'] ?? '');
$password = (string)($form['password'] ?? '');

// A question about a block whose record holds its login is answered when it carries that login
// (and refused otherwise) without logging in again: the database server may be what stopped
// answering. A question about any other block needs the login below.
if ($outcome_of !== null) {
    $recorded = orv_recorded_login($outcome_of);
    if ($recorded !== null) {
        if (!hash_equals($recorded,
            orv_login_digest($outcome_of, $host, $endpoint, $user, $password))) {
            orv_refuse();
        }
        // The outcome is found before the answer begins: finding it may fail the request.
        $outcome = orv_block_outcome($outcome_of);
        echo 'OK:', orv_string('outcome'), orv_string($outcome);
        exit;
    }
}

// Several blocks in one request (field ends, script level 4) carry a token each; the tokens of
// the blocks answered before (field forget) are others. Their records are made, and the others
// forgotten, only once the request logged in to the database server.
$block_tokens = [];
$forget_tokens = [];
$records = [];
$block_ends = null;
if (($form['each'] ?? '') === '1' && ($form['stream'] ?? '') !== '1') {
    if (isset($form['ends'])) {
        $block_ends = orv_block_ends((string)$form['ends'], count($statements));
        if ($block_ends === null) orv_fail('bad block ends');
        // Each block leaves a record until its client forgets it: no more than a client sends.
        if (count($block_ends) > ORV_MAX_BLOCKS) {
            orv_fail('too many blocks in one request: ' . count($block_ends) . ' (at most '
                . ORV_MAX_BLOCKS . ')');
        }
    }
    if (isset($form['block'])) {
        $block_tokens = orv_tokens((string)$form['block']);
        if ($block_tokens === null || count($block_tokens) !== count($block_ends ?? [0])) {
            orv_fail('bad block token');
        }
    }
    $forget_tokens = orv_tokens((string)($form['forget'] ?? '')) ?? [];
    if (array_intersect($forget_tokens, $block_tokens)) orv_fail('bad block token');
}

$db = mysqli_init();
$db->options(MYSQLI_OPT_INT_AND_FLOAT_NATIVE, false);  // values stay the server's text
$db->options(MYSQLI_OPT_LOCAL_INFILE, false);
$db->options(MYSQLI_OPT_CONNECT_TIMEOUT, (int)ORV_CONNECT_TIMEOUT);
if (defined('MYSQLI_OPT_READ_TIMEOUT')) $db->options(MYSQLI_OPT_READ_TIMEOUT, (int)ORV_READ_TIMEOUT);
$database = (string)($form['dbname'] ?? '');
// Row counts are the rows a statement found, as on the client's direct connections: an UPDATE
// that finds its row and leaves it as it was (the values are there already, or the column holds
// them less finely) counts the row, and only one that finds no row fails a block's check.
if (!@$db->real_connect($host, $user, $password, $database === '' ? null : $database, $port,
    $socket, MYSQLI_CLIENT_FOUND_ROWS)) {
    orv_fail((string)($db->connect_error ?? 'cannot connect'));
}
if ($kill_of !== null) {
    $answer = orv_kill_request($db,
        $kill_of, orv_login_digest($kill_of, $host, $endpoint, $user, $password));
    $db->close();
    echo 'OK:', orv_string($answer);
    exit;
}
if ($track_as !== null) {
    orv_track_request($db, $track_as,
        orv_login_digest($track_as, $host, $endpoint, $user, $password));
}
// A question about a block that left no record of its login is served, like a block, only to a
// client that could log in to the database server.
if ($outcome_of !== null) {
    $db->close();
    $outcome = orv_block_outcome($outcome_of);
    echo 'OK:', orv_string('outcome'), orv_string($outcome);
    exit;
}
// Forgetting, like a block, is served only to a client that could log in, and only for records
// of its own login (as a question is answered): a record of another login is not touched.
// A block's record belongs to the login that first ran it: the same token from another login
// is refused, before any record is made (and again under the record's lock).
foreach (array_merge($forget_only ?? $forget_tokens, $block_tokens) as $token) {
    if (!orv_own_record($token, $host, $endpoint, $user, $password)) orv_refuse();
}
if ($forget_only !== null) {
    $db->close();
    foreach ($forget_only as $token) orv_forget_block($token);
    echo 'OK:', orv_string('forgot');
    exit;
}
$charset = (string)($form['charset'] ?? '');
if ($charset !== '' && !$db->set_charset($charset)) orv_fail($db->error);
// The session's time zone, which the client names with every request (an older client does
// not: the session keeps the database server's), so that every connection of the script reads
// and writes TIMESTAMP values in the client's zone.
$time_zone = (string)($form['time_zone'] ?? '');
if ($time_zone !== ''
    && !$db->query("SET time_zone = '" . $db->real_escape_string($time_zone) . "'")) {
    orv_fail($db->error);
}

$db->autocommit(false);
if (($form['stream'] ?? '') === '1') {
    orv_stream($db, $statements, ($form['commit'] ?? '') === '1');
    $db->close();
    exit;
}
if (($form['each'] ?? '') === '1') {
    // The warnings of the block's statements, for a client that asks for them (an older client
    // does not, and reads every answer as "=" and the rows alone).
    $GLOBALS['orv_asks_warnings'] = ($form['warnings'] ?? '') === '1';
    // The records of the blocks answered before go first, even when this request is then
    // refused: the folder holds the records of one request at most.
    foreach ($forget_tokens as $token) orv_forget_block($token);
    if ($block_tokens) orv_sweep_old_records(orv_state_dir());
    foreach ($block_tokens as $k => $token) {
        $records[$k] = OrvBlockRecord::open($token,
            orv_login_digest($token, $host, $endpoint, $user, $password), $records);
    }
    // Only once every record is the request's own: a refused request leaves them as they were.
    // A block whose record cannot be written does not run: a question about it, were its answer
    // lost, could not be told that it committed. Nothing of the request has run: its records
    // go (a block without a record was rolled back, as a question about it is told).
    foreach ($records as $record) {
        if (!$record->note('a')) {
            $why = error_get_last()['message'] ?? '';
            orv_discard_records($records);
            orv_fail('cannot write the block record in ' . orv_state_dir() . ' (ORV_STATE_DIR)'
                . ($why === '' ? '' : ": $why"));
        }
    }
    $check = (string)($form['check'] ?? '');
    $group = (string)($form['group'] ?? '');
    $stop = ($form['stop'] ?? '') === '1';
    if ($block_ends !== null) {
        orv_run_blocks($db, $statements, $check, $group, $stop, $block_ends, $records);
        $db->close();
        exit;
    }
    $end = '';
    $reply = orv_run_block($db, $statements, $check, $group, $stop,
        ($form['commit'] ?? '') === '1', $records[0] ?? null, $end);
    $db->close();
    echo 'OK:', $reply;
    exit;
}
$reply = '';
$commit = ($form['commit'] ?? '') === '1';
foreach ($statements as $i => $sql) {
    // The rows of the last statement go out one by one (orv_write_reply).
    if ($i === count($statements) - 1 && strcasecmp(trim($sql), 'connect') !== 0) {
        orv_write_reply($db, $sql, $commit);
        $db->close();
        exit;
    }
    $reply = orv_run($db, $sql);
    if ($reply === null) {
        $message = $db->error;
        $db->rollback();
        orv_fail($message);
    }
}
if ($commit) {
    if (!$db->commit()) orv_fail($db->error);
} else {
    $db->rollback();
}
$db->close();
echo 'OK:', $reply;
