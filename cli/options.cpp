#include "cli/options.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string_view>

#include "cli/engines_file.h"

namespace {

// What went wrong while reading, with the option it belongs to.
struct Problem {
  std::string text;
};

using Words = std::vector<std::string>;
using KeyValue = std::pair<std::string, std::string>;

bool IsOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && word.find('=') == std::string::npos;
}

template <typename Number>
bool ReadNumber(const std::string& text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadDouble(const std::string& text, double& value) {
  // from_chars for doubles is locale-free; accepts "0.05", "-1.5", "10".
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadBool(const std::string& text, bool& value) {
  if (text == "true") {
    value = true;
  } else if (text == "false") {
    value = false;
  } else {
    return false;
  }
  return true;
}

// The state of one reading: the run, the first problem, and what the
// options leave for the end (the engines' words).
struct Reading {
  RunConfig& run;
  std::optional<Problem> problem;
  std::vector<std::vector<KeyValue>> engineWords;
  std::vector<KeyValue> eachWords;
  std::string enginesFile = "engines.json";  // where conf=NAME is looked up
  bool repeatGiven = false;

  void Fail(const std::string& text) {
    if (!problem) problem = Problem{text};
  }
};

// One option as the parser meets it: its name and the words after it, up
// to the next option.
struct Call {
  const std::string& option;
  const Words& words;
  Reading& reading;
  RunConfig& run() { return reading.run; }
  void Fail(const std::string& text) { reading.Fail(option + ": " + text); }

  // The KEY=VALUE words; a word without "=" is a problem unless bare says
  // it may stand alone (it comes back with an empty value).
  std::vector<KeyValue> Pairs(bool (*bare)(const std::string&) = nullptr) {
    std::vector<KeyValue> pairs;
    for (const std::string& word : words) {
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos && bare != nullptr && bare(word)) {
        pairs.emplace_back(word, std::string());
        continue;
      }
      if (equals == std::string::npos || equals == 0) {
        Fail("expected KEY=VALUE, got \"" + word + "\"");
        continue;
      }
      pairs.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    return pairs;
  }

  // The single word as a whole number of at least minimum.
  bool Int(int minimum, int& out) {
    int number = 0;
    if (!ReadNumber(words[0], number) || number < minimum) {
      Fail("\"" + words[0] + "\" is not a whole number of at least " + std::to_string(minimum));
      return false;
    }
    out = number;
    return true;
  }

  // A KEY=true|false word.
  void Bool(const KeyValue& pair, bool& out) {
    if (!ReadBool(pair.second, out)) Fail(pair.first + " must be true or false, not \"" + pair.second + "\"");
  }
};

// One option of the table: its name, the words it takes, its help and what
// it does with them.
struct OptionEntry {
  const char* section;  // the heading it is listed under in --help
  const char* name;     // "-rounds"
  const char* usage;    // what follows the name in --help
  const char* help;     // a line; "\n" starts another one below it
  int minWords;
  int maxWords;         // -1: any number
  void (*parse)(Call&);
};

// ---------------------------------------------------------------------------
// Engine keys

// One KEY=VALUE of -engine and -each.
struct EngineKeyEntry {
  const char* key;    // "tc", or "option." for the options' prefix
  const char* usage;  // "tc=[MOVES/]TIME[+INC]"
  const char* help;
  // Sets the key on engine; false with the reason in why.
  bool (*apply)(EngineConfig& engine, const std::string& value, bool& controlSet, std::string& why);
};

bool SetTimeControl(EngineConfig& engine, const std::string& value, bool& controlSet, std::string& why) {
  TimeControl control;
  if (value == "inf" || value == "infinite") {
    // No clock: nodes=, depth= or st= limit the moves.
  } else if (!ParseTimeControl(value, control)) {
    why = "the time control \"" + value + "\" does not parse (MOVES/TIME+INC, TIME in seconds or M:SS, or inf)";
    return false;
  }
  control.nodes = engine.control.nodes;
  control.depth = engine.control.depth;
  if (value == "inf" || value == "infinite") control.fixedMoveMs = engine.control.fixedMoveMs;
  engine.control = control;
  controlSet = true;
  return true;
}

bool SetMoveTime(EngineConfig& engine, const std::string& value, bool& controlSet, std::string& why) {
  int milliseconds = 0;
  if (!ParseSeconds(value, milliseconds)) {
    why = "st=\"" + value + "\" is not a positive number of seconds";
    return false;
  }
  TimeControl control;
  control.fixedMoveMs = milliseconds;
  control.nodes = engine.control.nodes;
  control.depth = engine.control.depth;
  engine.control = control;
  controlSet = true;
  return true;
}

bool SetLimit(const char* key, const std::string& value, int64_t& limit, std::string& why) {
  if (!ReadNumber(value, limit) || limit <= 0) {
    why = std::string(key) + "=\"" + value + "\" is not a positive number";
    return false;
  }
  return true;
}

const EngineKeyEntry kEngineKeys[] = {
    {"conf", "conf=NAME", "the engine NAME of the engines file (-engines); the other keys win over it",
     [](EngineConfig&, const std::string&, bool&, std::string&) { return true; }},
    {"name", "name=NAME", "the engine's name in the output and the records (required, or from conf=)",
     [](EngineConfig& e, const std::string& v, bool&, std::string&) { return e.name = v, true; }},
    {"cmd", "cmd=COMMAND", "the program to run, never through a shell (required)",
     [](EngineConfig& e, const std::string& v, bool&, std::string&) { return e.command = v, true; }},
    {"dir", "dir=DIR", "the engine's working folder (a relative cmd is looked up there)",
     [](EngineConfig& e, const std::string& v, bool&, std::string&) { return e.folder = v, true; }},
    {"arg", "arg=ARG", "one more argument for the program (repeatable)",
     [](EngineConfig& e, const std::string& v, bool&, std::string&) { return e.arguments.push_back(v), true; }},
    {"proto", "proto=xboard|uci", "the protocol (default xboard)",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       if (v == "xboard") {
         e.protocol = ProtocolKind::Xboard;
       } else if (v == "uci") {
         e.protocol = ProtocolKind::Uci;
       } else {
         why = "proto must be xboard or uci, not \"" + v + "\"";
         return false;
       }
       return true;
     }},
    {"tc", "tc=[MOVES/]TIME[+INC]|inf",
     "time control: TIME in seconds or M:SS, INC in seconds, MOVES 0 for the\n"
     "whole game; inf: no clock, with nodes=, depth= or st=",
     SetTimeControl},
    {"st", "st=SECONDS", "a fixed time per move instead of tc", SetMoveTime},
    {"nodes", "nodes=N", "a node limit per move (UCI \"go nodes\", xboard \"nps\" with \"st 1\")",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       return SetLimit("nodes", v, e.control.nodes, why);
     }},
    {"depth", "depth=N", "a depth limit per move (UCI \"go depth\", xboard \"sd\"); plies= is the same",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       int64_t depth = 0;
       if (!SetLimit("depth", v, depth, why)) return false;
       if (depth > 10000) return why = "depth=\"" + v + "\" is too deep", false;
       e.control.depth = static_cast<int>(depth);
       return true;
     }},
    {"plies", "plies=N", "the same as depth=N",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       int64_t depth = 0;
       if (!SetLimit("plies", v, depth, why)) return false;
       if (depth > 10000) return why = "plies=\"" + v + "\" is too deep", false;
       e.control.depth = static_cast<int>(depth);
       return true;
     }},
    {"timemargin", "timemargin=MS", "how far an engine may overstep its time (default 0)",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       if (!ReadNumber(v, e.marginMs) || e.marginMs < 0)
         return why = "timemargin=\"" + v + "\" is not a number of milliseconds", false;
       return true;
     }},
    {"restart", "restart=on|off", "on: a new process every game; off (default): kept while it works",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       if (v != "on" && v != "off") return why = "restart must be on or off, not \"" + v + "\"", false;
       e.restart = v == "on";
       return true;
     }},
    {"ponder", "ponder", "the engine thinks on its opponent's time (UCI \"go ponder\", xboard \"hard\")",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       if (!v.empty() && !ReadBool(v, e.ponder)) return why = "ponder stands alone or is true or false", false;
       if (v.empty()) e.ponder = true;
       return true;
     }},
    {"stderr", "stderr=FILE", "append the engine's standard error to FILE",
     [](EngineConfig& e, const std::string& v, bool&, std::string& why) {
       if (v.empty()) return why = "stderr= needs a file name", false;
       e.stderrFile = v;
       return true;
     }},
    {"initstr", "initstr=TEXT", "lines sent to the engine after its start-up, \\n between two (repeatable)",
     [](EngineConfig& e, const std::string& v, bool&, std::string&) {
       // "\n" as two characters separates lines, as a line end does: no
       // line sent to an engine holds one.
       std::size_t start = 0;
       for (;;) {
         const std::size_t escaped = v.find("\\n", start), newline = v.find('\n', start);
         const std::size_t end = std::min(escaped, newline);
         e.initLines.push_back(v.substr(start, end == std::string::npos ? std::string::npos : end - start));
         if (end == std::string::npos) break;
         start = end + (end == escaped ? 2 : 1);
       }
       return true;
     }},
    {"option.", "option.NAME=VALUE",
     "an engine option (UCI setoption, xboard \"option\"); one the engine did not\n"
     "announce, or a value outside its range, is not sent and gets a warning",
     nullptr},
};

