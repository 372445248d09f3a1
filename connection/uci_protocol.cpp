#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

#include "connection/line_text.h"
#include "connection/protocol.h"
#include "platform/touched_room.h"

namespace {

// The word at p, after any blanks (empty at the line's end); p moves past it.
std::string_view NextWord(const char*& p) {
  while (IsBlank(*p)) ++p;
  const char* start = p;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  return {start, static_cast<std::size_t>(p - start)};
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(const char* line) {
  std::vector<std::string_view> words;
  // One allocation for any line but a long "info" one.
  words.reserve(16);
  for (std::string_view word = NextWord(line); !word.empty(); word = NextWord(line)) words.push_back(word);
  return words;
}

bool ReadNumber(std::string_view text, int64_t& value) {
  const std::string copy(text);
  int position = 0;
  value = ParseSignedInt(copy.c_str(), position);
  return position != 0 && copy[static_cast<std::size_t>(position)] == '\0';
}

// The "go" line in the making, in a buffer of its own: it goes out with
// every move, and one append of the whole line costs the relay less than an
// append per word.
class GoText {
 public:
  // Appends text as it is.
  void Put(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
  }
  // Appends a blank, name, a blank and value.
  void PutNumber(std::string_view name, int64_t value) {
    *end_++ = ' ';
    Put(name);
    *end_++ = ' ';
    end_ = std::to_chars(end_, text_ + sizeof text_, value).ptr;
  }
  std::string_view Text() const { return {text_, static_cast<std::size_t>(end_ - text_)}; }

 private:
  // "go ponder", seven limits of at most " movestogo " and 20 digits each,
  // and the line end.
  char text_[256];
  char* end_ = text_;
};

// Appends "go" and the limits of the engine on move to line, or "go ponder"
// and the same for an engine that thinks on its opponent's time.
void AppendGoLine(std::string& line, const SearchRequest& request, bool ponder = false) {
  const TimeControl& own = *(request.whiteToMove ? request.whiteControl : request.blackControl);
  GoText go;
  go.Put(ponder ? "go ponder" : "go");
  if (own.FixedPerMove()) {
    go.PutNumber("movetime", own.fixedMoveMs);
  } else if (own.Unlimited()) {
    // No clock: the limits below are all there is.
  } else {
    go.PutNumber("wtime", request.whiteMs < 0 ? 0 : request.whiteMs);
    go.PutNumber("btime", request.blackMs < 0 ? 0 : request.blackMs);
    go.PutNumber("winc", request.whiteControl->incrementMs);
    go.PutNumber("binc", request.blackControl->incrementMs);
    if (request.movesToGo > 0) go.PutNumber("movestogo", request.movesToGo);
  }
  if (own.nodes > 0) go.PutNumber("nodes", own.nodes);
  if (own.depth > 0) go.PutNumber("depth", own.depth);
  go.Put("\n");
  line.append(go.Text());
}

// The room the kept "position" line has from the start: about 600 moves.
constexpr std::size_t kPositionLineRoom = 4096;
// The same for the whole write: the line, its "go" line and a "stop".
constexpr std::size_t kSendTextRoom = kPositionLineRoom + 256;

// "position startpos|fen FEN [moves ...]".
std::string PositionLine(const SearchRequest& request) {
  const bool fromFen = request.startFen != nullptr && !request.startFen->empty();
  const std::size_t plies = request.moves != nullptr ? request.moves->size() : 0;
  // The line grows with the game: built in place, it costs one allocation.
  std::string line;
  line.reserve(32 + (fromFen ? request.startFen->size() : 0) + 6 * plies);
  line += "position ";
  if (fromFen) {
    line += "fen ";
    line += *request.startFen;
  } else {
    line += "startpos";
  }
  if (plies > 0) {
    line += " moves";
    for (const std::string& move : *request.moves) {
      line += ' ';
      line += move;
    }
  }
  line += '\n';
  return line;
}

// Case does not matter in UCI's option names.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "option name N type T [default D] [min A] [max B] [var V]...": the name
// and a value each run to the next keyword.
bool ReadUciOption(const std::vector<std::string_view>& words, AnnouncedOption& option) {
  if (words.size() < 2 || words[0] != "option") return false;
  static const char* const kKeywords[] = {"name", "type", "default", "min", "max", "var"};
  const auto keyword = [](std::string_view word) {
    for (const char* k : kKeywords)
      if (word == k) return true;
    return false;
  };
  std::string_view current;
  std::string text;
  const auto store = [&] {
    if (current == "name") option.name = text;
    if (current == "type") option.type = text;
    int64_t value = 0;
    if (current == "min" && ReadNumber(text, value)) option.min = value;
    if (current == "max" && ReadNumber(text, value)) option.max = value;
    if (current == "var") option.values.push_back(text);
    text.clear();
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Inside a name a keyword other than "type" is part of it.
    if (keyword(words[i]) && (current != "name" || words[i] == "type")) {
      if (!current.empty()) store();
      current = words[i];
      continue;
    }
    if (!text.empty()) text += ' ';
    text += words[i];
  }
  if (!current.empty()) store();
  return !option.name.empty() && !option.type.empty();
}

}  // namespace

bool OptionValueFits(const AnnouncedOption& option, const std::string& value) {
  if (option.type == "spin") {
    int64_t number = 0;
    return ReadNumber(value, number) && number >= option.min && number <= option.max;
  }
  if (option.type == "combo") {
    for (const std::string& allowed : option.values)
      if (SameName(allowed, value)) return true;
    return false;
  }
  if (option.type == "check") return value == "true" || value == "false";
  return true;
}

namespace {

// The first announced option called name; nullptr when there is none.
const AnnouncedOption* AnnouncedNamed(const std::vector<AnnouncedOption>& announced, const std::string& name,
                                      bool ignoreCase) {
  for (const AnnouncedOption& option : announced)
    if (ignoreCase ? SameName(option.name, name) : option.name == name) return &option;
  return nullptr;
}

}  // namespace

const AnnouncedOption* FittingOption(const std::vector<AnnouncedOption>& announced, const std::string& name,
                                     const std::string& value, bool ignoreCase,
                                     std::vector<OptionProblem>& problems) {
  const AnnouncedOption* found = AnnouncedNamed(announced, name, ignoreCase);
  if (found == nullptr) {
    problems.push_back({OptionProblem::Kind::NotAnnounced, name, value});
    return nullptr;
  }
  if (!OptionValueFits(*found, value)) {
    problems.push_back({OptionProblem::Kind::InvalidValue, name, value});
    return nullptr;
  }
  return found;
}

bool ParseUciInfo(const char* line, EngineThinking& out) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty() || words[0] != "info") return false;
  EngineThinking thinking;
  bool scored = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    int64_t value = 0;
    const bool hasNext = i + 1 < words.size();
    if (word == "string") return false;  // free text to its end
    if (word == "pv") {
      // The variation runs to the end of the line.
      const char* start = words[i + (hasNext ? 1 : 0)].data();
      thinking.pv = hasNext ? std::string(start) : std::string();
      break;
    }
    if (word == "score" && hasNext) {
      const std::string_view kind = words[++i];
      if (i + 1 < words.size() && ReadNumber(words[i + 1], value) && (kind == "cp" || kind == "mate")) {
        thinking.mate = kind == "mate";
        thinking.score = value;
        scored = true;
        ++i;
      }
      continue;
    }
    if (word == "lowerbound" || word == "upperbound") {
      thinking.bound = true;
      continue;
    }
    if ((word == "depth" || word == "seldepth" || word == "nodes" || word == "nps" || word == "time" ||
         word == "multipv") &&
        hasNext && ReadNumber(words[i + 1], value)) {
      // With several lines the first is the engine's choice; the others are
      // worse lines, not its opinion of the position.
      if (word == "multipv" && value > 1) return false;
      if (word == "depth") thinking.depth = value;
      if (word == "seldepth") thinking.seldepth = value;
      if (word == "nodes") thinking.nodes = value;
      if (word == "nps") thinking.nps = value;
      if (word == "time") thinking.timeMs = value;
      ++i;
    }
  }
  if (!scored) return false;
  out = thinking;
  return true;
}

