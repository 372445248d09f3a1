// The runner's live page: the events of a table's games turned into the
// page's calls (the FEN after each move with its counters, the clocks, the
// engines' speed), and the built quorvel-cli with -live and fake engines:
// the address it prints, bad requests against a run in progress that leave
// its records as a run without the page makes them, and a resumed run whose
// page lists the games recorded before. A game is held in progress by an
// engine that waits for a file, never by a wait for a time.

#include <algorithm>
#include <gtest/gtest.h>

#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/live_feed.h"
#include "cli/records.h"
#include "cli_run.h"
#include "http_client.h"
#include "rules/fen.h"
#include "rules/game_record.h"
#include "rules/move_text.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

namespace {

using Args = std::vector<std::string>;
constexpr auto kRunTime = std::chrono::milliseconds(120000);

// The calls a table's feed makes, as they came.
class RecordingFeed : public live::Feed {
 public:
  void GameStarted(const live::StartedGame& game) override { started.push_back(game); }
  void MovePlayed(const live::PlayedMove& move) override { moves.push_back(move); }
  void Thinking(const live::EngineThinking& thinking) override { thoughts.push_back(thinking); }
  void GameEnded(const live::EndedGame& game) override { ended.push_back(game); }
  void Figures(const live::RunFigures& figures) override { figures_.push_back(figures); }