bool IsPonderWord(const std::string& word) { return word == "ponder"; }

void ApplyEngineWord(EngineConfig& engine, bool& controlSet, const std::string& option, const KeyValue& pair,
                     std::optional<Problem>& problem) {
  const auto& [key, value] = pair;
  std::string why;
  if (key.rfind("option.", 0) == 0 && key.size() > 7) {
    engine.options.emplace_back(key.substr(7), value);
    return;
  }
  for (const EngineKeyEntry& entry : kEngineKeys) {
    if (entry.apply == nullptr || key != entry.key) continue;
    if (!entry.apply(engine, value, controlSet, why) && !problem) problem = Problem{option + ": " + why};
    return;
  }
  if (!problem) problem = Problem{option + ": unknown key \"" + key + "\""};
}

// ---------------------------------------------------------------------------
// The options' own readers

// The test's parameters from the KEY=VALUE words of -sprt: elo0, elo1,
// alpha and beta, all of them, and model (normalized when left out).
SprtParameters ReadSprt(const std::vector<KeyValue>& words, std::optional<Problem>& problem) {
  SprtParameters sprt;
  std::map<std::string, double> values;
  for (const auto& [key, value] : words) {
    double number = 0;
    if (key == "model") {
      if (!ParseSprtModel(value, sprt.model) && !problem)
        problem = Problem{"-sprt: model must be normalized, logistic or bayesian, not \"" + value + "\""};
    } else if (key != "elo0" && key != "elo1" && key != "alpha" && key != "beta") {
      if (!problem) problem = Problem{"-sprt: unknown key \"" + key + "\""};
    } else if (!ReadDouble(value, number)) {
      if (!problem) problem = Problem{"-sprt: " + key + "=\"" + value + "\" is not a number"};
    } else {
      values[key] = number;
    }
  }
  if (values.size() != 4 && !problem) problem = Problem{"-sprt: elo0=, elo1=, alpha= and beta= are all needed"};
  sprt.elo0 = values["elo0"];
  sprt.elo1 = values["elo1"];
  sprt.alpha = values["alpha"];
  sprt.beta = values["beta"];
  if (!problem) {
    const ResultCheck check = CheckSprtParameters(sprt);
    if (!check.ok()) problem = Problem{"-sprt: " + check.reason};
  }
  return sprt;
}

