// The live page's model: the JSON it writes, the state a page opened at any
// moment gets, the events that follow each call of the feed, what a slow
// viewer gets, the bounds of a long run, the figures from the runner's own,
// and the address option. Every JSON text is read back with Qt's parser, so
// a text the browser could not read fails here.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "live/address.h"
#include "live/figures.h"
#include "live/json.h"
#include "live/live_run.h"
#include "live/run_state.h"

namespace {

using live::Clock;
using live::Side;

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* kAfterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

QJsonObject Parse(const std::string& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << json;
  EXPECT_TRUE(document.isObject()) << json;
  return document.object();
}

std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

live::StartedGame Started(int game, const std::string& white = "Alpha", const std::string& black = "Beta") {
  return {game, white, black, kStart, 60000, 60000, "60+0.5"};
}

live::PlayedMove Played(int game, const std::string& san, const std::string& coordinates, const std::string& fen,
                        Side toMove, std::int64_t white = 59000, std::int64_t black = 60000) {
  return {game, san, coordinates, fen, white, black, toMove};
}

// ---- JSON strings

struct StringCase {
  const char* what;
  std::string text;
  std::string json;
};

TEST(LiveJson, StringsAreEscapedAndAlwaysValidUtf8) {
  const StringCase cases[] = {
      {"plain", "Stockfish 16", "\"Stockfish 16\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line ends cannot split an event line", "one\ntwo\r", "\"one\\u000atwo\\u000d\""},
      {"other control characters", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"a zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"multi-byte text is kept", "Kn\xC3\xB6pfle \xE2\x99\x9E \xF0\x9F\x98\x80", "\"Kn\xC3\xB6pfle \xE2\x99\x9E \xF0\x9F\x98\x80\""},
      {"a stray continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"a sequence cut short at the end", "ab\xE2\x99", "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a UTF-16 surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const StringCase& c : cases) {
    std::string out;
    live::AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << c.what;
    const QJsonObject parsed = Parse("{\"v\":" + out + "}");
    EXPECT_TRUE(parsed.value("v").isString()) << c.what;
  }
}

TEST(LiveJson, WriterPlacesCommasAndWritesInfiniteFiguresAsText) {
  std::string out;
  live::JsonWriter json(out);
  json.BeginObject()
      .Key("a").Int(-3)
      .Key("b").BeginArray().Int(1).String("x").Null().Bool(false).EndArray()
      .Key("c").Number(1.005, 2)
      .Key("d").Number(NAN, 2)
      .Key("e").NumberOrInfinity(INFINITY, 2, true)
      .Key("f").NumberOrInfinity(-INFINITY, 2, true)
      .Key("g").NumberOrInfinity(INFINITY, 2, false)
      .Key("h").BeginObject().EndObject()
      .EndObject();
  const QJsonObject parsed = Parse(out);
  EXPECT_EQ(parsed.value("a").toInt(), -3);
  EXPECT_EQ(parsed.value("b").toArray().size(), 4);
  EXPECT_TRUE(parsed.value("d").isNull());
  EXPECT_EQ(Text(parsed.value("e")), "+inf");
  EXPECT_EQ(Text(parsed.value("f")), "-inf");
  EXPECT_EQ(Text(parsed.value("g")), "inf");
  EXPECT_TRUE(parsed.value("h").isObject());
}

// ---- the state and its events

TEST(LiveState, AGameFromStartToRecord) {
  live::RunState state;
  const Clock::time_point t0 = Clock::now();

  const auto started = state.Apply(Started(7, "Alpha \"the first\"", "Beta"), t0);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->name, "start");
  EXPECT_EQ(Text(Parse(started->data).value("white")), "Alpha \"the first\"");

  const auto move = state.Apply(Played(7, "e4", "e2e4", kAfterE4, Side::Black, 58500, 60000), t0);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->name, "move");
  const QJsonObject moveData = Parse(move->data);
  EXPECT_EQ(moveData.value("ply").toInt(), 1);
  EXPECT_EQ(moveData.value("sans").toArray(), QJsonArray{"e4"});
  EXPECT_EQ(Text(moveData.value("last")), "e2e4");
  EXPECT_EQ(Text(moveData.value("toMove")), "b");
  EXPECT_EQ(moveData.value("clock").toObject().value("w").toInt(), 58500);

