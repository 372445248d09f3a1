// Fuzz target "reader": a match runs in the real main window, controller and
// reader threads, and both engines, played by this target over pipes, send
// whatever the script says: raw bytes with zeros, CR and LF in any mix,
// lines longer than the reader's buffer, legal and illegal moves in every
// form, result tokens, thinking lines.
//
// Script: steps, each an op byte o and its operands.
//   o & 7        the kind of step, below
//   (o >> 3) & 1 the engine that speaks: 0 the first slot, 1 the second
//   (o >> 4) & 7 the line end, from kLineEnds
//   kind 0  raw bytes: their count is the next byte + 1 (with o & 0x80 the
//           next two bytes, little-endian), and they follow
//   kind 1  a legal move of the current position: an index byte, then a
//           form byte: bits 0-2 the move's form (see move_forms.h), bit 3
//           "N. ... " in front instead of "move ", bits 4-6 the line end,
//           bit 7 the waiting engine sends it instead of the engine on move
//   kind 2  the program's events are processed for (next byte % 32) ms
//   kind 3  the controller's tick runs at once
//   kind 4  a long line: (next byte + 1) * 64 copies of the byte after it
//   kind 5  a result token chosen by the next byte
//   kind 6  a thinking line made from the next five bytes
//   kind 7  "move " and (next byte % 32) bytes of the script as move text
// A script stops taking steps after 256 KiB sent, 200 ms of asked-for event
// processing or two seconds, so that no input (a mutated one least of all)
// runs long; where a long script stops therefore depends on the machine.
//
// After the script each engine sends a marker line. Then:
//   - both markers reach the log: neither reader is stuck;
//   - every line of up to 1000 bytes that an engine sent is in the log, in
//     order (lines are cut at CR, LF or CR LF, zero bytes dropped);
//   - no log entry exceeds its limit; the PGN file's tags and comments stay
//     well formed; every line the program sent an engine is a protocol line
//     of its own, never engine text passed on;
//   - the game is running or over, and once the next game is started where
//     needed, a legal move of the engine on move is relayed to the other.

#include "reader_target.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "connection/debug_log.h"
#include "fuzz_driver.h"
#include "match/controller.h"
#include "support/quick_waits.h"
#include "move_forms.h"
#include "rules/movegen.h"
#include "support/files.h"
#include "support/pipe_engines.h"
#include "support/seams.h"

namespace fuzz_reader {
namespace {

constexpr int kWaitMs = 15000;                  // for anything the program must do
constexpr int kMoveWaitMs = 300;                // for a legal move to be played, at most
constexpr std::size_t kCheckedLineLength = 1000;  // lines longer than this are logged cut or in pieces
constexpr char kPgnFileName[] = "games.pgn";
// Bytes the engines may send in one script; steps beyond are skipped, so
// that no script (a mutated one least of all) runs for long.
constexpr std::size_t kMaxBytesPerScript = 256 * 1024;
// Milliseconds of event processing one script may ask for in all.
constexpr int kMaxPumpPerScript = 200;
// Steps start only within this time from the script's start.
constexpr auto kMaxScriptTime = std::chrono::seconds(2);
const std::string kLineEnds[8] = {"\n", "\r\n", "\r", "", "\n\n", "\r\r\n", "\n\r", std::string("\0\n", 2)};
const char* const kResultTokens[] = {"resign",       "resigns",    "0-1", "1-0", "0-1 {White resigns}",
                                     "1-0 {Black resigns}", " resign", "Resign", "1/2-1/2", "resign\tnow"};

Figures figures;

using Clock = std::chrono::steady_clock;

// A protocol line the program itself writes to an engine during a match.
bool IsProtocolLine(const std::string& line) {
  static const char* const kFixed[] = {"new", "easy", "post", "go", "?"};
  for (const char* fixed : kFixed)
    if (line == fixed) return true;
  const auto isNumber = [](std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (line.rfind("level 0 ", 0) == 0 && line.size() > 10 && line.substr(line.size() - 2) == " 0")
    return isNumber(std::string_view(line).substr(8, line.size() - 10));
  if (line.rfind("time ", 0) == 0 || line.rfind("otim ", 0) == 0) return isNumber(std::string_view(line).substr(5));
  const bool squares = line.size() >= 4 && line[0] >= 'a' && line[0] <= 'h' && line[1] >= '1' && line[1] <= '8' &&
                       line[2] >= 'a' && line[2] <= 'h' && line[3] >= '1' && line[3] <= '8';
  return squares && (line.size() == 4 || (line.size() == 5 && std::strchr("nbrq", line[4]) != nullptr));
}

bool IsMoveLine(const std::string& line) { return IsProtocolLine(line) && line.size() >= 4 && line[1] >= '1' && line[1] <= '8'; }

// The lines a reader must log for the bytes an engine sent: zero bytes
// dropped, cut at CR, LF and CR LF, the unfinished rest left out. Only
// lines short enough to be logged whole and in one piece are kept; empty
// ones are left out too (a CR LF split over two reads gives one more).
std::vector<std::string> ExpectedLines(const std::string& stream) {
  std::string text;
  for (char c : stream)
    if (c != '\0') text += c;
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      current += c;
      continue;
    }
    if (!current.empty() && current.size() <= kCheckedLineLength) lines.push_back(current);
    current.clear();
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return lines;
}

// Tag lines must read [Name "value"] with only escaped quotes inside; a
// comment must end where its line ends.
void CheckPgn(const std::string& pgn) {
  std::size_t start = 0;
  while (start < pgn.size()) {
    const std::size_t end = pgn.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos, "the PGN file does not end in CR LF");
    const std::string line = pgn.substr(start, end - start);
    start = end + 2;
    FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
               "a PGN line holds a bare line end: " + Printable(line, 200));
    if (!line.empty() && line[0] == '[') {
      const std::size_t quote = line.find(" \"");
      bool closed = false;
      for (std::size_t i = quote == std::string::npos ? line.size() : quote + 2; i < line.size(); ++i) {
        if (line[i] == '\\') {
          ++i;
        } else if (line[i] == '"') {
          closed = line.substr(i) == "\"]";
          break;
        }
      }
      FUZZ_CHECK(closed, "a broken PGN tag line: " + Printable(line, 200));
    }
    const std::size_t brace = line.find('{');
    if (brace != std::string::npos)
      FUZZ_CHECK(line.find('}', brace) == line.size() - 1, "a PGN comment ends early: " + Printable(line, 200));
  }
}