// "0-3,6" as a list of processor numbers.
bool ReadCpuList(const std::string& text, std::vector<int>& cpus) {
  cpus.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = part.find('-');
    int first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ReadNumber(part, first) || first < 0) return false;
      last = first;
    } else if (!ReadNumber(part.substr(0, dash), first) || !ReadNumber(part.substr(dash + 1), last) || first < 0 ||
               last < first || last - first > 4096) {
      return false;
    }
    for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !cpus.empty();
}

void ParseEngine(Call& call) { call.reading.engineWords.push_back(call.Pairs(IsPonderWord)); }

void ParseEach(Call& call) {
  for (KeyValue& pair : call.Pairs(IsPonderWord)) call.reading.eachWords.push_back(std::move(pair));
}

void ParseTournament(Call& call) {
  const std::string& kind = call.words[0];
  if (kind == "round-robin" || kind == "roundrobin") {
    call.run().tournament = TournamentKind::RoundRobin;
  } else if (kind == "gauntlet") {
    call.run().tournament = TournamentKind::Gauntlet;
  } else {
    call.Fail("\"" + kind + "\" is neither round-robin nor gauntlet");
  }
}

void ParseDraw(Call& call) {
  DrawAdjudication draw;
  draw.moveCount = 0;
  bool scoreSet = false;
  for (const auto& [key, value] : call.Pairs()) {
    int number = 0;
    const bool ok = ReadNumber(value, number) && number >= 0;
    if (!ok) call.Fail(key + "=\"" + value + "\" is not a whole number");
    if (key == "movenumber") {
      draw.moveNumber = number;
    } else if (key == "movecount") {
      draw.moveCount = number;
    } else if (key == "score") {
      draw.scoreCp = number;
      scoreSet = true;
    } else {
      call.Fail("unknown key \"" + key + "\"");
    }
  }
  if (draw.moveCount < 1 || !scoreSet) call.Fail("movecount=N and score=CP are needed");
  call.run().adjudication.draw = draw;
}

void ParseResign(Call& call) {
  ResignAdjudication resign;
  resign.moveCount = 0;
  bool scoreSet = false;
  for (const auto& pair : call.Pairs()) {
    const auto& [key, value] = pair;
    if (key == "twosided") {
      call.Bool(pair, resign.twoSided);
      continue;
    }
    int number = 0;
    const bool ok = ReadNumber(value, number) && number >= 0;
    if (!ok) call.Fail(key + "=\"" + value + "\" is not a whole number");
    if (key == "movecount") {
      resign.moveCount = number;
    } else if (key == "score") {
      resign.scoreCp = number;
      scoreSet = true;
    } else {
      call.Fail("unknown key \"" + key + "\"");
    }
  }
  if (resign.moveCount < 1 || !scoreSet) call.Fail("movecount=N and score=CP are needed");
  call.run().adjudication.resign = resign;
}

void ParseOpenings(Call& call) {
  OpeningsOption openings;
  bool formatSet = false;
  for (const auto& [key, value] : call.Pairs()) {
    if (key == "file") {
      openings.file = value;
    } else if (key == "format") {
      formatSet = true;
      if (value == "epd") {
        openings.format = OpeningFormat::Epd;
      } else if (value == "pgn") {
        openings.format = OpeningFormat::Pgn;
      } else {
        call.Fail("format must be epd or pgn");
      }
    } else if (key == "order") {
      if (value == "sequential") {
        openings.order = OpeningOrder::Sequential;
      } else if (value == "random") {
        openings.order = OpeningOrder::Random;
      } else {
        call.Fail("order must be sequential or random");
      }
    } else if (key == "plies") {
      if (!ReadNumber(value, openings.plies) || openings.plies < 0)
        call.Fail("plies=\"" + value + "\" is not a whole number");
    } else if (key == "start") {
      if (!ReadNumber(value, openings.start) || openings.start < 1)
        call.Fail("start=\"" + value + "\" is not a number of at least 1");
    } else {
      call.Fail("unknown key \"" + key + "\"");
    }
  }
  if (openings.file.empty()) call.Fail("file=FILE is needed");
  if (!formatSet) {
    // The file's ending tells, when format= is left out.
    const std::string& file = openings.file;
    if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".pgn") == 0) openings.format = OpeningFormat::Pgn;
  }
  call.run().openings = openings;
}

void ParseRepeat(Call& call) {
  call.reading.repeatGiven = true;
  call.run().repeat = 2;
  if (!call.words.empty()) call.Int(1, call.run().repeat);
}

