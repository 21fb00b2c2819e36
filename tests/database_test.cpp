// quillon-cli with the factory's database: a PostgreSQL server the tests start themselves, and
// quillon-sim boards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "production/production_event_forwarder.h"
#include "tests/support/postgres_server.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"
#include "window/engine_production_runner.h"

using namespace quillon;

namespace {

const std::string kBin = QUILLON_BIN_DIR;
const std::string kCli = kBin + "/quillon-cli";
const std::string kSim = kBin + "/quillon-sim";
const std::string kDemo = kBin + "/samples/demo.hex";
const std::vector<std::string> kSerial = {
    "--serial-at", "0x1FF00", "--serial-format", "dec:6", "--serial-db-counter", "line"};

ProcessResult Cli(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), kCli);
    return RunProcess(args, options);
}

// A quillon-sim board on a port of its own.
class Board {
public:
    Board()
        : m_process(std::make_unique<BackgroundProcess>(std::vector<std::string>{
              kSim, "--link", "none", "--ram-test-ms", "0", "--erase-ms", "1"})),
          m_port(m_process->ReadLine()) {}
    const std::string& port() const { return m_port; }

private:
    std::unique_ptr<BackgroundProcess> m_process;
    std::string m_port;
};

// The operator's keyboard for a production run: a named pipe that the run reads as stdin.
class Keyboard {
public:
    explicit Keyboard(const TempDir& dir, const std::string& name)
        : m_path((dir.path() / name).string()) {
        mkfifo(m_path.c_str(), 0600);
        m_fd = open(m_path.c_str(), O_RDWR);  // held open: the run's input ends only on q
    }
    ~Keyboard() { close(m_fd); }
    const std::string& path() const { return m_path; }
    void Type(const std::string& text) const {
        EXPECT_EQ(write(m_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    std::string m_path;
    int m_fd = -1;
};

// How many times `marker` occurs in `text`.
int Count(const std::string& text, const std::string& marker) {
    int count = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
        ++count;
    }
    return count;
}

// The numbers the boards got, as their log said ("Serial number 001000 at 0x1FF00").
std::multiset<std::string> FlashedNumbers(const std::string& log) {
    std::multiset<std::string> numbers;
    const std::regex said("Serial number (\\d+) at");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), said); it != std::sregex_iterator();
         ++it) {
        numbers.insert((*it)[1]);
    }
    return numbers;
}

std::multiset<std::string> Rows(const std::string& text) {
    std::multiset<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.insert(line);
    }
    return rows;
}

// A server for the test, or the test fails (skips only where QUILLON_TEST_WITHOUT_POSTGRES=1).
#define START_SERVER(server)                                   \
    PostgresServer server;                                     \
    if (!server.started() && PostgresServer::MayBeMissing()) { \
        GTEST_SKIP() << server.failure();                      \
    }                                                          \
    ASSERT_TRUE(server.started()) << server.failure()

// Runs the test's quillon-cli programs with their spool in `data`. The limit only bounds a
// hang: four runs of 25 boards at once take minutes under the sanitizers on two cores.
ProcessOptions InData(const TempDir& data) {
    ProcessOptions options;
    options.environment = {{"XDG_DATA_HOME", data.path().string()}};
    options.timeoutMs = 600000;
    return options;
}

std::string SpoolText(const TempDir& data) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data.path() / "quillon", error)) {
        if (entry.path().extension() == ".jsonl") {
            std::ifstream in(entry.path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return text;
}

}  // namespace

// A connection string the program must not take is refused before anything is touched, and
// never shown: a password (in a URI or as a word), a string libpq cannot read, and options
// that do not go together.
TEST(DatabaseOptionsTest, RefusesWhatItMustNotTake) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string password = "password file (~/.pgpass, or the file PGPASSFILE names)";
    const std::vector<Case> cases = {
        {{"--database", "postgresql://quillon:s3cret@db.example/line", "--database-init"},
         password},
        {{"--database", "host=db.example password=s3cret dbname=line", "--database-init"},
         password},
        {{"--database", "host=db.example password = 's3cret'", "-p", "/dev/x", "-t", "virt", kDemo},
         password},
        {{"--database", "postgresql://db.example/line?password=s3cret", "--database-init"},
         password},
        {{"--database", "host='s3cret", "--database-init"}, "that can be read"},
        {{"--database-init"}, "--database-init needs --database"},
        {{"--database", "host=x", "--database-init", "-p", "/dev/x"}, "--database alone"},
        {{"-p", "/dev/x", "-t", "virt", "--serial-at", "0x1FF00", "--serial-format", "dec:6",
          "--serial-db-counter", "line", kDemo},
         "--serial-db-counter goes with --database"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Cli(c.args);
        SCOPED_TRACE(c.said);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
    }
}

// The tables are made once, by the first program or by --database-init; tables of a newer
// version are refused by every use, before any board.
TEST(DatabaseTest, SchemaIsMadeOnceAndANewerOneIsRefused) {
    START_SERVER(server);
    TempDir data;
    for (int run = 0; run < 2; ++run) {
        const ProcessResult init = Cli({"--database", server.ConnInfo(), "--database-init"});
        EXPECT_EQ(init.exitCode, 0) << init.err;
        EXPECT_EQ(init.out, "quillon-cli: the database holds the tables of schema version 2\n");
    }
    EXPECT_EQ(server.Sql("SELECT version FROM quillon_schema"), "2\n");
    ASSERT_TRUE(server.Sql("UPDATE quillon_schema SET version = 3"));
    Board board;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--database-init"},
          std::vector<std::string>{"-p", board.port(), "-t", "virt", kDemo}}) {
        std::vector<std::string> all = {"--database", server.ConnInfo()};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult refused = Cli(all, InData(data));
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("schema version 3, newer than this program's 2"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.out, "");
    }
}

