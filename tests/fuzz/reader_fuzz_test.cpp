// The reader fuzz suite: scripts of engine output against a running match
// (see reader_target.cpp for the script and what is checked). Replays
// corpus/reader/, then runs generated and mutated scripts for a bounded time.

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "fuzz_runner.h"
#include "reader_target.h"
#include "support/temp_dir.h"

namespace {

using fuzz::Below;
using fuzz::OneIn;
using fuzz::Pick;
using fuzz::Random;

// Seconds of generated and mutated scripts. The suite runs in the
// AddressSanitizer build within CI's time; QUORVEL_FUZZ_SECONDS raises it.
constexpr double kReaderSeconds = 25.0;

// Op bytes; see reader_target.cpp.
enum Kind : unsigned { kBytes = 0, kLegalMove, kPump, kTick, kLongLine, kResult, kThinking, kMoveText };

char Op(Random& random, Kind kind, unsigned lineEnd) {
  return static_cast<char>(kind | (Below(random, 2) << 3) | (lineEnd << 4));
}

// Mostly LF or CR LF; now and then CR alone, none, or stranger mixes.
unsigned LineEndChoice(Random& random) {
  static const unsigned kWeighted[] = {0, 0, 0, 0, 1, 1, 1, 2, 3, 4, 5, 6, 7};
  return Pick(random, kWeighted);
}

std::string RawChunk(Random& random) {
  static const char* const kPieces[] = {"move e2e4", "move ", "1. ... e7e5", "resign", "0-1", "9 35 120 500 e2e4",
                                        "\r",        "\n",    "\r\n",        "\n\r",   "move", "feature done=1",
                                        "Illegal move", "move Nf3+", "move O-O", "move e7e8=Q", "move \xff\xfe"};
  std::string chunk;
  if (OneIn(random, 3)) {
    chunk.resize(1 + Below(random, 300));
    for (char& c : chunk) c = OneIn(random, 6) ? Pick(random, "\r\n\0 ") : static_cast<char>(random());
  } else {
    const std::size_t pieces = 1 + Below(random, 10);
    for (std::size_t i = 0; i < pieces; ++i) {
      chunk += Pick(random, kPieces);
      if (OneIn(random, 5)) chunk += '\0';
    }
  }
  return chunk;
}

// Mostly a game of legal moves with noise around it; now and then a step
// that ends the game (a junk move of the engine on move, a result token),
// usually followed by the two ticks that start the next one.
std::string GenerateScript(Random& random) {
  std::string script;
  const auto ticks = [&] {
    if (OneIn(random, 4)) return;
    script += Op(random, kTick, 0);
    script += Op(random, kTick, 0);
  };
  const std::size_t steps = 5 + Below(random, 80);
  for (std::size_t i = 0; i < steps; ++i) {
    const std::size_t roll = Below(random, 100);
    if (roll < 50) {
      script += Op(random, kLegalMove, 0);
      script += static_cast<char>(random());
      unsigned form = static_cast<unsigned>(Below(random, 16)) | LineEndChoice(random) << 4;
      if (OneIn(random, 12)) form |= 0x80;  // from the engine that waits
      script += static_cast<char>(form);
    } else if (roll < 65) {
      script += Op(random, kThinking, LineEndChoice(random));
      for (int b = 0; b < 5; ++b) script += static_cast<char>(random());
    } else if (roll < 75) {
      std::string chunk = RawChunk(random);
      if (OneIn(random, 10)) chunk = std::string(4000 + Below(random, 5000), 'x') + chunk;
      const bool wide = chunk.size() > 256;
      char op = Op(random, kBytes, 0);
      if (wide) op = static_cast<char>(op | 0x80);
      script += op;
      if (wide) {
        script += static_cast<char>(chunk.size() & 0xff);
        script += static_cast<char>(chunk.size() >> 8);
      } else {
        script += static_cast<char>(chunk.size() - 1);
      }
      script += chunk;
      if (OneIn(random, 3)) ticks();
    } else if (roll < 81) {
      script += Op(random, kPump, 0);
      script += static_cast<char>(random());
    } else if (roll < 85) {
      ticks();
    } else if (roll < 89) {
      script += Op(random, kLongLine, LineEndChoice(random));
      script += static_cast<char>(Below(random, 100));
      script += OneIn(random, 8) ? '\0' : static_cast<char>(' ' + Below(random, 95));
    } else if (roll < 92) {
      script += Op(random, kResult, 0);
      script += static_cast<char>(random());
      ticks();
    } else {
      script += Op(random, kMoveText, LineEndChoice(random));
      const std::size_t length = Below(random, 32);
      script += static_cast<char>(length);
      for (std::size_t b = 0; b < length; ++b)
        script += OneIn(random, 2) ? static_cast<char>('a' + Below(random, 8)) : static_cast<char>(random());
      ticks();
    }
  }
  return script;
}

const fuzz::Target& ReaderTarget() {
  static const fuzz::Target target = {
      "reader", fuzz_reader::FuzzOne, GenerateScript,
      {"\x01\x00\x00", "\x01\x05\x11", "\x03\x03", "\x02\x10", "\x05\x00", "\x08\x05move ", "\x06\x01\x02\x03\x04\x05"},
      65536};
  return target;
}

void PrintFigures(const char* when) {
  const fuzz_reader::Figures figures = fuzz_reader::CurrentFigures();
  std::printf("fuzz reader %s: %llu scripts, %llu bytes sent, %llu moves relayed, %llu games recorded, "
              "%llu illegal-move boxes\n",
              when, static_cast<unsigned long long>(figures.scripts), static_cast<unsigned long long>(figures.bytesSent),
              static_cast<unsigned long long>(figures.movesPlayed), static_cast<unsigned long long>(figures.gamesRecorded),
              static_cast<unsigned long long>(figures.illegalMoves));
  std::fflush(stdout);
}

TEST(ReaderFuzz, ReplaysTheCorpus) {
  const std::vector<fuzz::CorpusEntry> corpus = fuzz::LoadCorpus("reader");
  EXPECT_FALSE(corpus.empty()) << "no seeds in corpus/reader";
  for (const fuzz::CorpusEntry& entry : corpus) {
    const std::string failure = fuzz::RunInput(ReaderTarget(), entry.bytes);
    EXPECT_TRUE(failure.empty()) << entry.path << ": " << failure;
  }
  PrintFigures("after the corpus");
}

TEST(ReaderFuzz, SurvivesGeneratedAndMutatedScripts) {
  const fuzz::RandomRunReport report = fuzz::RunRandom(ReaderTarget(), fuzz::LoadCorpus("reader"), kReaderSeconds);
  RecordProperty("inputs", std::to_string(report.inputs));
  RecordProperty("seed", std::to_string(report.seed));
  for (const std::string& failure : report.failures) ADD_FAILURE() << "seed " << report.seed << ": " << failure;
  PrintFigures("in all");
}

// Scripts that show faults still open in the program; see parsers_fuzz_test.cpp.
TEST(ReaderFuzz, DISABLED_ReplaysKnownFaults) {
  for (const fuzz::CorpusEntry& entry : fuzz::LoadCorpus("known-faults/reader")) {
    const std::string failure = fuzz::RunInput(ReaderTarget(), entry.bytes);
    EXPECT_TRUE(failure.empty()) << entry.path << ": " << failure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Failure files go where the test was started; the program's own files
  // (log, games, settings) into a fresh folder.
  std::error_code error;
  fuzz::SetFailureDirectory(std::filesystem::current_path(error).string());
  EnterTempWorkingDir();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  fuzz_reader::HarnessScope harness;
  return RUN_ALL_TESTS();
}