// A file name given alone ("-pgnout F min fi", cutechess's form) or as
// file=F with keys (fastchess's form).
void ParsePgnOut(Call& call) {
  PgnOutOption& pgn = call.run().pgn;
  pgn = PgnOutOption{};
  const bool positional = call.words[0].find('=') == std::string::npos;
  if (positional) {
    pgn.file = call.words[0];
    for (std::size_t i = 1; i < call.words.size(); ++i) {
      const std::string& word = call.words[i];
      if (word == "min") {
        pgn.minimal = true;
      } else if (word == "fi") {
        pgn.finishedOnly = true;
      } else {
        call.Fail("\"" + word + "\" is neither min nor fi");
      }
    }
    return;
  }
  for (const auto& pair : call.Pairs([](const std::string& word) { return word == "min" || word == "fi"; })) {
    const auto& [key, value] = pair;
    if (key == "file") {
      pgn.file = value;
    } else if (key == "min" && value.empty()) {
      pgn.minimal = true;
    } else if (key == "fi" && value.empty()) {
      pgn.finishedOnly = true;
    } else if (key == "append") {
      call.Bool(pair, pgn.append);
    } else if (key == "min") {
      call.Bool(pair, pgn.minimal);
    } else if (key == "nodes") {
      call.Bool(pair, pgn.nodes);
    } else if (key == "seldepth") {
      call.Bool(pair, pgn.seldepth);
    } else if (key == "nps") {
      call.Bool(pair, pgn.nps);
    } else if (key == "timeleft") {
      call.Bool(pair, pgn.timeLeft);
    } else if (key == "latency") {
      call.Bool(pair, pgn.latency);
    } else if (key == "pv") {
      call.Bool(pair, pgn.pv);
    } else if (key == "match_line") {
      try {
        const std::regex pattern(value);
        pgn.matchLines.push_back(value);
      } catch (const std::regex_error&) {
        call.Fail("match_line=\"" + value + "\" is not a regular expression");
      }
    } else {
      call.Fail("unknown key \"" + key + "\"");
    }
  }
  if (pgn.file.empty()) call.Fail("file=FILE is needed");
}

void ParseEpdOut(Call& call) {
  EpdOutOption& epd = call.run().epd;
  epd = EpdOutOption{};
  if (call.words[0].find('=') == std::string::npos) {
    epd.file = call.words[0];
    if (call.words.size() > 1) call.Fail("unexpected \"" + call.words[1] + "\"");
    return;
  }
  for (const auto& pair : call.Pairs()) {
    if (pair.first == "file") {
      epd.file = pair.second;
    } else if (pair.first == "append") {
      call.Bool(pair, epd.append);
    } else {
      call.Fail("unknown key \"" + pair.first + "\"");
    }
  }
  if (epd.file.empty()) call.Fail("file=FILE is needed");
}