// A board's row holds the download's answer delay and rate in columns of their own, null for a
// board that answered no block (Initialize alone): in fresh tables, and in tables of version 1
// (made here from version 2 as they were: without the two columns) brought up by the next use.
TEST(DatabaseTest, RowsHoldTheDownloadTimingInFreshAndUpgradedTables) {
    START_SERVER(server);
    TempDir data;
    const std::string columns =
        "SELECT result, answer_delay_ms IS NULL, download_bytes_per_second IS NULL, "
        "answer_delay_ms = (line->>'answerDelayMs')::float8, download_bytes_per_second = "
        "(line->>'downloadBytesPerSecond')::bigint FROM quillon_board ORDER BY "
        "line->>'answerDelayMs' IS NULL";
    for (const bool upgraded : {false, true}) {
        SCOPED_TRACE(upgraded ? "upgraded" : "fresh");
        ASSERT_TRUE(
            server.Sql("DROP TABLE IF EXISTS quillon_board, quillon_serial, "
                       "quillon_counter, quillon_schema"));
        Board board;
        for (const std::vector<std::string>& job :
             {std::vector<std::string>{kDemo}, std::vector<std::string>{"--init-only"}}) {
            std::vector<std::string> args = {
                "--database", server.ConnInfo(), "-p", board.port(), "-t", "virt"};
            args.insert(args.end(), job.begin(), job.end());
            const ProcessResult run = Cli(args, InData(data));
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        if (upgraded) {
            ASSERT_TRUE(
                server.Sql("ALTER TABLE quillon_board DROP COLUMN answer_delay_ms, DROP "
                           "COLUMN download_bytes_per_second; UPDATE quillon_schema SET "
                           "version = 1"));
            const ProcessResult init = Cli({"--database", server.ConnInfo(), "--database-init"});
            EXPECT_EQ(init.out, "quillon-cli: the database holds the tables of schema version 2\n");
        }
        EXPECT_EQ(server.Sql("SELECT version FROM quillon_schema"), "2\n");
        EXPECT_EQ(server.Sql(columns), "ok|f|f|t|t\nok|t|t||\n");
    }
}

// A database that cannot be used ends the run with 2 before any board: a wrong password
// (from the password file), a server that is not there, one that never answers (the wait is
// bounded by connect_timeout); the right password is let in.
TEST(DatabaseTest, ADatabaseThatCannotBeUsedEndsTheRunBeforeAnyBoard) {
    START_SERVER(server);
    TempDir dir;
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(silent, 4), 0);  // connections are taken, never answered
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silentInfo =
        "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
        " dbname=x connect_timeout=2";
    struct Case {
        std::string conninfo;
        std::string password;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {server.ConnInfo("guarded"), "Wr0ngPw", 2, "password authentication failed"},
        {server.ConnInfo("guarded"), "R1ghtPw", 0, ""},
        {"host=" + (dir.path() / "nothing").string() + " dbname=x", "", 2,
         "the database cannot be reached"},
        {silentInfo, "", 2, "the database did not answer within 2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conninfo + " " + c.password);
        ProcessOptions options;
        options.environment = {
            {"PGPASSFILE", dir.Write("pgpass", "*:*:*:guarded:" + c.password + "\n")}};
        chmod(options.environment["PGPASSFILE"].c_str(), 0600);
        const ProcessResult result = Cli({"--database", c.conninfo, "--database-init"}, options);
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        if (!c.password.empty()) {
            EXPECT_EQ(result.err.find(c.password), std::string::npos);
        }
    }
    close(silent);
}

// Four PCs of a line ("hosts" named through QUILLON_HOST_NAME) take from one counter at once,
// 25 boards each: 100 numbers, none twice, each in one board's flash, one claim and one row.
TEST(DatabaseProductionTest, FourHostsShareOneCounter) {
    START_SERVER(server);
    TempDir dir;
    ASSERT_EQ(Cli({"--database", server.ConnInfo(), "--database-init"}).exitCode, 0);
    constexpr int kHosts = 4;
    constexpr int kBoards = 25;
    std::vector<ProcessResult> results(kHosts);
    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.emplace_back([&, h] {
            Board board;
            Keyboard keyboard(dir, "keys" + std::to_string(h));
            ProcessOptions options = InData(dir);
            options.environment["QUILLON_HOST_NAME"] = "pc" + std::to_string(h);
            options.stdinFrom = keyboard.path();
            int typed = 0;
            options.onOutput = [&](const std::string& out, int) {
                // The next board once this one is done; q after the last.
                for (; typed < Count(out, ": board "); ++typed) {
                    keyboard.Type(typed + 1 < kBoards ? "\n" : "q\n");
                }
            };
            std::vector<std::string> args = {
                "--database", server.ConnInfo(), "-p",  board.port(), "-t", "virt",
                "--repeat",   "--serial-start",  "1000"};
            args.insert(args.end(), kSerial.begin(), kSerial.end());
            args.push_back(kDemo);
            results[h] = Cli(args, options);
        });
    }
    std::multiset<std::string> flashed;
    for (int h = 0; h < kHosts; ++h) {
        hosts[h].join();
        EXPECT_EQ(results[h].exitCode, 0) << results[h].out << results[h].err;
        const std::multiset<std::string> numbers = FlashedNumbers(results[h].out);
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kBoards));
        flashed.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(std::set<std::string>(flashed.begin(), flashed.end()).size(), flashed.size());
    EXPECT_EQ(flashed.size(), static_cast<std::size_t>(kHosts * kBoards));
    EXPECT_EQ(Rows(server.Sql("SELECT serial_number FROM quillon_board").value_or("")), flashed);
    EXPECT_EQ(
        Rows(server.Sql("SELECT lpad(number::text, 6, '0') FROM quillon_serial").value_or("")),
        flashed);
    EXPECT_EQ(server.Sql("SELECT count(DISTINCT host), count(DISTINCT run_id), min(number), "
                         "max(number) FROM quillon_serial"),
              "4|4|1000|1099\n");
    EXPECT_EQ(server.Sql("SELECT count(*) FROM quillon_board b JOIN quillon_serial s ON "
                         "lpad(s.number::text, 6, '0') = b.serial_number AND s.host = b.host "
                         "AND s.port = b.port AND s.board = b.board AND s.run_id = b.run_id "
                         "AND b.line->>'result' = 'ok'"),
              "100\n");
}