  live::EngineThinking thinking{7, Side::Black, 18, false, -25, 1000000, 2000000, "e5 Nf3 Nc6"};
  const auto think = state.Apply(thinking);
  ASSERT_TRUE(think);
  EXPECT_EQ(Text(Parse(think->data).value("pv")), "e5 Nf3 Nc6");

  // A page opened now sees the game as it stands, its clock run on.
  const QJsonObject whole = Parse(state.StateJson(t0 + std::chrono::milliseconds(1500)));
  const QJsonArray games = whole.value("games").toArray();
  ASSERT_EQ(games.size(), 1);
  const QJsonObject game = games[0].toObject();
  EXPECT_EQ(game.value("game").toInt(), 7);
  EXPECT_EQ(Text(game.value("fen")), kAfterE4);
  EXPECT_EQ(Text(game.value("startFen")), kStart);
  EXPECT_EQ(game.value("moves").toArray().size(), 1);
  EXPECT_EQ(Text(game.value("toMove")), "b");
  EXPECT_EQ(game.value("clock").toObject().value("age").toInt(), 1500);
  EXPECT_EQ(game.value("thinking").toObject().value("b").toObject().value("depth").toInt(), 18);
  EXPECT_TRUE(game.value("thinking").toObject().value("w").isNull());
  EXPECT_TRUE(whole.value("figures").isNull());

  const auto ended = state.Apply(live::EndedGame{7, "1-0", "Black resigns", "[Result \"1-0\"]\n\n1. e4 1-0\n", {}, {}});
  ASSERT_TRUE(ended);
  const QJsonObject finished = Parse(ended->data);
  EXPECT_EQ(Text(finished.value("white")), "Alpha \"the first\"");
  EXPECT_EQ(Text(finished.value("reason")), "Black resigns");
  EXPECT_TRUE(finished.value("record").toBool());
  EXPECT_FALSE(state.InProgress(7));
  ASSERT_NE(state.Record(7), nullptr);
  EXPECT_EQ(*state.Record(7), "[Result \"1-0\"]\n\n1. e4 1-0\n");

  const QJsonObject after = Parse(state.StateJson(t0));
  EXPECT_EQ(after.value("games").toArray().size(), 0);
  EXPECT_EQ(after.value("finished").toArray().size(), 1);
  EXPECT_EQ(after.value("finishedTotal").toInt(), 1);
}

TEST(LiveState, CallsAboutGamesItDoesNotHaveAreIgnored) {
  live::RunState state;
  const Clock::time_point now = Clock::now();
  EXPECT_FALSE(state.Apply(Played(3, "e4", "e2e4", kAfterE4, Side::Black), now));
  EXPECT_FALSE(state.Apply(live::EngineThinking{3, Side::White, 1, false, 0, 0, 0, ""}));
  EXPECT_FALSE(state.Apply(live::EndedGame{3, "1-0", "x", "", {}, {}}));
  ASSERT_TRUE(state.Apply(Started(3), now));
  EXPECT_FALSE(state.Apply(Started(3, "Other", "Names"), now)) << "a game starts once";
  ASSERT_TRUE(state.Apply(live::EndedGame{3, "1-0", "x", "", {}, {}}));
  EXPECT_FALSE(state.Apply(Played(3, "e4", "e2e4", kAfterE4, Side::Black), now)) << "the game has ended";
  EXPECT_EQ(state.Record(3), nullptr) << "no record was given";

  // A resumed run lists a game played before it with the names it gives.
  const auto earlier = state.Apply(live::EndedGame{1, "0-1", "White resigns", "pgn", "Gamma", "Delta"});
  ASSERT_TRUE(earlier);
  EXPECT_EQ(Text(Parse(earlier->data).value("black")), "Delta");
}

TEST(LiveState, TheSideToMoveAtTheStartComesFromTheFen) {
  live::RunState state;
  live::StartedGame game = Started(1);
  game.startFen = kAfterE4;
  const auto started = state.Apply(game, Clock::now());
  ASSERT_TRUE(started);
  EXPECT_EQ(Text(Parse(started->data).value("toMove")), "b");
}