// The words as one text, as fastchess joins an -event of several words.
std::string Joined(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

void ParseLog(Call& call) {
  LogOption& log = call.run().log;
  for (const auto& pair : call.Pairs()) {
    const auto& [key, value] = pair;
    if (key == "file") {
      log.file = value;
    } else if (key == "level") {
      static const std::pair<const char*, LogOption::Level> kLevels[] = {{"trace", LogOption::Level::Trace},
                                                                         {"info", LogOption::Level::Info},
                                                                         {"warn", LogOption::Level::Warn},
                                                                         {"err", LogOption::Level::Err},
                                                                         {"fatal", LogOption::Level::Fatal}};
      bool known = false;
      for (const auto& [name, level] : kLevels)
        if (value == name) log.level = level, known = true;
      if (!known) call.Fail("level must be trace, info, warn, err or fatal, not \"" + value + "\"");
    } else if (key == "append") {
      call.Bool(pair, log.append);
    } else if (key == "engine") {
      call.Bool(pair, log.engine);
    } else {
      call.Fail("unknown key \"" + key + "\"");
    }
  }
  if (log.file.empty()) call.Fail("file=FILE is needed");
}

void ParseReport(Call& call) {
  for (const auto& pair : call.Pairs()) {
    if (pair.first == "penta") {
      call.Bool(pair, call.run().reportPenta);
    } else {
      call.Fail("unknown key \"" + pair.first + "\"");
    }
  }
}

void ParseOutput(Call& call) {
  for (const auto& [key, value] : call.Pairs()) {
    if (key != "format") {
      call.Fail("unknown key \"" + key + "\"");
    } else if (value == "fastchess") {
      call.run().output = OutputFormat::Fastchess;
    } else if (value == "cutechess") {
      call.run().output = OutputFormat::Cutechess;
    } else {
      call.Fail("format must be fastchess or cutechess, not \"" + value + "\"");
    }
  }
}

void ParseCrc32(Call& call) {
  for (const auto& pair : call.Pairs()) {
    if (pair.first == "pgn") {
      call.Bool(pair, call.run().crc32);
    } else {
      call.Fail("unknown key \"" + pair.first + "\"");
    }
  }
}

void ParseShard(Call& call) {
  const std::string& value = call.words[0];
  ShardOption& shard = call.run().shard;
  const std::size_t slash = value.find('/');
  if (slash == std::string::npos || !ReadNumber(value.substr(0, slash), shard.index) ||
      !ReadNumber(value.substr(slash + 1), shard.count) || shard.count < 1 || shard.index < 1 ||
      shard.index > shard.count)
    call.Fail("\"" + value + "\" is not K/N with 1 <= K <= N");
}

void ParseVariantOption(Call& call) {
  if (!ParseVariant(call.words[0], call.run().variant))
    call.Fail("the variant \"" + call.words[0] + "\" is not played (only standard and fischerandom)");
}

void ParseAffinity(Call& call) {
  call.run().useAffinity = true;
  if (!call.words.empty() && !ReadCpuList(call.words[0], call.run().affinityCpus))
    call.Fail("\"" + call.words[0] + "\" is not a list of processors such as 0-3,6");
}

void ParseLive(Call& call) {
  std::string error;
  call.run().live = live::ParseListenAddress(call.words[0], &error);
  if (!call.run().live) call.Fail("\"" + call.words[0] + "\" is not [HOST:]PORT: " + error);
}

// The options of a run, in the order --help lists them.
const OptionEntry kOptions[] = {
    {"Schedule", "-tournament", "round-robin|gauntlet", "who meets whom (default round-robin)", 1, 1,
     ParseTournament},
    {"Schedule", "-seeds", "N", "a gauntlet's seeds: the first N engines each meet every other one (default 1)", 1,
     1, [](Call& c) { c.Int(1, c.run().seeds); }},
    {"Schedule", "-rounds", "N", "rounds of the schedule (default 1)", 1, 1, [](Call& c) { c.Int(1, c.run().rounds); }},
    {"Schedule", "-games", "N",
     "games per encounter in a round (default 1; 2: a pair with colours swapped,\n"
     "from one opening unless -repeat says otherwise)",
     1, 1, [](Call& c) { c.Int(1, c.run().games); }},
    {"Schedule", "-noswap", "", "no colour swap: every game of two engines with the colours of their first", 0, 0,
     [](Call& c) { c.run().swapColours = false; }},
    {"Schedule", "-reverse", "", "every game with the colours the other way round", 0, 0,
     [](Call& c) { c.run().reverse = true; }},
    {"Schedule", "-concurrency", "N", "games at once (default 1)", 1, 1,
     [](Call& c) { c.Int(1, c.run().concurrency); }},
    {"Schedule", "-force-concurrency", "", "accepted; the concurrency is never capped to the processors", 0, 0,
     [](Call& c) { c.run().forceConcurrency = true; }},
    {"Schedule", "-srand", "N", "the seed of every random choice (default: drawn from the command line)", 1, 1,
     [](Call& c) {
       uint64_t seed = 0;
       if (!ReadNumber(c.words[0], seed)) c.Fail("\"" + c.words[0] + "\" is not a whole number");
       c.run().seed = seed;
     }},
    {"Schedule", "-wait", "MS", "pause between a game and the next on the same slot (default 0)", 1, 1,
     [](Call& c) { c.Int(0, c.run().waitMs); }},
    {"Schedule", "-variant", "standard|fischerandom",
     "the game played (default standard; fischerandom: Chess960, double Chess960\n"
     "from openings too, else a start position drawn from the seed for each pair)",
     1, 1, ParseVariantOption},
    {"Adjudication", "-maxmoves", "N", "a draw after N moves of each side", 1, 1,
     [](Call& c) { c.Int(1, c.run().adjudication.maxMoves); }},
    {"Adjudication", "-draw", "movenumber=N movecount=N score=CP", "draw adjudication", 1, -1, ParseDraw},
    {"Adjudication", "-resign", "movecount=N score=CP [twosided=true]", "resign adjudication", 1, -1, ParseResign},
    {"Openings", "-openings", "file=FILE format=epd|pgn [order=sequential|random] [plies=N] [start=N]",
     "where games start; a PGN book's moves are played as moves of the game", 1, -1, ParseOpenings},
    {"Openings", "-repeat", "[N]", "each opening for N games of an encounter (default 2: both colours)", 0, 1,
     ParseRepeat},
    {"Output", "-output", "format=fastchess|cutechess",
     "the form of the output lines (default fastchess, as testing frameworks\nread it)", 1, -1, ParseOutput},
    {"Output", "-report", "penta=true|false",
     "figures from game pairs when the games come in pairs (default true)", 1, -1, ParseReport},
    {"Output", "-ratinginterval", "K",
     "print the figures every K games (with pairs, every K complete pairs)", 1, 1,
     [](Call& c) { c.Int(0, c.run().ratingInterval); }},
    {"Output", "-scoreinterval", "K", "the cutechess score line every K games (default 1)", 1, 1,
     [](Call& c) { c.Int(1, c.run().scoreInterval); }},
    {"Output", "-debug", "", "every protocol line on standard error, with time and engine name", 0, 0,
     [](Call& c) { c.run().debug = true; }},
    {"Output", "-log", "file=FILE [level=trace|info|warn|err|fatal] [append=true|false] [engine=true]",
     "the warnings in FILE; level trace or engine=true adds every protocol line", 1, -1, ParseLog},
    {"Output", "-testEnv", "", "each warning with its details on one line", 0, 0,
     [](Call& c) { c.run().testEnv = true; }},
    {"Output", "-check-mate-pvs", "",
     "replay the PVs of mate scores and warn when one is illegal, short or no mate,\n"
     "or when the move is not the first of the last PV",
     0, 0, [](Call& c) { c.run().checkMatePvs = true; }},
    {"Output", "-show-latency", "", "a line per move: the time it took beyond what the engine reported", 0, 0,
     [](Call& c) { c.run().showLatency = true; }},
    {"Output", "-live", "[HOST:]PORT",
     "serve a page to watch the run in a browser at http://HOST:PORT/ (host\n"
     "127.0.0.1 unless given; port 0 picks a free one)",
     1, 1, ParseLive},
    {"Records", "-pgnout", "FILE [min] [fi] | file=FILE [append=false] [min=true] [KEY=true...]",
     "every game to FILE; min: without move comments; fi: finished games only\n"
     "(as always);\n"
     "nodes=true, seldepth=true, nps=true, timeleft=true, latency=true, pv=true and\n"
     "match_line=REGEX (repeatable) add n=, sd=, nps=, tl=, latency=, pv=\"...\" and\n"
     "line=\"...\" to the move comments",
     1, -1, ParsePgnOut},
    {"Records", "-epdout", "FILE | file=FILE [append=false]", "each game's final position to FILE", 1, -1,
     ParseEpdOut},
    {"Records", "-event", "NAME", "the PGN Event tag (default \"?\")", 1, -1,
     [](Call& c) { c.run().event = Joined(c.words); }},
    {"Records", "-site", "NAME", "the PGN Site tag (default \"?\")", 1, -1,
     [](Call& c) { c.run().site = Joined(c.words); }},
    {"Records", "-crc32", "pgn=true", "print \"File F has CRC32: 0x...\" of the whole PGN file at the end", 1, -1,
     ParseCrc32},
    {"Records", "-resultfile", "FILE", "the figures and games as JSON, rewritten at most once a second and at the end", 1, 1,
     [](Call& c) { c.run().resultFile = c.words[0]; }},
    {"Records", "-autosaveinterval", "N", "accepted; a -resultfile is saved at most once a second and at the end", 1, 1,
     [](Call& c) { c.Int(0, c.run().autosaveInterval); }},
    {"Test", "-sprt", "elo0=E0 elo1=E1 alpha=A beta=B [model=normalized|logistic|bayesian]",
     "stop once the test decides (default model normalized;\n"
     "bayesian counts single games even when they come in pairs)",
     1, -1, [](Call& c) { c.run().sprt = ReadSprt(c.Pairs(), c.reading.problem); }},
    {"Engines' processes", "-recover", "", "restart a crashed engine for its next game instead of ending the run",
     0, 0, [](Call& c) { c.run().recover = true; }},
    {"Engines' processes", "-engines", "FILE", "the engines file conf=NAME reads (default ./engines.json)", 1, 1,
     [](Call& c) { c.reading.enginesFile = c.words[0]; }},
    {"Engines' processes", "-startup-ms", "MS",
     "how long an engine may take to start (\"uciok\", xboard features);\ndefault 10000", 1, 1,
     [](Call& c) { c.Int(1, c.run().startupMs); }},
    {"Engines' processes", "-ucinewgame-ms", "MS",
     "how long a UCI engine may take to answer a game's \"ucinewgame\" and \"isready\";\ndefault 10000",
     1, 1, [](Call& c) { c.Int(1, c.run().ucinewgameMs); }},
    {"Engines' processes", "-ping-ms", "MS",
     "how long an xboard engine may take to answer the \"ping\" of a game's start;\ndefault 10000", 1, 1,
     [](Call& c) { c.Int(1, c.run().pingMs); }},
    {"Engines' processes", "-use-affinity", "[CPUS]",
     "bind each game's engines to processors of their own (CPUS such as 0-3,6;\n"
     "default: those the runner may use), where the machine has enough of them",
     0, 1, ParseAffinity},
    {"Runs in parts", "-shard", "K/N", "play only the games whose number is K modulo N (K from 1 to N)", 1, 1,
     ParseShard},
    {"Runs in parts", "-resume", "", "play only the games the result file does not hold yet", 0, 0,
     [](Call& c) { c.run().resume = true; }},
};

const OptionEntry* FindOption(const std::string& name) {
  for (const OptionEntry& entry : kOptions)
    if (name == entry.name) return &entry;
  return nullptr;
}

// "a,b,c" as exactly count whole numbers of at least 0.
bool ReadCounts(const std::string& text, std::size_t count, std::vector<int>& numbers) {
  numbers.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    int number = 0;
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!ReadNumber(part, number) || number < 0) return false;
    numbers.push_back(number);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return numbers.size() == count;
}