// The server goes away at chosen moments of a shift: its connection killed between boards,
// the server stopped hard between boards (the station waits for its number, then goes on) and
// during a board (its row waits in the spool, and goes in once the server is back). No board
// starts without its number, no number is given twice, no row is lost; q ends a wait.
TEST(DatabaseProductionTest, NoBoardWithoutANumberAndNoRowLostWhileTheServerIsAway) {
    START_SERVER(server);
    TempDir dir;
    Board board;
    Keyboard keyboard(dir, "keys");
    ProcessOptions options = InData(dir);
    options.stdinFrom = keyboard.path();
    options.stderrTo = "&1";
    int typed = 0;
    int waits = 0;
    bool stoppedDuringBoard = false;
    options.onOutput = [&](const std::string& out, int) {
        if (Count(out, "waiting for the database to hand out a serial number") > waits) {
            // No board began without its number: the next one waits for it.
            EXPECT_EQ(Count(out, "Serial number"), waits == 0 ? 4 : 7);
            // The first wait ends when the server is back, the second on q.
            if (++waits == 1) {
                EXPECT_TRUE(server.Start());
            } else {
                keyboard.Type("q\n");
            }
        }
        if (!stoppedDuringBoard && Count(out, "Monitor started!") == 6) {
            stoppedDuringBoard = true;
            server.StopHard();  // the sixth board's row finds no server
        }
        for (; typed < Count(out, ": board "); ++typed) {
            const int board = typed + 1;  // the board that has just ended
            if (board == 2) {
                EXPECT_EQ(server.TerminateConnections(), 1);
            } else if (board == 4 || board == 7) {
                server.StopHard();  // the next board waits for its number
            } else if (board == 6) {
                EXPECT_NE(out.find("it waits in the spool"), std::string::npos);
                EXPECT_TRUE(server.Start());
            }
            keyboard.Type("\n");
        }
    };
    std::vector<std::string> args = {
        "--database", server.ConnInfo(), "-p", board.port(), "-t", "virt",
        "--repeat",   "--serial-start",  "1"};
    args.insert(args.end(), kSerial.begin(), kSerial.end());
    args.push_back(kDemo);
    const ProcessResult result = Cli(args, options);
    EXPECT_TRUE(waits == 2 && stoppedDuringBoard);
    EXPECT_EQ(result.exitCode, 1) << result.out;  // the eighth board never began
    ASSERT_TRUE(server.Start());
    const std::multiset<std::string> flashed = FlashedNumbers(result.out);
    EXPECT_EQ(flashed.size(), 7u);
    EXPECT_EQ(std::set<std::string>(flashed.begin(), flashed.end()).size(), flashed.size());
    EXPECT_EQ(Rows(server
                       .Sql("SELECT serial_number FROM quillon_board WHERE line->>'result' = "
                            "'ok'")
                       .value_or("")),
              flashed);
    EXPECT_EQ(SpoolText(dir), "");
}