TEST(LiveState, ALongRunKeepsBoundedListsRecordsAndHistory) {
  live::StateLimits limits;
  limits.finishedListed = 3;
  limits.recordsKept = 2;
  limits.historyPoints = 8;
  live::RunState state(limits);
  const Clock::time_point now = Clock::now();
  for (int game = 1; game <= 10; ++game) {
    ASSERT_TRUE(state.Apply(Started(game), now));
    ASSERT_TRUE(state.Apply(live::EndedGame{game, "1/2-1/2", "draw", "record " + std::to_string(game), {}, {}}));
  }
  for (int games = 1; games <= 100; ++games) {
    live::RunFigures figures;
    figures.games = games;
    figures.elo = games;
    figures.eloError = 10;
    ASSERT_TRUE(state.Apply(figures));
    EXPECT_LE(state.HistorySize(), limits.historyPoints);
  }
  const QJsonObject whole = Parse(state.StateJson(now));
  const QJsonArray finished = whole.value("finished").toArray();
  ASSERT_EQ(finished.size(), 3);
  EXPECT_EQ(finished[0].toObject().value("game").toInt(), 8) << "the latest games, oldest first";
  EXPECT_EQ(finished[2].toObject().value("game").toInt(), 10);
  EXPECT_FALSE(finished[0].toObject().value("record").toBool()) << "its record is no longer kept";
  EXPECT_TRUE(finished[2].toObject().value("record").toBool());
  EXPECT_EQ(whole.value("finishedTotal").toInt(), 10);
  EXPECT_EQ(state.Record(8), nullptr);
  ASSERT_NE(state.Record(10), nullptr);
  EXPECT_EQ(*state.Record(10), "record 10");

  // The thinned history still spans the run and stays in order.
  const QJsonArray history = whole.value("history").toArray();
  ASSERT_GE(history.size(), 2);
  EXPECT_EQ(history.first().toObject().value("games").toInt(), 1);
  EXPECT_EQ(history.last().toObject().value("games").toInt(), 100);
  for (int i = 1; i < history.size(); ++i) {
    EXPECT_LT(history[i - 1].toObject().value("games").toInt(), history[i].toObject().value("games").toInt());
  }
}

TEST(LiveState, FiguresWithInfiniteEloAndATest) {
  live::RunState state;
  live::RunFigures figures;
  figures.first = "Alpha";
  figures.second = "Beta";
  figures.elo = INFINITY;
  figures.eloError = INFINITY;
  figures.los = 84.1;
  figures.games = 2;
  figures.wins = 2;
  const auto event = state.Apply(figures);
  ASSERT_TRUE(event);
  const QJsonObject data = Parse(event->data);
  const QJsonObject shown = data.value("figures").toObject();
  EXPECT_EQ(Text(shown.value("elo")), "+inf");
  EXPECT_EQ(Text(shown.value("eloError")), "inf");
  EXPECT_TRUE(shown.value("sprt").isNull());
  const QJsonObject point = data.value("point").toObject();
  EXPECT_TRUE(point.value("elo").isNull()) << "the chart leaves a gap";
  EXPECT_TRUE(point.value("low").isNull());
  EXPECT_TRUE(point.value("llr").isNull());

  figures.games = 3;
  figures.elo = 120.5;
  figures.eloError = 80.25;
  figures.sprt = live::SprtFigures{1.25, -2.94, 2.94, 0, 5};
  const QJsonObject withTest = Parse(state.Apply(figures)->data);
  EXPECT_DOUBLE_EQ(withTest.value("figures").toObject().value("sprt").toObject().value("upper").toDouble(), 2.94);
  EXPECT_DOUBLE_EQ(withTest.value("point").toObject().value("low").toDouble(), 40.25);
  EXPECT_DOUBLE_EQ(withTest.value("point").toObject().value("llr").toDouble(), 1.25);
}