// "stats wdl=W,D,L | ptnml=LL,LD,WLDD,WD,WW [-sprt ...] [format=text|json]",
// the words after "stats". -sprt takes only its own keys, so that the
// calculator's words may follow it.
void ParseStats(const std::vector<std::string>& args, StatsRequest& stats, std::optional<Problem>& problem) {
  const auto fail = [&](const std::string& text) {
    if (!problem) problem = Problem{"stats: " + text};
  };
  const auto sprtKey = [](const std::string& key) {
    return key == "elo0" || key == "elo1" || key == "alpha" || key == "beta" || key == "model";
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-sprt") {
      std::vector<KeyValue> words;
      while (i + 1 < args.size()) {
        const std::size_t equals = args[i + 1].find('=');
        if (equals == std::string::npos || !sprtKey(args[i + 1].substr(0, equals))) break;
        words.emplace_back(args[i + 1].substr(0, equals), args[i + 1].substr(equals + 1));
        ++i;
      }
      stats.sprt = ReadSprt(words, problem);
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string key = equals == std::string::npos ? word : word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    std::vector<int> numbers;
    if (key == "wdl" && equals != std::string::npos) {
      if (!ReadCounts(value, 3, numbers)) {
        fail("wdl=\"" + value + "\" is not three counts W,D,L");
        continue;
      }
      stats.games = Wld{numbers[0], numbers[2], numbers[1]};
    } else if (key == "ptnml" && equals != std::string::npos) {
      if (!ReadCounts(value, 5, numbers)) {
        fail("ptnml=\"" + value + "\" is not five counts LL,LD,WLDD,WD,WW");
        continue;
      }
      stats.pairs = Pentanomial{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
    } else if (key == "format" && equals != std::string::npos) {
      if (value == "json") {
        stats.json = true;
      } else if (value == "text") {
        stats.json = false;
      } else {
        fail("format must be text or json, not \"" + value + "\"");
      }
    } else {
      fail(IsOption(word) ? "unknown option " + word : "unexpected \"" + word + "\"");
    }
  }
  if (stats.games && stats.pairs) fail("give either wdl= or ptnml=, not both");
  if (!stats.games && !stats.pairs) fail("wdl=W,D,L or ptnml=LL,LD,WLDD,WD,WW is needed");
  if (stats.pairs && stats.sprt && stats.sprt->model == SprtModel::Bayesian)
    fail("the bayesian model takes single games: give wdl=W,D,L");
}

uint64_t Fnv1a(std::string_view text, uint64_t hash = 1469598103934665603ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The engines of the run from their words, -each's first so that an
// engine's own words win, and the checks that need them all.
void MakeEngines(Reading& reading) {
  RunConfig& run = reading.run;
  std::optional<Problem>& problem = reading.problem;
  for (std::size_t e = 0; e < reading.engineWords.size(); ++e) {
    EngineConfig engine;
    bool controlSet = false;
    // The engines file's words first: the command line's win.
    std::vector<KeyValue> conf;
    for (const auto& [key, value] : reading.engineWords[e]) {
      if (key != "conf") continue;
      std::string why;
      if (!ReadEngineConf(reading.enginesFile, value, conf, why) && !problem)
        problem = Problem{"-engine: conf=" + value + ": " + why};
    }
    for (const KeyValue& pair : conf) ApplyEngineWord(engine, controlSet, "-engine conf", pair, problem);
    for (const KeyValue& pair : reading.eachWords) ApplyEngineWord(engine, controlSet, "-each", pair, problem);
    for (const KeyValue& pair : reading.engineWords[e]) ApplyEngineWord(engine, controlSet, "-engine", pair, problem);
    const std::string which = engine.name.empty() ? "-engine " + std::to_string(e + 1) : "-engine " + engine.name;
    const TimeControl& control = engine.control;
    if (!problem && engine.name.empty()) problem = Problem{which + ": name=NAME is missing"};
    if (!problem && engine.command.empty()) problem = Problem{which + ": cmd=COMMAND is missing"};
    if (!problem && !controlSet) problem = Problem{which + ": no time control (tc= or st=)"};
    if (!problem && control.Unlimited() && control.nodes == 0 && control.depth == 0)
      problem = Problem{which + ": tc=inf needs nodes=, depth= or st="};
    for (const EngineConfig& earlier : run.engines)
      if (!problem && earlier.name == engine.name) problem = Problem{which + ": the name is used twice"};
    run.engines.push_back(engine);
  }
}

}  // namespace

bool ParseVariant(const std::string& text, Variant& variant) {
  if (text == "standard") {
    variant = Variant::Standard;
    return true;
  }
  // cutechess-cli's and fastchess's name, and the usual one.
  if (text == "fischerandom" || text == "chess960") {
    variant = Variant::Chess960;
    return true;
  }
  return false;
}

const char* VariantName(Variant variant) { return variant == Variant::Chess960 ? "fischerandom" : "standard"; }

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  RunConfig& run = line.run;
  run.arguments = args;
  std::optional<Problem> problem;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-help" || args[0] == "-h")) {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (!args.empty() && (args[0] == "--version" || args[0] == "-version")) {
    line.action = CommandLine::Action::Version;
    return line;
  }
  if (!args.empty() && args[0] == "merge") {
    line.action = CommandLine::Action::Merge;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "-pgnout") {
        if (i + 1 >= args.size() || IsOption(args[i + 1])) {
          if (!problem) problem = Problem{"-pgnout: a value is missing"};
          continue;
        }
        line.mergePgnOut = args[++i];
      } else if (IsOption(args[i])) {
        if (!problem) problem = Problem{"merge: unknown option " + args[i]};
      } else {
        line.mergeFiles.push_back(args[i]);
      }
    }
    if (!problem && line.mergeFiles.empty()) problem = Problem{"merge: no result files given"};
    if (problem) line.error = problem->text;
    return line;
  }

  if (!args.empty() && args[0] == "stats") {
    line.action = CommandLine::Action::Stats;
    ParseStats(args, line.stats, problem);
    if (problem) line.error = problem->text;
    return line;
  }

  Reading reading{run, std::nullopt, {}, {}, "engines.json", false};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    Words words;
    while (i + 1 < args.size() && !IsOption(args[i + 1])) words.push_back(args[++i]);
    const bool engineOption = option == "-engine" || option == "-each";
    const OptionEntry* entry = engineOption ? nullptr : FindOption(option);
    if (!engineOption && entry == nullptr) {
      // A stray word stands where an option should: "-recover stray".
      reading.Fail(IsOption(option) ? "unknown option " + option : "unexpected \"" + option + "\"");
      continue;
    }
    Call call{option, words, reading};
    if (engineOption) {
      if (option == "-engine")
        ParseEngine(call);
      else
        ParseEach(call);
      continue;
    }
    if (static_cast<int>(words.size()) < entry->minWords) {
      reading.Fail(option + ": a value is missing");
      continue;
    }
    if (entry->maxWords >= 0 && static_cast<int>(words.size()) > entry->maxWords) {
      reading.Fail("unexpected \"" + words[static_cast<std::size_t>(entry->maxWords)] + "\"");
      continue;
    }
    entry->parse(call);
  }
  MakeEngines(reading);
  problem = reading.problem;
  // Two games an encounter are a pair from one opening, colours swapped,
  // as the figures count them: from openings, -games 2 plays each opening
  // twice unless -repeat says otherwise.
  // The start positions a Chess960 run draws are shared the same way.
  if (run.games == 2 && (run.openings || run.variant == Variant::Chess960) && !reading.repeatGiven) run.repeat = 2;
  if (!problem && run.engines.size() < 2) problem = Problem{"-engine: at least two engines are needed"};
  if (!problem && run.sprt && run.engines.size() != 2) problem = Problem{"-sprt: needs exactly two engines"};
  if (!problem && run.resume && run.resultFile.empty()) problem = Problem{"-resume: needs -resultfile FILE"};
  if (!problem && run.crc32 && run.pgn.file.empty()) problem = Problem{"-crc32: needs -pgnout FILE"};
  if (!problem && run.tournament == TournamentKind::Gauntlet && run.seeds >= static_cast<int>(run.engines.size()))
    problem = Problem{"-seeds: a gauntlet needs more engines than seeds"};
  if (problem) line.error = problem->text;
  return line;
}