class Harness {
 public:
  Harness() {
    form_ = std::make_unique<TMainForm>(registry_, nullptr, QuickWaits());
    engines_[0].Attach(form_->controller->engineSlots.firstEngine, "Alpha");
    engines_[1].Attach(form_->controller->engineSlots.secondEngine, "Beta");
  }
  ~Harness() {
    form_->controller->StopReaders();
    PipeEngine::Detach(form_->controller->engineSlots.firstEngine);
    PipeEngine::Detach(form_->controller->engineSlots.secondEngine);
    form_.reset();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void Run(const uint8_t* data, size_t size) {
    try {
      RunScript(data, size);
    } catch (...) {
      // Leave the program ready for the next script.
      form_->controller->StopReaders();
      Drain(false);
      throw;
    }
  }

 private:
  void RunScript(const uint8_t* data, size_t size) {
    StartMatch();
    std::size_t at = 0;
    const auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    const auto stepsEnd = Clock::now() + kMaxScriptTime;
    while (at < size && scriptBytes_ < kMaxBytesPerScript && Clock::now() < stepsEnd) {
      const unsigned op = next();
      const int speaker = static_cast<int>((op >> 3) & 1);
      const std::string& lineEnd = kLineEnds[(op >> 4) & 7];
      switch (op & 7) {
        case 0: {
          std::size_t count = next() + 1;
          if (op & 0x80) {
            count = next();
            count |= next() << 8;
          }
          count = std::min(count, size - at);
          Say(speaker, std::string_view(reinterpret_cast<const char*>(data) + at, count));
          at += count;
          break;
        }
        case 1: {
          const unsigned index = next();
          const unsigned form = next();
          SayLegalMove(index, form);
          break;
        }
        case 2: {
          const int milliseconds = std::min(static_cast<int>(next() % 32), kMaxPumpPerScript - scriptPump_);
          scriptPump_ += milliseconds;
          Pump(milliseconds);
          break;
        }
        case 3:
          form_->Timer1Timer();
          break;
        case 4: {
          const std::size_t length = (next() + 1) * 64;
          const char c = static_cast<char>(next());
          Say(speaker, std::string(length, c) + lineEnd);
          break;
        }
        case 5: {
          const unsigned choice = next();
          Say(speaker, std::string(kResultTokens[choice % std::size(kResultTokens)]) + kLineEnds[(choice >> 4) & 7]);
          break;
        }
        case 6: {
          const int depth = static_cast<int>(next()) - 8;
          const long long score = (static_cast<long long>(next()) - 128) * 37;
          const unsigned time = next() * 100;
          const unsigned long long mantissa = next();
          const unsigned long long nodes = mantissa << (next() % 64);
          Say(speaker, std::to_string(depth) + (depth % 3 == 0 ? ". " : " ") + std::to_string(score) + " " +
                           std::to_string(time) + " " + std::to_string(nodes) + " e2e4 e7e5 Nf3" + lineEnd);
          break;
        }
        default: {
          const std::size_t count = std::min<std::size_t>(next() % 32, size - at);
          Say(speaker, "move " + std::string(reinterpret_cast<const char*>(data) + at, count) + lineEnd);
          at += count;
          break;
        }
      }
      Drain();
    }
    Finish();
  }

  struct Snapshot {
    Position position;
    int gameNumber;
    MatchPhase phase;
  };

  // The position and phase, read under the game lock as the readers change
  // them. Like the game start, this runs the hand-over steps while a reader
  // holds the lock and waits for this thread.
  Snapshot Take() {
    while (!form_->controller->game.gameLock.TryEnter()) {
      if (form_->dispatcher.RunPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Snapshot snapshot{form_->controller->game.CurrentPosition(), form_->controller->match.gameNumber.load(),
                      form_->controller->game.phase.load()};
    form_->controller->game.gameLock.Leave();
    return snapshot;
  }

  // 0 when the first slot is on move, 1 for the second.
  static int SlotOnMove(const Snapshot& snapshot) {
    const bool firstIsWhite = snapshot.gameNumber % 2 != 0;
    return (snapshot.position.sideToMove == 0) == firstIsWhite ? 0 : 1;
  }

  void StartMatch() {
    // A fresh log and PGN file for each script; no reader runs now. What an
    // earlier script left unread is dropped, so it cannot run into the
    // first line of this one.
    for (PipeEngine& engine : engines_) engine.DiscardUnread();
    form_->debugLog.Open();
    std::remove(kPgnFileName);
    boxes_.shown.clear();
    for (std::string& stream : streams_) stream.clear();
    scriptBytes_ = 0;
    scriptPump_ = 0;
    form_->controller->match.gameNumber = 0;
    form_->controller->match.timeControl = 300000;
    std::snprintf(form_->controller->match.pgnFileName, sizeof form_->controller->match.pgnFileName, "%s", kPgnFileName);
    FUZZ_CHECK(form_->controller->StartReaders(), "the readers did not start");
    form_->SetMenuState(MenuState::Match);
    form_->controller->StartGame();
    Drain();
  }

  void Say(int slot, std::string_view bytes) {
    scriptBytes_ += bytes.size();
    streams_[slot].append(bytes.data(), bytes.size());
    figures.bytesSent += bytes.size();
    FUZZ_CHECK(engines_[slot].TrySay(bytes, kWaitMs), "the program stopped reading engine " + std::to_string(slot + 1) + "'s output");
  }

  void SayLegalMove(unsigned index, unsigned form) {
    const Snapshot snapshot = Take();
    const std::vector<Move> legal = LegalMoves(snapshot.position);
    const int onMove = SlotOnMove(snapshot);
    const int speaker = (form & 0x80) ? 1 - onMove : onMove;
    std::string text = legal.empty() ? std::string("e2e4")
                                     : fuzz::MoveTextInForm(snapshot.position, legal[index % legal.size()], form);
    const std::string prefix = (form & 8) ? std::to_string(index % 90 + 1) + ". ... " : "move ";
    const std::string& lineEnd = kLineEnds[(form >> 4) & 7];
    Say(speaker, prefix + text + lineEnd);
    // The next step should see the move played, as an engine waits for
    // the answer; unless the move joins an unfinished line, or it was not
    // the mover's, or something else the script sent spoils it.
    if (speaker != onMove || lineEnd.find_first_of("\r\n") == std::string::npos || legal.empty()) return;
    WaitUntil(
        [&] {
          const Snapshot now = Take();
          return now.phase != MatchPhase::Playing || now.position.sideToMove != snapshot.position.sideToMove;
        },
        kMoveWaitMs);
  }

  // Reads what the program sent the engines; all of it must be protocol.
  void Drain(bool check = true) {
    for (int slot = 0; slot < 2; ++slot) {
      for (const std::string& line : engines_[slot].NewLines()) {
        if (!check) continue;
        FUZZ_CHECK(IsProtocolLine(line), "the program sent engine " + std::to_string(slot + 1) + " the line " + Printable(line, 200));
        if (IsMoveLine(line)) ++figures.movesPlayed;
      }
    }
  }

  void Finish() {
    ++serial_;
    std::string markers[2];
    for (int slot = 0; slot < 2; ++slot) {
      const std::string marker = "quorvel-fuzz-marker-" + std::to_string(serial_) + "-" + std::to_string(slot + 1);
      markers[slot] = std::to_string(slot + 1) + "--> " + marker + "\n";
      Say(slot, "\n" + marker + "\n");
    }
    std::string log;
    const bool logged = WaitUntil(
        [&] {
          log = ReadFile(kDebugLogFileName);
          return log.find(markers[0]) != std::string::npos && log.find(markers[1]) != std::string::npos;
        },
        kWaitMs);
    Drain();
    FUZZ_CHECK(logged, "a reader stopped logging: marker of engine " +
                           std::string(log.find(markers[0]) == std::string::npos ? "1" : "2") + " missing");

    CheckLog(log);
    CheckGameGoesOn();
    Drain();

    form_->controller->StopReaders();
    Drain();
    const std::string pgn = ReadFile(kPgnFileName);
    CheckPgn(pgn);
    for (std::size_t at = pgn.find("[Event "); at != std::string::npos; at = pgn.find("[Event ", at + 1))
      ++figures.gamesRecorded;
    for (const ShownMessage& shown : boxes_.shown) {
      FUZZ_CHECK(shown.caption == "Illegal move", "message box " + Printable(shown.text, 200) + " / " + Printable(shown.caption, 200));
      FUZZ_CHECK(shown.text.size() <= 126 && shown.text.find_first_of("\r\n") == std::string::npos,
                 "illegal-move box text " + Printable(shown.text, 200));
      ++figures.illegalMoves;
    }
    FUZZ_CHECK(strnlen(form_->controller->game.Result().text, kResultTextSize) < kResultTextSize,
               "the result text lost its zero");
    ++figures.scripts;
  }

  void CheckLog(const std::string& log) {
    std::vector<std::string> logged[2];
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = std::min(log.find('\n', start), log.size());
      const std::string entry = log.substr(start, end - start);
      start = end + 1;
      FUZZ_CHECK(entry.size() < kDebugLogEntryMax, "a log entry of " + std::to_string(entry.size()) + " bytes");
      FUZZ_CHECK(entry.find('\0') == std::string::npos, "a zero byte in the log: " + Printable(entry, 200));
      for (int slot = 0; slot < 2; ++slot)
        if (entry.rfind(std::to_string(slot + 1) + "--> ", 0) == 0) logged[slot].push_back(entry.substr(5));
    }
    for (int slot = 0; slot < 2; ++slot) {
      const std::vector<std::string> expected = ExpectedLines(streams_[slot]);
      std::size_t found = 0;
      for (const std::string& entry : logged[slot])
        if (found < expected.size() && entry == expected[found]) ++found;
      FUZZ_CHECK(found == expected.size(), "engine " + std::to_string(slot + 1) + "'s line " + std::to_string(found + 1) +
                                               " of " + std::to_string(expected.size()) + " was not logged in order: " +
                                               Printable(found < expected.size() ? expected[found] : "", 200));
    }
  }

  // The game runs or is over; after the ticks that start the next game, a
  // legal move of the engine on move is relayed to the other engine.
  void CheckGameGoesOn() {
    MatchPhase phase = form_->controller->game.phase.load();
    FUZZ_CHECK(phase == MatchPhase::Playing || phase == MatchPhase::GameOver || phase == MatchPhase::StartNext,
               std::string("the match is in phase ") + MatchPhaseName(phase));
    if (phase == MatchPhase::GameOver) form_->Timer1Timer();
    if (form_->controller->game.phase.load() == MatchPhase::StartNext) form_->Timer1Timer();
    Drain();
    const Snapshot snapshot = Take();
    FUZZ_CHECK(snapshot.phase == MatchPhase::Playing, std::string("the next game did not start: phase ") +
                                                          MatchPhaseName(snapshot.phase));
    const std::vector<Move> legal = LegalMoves(snapshot.position);
    if (legal.empty()) return;
    const std::string move = fuzz::Coordinates(legal.front());
    const int onMove = SlotOnMove(snapshot);
    Say(onMove, "move " + move + "\n");
    bool relayed = false;
    const bool answered = WaitUntil(
        [&] {
          for (const std::string& line : engines_[1 - onMove].NewLines()) {
            FUZZ_CHECK(IsProtocolLine(line), "the program sent the line " + Printable(line, 200));
            if (line == move) relayed = true;
          }
          return relayed || form_->controller->game.phase.load() != MatchPhase::Playing;
        },
        kWaitMs);
    FUZZ_CHECK(answered, "the legal move " + move + " of engine " + std::to_string(onMove + 1) +
                             " was neither relayed nor did it end the game");
    if (relayed) ++figures.movesPlayed;
  }

  RecordingMessageBoxes boxes_;
  EngineRegistry registry_;
  std::unique_ptr<TMainForm> form_;
  PipeEngine engines_[2];
  std::string streams_[2];  // what each engine sent during the script
  std::size_t scriptBytes_ = 0;
  int scriptPump_ = 0;
  uint64_t serial_ = 0;
};

Harness* harness = nullptr;

}  // namespace

HarnessScope::HarnessScope() {
  if (harness != nullptr) std::abort();
  harness = new Harness;
}

HarnessScope::~HarnessScope() {
  delete harness;
  harness = nullptr;
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (harness == nullptr) std::abort();
  harness->Run(data, size);
}

Figures CurrentFigures() { return figures; }

}  // namespace fuzz_reader