void UciProtocol::Open(const EngineChannel& engine) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    openedTick_ = NowTick();
  }
  engine.Send("uci\n");
}

Readiness UciProtocol::StartupState(uint32_t now) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (uciok_) return Readiness::Ready;
  return static_cast<int32_t>(now - openedTick_) >= startupTimeoutMs_ ? Readiness::Failed : Readiness::Waiting;
}

std::string UciProtocol::EngineName() {
  std::lock_guard<std::mutex> hold(mutex_);
  return idName_;
}

std::vector<AnnouncedOption> UciProtocol::Options() {
  std::lock_guard<std::mutex> hold(mutex_);
  return options_;
}

std::vector<OptionProblem> UciProtocol::Configure(const EngineChannel& engine,
                                                  const std::vector<std::pair<std::string, std::string>>& options,
                                                  const std::vector<std::string>& initLines) {
  const std::vector<AnnouncedOption> announced = Options();
  std::vector<OptionProblem> problems;
  bool ponderGiven = false;
  for (const auto& [name, value] : options) {
    const AnnouncedOption* option = FittingOption(announced, name, value, true, problems);
    if (option == nullptr) continue;
    ponderGiven = ponderGiven || SameName(name, "Ponder");
    // A button is pressed by its name alone, when its value says so.
    if (option->type == "button") {
      if (value == "true") engine.Send("setoption name " + option->name + "\n");
    } else {
      engine.Send("setoption name " + option->name + " value " + value + "\n");
    }
  }
  // An engine that is to ponder is told so, as the protocol asks of a GUI.
  if (ponder_ && !ponderGiven && AnnouncedNamed(announced, "Ponder", true) != nullptr)
    engine.Send("setoption name Ponder value true\n");
  for (const std::string& line : initLines) engine.Send(line + "\n");
  return problems;
}