std::string HelpText() {
  std::string text = R"(usage: quorvel-cli -engine KEY=VALUE... -engine KEY=VALUE... [-each KEY=VALUE...] [OPTION...]
       quorvel-cli merge [-pgnout FILE] RESULTFILE...
       quorvel-cli stats wdl=W,D,L|ptnml=LL,LD,WLDD,WD,WW [-sprt ...] [format=text|json]
       quorvel-cli --help | --version
Plays games between chess engines (xboard or UCI) and prints their results.
)";
  // A name and its usage, then the help from column 24 (on a line of its
  // own below a long usage); the help's further lines indented alike.
  const auto add = [&](const std::string& head, const char* help) {
    const std::string indent(23, ' ');
    std::string line = "  " + head;
    if (line.size() + 1 > indent.size()) {
      text += line + "\n" + indent;
    } else {
      text += line + std::string(indent.size() - line.size(), ' ');
    }
    for (const char* c = help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text += indent;
    }
    text += "\n";
  };
  text += "\nEngines (-engine for one engine, -each for every engine; an engine's own words win):\n";
  for (const EngineKeyEntry& key : kEngineKeys) add(key.usage, key.help);
  const char* section = "";
  for (const OptionEntry& entry : kOptions) {
    if (std::string_view(section) != entry.section) {
      section = entry.section;
      text += std::string("\n") + section + ":\n";
    }
    add(std::string(entry.name) + (*entry.usage != '\0' ? " " : "") + entry.usage, entry.help);
  }
  text += R"(