TEST(LiveFigures, TheRunnersFiguresAreToldAsTheyAre) {
  ResultSet results;
  ASSERT_TRUE(results.Add({1, "Alpha", "Beta", "1-0", "mate", 1, 0}).ok());
  ASSERT_TRUE(results.Add({2, "Beta", "Alpha", "1/2-1/2", "draw", 1, 0}).ok());
  ASSERT_TRUE(results.Add({3, "Alpha", "Beta", "0-1", "mate", 0, -1}).ok());
  const EngineFigures computed = ComputeFigures(results, "Alpha");
  const SprtParameters parameters{0, 5, 0.05, 0.05};
  const SprtResult sprt = ComputeSprt(computed, parameters);

  const live::RunFigures figures = live::MakeRunFigures(computed, "Beta", &sprt, &parameters);
  EXPECT_EQ(figures.first, "Alpha");
  EXPECT_EQ(figures.second, "Beta");
  EXPECT_EQ(figures.games, 3);
  EXPECT_EQ(figures.wins, 1);
  EXPECT_EQ(figures.losses, 1);
  EXPECT_EQ(figures.draws, 1);
  EXPECT_EQ(figures.paired, computed.paired);
  EXPECT_EQ(figures.pentanomial, computed.pentanomial);
  EXPECT_EQ(figures.elo, computed.elo.elo);
  EXPECT_EQ(figures.eloError, computed.elo.interval);
  EXPECT_EQ(figures.los, computed.los);
  ASSERT_TRUE(figures.sprt);
  EXPECT_EQ(figures.sprt->llr, sprt.llr);
  EXPECT_EQ(figures.sprt->lowerBound, sprt.lowerBound);
  EXPECT_EQ(figures.sprt->elo1, 5);
  EXPECT_FALSE(live::MakeRunFigures(computed, "Beta").sprt) << "no test, no test figures";
}

// ---- what viewers read

std::vector<std::string> EventNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find("event: "); at != std::string::npos; at = text.find("event: ", at + 1)) {
    names.push_back(text.substr(at + 7, text.find('\n', at) - at - 7));
  }
  return names;
}

TEST(LiveRun, AViewerGetsTheStateFirstThenEachChange) {
  live::LiveRun run;
  run.GameStarted(Started(1));
  const live::ViewerUpdate first = run.Subscribe();
  EXPECT_TRUE(first.fullState);
  EXPECT_EQ(EventNames(first.text), std::vector<std::string>{"state"});
  EXPECT_EQ(first.text.substr(first.text.size() - 2), "\n\n");

  // A reader's storage from its last read carries nothing into the next.
  const live::ViewerUpdate quiet = run.Next(first.cursor, std::chrono::milliseconds(0), "event: stale\n\n");
  EXPECT_TRUE(quiet.text.empty());
  EXPECT_EQ(quiet.cursor, first.cursor);

  run.MovePlayed(Played(1, "e4", "e2e4", kAfterE4, Side::Black));
  run.Thinking({1, Side::Black, 10, false, 5, 100, 1000, "e5"});
  run.GameEnded({1, "1-0", "adjudication", "pgn", {}, {}});
  run.Figures({});
  const live::ViewerUpdate next = run.Next(first.cursor, std::chrono::milliseconds(0), "event: stale\n\n");
  EXPECT_FALSE(next.fullState);
  // The thinking of a game that ended is not sent any more.
  EXPECT_EQ(EventNames(next.text), (std::vector<std::string>{"move", "end", "figures"}));
  EXPECT_EQ(next.cursor, run.Sequence());
  EXPECT_TRUE(run.Next(next.cursor, std::chrono::milliseconds(0)).text.empty());
}

