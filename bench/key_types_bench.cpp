// Keys of another type, side by side in one run: the console program MyDelvoraC on a template of
// one table pair, measured as a process (wall time, and peak resident memory from wait4's
// rusage), for pairs whose key columns differ in type text only or in what they hold.
//
// At each ROWS count (1% of the rows differ in their other column, c):
//   INT/INT            the reference: one key type
//   INT/BIGINT         a wider integer, which holds every INT
//   INT(10)/INT(11)    one integer type of two display widths
//   VARCHAR/VARCHAR    texts spelled '1000/01/02' on both sides
//   VARCHAR/DATE       the same texts against a DATE key holding those dates: every key spelled
//                      otherwise (above 3,000,000 rows, where DATE has no more distinct days, a
//                      DATETIME key of minutes, spelled '1000/01/01 00:01:00')
//   VARCHAR/DATE as held   texts spelled '1000-01-02', as the DATE (DATETIME) key holds them
// and through the HTTP tunnel (both sides): KEYS unpaired typed keys, a VARCHAR(12) source key
// into an empty CHAR(12) target, at each count given.
//
// Printed: a line per run, then the goals as PASS or MISS: INT/BIGINT and INT(10)/INT(11)
// within 1.2x the time and memory of INT/INT; VARCHAR/DATE within 2x the time of
// VARCHAR/VARCHAR and under 400 MB at 10,000,000 rows or more; the tunnel's largest count of
// keys within 1.25 times the counts' ratio of the time of its smallest (5x for 400,000 against
// 100,000 keys). A missed goal is reported, never an error; a console run that fails (exit code
// not 0) stops the benchmark (exit status 1).
//
//   key_types_bench FACTS CONSOLE WRITER WORK [rows=N,N...] [tunnel=URL] [keys=N,N...]
//                   [pairs=NAME,NAME...]
//
// FACTS: the facts file of scripts/test-server.sh (the server must have the Sequence engine);
// CONSOLE: MyDelvoraC; WRITER: tests/console_template_writer; WORK: an empty folder for the
// templates, scripts, logs and settings. rows defaults to 1000000,10000000, keys to
// 100000,400000; without tunnel= the tunnel runs are left out. pairs= measures only the pairs
// named (ii INT/INT, ib INT/BIGINT, iw INT(10)/INT(11), vv VARCHAR/VARCHAR, vd VARCHAR/DATE,
// vh VARCHAR/DATE as held):
// a goal of a pair left out is not judged. The databases kt_* are made anew
// on the server. Run by bench/key_types_bench.sh, which builds an optimised tree and starts the
// servers; built in the test tree too (never run there).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TFacts = std::map<std::string, std::string>;

TFacts ReadFactsFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  TFacts facts;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

struct TRun {
  int exit_code = -1;
  double seconds = 0;
  double peak_mb = 0;
};