Calculator (stats): the figures a run prints at its end for these counts
of single games (wdl=) or game pairs (ptnml=), with the test's state when
-sprt is given; format=json prints them as one JSON object at full precision.

Warnings go on lines of their own, as testing frameworks read them:
"Warning; NAME doesn't have option OPT", "Warning; Invalid value for option
OPT; VALUE", "Warning; Illegal move MOVE played by NAME", "Warning; Engine
NAME is not responsive" and, with -check-mate-pvs, those of the PVs.

Exit status: 0 done, 1 an engine did not start or a file could not be written
during the run, 2 a bad command line, opening file or output file (found before
any engine starts), 130/143 stopped by SIGINT/SIGTERM (after the figures).
)";
  return text;
}

std::string RunFingerprint(const RunConfig& run) {
  // Everything that decides which games are played and how: not the
  // concurrency, the shard, the output files or -resume.
  std::string text = "quorvel-run-1\n";
  auto add = [&](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
  for (const EngineConfig& engine : run.engines) {
    add("engine", engine.name);
    add("cmd", engine.command);
    for (const std::string& argument : engine.arguments) add("arg", argument);
    add("dir", engine.folder);
    add("proto", engine.protocol == ProtocolKind::Uci ? "uci" : "xboard");
    const TimeControl& c = engine.control;
    add("tc", std::to_string(c.movesPerSession) + "/" + std::to_string(c.baseMs) + "+" + std::to_string(c.incrementMs) +
                  " st" + std::to_string(c.fixedMoveMs) + " n" + std::to_string(c.nodes) + " d" + std::to_string(c.depth));
    add("margin", std::to_string(engine.marginMs));
    for (const std::string& line : engine.initLines) add("initstr", line);
    for (const auto& [name, value] : engine.options) add("option", name + "=" + value);
    // Named only when given, so that a run without them keeps its earlier
    // fingerprint.
    if (engine.ponder) add("ponder", "on");
  }
  add("tournament", run.tournament == TournamentKind::Gauntlet ? "gauntlet" : "round-robin");
  if (run.tournament == TournamentKind::Gauntlet && run.seeds != 1) add("seeds", std::to_string(run.seeds));
  add("rounds", std::to_string(run.rounds));
  add("games", std::to_string(run.games));
  if (!run.swapColours) add("noswap", "on");
  if (run.reverse) add("reverse", "on");
  add("srand", run.seed ? std::to_string(*run.seed) : "-");
  add("maxmoves", std::to_string(run.adjudication.maxMoves));
  if (run.adjudication.draw)
    add("draw", std::to_string(run.adjudication.draw->moveNumber) + " " + std::to_string(run.adjudication.draw->moveCount) +
                    " " + std::to_string(run.adjudication.draw->scoreCp));
  if (run.adjudication.resign)
    add("resign", std::to_string(run.adjudication.resign->moveCount) + " " +
                      std::to_string(run.adjudication.resign->scoreCp) + (run.adjudication.resign->twoSided ? " two" : ""));
  if (run.openings) {
    const OpeningsOption& o = *run.openings;
    add("openings", o.file + " " + (o.format == OpeningFormat::Pgn ? "pgn" : "epd") + " " +
                        (o.order == OpeningOrder::Random ? "random" : "sequential") + " " + std::to_string(o.plies) +
                        " " + std::to_string(o.start));
    // The openings themselves, so that a changed file is a different run.
    uint64_t contents = Fnv1a("");
    std::ifstream in(o.file, std::ios::binary);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
      contents = Fnv1a(std::string_view(buffer, static_cast<std::size_t>(in.gcount())), contents);
    add("openings-content", std::to_string(contents));
    // A PGN book's moves are now played as moves of the game, where a game
    // once began from the book's last position.
    if (o.format == OpeningFormat::Pgn) add("book-moves", "played");
  }
  add("repeat", std::to_string(run.repeat));
  // An even number of games an encounter over several rounds once
  // reversed the colours every round; now the colours alternate over the
  // encounter's games. Such a run names its colour rule, so that a file of
  // the older schedule is not resumed under other colours.
  if (run.games % 2 == 0 && run.rounds > 1) add("colours", "alternating");
  // The model is named always: a run written before models existed had
  // another ratio, and is not resumed under a new one.
  if (run.sprt)
    add("sprt", std::to_string(run.sprt->elo0) + " " + std::to_string(run.sprt->elo1) + " " +
                    std::to_string(run.sprt->alpha) + " " + std::to_string(run.sprt->beta) + " " +
                    SprtModelName(run.sprt->model));
  // Figures from single games where pairs would be counted decide an SPRT
  // differently.
  if (!run.reportPenta) add("penta", "off");
  // Named only when not standard, so that standard runs keep their
  // fingerprints.
  if (run.variant != Variant::Standard) add("variant", VariantName(run.variant));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(text)));
  return hex;
}
