#include "fuzz_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz_driver.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_FUZZ_SANITIZED 1
#endif
#endif

#ifdef QUORVEL_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#ifdef QUORVEL_FUZZ_SANITIZED
// An undefined-behaviour report ends the program through an abort, which the
// handler below sees, so the input is saved for it too (the UBSan runtime
// may keep death callbacks of its own). Settings in UBSAN_OPTIONS win.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }
#endif

#ifndef QUORVEL_FUZZ_CORPUS_DIR
#error "QUORVEL_FUZZ_CORPUS_DIR must name the corpus folder"
#endif

namespace fuzz {
namespace {

// The input being run, for the crash handlers, which may only make system
// calls: the path is prepared before the target runs.
const char* volatile currentData = nullptr;
volatile std::size_t currentSize = 0;
char crashPath[4096];

void WriteText(int fd, const char* text) {
  for (std::size_t length = std::strlen(text); length > 0;) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void SaveCrashingInput() {
  const char* data = currentData;
  const std::size_t size = currentSize;
  if (data == nullptr) return;
  currentData = nullptr;
  const int fd = ::open(crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = ::write(fd, data + done, size - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::close(fd);
  WriteText(STDERR_FILENO, "\nfuzz: the input that crashed is saved in ");
  WriteText(STDERR_FILENO, crashPath);
  WriteText(STDERR_FILENO, "\n");
}

void OnFatalSignal(int signal) {
  SaveCrashingInput();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallCrashHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
#ifdef QUORVEL_FUZZ_SANITIZED
  // The sanitizers report and end the process through their own handlers,
  // which call this first.
  __sanitizer_set_death_callback(SaveCrashingInput);
  const int signals[] = {SIGABRT};
#else
  const int signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
#endif
  for (int signal : signals) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

std::string failureDirectory;

std::string WorkingDirectory() {
  if (!failureDirectory.empty()) return failureDirectory;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string(".") : path.string();
}

void PrepareCrashPath(const std::string& target) {
  const std::string path = WorkingDirectory() + "/fuzz-crash-" + target + ".bin";
  std::snprintf(crashPath, sizeof crashPath, "%s", path.c_str());
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string SaveFailingInput(const std::string& target, const std::string& input) {
  char name[64];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(input)));
  const std::string path = WorkingDirectory() + "/fuzz-failure-" + target + "-" + name + ".bin";
  std::ofstream out(path, std::ios::binary);
  out.write(input.data(), static_cast<std::streamsize>(input.size()));
  return out ? path : std::string("(could not write ") + path + ")";
}

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

const std::string kLineTokens[] = {"\n", "\r", "\r\n", "\n\r", std::string(1, '\0'), "\xff", " ", "\t",
                                   "\x80", "\x7f", "\x01", "\xc3\xa9", "\xe2\x82", "\xf0\x9f\x98\x80"};
const std::string kNumbers[] = {"0", "-0", "+", "-", "-1", "7", "8", "9", "10", "99", "1000", "2147483647",
                                "2147483648", "-2147483648", "-2147483649", "4294967296", "9223372036854775807",
                                "9223372036854775808", "-9223372036854775808", "18446744073709551616",
                                "000000000000000000000000000001", "99999999999999999999999999999"};

std::size_t RangeLength(Random& random, std::size_t available) {
  if (available == 0) return 0;
  const std::size_t cap = OneIn(random, 8) ? available : std::min<std::size_t>(available, 16);
  return 1 + Below(random, cap);
}

}  // namespace

void SetFailureDirectory(const std::string& path) { failureDirectory = path; }

std::vector<CorpusEntry> LoadCorpus(const std::string& folder) {
  std::vector<CorpusEntry> corpus;
  const std::filesystem::path dir = std::filesystem::path(QUORVEL_FUZZ_CORPUS_DIR) / folder;
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return corpus;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    if (!item.is_regular_file() || item.path().filename().string().front() == '.') continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    corpus.push_back({item.path().string(), bytes.str()});
  }
  std::sort(corpus.begin(), corpus.end(), [](const CorpusEntry& a, const CorpusEntry& b) { return a.path < b.path; });
  return corpus;
}

std::string RunInput(const Target& target, const std::string& input) {
  InstallCrashHandlers();
  PrepareCrashPath(target.name);
  currentSize = input.size();
  currentData = input.data();
  std::string failure;
  try {
    target.fuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  } catch (const FuzzCheckFailure& check) {
    failure = check.what();
  } catch (const std::exception& exception) {
    failure = std::string("exception: ") + exception.what();
  }
  currentData = nullptr;
  if (failure.empty()) return failure;
  return failure + "\n  input saved to " + SaveFailingInput(target.name, input);
}

std::string Mutate(const std::string& input, Random& random, const Target& target,
                   const std::vector<std::string>& pool) {
  std::string s = input;
  const auto token = [&]() -> const std::string& {
    if (!target.dictionary.empty() && !OneIn(random, 3)) return Pick(random, target.dictionary);
    return OneIn(random, 3) ? Pick(random, kNumbers) : Pick(random, kLineTokens);
  };
  const std::size_t rounds = 1 + Below(random, 4);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t at = Below(random, s.size() + 1);
    switch (Below(random, 13)) {
      case 0:
        if (!s.empty()) s[Below(random, s.size())] ^= static_cast<char>(1u << Below(random, 8));
        break;
      case 1:
        if (!s.empty()) {
          static const char kOddBytes[] = {'\0', '\n', '\r', ' ', '\t', '\x7f', '\x80', '\xff'};
          s[Below(random, s.size())] = OneIn(random, 2) ? Pick(random, kOddBytes) : static_cast<char>(random());
        }
        break;
      case 2: {
        std::string bytes(1 + Below(random, 8), '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        s.insert(at, bytes);
        break;
      }
      case 3:
        s.erase(at, RangeLength(random, s.size() - at));
        break;
      case 4: {
        const std::size_t from = Below(random, s.size() + 1);
        s.insert(at, s.substr(from, RangeLength(random, s.size() - from)));
        break;
      }
      case 5:
        s.insert(at, token());
        break;
      case 6: {
        const std::string& t = token();
        s.replace(at, t.size(), t);
        break;
      }
      case 7:
        if (!pool.empty()) {
          const std::string& other = Pick(random, pool);
          s = s.substr(0, at) + other.substr(Below(random, other.size() + 1));
        }
        break;
      case 8: {
        // Long lines and long runs: one piece many times over.
        const std::size_t from = Below(random, s.size() + 1);
        std::string piece = s.substr(from, 1 + Below(random, 16));
        if (piece.empty()) piece = token();
        const std::size_t room = target.maxSize > s.size() ? target.maxSize - s.size() : 0;
        const std::size_t times = Below(random, room / std::max<std::size_t>(piece.size(), 1) + 1);
        std::string run;
        for (std::size_t i = 0; i < times; ++i) run += piece;
        s.insert(at, run);
        break;
      }
      case 9:
        s.resize(at);
        break;
      case 10:
        s.insert(at, Pick(random, kNumbers));
        break;
      case 11:
        if (!s.empty()) {
          char& c = s[Below(random, s.size())];
          c = c >= '0' && c <= '9' ? static_cast<char>('0' + Below(random, 10)) : static_cast<char>(c + 1);
        }
        break;
      default:
        if (!pool.empty()) {
          // One line of another input, put in at a line start.
          const std::string& other = Pick(random, pool);
          const std::size_t start = other.rfind('\n', Below(random, other.size() + 1));
          const std::size_t begin = start == std::string::npos ? 0 : start + 1;
          const std::size_t end = std::min(other.find('\n', begin), other.size());
          const std::size_t lineStart = s.rfind('\n', at);
          s.insert(lineStart == std::string::npos ? 0 : lineStart + 1, other.substr(begin, end - begin) + "\n");
        }
        break;
    }
    if (s.size() > target.maxSize) s.resize(target.maxSize);
  }
  return s;
}

RandomRunReport RunRandom(const Target& target, const std::vector<CorpusEntry>& corpus, double defaultSeconds) {
  RandomRunReport report;
  const char* seedText = Environment("QUORVEL_FUZZ_SEED");
  report.seed = seedText ? std::strtoull(seedText, nullptr, 10)
                         : (static_cast<uint64_t>(std::random_device{}()) << 32) ^
                               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const char* secondsText = Environment("QUORVEL_FUZZ_SECONDS");
  const double seconds = secondsText ? std::strtod(secondsText, nullptr) : defaultSeconds;
  const char* iterationsText = Environment("QUORVEL_FUZZ_ITERATIONS");
  const uint64_t maxInputs = iterationsText ? std::strtoull(iterationsText, nullptr, 10) : 0;
  std::printf("fuzz %s: seed %llu (QUORVEL_FUZZ_SEED=%llu repeats it), %.1f s\n", target.name.c_str(),
              static_cast<unsigned long long>(report.seed), static_cast<unsigned long long>(report.seed), seconds);
  std::fflush(stdout);

  Random random(report.seed);
  std::vector<std::string> pool;
  for (const CorpusEntry& entry : corpus) pool.push_back(entry.bytes.substr(0, target.maxSize));
  const std::size_t seeds = pool.size();
  constexpr std::size_t kGeneratedKept = 64;

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  // One input at least, whatever the bounds say.
  while (report.inputs == 0 ||
         (std::chrono::steady_clock::now() < deadline && (maxInputs == 0 || report.inputs < maxInputs))) {
    std::string input;
    if (target.generate && (pool.empty() || OneIn(random, 3))) {
      input = target.generate(random);
      if (input.size() > target.maxSize) input.resize(target.maxSize);
      // Generated inputs join the pool as bases for mutation; the oldest
      // generated one gives way.
      if (pool.size() < seeds + kGeneratedKept) pool.push_back(input);
      else pool[seeds + Below(random, kGeneratedKept)] = input;
    } else {
      input = Mutate(pool.empty() ? std::string() : Pick(random, pool), random, target, pool);
    }
    std::string failure = RunInput(target, input);
    ++report.inputs;
    if (!failure.empty()) {
      report.failures.push_back(std::move(failure));
      if (report.failures.size() >= 3) break;
    }
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("fuzz %s: %llu inputs in %.1f s\n", target.name.c_str(), static_cast<unsigned long long>(report.inputs),
              report.seconds);
  std::fflush(stdout);
  return report;
}

}  // namespace fuzz