TEST(LiveRun, ThinkingComesAsTheLatestOfEachSide) {
  live::LiveRun run;
  run.GameStarted(Started(1));
  const std::uint64_t cursor = run.Subscribe().cursor;
  for (int depth = 1; depth <= 50; ++depth) {
    run.Thinking({1, Side::White, depth, false, depth, 0, 0, "pv"});
    run.Thinking({1, Side::Black, 100 + depth, false, -depth, 0, 0, "pv"});
  }
  const live::ViewerUpdate update = run.Next(cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(EventNames(update.text), (std::vector<std::string>{"think", "think"}));
  EXPECT_NE(update.text.find("\"depth\":50,"), std::string::npos) << update.text;
  EXPECT_NE(update.text.find("\"depth\":150,"), std::string::npos) << update.text;
}

TEST(LiveRun, AViewerFurtherBehindThanTheBacklogGetsThePresentState) {
  live::LiveLimits limits;
  limits.backlog = 4;
  live::LiveRun run(limits);
  run.GameStarted(Started(1));
  const std::uint64_t cursor = run.Subscribe().cursor;
  const char* const sans[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  for (int ply = 0; ply < 10; ++ply) {
    run.MovePlayed(Played(1, sans[ply % 4], "g1f3", kStart, ply % 2 == 0 ? Side::Black : Side::White));
  }
  const live::ViewerUpdate update = run.Next(cursor, std::chrono::milliseconds(0));
  EXPECT_TRUE(update.fullState);
  EXPECT_EQ(EventNames(update.text), std::vector<std::string>{"state"});
  const QJsonObject state = Parse(update.text.substr(update.text.find("data: ") + 6));
  EXPECT_EQ(state.value("games").toArray()[0].toObject().value("moves").toArray().size(), 10);
  EXPECT_EQ(update.cursor, run.Sequence());

  // Caught up, it reads events again.
  run.MovePlayed(Played(1, "Nf3", "g1f3", kStart, Side::Black));
  EXPECT_EQ(EventNames(run.Next(update.cursor, std::chrono::milliseconds(0)).text),
            std::vector<std::string>{"move"});
}

TEST(LiveRun, EventsComeInBatchesOfBoundedSize) {
  live::LiveLimits limits;
  limits.batch = 3;
  live::LiveRun run(limits);
  const std::uint64_t cursor = run.Subscribe().cursor;
  for (int game = 1; game <= 5; ++game) run.GameStarted(Started(game));
  const live::ViewerUpdate first = run.Next(cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(EventNames(first.text).size(), 3u);
  const live::ViewerUpdate second = run.Next(first.cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(EventNames(second.text).size(), 2u);
  EXPECT_NE(second.text.find("\"game\":5,"), std::string::npos);

  // A game's moves count as one event: a busy game never makes its
  // viewers fall behind.
  for (int ply = 0; ply < 20; ++ply) run.MovePlayed(Played(1, "Nf3", "g1f3", kStart, Side::Black));
  for (int game = 2; game <= 4; ++game) run.MovePlayed(Played(game, "e4", "e2e4", kAfterE4, Side::Black));
  run.MovePlayed(Played(1, "Nf3", "g1f3", kStart, Side::Black));
  const live::ViewerUpdate third = run.Next(second.cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(EventNames(third.text), (std::vector<std::string>{"move", "move", "move"}));
  int sent = 0;
  for (std::size_t at = third.text.find("\"Nf3\""); at != std::string::npos; at = third.text.find("\"Nf3\"", at + 1)) ++sent;
  EXPECT_EQ(sent, 20) << "game 1's first twenty moves";
  const live::ViewerUpdate fourth = run.Next(third.cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(EventNames(fourth.text), (std::vector<std::string>{"move", "move"}));
  EXPECT_EQ(fourth.cursor, run.Sequence());
}

// The moves a viewer has not read yet come as one event per game, however
// many there were: what a viewer costs follows how often it reads.
TEST(LiveRun, TheMovesOfAGameSinceTheLastReadComeAsOneEvent) {
  live::LiveRun run;
  run.GameStarted(Started(1));
  run.GameStarted(Started(2));
  const std::uint64_t cursor = run.Subscribe().cursor;
  run.MovePlayed(Played(1, "e4", "e2e4", kAfterE4, Side::Black, 59000, 60000));
  run.MovePlayed(Played(2, "d4", "d2d4", kStart, Side::Black));
  run.MovePlayed(Played(1, "e5", "e7e5", kStart, Side::White, 59000, 58000));
  run.GameEnded({1, "1-0", "adjudication", "pgn", {}, {}});
  run.MovePlayed(Played(2, "Nf6\"", "g8f6", kStart, Side::White));
  const live::ViewerUpdate update = run.Next(cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(EventNames(update.text), (std::vector<std::string>{"move", "move", "end"}));

  std::vector<QJsonObject> moves;
  for (std::size_t at = update.text.find("event: move\ndata: "); at != std::string::npos;
       at = update.text.find("event: move\ndata: ", at + 1)) {
    const std::size_t data = at + 18;
    moves.push_back(Parse(update.text.substr(data, update.text.find('\n', data) - data)));
  }
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].value("game").toInt(), 1);
  EXPECT_EQ(moves[0].value("ply").toInt(), 2);
  EXPECT_EQ(moves[0].value("sans").toArray(), (QJsonArray{"e4", "e5"}));
  // The position, last move and clocks are the latest move's.
  EXPECT_EQ(Text(moves[0].value("last")), "e7e5");
  EXPECT_EQ(Text(moves[0].value("toMove")), "w");
  EXPECT_EQ(moves[0].value("clock").toObject().value("b").toInt(), 58000);
  EXPECT_EQ(moves[1].value("game").toInt(), 2);
  EXPECT_EQ(moves[1].value("sans").toArray(), (QJsonArray{"d4", "Nf6\""}));

  // A viewer that reads after each move gets each move alone.
  run.GameStarted(Started(3));
  std::uint64_t at = run.Subscribe().cursor;
  for (const char* san : {"c4", "c5"}) {
    run.MovePlayed(Played(3, san, "c2c4", kStart, Side::Black));
    const live::ViewerUpdate one = run.Next(at, std::chrono::milliseconds(0));
    EXPECT_EQ(Parse(one.text.substr(18, one.text.find('\n', 18) - 18)).value("sans").toArray(), QJsonArray{san});
    at = one.cursor;
  }
}

std::vector<std::string> SansOf(const live::ViewerUpdate& update) {
  std::vector<std::string> sans;
  for (std::size_t at = update.text.find("event: move\ndata: "); at != std::string::npos;
       at = update.text.find("event: move\ndata: ", at + 1)) {
    const std::size_t data = at + 18;
    for (const QJsonValue& san : Parse(update.text.substr(data, update.text.find('\n', data) - data))["sans"].toArray())
      sans.push_back(Text(san));
  }
  return sans;
}

// Viewers that read at the same moments share one read: one behind joins
// it, one at its cursor gets it as it is, and what came after it comes with
// the next read.
TEST(LiveRun, ViewersReadingAtTheSameMomentShareOneRead) {
  live::LiveLimits limits;
  limits.shareFor = std::chrono::hours(1);
  live::LiveRun run(limits);
  run.GameStarted(Started(1));
  const std::uint64_t early = run.Subscribe().cursor;
  run.MovePlayed(Played(1, "e4", "e2e4", kAfterE4, Side::Black));
  const std::uint64_t late = run.Subscribe().cursor;
  run.MovePlayed(Played(1, "e5", "e7e5", kStart, Side::White));

  const live::ViewerUpdate first = run.Next(early, std::chrono::milliseconds(0));
  EXPECT_EQ(SansOf(first), (std::vector<std::string>{"e4", "e5"}));
  EXPECT_EQ(first.cursor, run.Sequence());
  run.MovePlayed(Played(1, "Nf3", "g1f3", kStart, Side::Black));
  const live::ViewerUpdate behind = run.Next(late, std::chrono::milliseconds(0));
  EXPECT_EQ(SansOf(behind), std::vector<std::string>{"e5"});
  EXPECT_EQ(behind.cursor, first.cursor) << "joined the first read";

  const live::ViewerUpdate made = run.Next(first.cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(SansOf(made), std::vector<std::string>{"Nf3"});
  run.MovePlayed(Played(1, "Nc6", "b8c6", kStart, Side::White));
  const live::ViewerUpdate shared = run.Next(behind.cursor, std::chrono::milliseconds(0));
  EXPECT_EQ(shared.text, made.text);
  EXPECT_EQ(shared.cursor, made.cursor);
  EXPECT_EQ(SansOf(run.Next(shared.cursor, std::chrono::milliseconds(0))), std::vector<std::string>{"Nc6"});
}

TEST(LiveRun, ClosingEndsAViewerThatWaits) {
  live::LiveRun run;
  const std::uint64_t cursor = run.Subscribe().cursor;
  live::ViewerUpdate seen;
  std::thread viewer([&] { seen = run.Next(cursor, std::chrono::hours(1)); });
  run.Close();
  viewer.join();
  EXPECT_TRUE(seen.closed);
  EXPECT_TRUE(run.Next(cursor, std::chrono::hours(1)).closed);
}

// Games fed from several threads at once while a viewer reads: every move
// is kept in its game's order, and the viewer's page ends as the state is.
TEST(LiveRun, SeveralGameThreadsAndAViewerAtOnce) {
  constexpr int kGames = 4;
  constexpr int kPlies = 300;
  live::LiveLimits limits;
  limits.backlog = 64;  // small, so the viewer also falls behind now and then
  live::LiveRun run(limits);
  std::vector<std::thread> games;
  for (int game = 1; game <= kGames; ++game) {
    games.emplace_back([&run, game] {
      run.GameStarted(Started(game));
      for (int ply = 1; ply <= kPlies; ++ply) {
        run.MovePlayed(Played(game, "m" + std::to_string(ply), "a1a2", kStart, ply % 2 ? Side::Black : Side::White));
        run.Thinking({game, ply % 2 ? Side::White : Side::Black, ply, false, 0, 0, 0, "pv"});
      }
    });
  }
  // The viewer reads until it has seen the last move of every game.
  int lastPly[kGames + 1] = {};
  live::ViewerUpdate update = run.Subscribe();
  for (;;) {
    if (update.fullState) {
      const QJsonObject state = Parse(update.text.substr(update.text.find("data: ") + 6));
      for (const QJsonValue& game : state.value("games").toArray()) {
        lastPly[game.toObject().value("game").toInt()] = static_cast<int>(game.toObject().value("moves").toArray().size());
      }
    } else {
      for (std::size_t at = update.text.find("event: move"); at != std::string::npos;
           at = update.text.find("event: move", at + 1)) {
        const QJsonObject move = Parse(update.text.substr(update.text.find("data: ", at) + 6,
                                                          update.text.find('\n', update.text.find("data: ", at)) -
                                                              update.text.find("data: ", at) - 6));
        const int game = move.value("game").toInt();
        const int ply = move.value("ply").toInt();
        const QJsonArray sans = move.value("sans").toArray();
        const int first = ply - static_cast<int>(sans.size()) + 1;
        EXPECT_EQ(first, lastPly[game] + 1) << "game " << game;
        for (int i = 0; i < sans.size(); ++i) EXPECT_EQ(Text(sans[i]), "m" + std::to_string(first + i));
        lastPly[game] = ply;
      }
    }
    bool done = true;
    for (int game = 1; game <= kGames; ++game) done = done && lastPly[game] == kPlies;
    if (done) break;
    update = run.Next(update.cursor, std::chrono::hours(1));
  }
  for (std::thread& game : games) game.join();
  const QJsonObject state = Parse(run.StateJson());
  ASSERT_EQ(state.value("games").toArray().size(), kGames);
  for (const QJsonValue& game : state.value("games").toArray()) {
    const QJsonArray moves = game.toObject().value("moves").toArray();
    ASSERT_EQ(moves.size(), kPlies);
    for (int ply = 0; ply < kPlies; ++ply) EXPECT_EQ(Text(moves[ply]), "m" + std::to_string(ply + 1));
  }
}

// ---- the address option

struct AddressCase {
  const char* text;
  bool valid;
  const char* host;
  int port;
};

TEST(LiveAddress, HostAndPortAsTheCommandLineGivesThem) {
  const AddressCase cases[] = {
      {"8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},
      {"65535", true, "127.0.0.1", 65535},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080},
      {"localhost:0", true, "localhost", 0},
      {"my-host.example:80", true, "my-host.example", 80},
      {"[::1]:8080", true, "::1", 8080},
      {"[::]:0", true, "::", 0},
      {"", false, "", 0},
      {"65536", false, "", 0},
      {"-1", false, "", 0},
      {"80a", false, "", 0},
      {"+80", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":8080", false, "", 0},
      {"::1:8080", false, "", 0},
      {"[::1]8080", false, "", 0},
      {"[::1]", false, "", 0},
      {"[localhost]:80", false, "", 0},
      {"host name:80", false, "", 0},
      {"host/x:80", false, "", 0},
      {"000008080", false, "", 0},
  };
  for (const AddressCase& c : cases) {
    std::string error;
    const auto address = live::ParseListenAddress(c.text, &error);
    EXPECT_EQ(address.has_value(), c.valid) << c.text;
    if (address && c.valid) {
      EXPECT_EQ(address->host, c.host) << c.text;
      EXPECT_EQ(address->port, c.port) << c.text;
    }
    if (!c.valid) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  EXPECT_EQ(live::FormatAddress("127.0.0.1", 80), "127.0.0.1:80");
  EXPECT_EQ(live::FormatAddress("::1", 80), "[::1]:80");
}

}  // namespace