  std::vector<live::StartedGame> started;
  std::vector<live::PlayedMove> moves;
  std::vector<live::EngineThinking> thoughts;
  std::vector<live::EndedGame> ended;
  std::vector<live::RunFigures> figures_;
};

// Plays the moves (SAN) from fen through the feed as a game's events, each
// with the position the rules core reaches, and returns the FENs the feed
// told.
std::vector<std::string> FensThroughFeed(const std::string& fen, const std::vector<std::string>& sans) {
  RecordingFeed feed;
  LiveTableFeed table(feed);
  table.SetGame(7);
  GameStartedEvent start;
  start.white = "W";
  start.black = "B";
  start.startFen = fen;
  table.Started(start);
  Position position;
  GameHistory history;
  EXPECT_TRUE(ReadFen(fen.empty() ? InitialFen : fen.c_str(), position, history)) << fen;
  for (std::size_t i = 0; i < sans.size(); ++i) {
    MoveEvent move;
    move.mover = position.sideToMove == 0 ? Side::White : Side::Black;
    move.ply = static_cast<int>(i) + 1;
    move.san = sans[i];
    char text[32] = {};
    sans[i].copy(text, sizeof text - 1);
    const MoveVerdict verdict = PlayMoveText(position, history, text, sizeof text);
    EXPECT_TRUE(verdict) << sans[i];
    move.position = position;
    table.Moved(move);
  }
  std::vector<std::string> fens;
  for (const live::PlayedMove& played : feed.moves) {
    EXPECT_EQ(played.game, 7);
    fens.push_back(played.fenAfter);
  }
  return fens;
}

TEST(LiveTableFeed, TheFenAfterEachMoveCarriesTheCountersOn) {
  struct Case {
    const char* what;
    std::string fen;
    std::vector<std::string> sans;
    std::vector<std::string> fens;
  };
  const Case cases[] = {
      {"from the initial position", "", {"Nf3", "Nf6", "e4"},
       {"rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1",
        "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 2",
        "rnbqkb1r/pppppppp/5n2/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq e3 0 2"}},
      {"from a position with Black to move and counters of its own", "4k3/8/8/8/8/8/1p6/R3K3 b Q - 12 40",
       {"Kf7", "Ra6", "b1=Q+"},
       {"8/5k2/8/8/8/8/1p6/R3K3 w Q - 13 41", "8/5k2/R7/8/8/8/1p6/4K3 b - - 14 41",
        "8/5k2/R7/8/8/8/8/1q2K3 w - - 0 42"}},
      {"a capture starts the count again", "4k3/8/8/8/8/8/r7/R3K3 w Q - 9 30", {"Rxa2", "Kd7"},
       {"4k3/8/8/8/8/8/R7/4K3 b - - 0 30", "8/3k4/8/8/8/8/R7/4K3 w - - 1 31"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FensThroughFeed(c.fen, c.sans), c.fens) << c.what;
}

TEST(LiveTableFeed, ClocksSideToMoveAndSpeedAsThePageShowsThem) {
  RecordingFeed feed;
  LiveTableFeed table(feed);
  table.SetGame(3);
  GameStartedEvent start;
  start.white = "W";
  start.black = "B";
  start.whiteControl.movesPerSession = 40;
  start.whiteControl.baseMs = 60000;
  start.whiteControl.incrementMs = 600;
  start.blackControl = start.whiteControl;
  start.whiteClockMs = start.blackClockMs = 60000;
  table.Started(start);
  ASSERT_EQ(feed.started.size(), 1u);
  EXPECT_EQ(feed.started[0].game, 3);
  EXPECT_EQ(feed.started[0].startFen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(feed.started[0].timeControl, "40/60+0.6");

  Position position;
  GameHistory history;
  SetupPosition(position, history, InitialFen);
  for (const auto& [mover, mine, theirs] :
       {std::tuple{Side::White, 59000, 60000}, std::tuple{Side::Black, 58000, 59000}}) {
    MoveEvent move;
    move.mover = mover;
    move.san = mover == Side::White ? "e4" : "e5";
    move.position = position;
    move.moverClockMs = mine;
    move.nextClockMs = theirs;
    table.Moved(move);
  }
  ASSERT_EQ(feed.moves.size(), 2u);
  EXPECT_EQ(feed.moves[0].whiteClockMs, 59000);
  EXPECT_EQ(feed.moves[0].blackClockMs, 60000);
  EXPECT_EQ(feed.moves[0].toMove, live::Side::Black);
  EXPECT_EQ(feed.moves[1].whiteClockMs, 59000);
  EXPECT_EQ(feed.moves[1].blackClockMs, 58000);
  EXPECT_EQ(feed.moves[1].toMove, live::Side::White);

  struct Speed {
    std::int64_t nps, timeMs, nodes;
    std::uint32_t elapsedMs;
    std::int64_t shown;
  };
  // The engine's own speed; else its nodes over its time; else over the
  // time its clock ran; else none.
  for (const Speed& s : {Speed{5000, 100, 1000, 0, 5000}, Speed{0, 500, 1000, 2000, 2000},
                         Speed{0, -1, 1000, 250, 4000}, Speed{0, -1, 1000, 0, 0}}) {
    ThinkingEvent thinking;
    thinking.side = Side::Black;
    thinking.numbers.depth = 9;
    thinking.numbers.score = -35;
    thinking.numbers.nps = s.nps;
    thinking.numbers.timeMs = s.timeMs;
    thinking.numbers.nodes = s.nodes;
    thinking.numbers.pv = "e5 Nf3";
    thinking.elapsedMs = s.elapsedMs;
    table.Thinking(thinking);
    ASSERT_FALSE(feed.thoughts.empty());
    const live::EngineThinking& shown = feed.thoughts.back();
    EXPECT_EQ(shown.nps, s.shown) << s.nps << " " << s.timeMs << " " << s.elapsedMs;
    EXPECT_EQ(shown.game, 3);
    EXPECT_EQ(shown.side, live::Side::Black);
    EXPECT_EQ(shown.depth, 9);
    EXPECT_EQ(shown.score, -35);
    EXPECT_EQ(shown.pv, "e5 Nf3");
  }
}

TEST(LiveTableFeed, TimeControlsAsThePageShowsThem) {
  TimeControl fixed;
  fixed.fixedMoveMs = 500;
  TimeControl none;
  none.nodes = 1000;
  TimeControl plain;
  plain.baseMs = 10000;
  plain.incrementMs = 100;
  EXPECT_EQ(LiveTimeControl(fixed), "0.5/move");
  EXPECT_EQ(LiveTimeControl(none), "-");
  EXPECT_EQ(LiveTimeControl(plain), "10+0.1");
}

// The events of a stream's text as they came: each complete one's name and
// data.
std::vector<std::pair<std::string, QJsonObject>> Events(const std::string& text) {
  std::vector<std::pair<std::string, QJsonObject>> events;
  for (std::size_t at = text.find("\nevent: "); at != std::string::npos; at = text.find("\nevent: ", at + 1)) {
    const std::size_t nameEnd = text.find('\n', at + 8);
    if (nameEnd == std::string::npos || text.compare(nameEnd, 7, "\ndata: ") != 0) break;
    const std::size_t dataEnd = text.find('\n', nameEnd + 7);
    if (dataEnd == std::string::npos) break;
    const std::string data = text.substr(nameEnd + 7, dataEnd - nameEnd - 7);
    events.emplace_back(text.substr(at + 8, nameEnd - at - 8),
                        QJsonDocument::fromJson(QByteArray::fromStdString(data)).object());
  }
  return events;
}

// record without the tags that differ from run to run: the date (two runs
// may straddle midnight) and the run's own id.
std::string WithoutRunTags(std::string record) {
  for (const char* tag : {"[Date ", "[RunId "}) {
    const auto at = record.find(tag);
    if (at != std::string::npos) record.erase(at, record.find('\n', at) - at + 1);
  }
  return record;
}

// The PGN records of a file by game number, without their run's tags.
std::map<int, std::string> RecordsOf(const std::string& path) {
  std::map<int, std::string> records;
  for (auto [number, record] : SplitPgnRecords(ReadFile(path))) {
    records[number] = WithoutRunTags(record);
  }
  return records;
}

class RunnerLiveTest : public ::testing::Test {
 protected:
  void SetUp() override { CliRun::ReapOrphans(); }

  // Four games of two seeded fake engines at concurrency 2, the same
  // records whenever they are played; flags go to the first engine.
  static Args Match(const std::string& where, const Args& firstFlags = {}) {
    Args args;
    for (int i : {1, 2}) {
      args.insert(args.end(), {"-engine", "name=Engine" + std::to_string(i), "cmd=" + FakeEnginePath(), "arg=--seed",
                               "arg=" + std::to_string(i), "arg=--features", "arg=done=1", "arg=--think",
                               "arg=2"});
      if (i == 1)
        for (const std::string& flag : firstFlags) args.push_back("arg=" + flag);
    }
    args.insert(args.end(), {"-each", "tc=60+1", "-games", "2", "-rounds", "2", "-concurrency", "2", "-maxmoves",
                             "30", "-pgnout", where + "/games.pgn", "min", "-resultfile", where + "/results.json"});
    return args;
  }

  // The port of the page a run printed, once it has printed it.
  static int PortOf(CliRun& run) {
    EXPECT_TRUE(run.WaitForOutput("Live page at http://127.0.0.1:", kRunTime)) << run.Err();
    for (const std::string& line : run.OutLines()) {
      const std::string prefix = "Live page at http://127.0.0.1:";
      if (line.rfind(prefix, 0) == 0) return std::stoi(line.substr(prefix.size()));
    }
    return 0;
  }

  // Starts Match(where, firstFlags) with its page in run; the page's port,
  // 0 when the run did not start or printed no address.
  static int StartLive(CliRun& run, const std::string& where, const Args& firstFlags) {
    Args args = Match(where, firstFlags);
    args.insert(args.end(), {"-live", "127.0.0.1:0"});
    return run.Start(args) ? PortOf(run) : 0;
  }

  static std::string Get(int port, const std::string& path) {
    Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return client.ReadAll();
  }

  static QJsonObject State(int port) {
    const std::string response = Get(port, "/state");
    EXPECT_EQ(StatusOf(response), 200) << response.substr(0, 200);
    return QJsonDocument::fromJson(QByteArray::fromStdString(BodyOf(response))).object();
  }

  TempFolder folder;
};

TEST_F(RunnerLiveTest, BadRequestsLeaveTheRunAndItsRecordsAsWithoutThePage) {
  Watchdog watchdog("a run with bad requests", 600);
  const std::string plain = folder.path.string() + "/plain";
  const std::string live = folder.path.string() + "/live";
  std::filesystem::create_directories(plain);
  std::filesystem::create_directories(live);
  const std::string go = live + "/go";

  {
    CliRun run(plain);
    ASSERT_TRUE(run.Run(Match(plain), kRunTime)) << run.Err();
    ASSERT_EQ(run.ExitStatus(), 0) << run.Err();
    EXPECT_EQ(run.Out().find("Live page"), std::string::npos);
  }

  // The first engine makes no move until the requests are done: both
  // games stay in progress meanwhile.
  CliRun run(live);
  const int port = StartLive(run, live, {"--hold-until", go});
  ASSERT_GT(port, 0);

  // A viewer sees both games start and the second engine's first move as
  // White in one of them (in the state it reads first, or as events).
  {
    Client viewer(port);
    ASSERT_TRUE(viewer.connected());
    viewer.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string& stream = viewer.ReadUntilDone([](const std::string& text) {
      std::set<int> started;
      bool moved = false;
      for (const auto& [name, data] : Events(text)) {
        if (name == "state") {
          for (const QJsonValue& game : data["games"].toArray()) {
            started.insert(game.toObject()["game"].toInt());
            moved = moved || !game.toObject()["moves"].toArray().isEmpty();
          }
        } else if (name == "start") {
          started.insert(data["game"].toInt());
        } else if (name == "move") {
          moved = true;
        }
      }
      return started.size() == 2 && moved;
    });
    EXPECT_EQ(StatusOf(stream), 200) << stream.substr(0, 200);
  }
  const QJsonObject held = State(port);
  const QJsonArray games = held["games"].toArray();
  ASSERT_EQ(games.size(), 2) << QJsonDocument(held).toJson().toStdString();
  for (const QJsonValue& value : games) {
    const QJsonObject game = value.toObject();
    EXPECT_EQ(game["tc"].toString().toStdString(), "60+1");
    // The page's position is the one the moves lead to.
    Position position;
    GameHistory history;
    ASSERT_TRUE(ReadFen(game["startFen"].toString().toStdString(), position, history));
    for (const QJsonValue& san : game["moves"].toArray()) {
      char text[32] = {};
      san.toString().toStdString().copy(text, sizeof text - 1);
      ASSERT_TRUE(PlayMoveText(position, history, text, sizeof text)) << text;
    }
    EXPECT_EQ(game["fen"].toString().toStdString(),
              WriteFen(position, HalfmoveClock(history), FullmoveNumber(history)));
  }

  const std::string host = "Host: 127.0.0.1\r\n";
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"unknown path", "GET /nothing HTTP/1.1\r\n" + host + "\r\n", 404},
      {"a path that climbs", "GET /../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
      {"an oversized header", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"POST", "POST /state HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 405},
  };
  for (const auto& c : cases) {
    Client client(port);
    ASSERT_TRUE(client.connected()) << c.what;
    client.Send(c.request);
    const std::string& response = client.ReadAll();
    EXPECT_EQ(StatusOf(response), c.status) << c.what << ": " << response.substr(0, 200);
  }
  // Two hundred connections at once: each is answered, some turned away.
  {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) {
      clients.push_back(std::make_unique<Client>(port));
      ASSERT_TRUE(clients.back()->connected()) << i;
      clients.back()->Send(std::string(i % 2 ? "GET /events" : "GET /state") + " HTTP/1.1\r\n" + host + "\r\n");
    }
    int turnedAway = 0;
    for (auto& client : clients) {
      const int status = StatusOf(client->ReadUntil("\r\n\r\n"));
      EXPECT_TRUE(status == 200 || status == 503) << status;
      turnedAway += status == 503 ? 1 : 0;
    }
    EXPECT_GT(turnedAway, 0);
  }
  // Still served, the games still held where they were.
  EXPECT_EQ(State(port)["games"].toArray().size(), 2);

  WriteFile(go, "");
  ASSERT_TRUE(run.Wait(kRunTime)) << run.Err();
  EXPECT_EQ(run.ExitStatus(), 0) << run.Err();
  EXPECT_EQ(run.Err(), "");
  const std::map<int, std::string> withPage = RecordsOf(live + "/games.pgn");
  EXPECT_EQ(withPage.size(), 4u);
  EXPECT_EQ(withPage, RecordsOf(plain + "/games.pgn"));
  // The page is gone with the run.
  EXPECT_FALSE(Client(port).connected());
}

TEST_F(RunnerLiveTest, AStoppedRunEndsItsViewersStreams) {
  Watchdog watchdog("a stopped run's page", 300);
  const std::string path = folder.path.string();
  CliRun run(path);
  const int port = StartLive(run, path, {"--hold-until", path + "/never"});
  ASSERT_GT(port, 0);
  Client viewer(port);
  ASSERT_TRUE(viewer.connected());
  viewer.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(StatusOf(viewer.ReadUntil("event: state\n")), 200);
  run.Signal(SIGTERM);
  // The stream ends with the run, which ends as a stopped run does.
  viewer.ReadAll();
  ASSERT_TRUE(run.Wait(kRunTime));
  EXPECT_EQ(run.ExitStatus(), 128 + SIGTERM) << run.Err();
}

TEST_F(RunnerLiveTest, AResumedRunsPageListsTheGamesRecordedBefore) {
  Watchdog watchdog("a resumed run's page", 600);
  const std::string path = folder.path.string();
  const std::string go = path + "/go";
  // The first engine holds its second game: the run is stopped with one
  // game of each table recorded.
  const Args args = Match(path, {"--in-game", "2", "--hold-until", go});
  {
    CliRun run(path);
    ASSERT_TRUE(run.Start(args));
    ASSERT_TRUE(run.WaitForLines("Finished game", 2, kRunTime)) << run.Out() << run.Err();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(kRunTime));
    EXPECT_EQ(run.ExitStatus(), 128 + SIGTERM);
  }
  const std::map<int, std::string> recorded = RecordsOf(path + "/games.pgn");
  ASSERT_EQ(recorded.size(), 2u);

  CliRun run(path);
  // One table plays the two games left, so that its first engine holds
  // the second of them (each process counts its own games) and the run,
  // with its page, lasts until the test lets it go.
  Args resumed = args;
  const auto concurrency = std::find(resumed.begin(), resumed.end(), "-concurrency");
  ASSERT_NE(concurrency, resumed.end());
  *(concurrency + 1) = "1";
  resumed.insert(resumed.end(), {"-resume", "-live", "127.0.0.1:0"});
  ASSERT_TRUE(run.Start(resumed));
  const int port = PortOf(run);
  ASSERT_GT(port, 0);
  // The page lists them at once, each with its record, and the figures
  // count them.
  const QJsonObject state = State(port);
  const QJsonArray finished = state["finished"].toArray();
  ASSERT_GE(finished.size(), 2) << QJsonDocument(state).toJson().toStdString();
  std::map<int, QJsonObject> listed;
  for (const QJsonValue& value : finished) listed[value.toObject()["game"].toInt()] = value.toObject();
  for (const auto& [number, record] : recorded) {
    ASSERT_EQ(listed.count(number), 1u) << number;
    const QJsonObject& game = listed[number];
    EXPECT_NE(record.find("[White \"" + game["white"].toString().toStdString() + "\"]"), std::string::npos);
    EXPECT_NE(record.find("[Result \"" + game["result"].toString().toStdString() + "\"]"), std::string::npos);
    EXPECT_TRUE(game["record"].toBool());
    const std::string served = WithoutRunTags(BodyOf(Get(port, "/game/" + std::to_string(number) + ".pgn")));
    EXPECT_EQ(served, record) << number;
  }
  EXPECT_GE(state["figures"].toObject()["games"].toInt(), 2);

  WriteFile(go, "");
  ASSERT_TRUE(run.Wait(kRunTime)) << run.Err();
  EXPECT_EQ(run.ExitStatus(), 0) << run.Err();
  EXPECT_EQ(RecordsOf(path + "/games.pgn").size(), 4u);
}

}  // namespace