void UciProtocol::NewGame(const EngineChannel& engine, const GameOpening&) {
  std::string lines;
  {
    // A search on the last game's position ends first; its answer belongs
    // to no game.
    std::lock_guard<std::mutex> hold(mutex_);
    positionKept_ = false;
    if (pondering_) {
      pondering_ = false;
      ++dropBestmoves_;
      lines = "stop\n";
    }
  }
  engine.Send(lines + "ucinewgame\n");
}

std::string_view UciProtocol::MakePositionText(const SearchRequest& request, std::string_view head) {
  const std::string noFen;
  const std::string& fen = request.startFen != nullptr ? *request.startFen : noFen;
  const std::size_t plies = request.moves != nullptr ? request.moves->size() : 0;
  std::lock_guard<std::mutex> hold(mutex_);
  // The kept line goes on when the start is the same and the move where it
  // ends is still there: between NewGame calls, which drop it, a game only
  // grows (a missed ponder's line ends in another move and is built anew).
  const bool extends = positionKept_ && positionFen_ == fen && plies >= positionMoves_ &&
                       (positionMoves_ == 0 || (*request.moves)[positionMoves_ - 1] == positionLast_);
  if (!extends) {
    // A line begun anew (a game's first): room for a long game's lines
    // from now on, so that no relay touches new memory while it builds its
    // text.
    MakeTouchedRoom(sendText_, kSendTextRoom);
    sendText_.assign(PositionLine(request));
    sendText_.pop_back();
  } else {
    // The last "go" line goes; the kept line stays where it is.
    sendText_.resize(positionLength_);
    for (std::size_t i = positionMoves_; i < plies; ++i)
      sendText_.append(i == 0 ? " moves " : " ").append((*request.moves)[i]);
  }
  positionKept_ = true;
  positionLength_ = sendText_.size();
  positionFen_ = fen;
  positionMoves_ = plies;
  if (plies > 0) positionLast_ = (*request.moves)[plies - 1];
  sendText_.append(1, '\n');
  AppendGoLine(sendText_, request);
  if (head.empty()) return sendText_;
  // Rare (a ponder that missed): the head and the lines in one write, from
  // a text of their own.
  headedText_.assign(head).append(sendText_);
  return headedText_;
}

void UciProtocol::HoldUntilSync() {
  std::lock_guard<std::mutex> hold(mutex_);
  holding_ = true;
}

bool UciProtocol::RequestSync(const EngineChannel& engine) {
  {
    // The hold turns into the question, in one step: no line slips through
    // in between.
    std::lock_guard<std::mutex> hold(mutex_);
    holding_ = false;
    ++readyAsked_;
  }
  engine.Send("isready\n");
  return true;
}

