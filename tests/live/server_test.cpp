// The live page's HTTP server over real loopback sockets: the page, its
// files and the records; the event stream; bad requests of every kind, each
// answered with its status while serving goes on; too many viewers, a slow
// one, gone ones; many connections at once; a stop with viewers connected.
// Every wait is for what the server does (a response, a close, a viewer
// count), under a watchdog.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "live/assets.h"
#include "live/live_run.h"
#include "live/server.h"
#include "support/watchdog.h"
#include "http_client.h"

namespace {

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* kAfterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

// The data of the first event named name in an event stream's text.
std::string EventData(const std::string& stream, const std::string& name) {
  const auto at = stream.find("event: " + name + "\ndata: ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 14;
  return stream.substr(start, stream.find('\n', start) - start);
}

// Reads client's stream until its event name has come whole; all read so far.
const std::string& ReadEvent(Client& client, const std::string& name) {
  return client.ReadUntilDone([&](const std::string& text) {
    const auto at = text.find("event: " + name + "\n");
    return at != std::string::npos && text.find("\n\n", at) != std::string::npos;
  });
}

// A server on a free loopback port around a run.
class Served {
 public:
  explicit Served(live::ServerLimits limits = {}) : server(run, limits) {
    const live::StartResult started = server.Start({"127.0.0.1", 0});
    EXPECT_TRUE(started.ok) << started.error;
    EXPECT_EQ(started.address.rfind("127.0.0.1:", 0), 0u) << started.address;
    port = std::stoi(started.address.substr(started.address.rfind(':') + 1));
    EXPECT_GT(port, 0);
  }

  // The whole response to a request sent as is.
  std::string Exchange(const std::string& request) {
    Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(request);
    return client.ReadAll();
  }

  std::string Get(const std::string& path, const std::string& headers = "") {
    return Exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
  }

  live::LiveRun run;
  live::LiveServer server;
  int port = 0;
};

void PlayAGame(live::Feed& feed, int game) {
  feed.GameStarted({game, "Alpha", "Beta", kStart, 60000, 60000, "60+0.5"});
  feed.MovePlayed({game, "e4", "e2e4", kAfterE4, 59000, 60000, live::Side::Black});
  feed.GameEnded({game, "1-0", "Black resigns", "[Result \"1-0\"]\n\n1. e4 1-0\n", {}, {}});
}

TEST(LiveServer, ServesThePageItsFilesTheStateAndTheRecords) {
  Watchdog watchdog("serving the page", 60);
  Served served;
  PlayAGame(served.run, 17);

  const std::string page = served.Get("/");
  EXPECT_EQ(StatusOf(page), 200);
  EXPECT_EQ(HeaderOf(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(HeaderOf(page, "Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(HeaderOf(page, "X-Content-Type-Options"), "nosniff");

  const std::string state = served.Get("/state");
  EXPECT_EQ(StatusOf(state), 200);
  EXPECT_EQ(HeaderOf(state, "Content-Type"), "application/json");
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(BodyOf(state)), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << BodyOf(state);
  EXPECT_EQ(document.object().value("finishedTotal").toInt(), 1);

  const std::string record = served.Get("/game/17.pgn");
  EXPECT_EQ(StatusOf(record), 200);
  EXPECT_EQ(BodyOf(record), "[Result \"1-0\"]\n\n1. e4 1-0\n");
  EXPECT_EQ(StatusOf(served.Get("/game/18.pgn")), 404) << "a game without a record";
  EXPECT_EQ(StatusOf(served.Get("/game/0017.pgn")), 200) << "the number is read as a number";
  EXPECT_EQ(StatusOf(served.Get("/game/99999999999.pgn")), 404) << "more digits than a game number has";
  EXPECT_EQ(StatusOf(served.Get("/game/17.pgn.bak")), 404);

  // Every file the page needs is served, with its type.
  for (const live::Asset& asset : live::Assets()) {
    const std::string response = served.Get(std::string(asset.route));
    EXPECT_EQ(StatusOf(response), 200) << asset.route;
    EXPECT_EQ(HeaderOf(response, "Content-Type"), asset.contentType) << asset.route;
    EXPECT_EQ(BodyOf(response), asset.body) << asset.route;
  }
}

// What the page and its scripts load is among the files built in: a file
// missing from the build's list shows here, not as a blank page.
TEST(LiveServer, EveryFileThePageLoadsIsBuiltIn) {
  const live::Asset* page = live::FindAsset("/");
  ASSERT_NE(page, nullptr);
  const std::string html(page->body);
  const std::regex reference(R"re((?:src|href)="(/[^"]*)")re");
  int references = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    ++references;
    EXPECT_NE(live::FindAsset((*it)[1].str()), nullptr) << (*it)[1].str();
  }
  EXPECT_GE(references, 5);

  // Module imports, absolute or relative to the importing file.
  const std::regex import(R"re(import\s*\{[^}]*\}\s*from\s*"([^"]+)")re");
  for (const live::Asset& asset : live::Assets()) {
    if (asset.contentType.find("javascript") == std::string_view::npos) continue;
    const std::string script(asset.body);
    const std::string route(asset.route);
    for (auto it = std::sregex_iterator(script.begin(), script.end(), import); it != std::sregex_iterator(); ++it) {
      std::string target = (*it)[1].str();
      if (target.rfind("./", 0) == 0 || target.rfind("../", 0) == 0) {
        std::string folder = route.substr(0, route.rfind('/'));
        while (target.rfind("../", 0) == 0) {
          folder = folder.substr(0, folder.rfind('/'));
          target = target.substr(3);
        }
        if (target.rfind("./", 0) == 0) target = target.substr(2);
        target = folder + "/" + target;
      }
      EXPECT_NE(live::FindAsset(target), nullptr) << route << " imports " << target;
    }
  }
  // The board's assets folder, as the page gives it to the board.
  for (const char* file : {"pieces/standard.svg", "extensions/markers/markers.svg"}) {
    EXPECT_NE(live::FindAsset(std::string("/vendor/cm-chessboard/assets/") + file), nullptr) << file;
  }
}

struct BadRequest {
  const char* what;
  std::string request;
  int status;
};

TEST(LiveServer, BadRequestsGetTheirStatusAndServingGoesOn) {
  Watchdog watchdog("bad requests", 120);
  Served served;
  const std::string host = "Host: 127.0.0.1\r\n";
  const BadRequest cases[] = {
      {"unknown path", "GET /nothing HTTP/1.1\r\n" + host + "\r\n", 404},
      {"a path that climbs", "GET /../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
      {"a climb inside a known folder", "GET /vendor/../live.js HTTP/1.1\r\n" + host + "\r\n", 404},
      {"an encoded climb", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
      {"an encoded file name", "GET /live%2ejs HTTP/1.1\r\n" + host + "\r\n", 200},
      {"a file path of this machine", "GET /etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
      {"POST", "POST /state HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 405},
      {"PUT", "PUT / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405},
      {"DELETE", "DELETE /game/1.pgn HTTP/1.1\r\n" + host + "\r\n", 405},
      {"HEAD", "HEAD / HTTP/1.1\r\n" + host + "\r\n", 405},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 405},
      {"a POST that expects to continue", "POST /state HTTP/1.1\r\n" + host + "Expect: 100-continue\r\nContent-Length: 9\r\n\r\n", 405},
      {"an unknown method", "BREW / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"an unknown version", "GET / HTTP/2.0\r\n" + host + "\r\n", 400},
      {"not HTTP", "hello\r\n\r\n", 400},
      {"a GET with a body", "GET /state HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nbody", 413},
      {"a GET with a chunked body", "GET /state HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
      {"an oversized header", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"too many headers", "GET / HTTP/1.1\r\n" + host + [] {
         std::string headers;
         for (int i = 0; i < 150; ++i) headers += "X-Header-" + std::to_string(i) + ": 1\r\n";
         return headers;
       }() + "\r\n", 431},
      {"a long header line within the head's bound", "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(9000, 'b') + "\r\n\r\n", 400},
      {"a long request line", "GET /" + std::string(9000, 'c') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"another site's name for this address", "GET /state HTTP/1.1\r\nHost: attacker.example:8080\r\n\r\n", 403},
      {"a range past the end", "GET /state HTTP/1.1\r\n" + host + "Range: bytes=a-b\r\n\r\n", 416},
  };
  for (const BadRequest& c : cases) {
    const std::string response = served.Exchange(c.request);
    EXPECT_EQ(StatusOf(response), c.status) << c.what << ": " << response.substr(0, 200);
    if (c.status >= 400) {
      EXPECT_EQ(HeaderOf(response, "Connection"), "close") << c.what;
    }
    if (c.status == 405) {
      EXPECT_EQ(HeaderOf(response, "Allow"), "GET") << c.what;
    }
    // And the next request is served as ever.
    EXPECT_EQ(StatusOf(served.Get("/state")), 200) << "after " << c.what;
  }
  // Names of this machine's loopback are welcome.
  for (const char* name : {"localhost:80", "127.0.0.1", "127.1.2.3:9", "[::1]:80", "LOCALHOST"}) {
    EXPECT_EQ(StatusOf(served.Exchange(std::string("GET /state HTTP/1.1\r\nHost: ") + name + "\r\nConnection: close\r\n\r\n")),
              200)
        << name;
  }
  PlayAGame(served.run, 1);
  EXPECT_NE(BodyOf(served.Get("/state")).find("Black resigns"), std::string::npos);
}

TEST(LiveServer, AStalledRequestHeadIsDropped) {
  Watchdog watchdog("a stalled request head", 60);
  live::ServerLimits limits;
  limits.headTime = std::chrono::milliseconds(200);
  Served served(limits);
  Client stalled(served.port);
  ASSERT_TRUE(stalled.Send("GET /state HTTP/1.1\r\nHost: 127"));
  // The server gives up on the head, says so and closes.
  const std::string response = stalled.ReadAll();
  EXPECT_EQ(StatusOf(response), 408) << response;
  EXPECT_EQ(HeaderOf(response, "Connection"), "close");
  EXPECT_EQ(StatusOf(served.Get("/state")), 200);
}

TEST(LiveServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  Watchdog watchdog("keep-alive", 60);
  Served served;
  Client client(served.port);
  ASSERT_TRUE(client.Send("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                          "GET /live.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  const std::string both = client.ReadAll();
  EXPECT_EQ(StatusOf(both), 200);
  EXPECT_NE(both.find("HTTP/1.1 200 OK", 10), std::string::npos) << both.substr(0, 300);
}

// A connection kept open between requests gives its thread up as soon as
// another connection waits for one.
TEST(LiveServer, AnIdleConnectionGivesWayToAWaitingOne) {
  Watchdog watchdog("an idle connection giving way", 30);
  live::ServerLimits limits;
  limits.viewers = 1;
  limits.workers = 1;
  limits.keepAlive = std::chrono::minutes(10);
  Served served(limits);
  Client viewer(served.port);  // holds one thread
  ASSERT_TRUE(viewer.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  viewer.ReadUntil("event: state");
  served.server.WaitForViewers(1);
  Client idle(served.port);    // holds the other one, kept alive
  ASSERT_TRUE(idle.Send("GET /live.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(StatusOf(idle.ReadUntil("\r\n\r\n")), 200);

  EXPECT_EQ(StatusOf(served.Get("/state")), 200);
  idle.ReadAll();  // it was closed to make room
}

TEST(LiveServer, AViewerGetsTheStateThenTheMovesAsTheyArePlayed) {
  Watchdog watchdog("the event stream", 60);
  Served served;
  served.run.GameStarted({1, "Alpha", "Beta", kStart, 60000, 60000, "60+0.5"});

  Client viewer(served.port);
  ASSERT_TRUE(viewer.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const std::string opening = ReadEvent(viewer, "state");
  EXPECT_EQ(StatusOf(opening), 200);
  EXPECT_EQ(HeaderOf(opening, "Content-Type"), "text/event-stream");
  // The stream has no length: only the connection's end ends it.
  EXPECT_EQ(HeaderOf(opening, "Connection"), "close");
  EXPECT_EQ(HeaderOf(opening, "Content-Length"), "");
  EXPECT_EQ(HeaderOf(opening, "Cache-Control"), "no-store");
  EXPECT_NE(opening.find("retry: "), std::string::npos);
  EXPECT_NE(EventData(opening, "state").find("\"white\":\"Alpha\""), std::string::npos) << opening;
  served.server.WaitForViewers(1);

  served.run.MovePlayed({1, "e4", "e2e4", kAfterE4, 59000, 60000, live::Side::Black});
  const std::string moved = viewer.ReadUntil("event: move\ndata: ");
  EXPECT_NE(viewer.ReadUntil("\"toMove\":\"b\"").find("\"sans\":[\"e4\"]"), std::string::npos) << moved;

  // A viewer that goes away is noticed, and the run does not notice it.
  viewer.Close();
  served.server.WaitForViewers(0);
  served.run.MovePlayed({1, "e5", "e7e5", kStart, 59000, 59000, live::Side::White});

  // Coming back, it gets the present state first.
  Client again(served.port);
  ASSERT_TRUE(again.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_NE(EventData(ReadEvent(again, "state"), "state").find("\"moves\":[\"e4\",\"e5\"]"), std::string::npos);
}

TEST(LiveServer, ViewersBeyondTheBoundAreTurnedAway) {
  Watchdog watchdog("the bound on viewers", 60);
  live::ServerLimits limits;
  limits.viewers = 2;
  Served served(limits);
  std::vector<std::unique_ptr<Client>> viewers;
  for (int i = 0; i < 2; ++i) {
    viewers.push_back(std::make_unique<Client>(served.port));
    ASSERT_TRUE(viewers.back()->Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(StatusOf(viewers.back()->ReadUntil("event: state")), 200);
  }
  served.server.WaitForViewers(2);
  const std::string turnedAway = served.Get("/events");
  EXPECT_EQ(StatusOf(turnedAway), 503);
  EXPECT_EQ(HeaderOf(turnedAway, "Retry-After"), "5");
  EXPECT_EQ(StatusOf(served.Get("/state")), 200) << "everything else is still served";

  viewers.front()->Close();
  served.server.WaitForViewers(1);
  Client next(served.port);
  ASSERT_TRUE(next.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(StatusOf(next.ReadUntil("event: state")), 200);
}

// A viewer that never reads fills its socket; the feed goes on at once
// with every call, and the viewer is dropped without holding anything up.
TEST(LiveServer, AViewerThatNeverReadsHoldsUpNoFeedCall) {
  Watchdog watchdog("a slow viewer", 120);
  live::ServerLimits limits;
  limits.ioTime = std::chrono::milliseconds(500);
  Served served(limits);
  served.run.GameStarted({1, "Alpha", "Beta", kStart, 60000, 60000, "60+0.5"});
  Client slow(served.port);
  ASSERT_TRUE(slow.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  served.server.WaitForViewers(1);

  // The feed goes on until the server has given up on the viewer, whose
  // socket fills with the large variations; not one call waits for it.
  const std::string pv(64 * 1024, 'x');
  int ply = 0;
  while (served.server.Viewers() > 0) {
    ++ply;
    served.run.MovePlayed({1, "Nf3", "g1f3", kStart, 1000000 - ply, 60000, live::Side::Black});
    served.run.Thinking({1, live::Side::White, ply, false, ply, ply, ply, pv});
  }
  // The run's state is current, whatever became of the viewer.
  const std::string state = served.Get("/state");
  EXPECT_EQ(StatusOf(state), 200);
  EXPECT_NE(BodyOf(state).find("\"w\":" + std::to_string(1000000 - ply) + ","), std::string::npos);
}

TEST(LiveServer, TwoHundredConnectionsAtOnceAllGetAnAnswer) {
  Watchdog watchdog("200 connections", 180);
  live::ServerLimits limits;
  limits.viewers = 8;
  Served served(limits);
  constexpr int kConnections = 200;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<Client>(served.port));
    ASSERT_TRUE(clients.back()->connected()) << i;
    // Viewers, bad requests and plain ones, mixed.
    const char* const requests[] = {"GET /events", "POST /state", "GET /nothing", "GET /state"};
    clients.back()->Send(std::string(requests[i % 4]) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  }
  int streams = 0;
  for (int i = 0; i < kConnections; ++i) {
    const std::string response = clients[static_cast<std::size_t>(i)]->ReadUntil("\r\n\r\n");
    const int status = StatusOf(response);
    if (i % 4 == 0) {
      EXPECT_TRUE(status == 200 || status == 503) << i << ": " << response.substr(0, 100);
      if (status == 200) ++streams;
    } else if (i % 4 == 1) {
      EXPECT_TRUE(status == 405 || status == 503) << i << ": " << response.substr(0, 100);
    } else if (i % 4 == 2) {
      EXPECT_TRUE(status == 404 || status == 503) << i << ": " << response.substr(0, 100);
    } else {
      EXPECT_TRUE(status == 200 || status == 413 || status == 503) << i << ": " << response.substr(0, 100);
    }
  }
  EXPECT_GE(streams, 1);
  EXPECT_LE(streams, limits.viewers);
  clients.clear();
  served.server.WaitForViewers(0);
  PlayAGame(served.run, 5);
  EXPECT_EQ(StatusOf(served.Get("/game/5.pgn")), 200);
}

// With every thread busy and the waiting line full, the accepting thread
// answers a new connection itself at once.
TEST(LiveServer, AConnectionBeyondTheWaitingLineIsTurnedAwayAtOnce) {
  Watchdog watchdog("the waiting line", 60);
  live::ServerLimits limits;
  limits.viewers = 2;
  limits.workers = 0;  // the viewers' threads are all there are
  limits.waiting = 1;
  Served served(limits);
  std::vector<std::unique_ptr<Client>> viewers;
  for (int i = 0; i < 2; ++i) {
    viewers.push_back(std::make_unique<Client>(served.port));
    ASSERT_TRUE(viewers.back()->Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(StatusOf(viewers.back()->ReadUntil("event: state")), 200);
  }
  served.server.WaitForViewers(2);
  Client waiting(served.port);  // waits for a thread
  ASSERT_TRUE(waiting.Send("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  Client beyond(served.port);   // finds the line full
  ASSERT_TRUE(beyond.Send("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const std::string response = beyond.ReadAll();
  EXPECT_EQ(StatusOf(response), 503) << response;
  EXPECT_EQ(HeaderOf(response, "Connection"), "close");

  // A thread comes free, and the one that waited is served.
  viewers.front()->Close();
  served.server.WaitForViewers(1);
  EXPECT_EQ(StatusOf(waiting.ReadAll()), 200);
}

TEST(LiveServer, StoppingWithViewersConnectedEndsTheirStreams) {
  Watchdog watchdog("stopping", 60);
  Served served;
  Client viewer(served.port);
  ASSERT_TRUE(viewer.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  viewer.ReadUntil("event: state");
  Client idle(served.port);
  ASSERT_TRUE(idle.Send("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  idle.ReadUntil("\"history\"");
  served.server.WaitForViewers(1);
  served.server.Stop();
  EXPECT_EQ(served.server.Viewers(), 0);
  viewer.ReadAll();  // the stream ends
  idle.ReadAll();    // and so does a kept-alive connection
  // The run goes on without a page.
  PlayAGame(served.run, 2);
  EXPECT_EQ(served.run.Record(2).value_or(""), "[Result \"1-0\"]\n\n1. e4 1-0\n");
}

TEST(LiveServer, AnAddressInUseIsReported) {
  Served first;
  live::LiveRun run;
  live::LiveServer second(run);
  const live::StartResult result = second.Start({"127.0.0.1", first.port});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("127.0.0.1:" + std::to_string(first.port)), std::string::npos) << result.error;
}

}  // namespace