// A single run whose row finds no server ends with 1 and names the spool; the next run's
// start stores it, and both boards have their row.
TEST(DatabaseTest, ARowTheServerDidNotTakeIsStoredByTheNextRun) {
    START_SERVER(server);
    TempDir dir;
    Board board;
    ProcessOptions options = InData(dir);
    bool stopped = false;
    options.onOutput = [&](const std::string& out, int) {
        if (!stopped && out.find("Monitor started!") != std::string::npos) {
            server.StopHard();
            stopped = true;
        }
    };
    const std::vector<std::string> args = {
        "--database", server.ConnInfo(), "-p", board.port(), "-t", "virt", kDemo};
    const ProcessResult first = Cli(args, options);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(first.exitCode, 1) << first.err;
    EXPECT_NE(first.err.find("1 board rows wait in the spool " + (dir.path() / "quillon").string()),
              std::string::npos)
        << first.err;
    EXPECT_EQ(Count(SpoolText(dir), "\"result\": \"ok\""), 1);
    ASSERT_TRUE(server.Start());
    const ProcessResult second = Cli(args, InData(dir));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(SpoolText(dir), "");
    EXPECT_EQ(server.Sql("SELECT count(DISTINCT run_id), count(*) FROM quillon_board WHERE result "
                         "= 'ok'"),
              "2|2\n");
}

// The production view's run with the factory database, its spool in `data`: the events it
// reports, which the test waits for.
class ViewRun {
public:
    ViewRun(const std::string& conninfo, const TempDir& data, const std::string& port) {
        // The view's preparation finds the spool's folder as quillon-cli does.
        if (const char* before = std::getenv("XDG_DATA_HOME")) {
            m_saved = before;
        }
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        settings.target = "Virtual Target";
        settings.image = kDemo;
        settings.stations = {port};
        settings.record = (data.path() / "record.jsonl").string();
        settings.database = conninfo;
    }
    ~ViewRun() {
        m_saved ? setenv("XDG_DATA_HOME", m_saved->c_str(), 1) : unsetenv("XDG_DATA_HOME");
    }
    Status Start() {
        const Result<CheckedProductionSetup> checked = CheckProductionSettings(settings, {});
        if (!checked) {
            return Fail(checked.error());
        }
        return runner.Start(*checked);
    }
    // True once `reached` holds for the events so far (the limit only bounds a hang).
    bool WaitFor(const std::function<bool()>& reached) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), reached);
    }

    ProductionSettings settings;
    // The events so far, guarded by WaitFor's lock until the run has ended.
    std::vector<BoardDone> done;
    std::vector<std::string> messages;
    bool ended = false;
    std::string notPrepared;

private:
    std::optional<std::string> m_saved;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ProductionEventForwarder m_events{[this](const ProductionEvent& event) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto* board = std::get_if<BoardDone>(&event)) {
            done.push_back(*board);
        } else if (const auto* message = std::get_if<ProductionRunMessage>(&event)) {
            messages.push_back(message->text);
        }
        if (const auto* end = std::get_if<ProductionEnd>(&event)) {
            ended = true;
            notPrepared = end->notPrepared;
        }
        m_changed.notify_all();
    }};