bool UciProtocol::Synced() {
  std::lock_guard<std::mutex> hold(mutex_);
  return !holding_ && readyAnswered_ >= readyAsked_;
}

void UciProtocol::Go(const EngineChannel& engine, const SearchRequest& request) {
  // One write: the engine wakes once, with both lines there.
  std::lock_guard<std::mutex> sending(sendMutex_);
  engine.Send(MakePositionText(request, {}));
}

void UciProtocol::RelayMove(const EngineChannel& engine, const std::string& coordinates,
                            const SearchRequest& request) {
  bool hit = false;
  bool missed = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (pondering_) {
      pondering_ = false;
      hit = coordinates == ponderMove_;
      missed = !hit;
      // The search that missed answers "stop" with a move of no position
      // the game has.
      if (missed) ++dropBestmoves_;
    }
  }
  if (hit) {
    engine.Send("ponderhit\n");
    return;
  }
  // The engine gets the whole game again, with the move at its end.
  std::lock_guard<std::mutex> sending(sendMutex_);
  engine.Send(MakePositionText(request, missed ? "stop\n" : ""));
}

void UciProtocol::Ponder(const EngineChannel& engine, const SearchRequest& request) {
  if (!ponder_ || request.moves == nullptr || request.moves->empty()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pondering_ = true;
    ponderMove_ = request.moves->back();
  }
  std::string text = PositionLine(request);
  AppendGoLine(text, request, true);
  engine.Send(text);
}

void UciProtocol::MoveNow(const EngineChannel& engine) { engine.Send("stop\n"); }

void UciProtocol::GameOver(const EngineChannel& engine, const std::string&, const std::string&) {
  // A search still running ends; its "bestmove" comes before the answer to
  // the next game's "isready", and so belongs to no move of it. That holds
  // for a ponder search too, which is over now: the next game's start
  // neither stops it again nor waits to drop an answer already given.
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pondering_ = false;
  }
  engine.Send("stop\n");
}

bool UciProtocol::TakeControlLine(const EngineChannel&, const char* line) {
  // Every line of a game passes here: only the lines read word by word are
  // split.
  const char* rest = line;
  const std::string_view first = NextWord(rest);
  if (first == "uciok") {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      uciok_ = true;
    }
    Changed();
  } else if (first == "readyok") {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // One answer per question; an extra one is not taken as credit.
      if (readyAnswered_ < readyAsked_) ++readyAnswered_;
    }
    Changed();
  } else if (first == "id") {
    const std::vector<std::string_view> words = Words(line);
    if (words.size() < 3 || words[1] != "name") return false;
    std::lock_guard<std::mutex> hold(mutex_);
    idName_ = std::string(words[2].data());
  } else if (first == "option") {
    AnnouncedOption option;
    if (ReadUciOption(Words(line), option)) {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!uciok_) options_.push_back(std::move(option));
    }
  } else {
    return false;
  }
  return true;
}

EngineLine UciProtocol::Read(const EngineChannel& engine, const char* line, bool, bool onMove) {
  EngineLine meaning;
  if (TakeControlLine(engine, line)) return meaning;
  // Word by word, with nothing allocated: "bestmove" and "info" lines come
  // with every move.
  const char* rest = line;
  const std::string_view first = NextWord(rest);
  if (first.empty()) return meaning;
  {
    // Everything a stopped ponder search printed, up to its answer, is
    // about a position the game never had.
    std::lock_guard<std::mutex> hold(mutex_);
    if (dropBestmoves_ > 0) {
      if (first == "bestmove") --dropBestmoves_;
      return meaning;
    }
  }
  if (first == "bestmove" && onMove) {
    meaning.kind = EngineLine::Move;
    meaning.moveText = NextWord(rest);
    if (NextWord(rest) == "ponder") meaning.ponderMove = NextWord(rest);
  } else if (first == "info" && onMove && ParseUciInfo(line, meaning.thinking)) {
    meaning.kind = EngineLine::Thinking;
    meaning.pvCoordinates = true;
  }
  return meaning;
}

std::unique_ptr<Protocol> MakeProtocol(ProtocolKind kind, const XboardDialect& dialect, int startupTimeoutMs) {
  if (kind == ProtocolKind::Uci) return std::make_unique<UciProtocol>(startupTimeoutMs);
  return std::make_unique<XboardProtocol>(dialect);
}