// Runs the program with its arguments, its output into output_file; waits for it.
TRun RunProcess(const std::vector<std::string>& args, const std::string& output_file) {
  // Nothing of ours left in the buffer for the child to write again.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!output_file.empty() && !std::freopen(output_file.c_str(), "w", stdout)) _exit(126);
    if (!output_file.empty()) dup2(fileno(stdout), 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  TRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class TBench {
 public:
  TBench(TFacts facts, std::string console, std::string writer, std::string work,
         std::string facts_file)
      : facts_(std::move(facts)),
        console_(std::move(console)),
        writer_(std::move(writer)),
        work_(std::move(work)),
        facts_file_(std::move(facts_file)) {}

  // Statements through the mariadb client (long loads need no read timeout).
  void Sql(const std::string& statements) {
    const std::string file = work_ + "/statements.sql";
    std::ofstream(file) << statements << "\n";
    setenv("MYSQL_PWD", facts_.at("password").c_str(), 1);
    const std::string client =
        access("/usr/bin/mariadb", X_OK) == 0 ? "/usr/bin/mariadb" : "/usr/bin/mysql";
    const TRun run = RunProcess({"/bin/sh", "-c",
                                 client + " --no-defaults -h" + facts_.at("host") + " -P" +
                                     facts_.at("port") + " -u" + facts_.at("user") + " < " + file},
                                work_ + "/client.out");
    if (run.exit_code != 0)
      throw std::runtime_error("the client failed on: " + statements.substr(0, 300) + "\n" +
                               Slurp(work_ + "/client.out"));
  }

  // Two databases kt_NAME_s and kt_NAME_t, a small pair "other" in each and a template of
  // them; then the pair p (source and target columns given, rows loaded by the statements
  // given) added to the template by hand (the writer pairs columns of one type only).
  std::string Prepare(const std::string& name, const std::string& source_columns,
                      const std::string& target_columns, const std::string& source_load,
                      const std::string& target_load, const std::string& tunnel_url) {
    const std::string s = "kt_" + name + "_s";
    const std::string t = "kt_" + name + "_t";
    std::string setup;
    for (const std::string& db : {s, t}) {
      setup += "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + ";";
      setup += "CREATE TABLE " + db + ".other (k INT PRIMARY KEY, c INT);";
      setup += "INSERT INTO " + db + ".other VALUES (1,1);";
    }
    Sql(setup);
    const std::string job = work_ + "/" + name + ".vkt";
    std::vector<std::string> args = {
        writer_, facts_file_, s, t, job, "script=" + work_ + "/" + name + ".sql", "execute=0"};
    if (!tunnel_url.empty()) {
      args.push_back("tunnel=http");
      args.push_back("url=" + tunnel_url);
    }
    const TRun written = RunProcess(args, work_ + "/writer.out");
    if (written.exit_code != 0)
      throw std::runtime_error("the template writer failed: " + Slurp(work_ + "/writer.out"));
    std::ofstream(job, std::ios::app)
        << "\n[Table9]\n#SourceTable#=p\n#TargetTable#=p\nk=k\nk_CompareKey=1\nc=c\n";
    std::string tables = "CREATE TABLE " + s + ".p (" + source_columns + ") ENGINE=InnoDB;";
    tables += "CREATE TABLE " + t + ".p (" + target_columns + ") ENGINE=InnoDB;";
    // The rows from the Sequence engine's seq_1_to_N, on the server.
    if (!source_load.empty()) tables += "USE " + s + "; INSERT INTO p " + source_load + ";";
    if (!target_load.empty()) tables += "USE " + t + "; INSERT INTO p " + target_load + ";";
    Sql(tables);
    return job;
  }

  TRun Console(const std::string& job, const std::string& label) {
    const std::string out = work_ + "/console.out";
    TRun run = RunProcess({console_, job, "-B"}, out);
    if (run.exit_code != 0) {
      throw std::runtime_error(label + ": the console ended with exit code " +
                               std::to_string(run.exit_code) + "\n" + Slurp(out));
    }
    return run;
  }

  void Drop(const std::string& name) {
    Sql("DROP DATABASE IF EXISTS kt_" + name + "_s; DROP DATABASE IF EXISTS kt_" + name + "_t;");
  }

  static std::string Slurp(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().substr(0, 4000);
  }

 private:
  TFacts facts_;
  std::string console_;
  std::string writer_;
  std::string work_;
  std::string facts_file_;
};

std::vector<long long> Counts(const std::string& list) {
  std::vector<long long> counts;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    const long long n = std::atoll(item.c_str());
    if (n < 100) throw std::runtime_error("a count must be at least 100: " + item);
    counts.push_back(n);
  }
  return counts;
}

struct TFigure {
  std::string label;
  long long rows = 0;
  TRun run;
};

void Print(const TFigure& f) {
  std::printf("%-10lld %-26s %9.2f s %9.1f MB\n", f.rows, f.label.c_str(), f.run.seconds,
              f.run.peak_mb);
  std::fflush(stdout);
}

bool Goal(const char* what, double figure, double limit) {
  const bool pass = figure <= limit;
  std::printf("%s %s: %.2f (goal <= %.2f)\n", pass ? "PASS" : "MISS", what, figure, limit);
  return pass;
}

int Run(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s FACTS CONSOLE WRITER WORK [rows=N,N...] [tunnel=URL] "
                 "[keys=N,N...] [pairs=NAME,NAME...]\n",
                 argv[0]);
    return 2;
  }
  std::vector<long long> rows = {1000000, 10000000};
  std::vector<long long> keys = {100000, 400000};
  std::string tunnel_url;
  std::string pairs = "ii,ib,iw,vv,vd,vh";
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("rows=", 0) == 0) {
      rows = Counts(arg.substr(5));
    } else if (arg.rfind("keys=", 0) == 0) {
      keys = Counts(arg.substr(5));
    } else if (arg.rfind("pairs=", 0) == 0) {
      pairs = "," + arg.substr(6) + ",";
    } else if (arg.rfind("tunnel=", 0) == 0) {
      tunnel_url = arg.substr(7);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const std::string work = argv[4];
  // The console's settings and log stay in the work folder.
  setenv("MYDELVORA_REGISTRY_FILE", (work + "/registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (work + "/state").c_str(), 1);
  TBench bench(ReadFactsFile(argv[1]), argv[2], argv[3], work, argv[1]);

  std::printf("%-10s %-26s %11s %12s\n", "rows", "key pair", "time", "peak memory");
  bool all = true;
  for (const long long n : rows) {
    const std::string count = std::to_string(n);
    const std::string seq = " FROM seq_1_to_" + count;
    const std::string same = "SELECT seq, seq" + seq;
    const std::string changed = "SELECT seq, IF(seq % 100 = 0, -seq, seq)" + seq;
    std::map<std::string, TRun> figures;
    const auto measure = [&](const std::string& name, const std::string& label,
                             const std::string& source_columns, const std::string& target_columns,
                             const std::string& source_load, const std::string& target_load) {
      if (pairs.find(name) == std::string::npos) return;
      const std::string job =
          bench.Prepare(name, source_columns, target_columns, source_load, target_load, {});
      TFigure figure{label, n, bench.Console(job, label)};
      Print(figure);
      figures[name] = figure.run;
      bench.Drop(name);
    };
    measure("ii", "INT/INT", "k INT PRIMARY KEY, c INT", "k INT PRIMARY KEY, c INT", same, changed);
    measure("ib", "INT/BIGINT", "k INT PRIMARY KEY, c INT", "k BIGINT PRIMARY KEY, c INT", same,
            changed);
    measure("iw", "INT(10)/INT(11)", "k INT(10) PRIMARY KEY, c INT", "k INT(11) PRIMARY KEY, c INT",
            same, changed);
    // Distinct days end at 9999-12-31: beyond that a DATETIME of minutes.
    const bool days = n <= 3000000;
    const std::string key = days ? "'1000-01-01' + INTERVAL seq DAY"
                                 : "CAST('1000-01-01' AS DATETIME) + INTERVAL seq MINUTE";
    const std::string spelled =
        "DATE_FORMAT(" + key + (days ? ", '%Y/%m/%d')" : ", '%Y/%m/%d %H:%i:%s')");
    const std::string text_key = days ? "k VARCHAR(10)" : "k VARCHAR(19)";
    measure("vv", "VARCHAR/VARCHAR", text_key + " PRIMARY KEY, c INT",
            text_key + " PRIMARY KEY, c INT", "SELECT " + spelled + ", seq" + seq,
            "SELECT " + spelled + ", IF(seq % 100 = 0, -seq, seq)" + seq);
    measure("vd", days ? "VARCHAR/DATE" : "VARCHAR/DATETIME", text_key + " PRIMARY KEY, c INT",
            std::string(days ? "k DATE" : "k DATETIME") + " PRIMARY KEY, c INT",
            "SELECT " + spelled + ", seq" + seq,
            "SELECT " + key + ", IF(seq % 100 = 0, -seq, seq)" + seq);
    const std::string as_held =
        "DATE_FORMAT(" + key + (days ? ", '%Y-%m-%d')" : ", '%Y-%m-%d %H:%i:%s')");
    measure("vh", days ? "VARCHAR/DATE as held" : "VARCHAR/DATETIME as held",
            text_key + " PRIMARY KEY, c INT",
            std::string(days ? "k DATE" : "k DATETIME") + " PRIMARY KEY, c INT",
            "SELECT " + as_held + ", seq" + seq,
            "SELECT " + key + ", IF(seq % 100 = 0, -seq, seq)" + seq);
    const auto measured = [&figures](const char* name) { return figures.count(name) > 0; };
    const TRun& base = figures["ii"];
    for (const char* name : {"ib", "iw"}) {
      if (!measured("ii") || !measured(name)) continue;
      const std::string pair = name == std::string("ib") ? "INT/BIGINT" : "INT(10)/INT(11)";
      all &= Goal((count + " rows: time " + pair + " / INT/INT").c_str(),
                  figures[name].seconds / base.seconds, 1.2);
      all &= Goal((count + " rows: memory " + pair + " / INT/INT").c_str(),
                  figures[name].peak_mb / base.peak_mb, 1.2);
    }
    if (measured("vd") && measured("vv"))
      all &= Goal((count + " rows: time VARCHAR/DATE / VARCHAR/VARCHAR").c_str(),
                  figures["vd"].seconds / figures["vv"].seconds, 2.0);
    if (n >= 10000000 && measured("vd"))
      all &=
          Goal((count + " rows: VARCHAR/DATE peak memory, MB").c_str(), figures["vd"].peak_mb, 400);
  }
  if (!tunnel_url.empty()) {
    std::vector<TFigure> tunnelled;
    for (const long long n : keys) {
      const std::string job = bench.Prepare(
          "tk", "k VARCHAR(12) PRIMARY KEY, c INT", "k CHAR(12) PRIMARY KEY, c INT",
          "SELECT CONCAT('k', seq), seq FROM seq_1_to_" + std::to_string(n), {}, tunnel_url);
      TFigure figure{"tunnel: VARCHAR into CHAR", n, bench.Console(job, "tunnel")};
      Print(figure);
      tunnelled.push_back(figure);
      bench.Drop("tk");
    }
    if (tunnelled.size() >= 2) {
      const TFigure& first = tunnelled.front();
      const TFigure& last = tunnelled.back();
      const double ratio = static_cast<double>(last.rows) / static_cast<double>(first.rows);
      // 5x for four times the keys: linear growth with room for the fixed costs.
      all &= Goal(("tunnel: time " + std::to_string(last.rows) + " / " +
                   std::to_string(first.rows) + " keys")
                      .c_str(),
                  last.run.seconds / first.run.seconds, ratio * 1.25);
    }
  }
  std::printf("%s\n", all ? "every goal met" : "a goal was missed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "key_types_bench: %s\n", error.what());
    return 1;
  }
}