public:
    EngineProductionRunner runner{m_events, SystemEnv::Default(), kCli, FindTargetFolders(kBin)};
};

// The production view's setup with the factory database: its counter numbers the board and the
// board's row goes into the database, as with quillon-cli.
TEST(DatabaseProductionTest, TheProductionViewNumbersItsBoardsFromTheDatabase) {
    START_SERVER(server);
    TempDir dir;
    ASSERT_EQ(Cli({"--database", server.ConnInfo(), "--database-init"}).exitCode, 0);
    ASSERT_TRUE(server.Sql("INSERT INTO quillon_counter VALUES ('line', 4200)"));
    Board board;
    ViewRun run(server.ConnInfo(), dir, board.port());
    run.settings.serialSource = SerialNumberSource::kDatabaseCounter;
    run.settings.serialCounter = "line";
    run.settings.serialAt = "0x1FF00";
    run.settings.serialFormat = "dec:6";
    run.settings.repeat = RepeatMode::kOnce;
    const Status started = run.Start();
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(run.WaitFor([&] { return run.ended; }));
    ASSERT_EQ(run.done.size(), 1u);
    EXPECT_EQ(run.done[0].result, BoardOutcome::kOk) << run.done[0].failure;
    EXPECT_EQ(run.done[0].serialNumber, "004200");
    EXPECT_EQ(server.Sql("SELECT serial_number, result FROM quillon_board"), "004200|ok\n");
    EXPECT_EQ(server.Sql("SELECT next_number FROM quillon_counter"), "4201\n");
}

// A board whose row the server did not take (it went away between two boards) waits in the
// spool, and the view's run says so before it ends instead of ending as if all were stored.
TEST(DatabaseProductionTest, TheProductionViewSaysTheRowsLeftInTheSpool) {
    START_SERVER(server);
    TempDir dir;
    Board board;
    ViewRun run(server.ConnInfo(), dir, board.port());
    run.settings.repeat = RepeatMode::kEnter;
    const Status started = run.Start();
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(run.WaitFor([&] { return run.done.size() == 1; }));
    server.StopHard();
    run.runner.NextBoard();
    ASSERT_TRUE(run.WaitFor([&] { return run.done.size() == 2; }));
    run.runner.Stop();
    ASSERT_TRUE(run.WaitFor([&] { return run.ended; }));
    EXPECT_EQ(run.done[1].result, BoardOutcome::kOk) << run.done[1].failure;
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back().rfind("1 board rows wait in the spool ", 0), 0u)
        << run.messages.back();
    EXPECT_NE(SpoolText(dir), "");
}

// The view's Start returns while the run is made ready; its preparation waits for a database
// that takes the connection and never answers. An Abort, or the runner going, ends that wait
// long before the database's own patience would: no board, no error; without either the wait
// ends in its error, which the run's end carries.
TEST(DatabaseProductionTest, TheProductionViewsPreparationEndsAtAnAbort) {
    if (!FactoryDatabase::Available()) {
        GTEST_SKIP() << "built without the database";
    }
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(silent, 4), 0);  // connections are taken, never answered
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    enum class End { kAbort, kRunnerGoes, kPatience };
    for (const End how : {End::kAbort, End::kRunnerGoes, End::kPatience}) {
        SCOPED_TRACE(static_cast<int>(how));
        const std::string patience = how == End::kPatience ? "2" : "600";
        TempDir dir;
        auto run = std::make_unique<ViewRun>(
            "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
                " dbname=x connect_timeout=" + patience,
            dir, "/dev/ttyQUILLON0");
        const Status started = run->Start();
        ASSERT_TRUE(started) << started.error().text;
        // The preparation is in its wait once its connection is taken.
        ASSERT_TRUE(WaitUntil(
            [&] {
                pollfd waiting{silent, POLLIN, 0};
                return poll(&waiting, 1, 0) == 1;
            },
            std::chrono::minutes(1)));
        const int taken = accept(silent, nullptr, nullptr);  // kept open, never answered
        if (how == End::kRunnerGoes) {
            run.reset();  // returns once the preparation's thread has ended
            close(taken);
            continue;
        }
        if (how == End::kAbort) {
            run->runner.Abort();
        }
        ASSERT_TRUE(run->WaitFor([&] { return run->ended; }));
        EXPECT_TRUE(run->done.empty());
        EXPECT_EQ(run->notPrepared,
                  how == End::kAbort ? "" : "the database did not answer within 2 s");
        EXPECT_EQ(std::filesystem::file_size(run->settings.record), 0u);
        close(taken);
    }
    close(silent);
}
