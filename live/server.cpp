#include "live/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "live/assets.h"

namespace live {
namespace {

// The connection a server thread is serving now: the bounds of the request
// being read, and what the handlers decided about the connection.
struct Connection {
  int fd = -1;
  int stopFd = -1;
  const ServerLimits* limits = nullptr;
  std::size_t headBytes = 0;  // read of this request so far
  int headLines = 0;
  Clock::time_point headDeadline;
  bool overLimit = false;     // the request broke a bound: answer, then close
  bool timedOut = false;      // the request head did not arrive in time
  bool closeAfter = false;    // close once the response is written
  bool unreadInput = false;   // the client may still be sending what was not read
};

// The library calls the handlers on the thread that serves the connection,
// so the handlers find their connection here.
thread_local Connection* tConnection = nullptr;
// Set while the accepting thread turns a connection away itself.
thread_local bool tTurnAway = false;

constexpr int kRequestsPerConnection = 100;

enum class Ready { Yes, TimedOut, Stopped, Failed };

// Waits until fd is ready for events, the server stops (stopFd readable) or
// timeout passes.
Ready WaitFor(int fd, short events, int stopFd, std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  const int milliseconds = static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, INT_MAX));
  int ready;
  do {
    ready = ::poll(fds, stopFd >= 0 ? 2 : 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Ready::Failed;
  if (ready == 0) return Ready::TimedOut;
  if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) return Ready::Stopped;
  return Ready::Yes;
}

std::chrono::milliseconds Until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// True when the viewer at the other end of fd has hung up.
bool PeerGone(int fd) {
  pollfd poller{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&poller, 1, 0) <= 0) return false;
  if ((poller.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) return true;
  char byte;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Closes fd after the client has had the chance to read the response: our
// side is shut first, then what the client still sends is read and dropped
// (a bounded amount, for a bounded time), so that unread input does not
// make the close a reset that can destroy the response in flight.
void LingerAndClose(int fd, int stopFd, bool wait) {
  ::shutdown(fd, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
  char sink[4096];
  for (std::size_t drained = 0; drained < (1u << 20);) {
    if (wait && WaitFor(fd, POLLIN, stopFd, Until(deadline)) != Ready::Yes) break;
    const ssize_t got = ::recv(fd, sink, sizeof sink, wait ? 0 : MSG_DONTWAIT);
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

std::string AddressText(const sockaddr_storage& address, int* port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    *port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    *port = ntohs(v6.sin6_port);
  }
  return text;
}

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// True when a Host header names this machine's loopback: localhost,
// 127.x.y.z or [::1], with or without a port.
bool NamesLoopback(std::string host) {
  if (host.empty()) return true;  // HTTP/1.0 has no Host: nothing named another site
  if (host.front() == '[') {
    const auto close = host.find(']');
    return close != std::string::npos && host.substr(1, close - 1) == "::1";
  }
  if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host == "localhost") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

const char* StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// The socket of a connection as the library's stream, with the bounds of a
// request head: bytes, lines and time. A read past a bound fails, which
// the library answers with 400 (turned into 431 below) before the
// connection is closed.
class BoundedStream final : public httplib::Stream {
 public:
  explicit BoundedStream(Connection& connection) : c_(connection) {}

  void BeginRequest() {
    c_.headBytes = 0;
    c_.headLines = 0;
    c_.timedOut = false;
    c_.headDeadline = Clock::now() + c_.limits->headTime;
  }

  bool HasBuffered() const { return start_ < end_; }

  bool is_readable() const override {
    return HasBuffered() || WaitFor(c_.fd, POLLIN, c_.stopFd, c_.limits->ioTime) == Ready::Yes;
  }

  bool is_writable() const override { return WaitFor(c_.fd, POLLOUT, c_.stopFd, c_.limits->ioTime) == Ready::Yes; }

  ssize_t read(char* ptr, size_t size) override {
    if (!HasBuffered()) {
      const auto left = std::min(c_.limits->ioTime, Until(c_.headDeadline));
      const Ready ready = left.count() <= 0 ? Ready::TimedOut : WaitFor(c_.fd, POLLIN, c_.stopFd, left);
      if (ready != Ready::Yes) {
        c_.timedOut = ready == Ready::TimedOut;
        return -1;
      }
      ssize_t got;
      do {
        got = ::recv(c_.fd, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      start_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    if (c_.headBytes >= c_.limits->headBytes) {
      c_.overLimit = true;
      return -1;
    }
    const std::size_t count = std::min({size, end_ - start_, c_.limits->headBytes - c_.headBytes});
    // The request line and the blank line after the headers are lines too.
    const int lines = static_cast<int>(std::count(buffer_ + start_, buffer_ + start_ + count, '\n'));
    if (c_.headLines + lines > c_.limits->headerLines + 2) {
      c_.overLimit = true;
      return -1;
    }
    c_.headLines += lines;
    std::memcpy(ptr, buffer_ + start_, count);
    start_ += count;
    c_.headBytes += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (WaitFor(c_.fd, POLLOUT, c_.stopFd, c_.limits->ioTime) != Ready::Yes) return -1;
    ssize_t sent;
    do {
      sent = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    port = 0;
    if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = AddressText(address, &port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    port = 0;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = AddressText(address, &port);
  }

  socket_t socket() const override { return c_.fd; }

 private:
  Connection& c_;
  char buffer_[4096];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// The server's threads and the connections accepted and not yet taken by
// one. While connections wait, pressure (an eventfd) is readable, and a
// connection that only idles gives its thread up when no thread would come
// free for them otherwise.
struct Waiting {
  int threads = 1;
  std::atomic<int> count{0};      // connections waiting for a thread
  std::atomic<int> active{0};     // threads serving a connection
  std::atomic<int> givingWay{0};  // of those, threads about to come free
  int pressure = -1;

  void Add() {
    ++count;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(pressure, &one, sizeof one);
  }
  void Remove() {
    if (--count == 0) Drain();
  }
  void Drain() {
    std::uint64_t value;
    [[maybe_unused]] const ssize_t got = ::read(pressure, &value, sizeof value);
  }
  // True (and counted) when a waiting connection needs this thread.
  bool GiveWay() {
    int leaving = givingWay.load();
    for (;;) {
      const int free = threads - active.load() + leaving;
      if (count.load() <= free) return false;
      if (givingWay.compare_exchange_weak(leaving, leaving + 1)) return true;
    }
  }
};

// Set on a thread whose idle connection gave way, until its job ends.
thread_local bool tGaveWay = false;

// The library's thread pool with a bound on the connections that wait for
// a thread: past it, the accepting thread turns a connection away itself.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, int limit, Waiting& waiting) : pool_(threads), limit_(limit), waiting_(waiting) {}

  void enqueue(std::function<void()> job) override {
    if (waiting_.count.load() >= limit_) {
      tTurnAway = true;
      job();
      tTurnAway = false;
      return;
    }
    waiting_.Add();
    pool_.enqueue([this, job = std::move(job)] {
      waiting_.Remove();
      ++waiting_.active;
      job();
      --waiting_.active;
      if (tGaveWay) {
        --waiting_.givingWay;
        tGaveWay = false;
      }
    });
  }

  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  const int limit_;
  Waiting& waiting_;
};

// What a viewer's event stream has still to send.
struct ViewerStream {
  std::string pending;
  std::string spare;  // the last read's storage, kept for the next

  std::uint64_t cursor = 0;
  Clock::time_point lastWrite = Clock::now();
};

}  // namespace

// The library's server with the connection handling above: bounded request
// heads, a bounded queue, and connections closed when the server stops.
class LiveServer::Http final : public httplib::Server {
 public:
  explicit Http(LiveServer& owner) : owner_(owner), limits_(owner.limits_) {
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    const auto threads = static_cast<std::size_t>(std::max(1, std::max(0, limits_.viewers) + std::max(0, limits_.workers)));
    const int limit = std::max(1, limits_.waiting);
    waiting_.pressure = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiting_.threads = static_cast<int>(threads);
    new_task_queue = [this, threads, limit] { return new BoundedPool(threads, limit, waiting_); };
    const auto ioSeconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.ioTime).count();
    set_read_timeout(std::max<time_t>(1, ioSeconds));
    set_write_timeout(std::max<time_t>(1, ioSeconds));
    set_keep_alive_max_count(kRequestsPerConnection);
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.keepAlive).count()));
    set_payload_max_length(0);
    // The library's default lets a second server share the port (and take
    // half of its connections); a port in use must be an error instead.
    set_socket_options([](socket_t sock) {
      const int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
         "base-uri 'none'; frame-ancestors 'none'; form-action 'none'"},
    });
    set_expect_100_continue_handler([](const httplib::Request& request, httplib::Response& response) {
      // Only a request with a body expects to continue, and none is taken.
      response.status = request.method == "GET" ? 413 : 405;
      if (response.status == 405) response.set_header("Allow", "GET");
      if (tConnection != nullptr) tConnection->unreadInput = true;
      return response.status;
    });
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      const bool body = (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0") ||
                        request.has_header("Transfer-Encoding");
      if (body && tConnection != nullptr) tConnection->unreadInput = true;
      if (request.method != "GET") {
        response.status = 405;
        response.set_header("Allow", "GET");
        return HandlerResponse::Handled;
      }
      if (body) {
        response.status = 413;
        return HandlerResponse::Handled;
      }
      if (loopback_ && !NamesLoopback(request.get_header_value("Host"))) {
        response.status = 403;
        response.set_content("This page answers only to its loopback address.\n", "text/plain; charset=utf-8");
        return HandlerResponse::Handled;
      }
      return HandlerResponse::Unhandled;
    });
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
      Connection* connection = tConnection;
      if (connection != nullptr) {
        if (connection->overLimit && response.status == 400) response.status = 431;
        if (connection->timedOut && response.status == 400) response.status = 408;
        connection->closeAfter = true;
      }
      response.set_header("Connection", "close");
      if (response.body.empty()) {
        response.set_content(std::to_string(response.status) + " " + StatusText(response.status) + "\n",
                             "text/plain; charset=utf-8");
      }
      return HandlerResponse::Handled;
    }));

    Get("/state", [this](const httplib::Request&, httplib::Response& response) {
      response.set_header("Cache-Control", "no-store");
      response.set_content(owner_.run_.StateJson(), "application/json");
    });
    Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
      ServeEvents(request, response);
    });
    Get(R"(/game/([0-9]{1,9})\.pgn)", [this](const httplib::Request& request, httplib::Response& response) {
      const int game = std::stoi(request.matches[1].str());
      const auto record = owner_.run_.Record(game);
      if (!record) {
        response.status = 404;
        return;
      }
      response.set_header("Cache-Control", "no-store");
      response.set_header("Content-Disposition", "inline; filename=\"game-" + std::to_string(game) + ".pgn\"");
      response.set_content(*record, "text/plain; charset=utf-8");
    });
    Get(R"(/[A-Za-z0-9._/-]{0,200})", [](const httplib::Request& request, httplib::Response& response) {
      const Asset* asset = FindAsset(request.path);
      if (asset == nullptr) {
        response.status = 404;
        return;
      }
      response.set_header("Cache-Control", "no-cache");
      response.set_content(std::string(asset->body), std::string(asset->contentType));
    });
  }

  ~Http() override {
    for (const int fd : {stopPipe_[0], stopPipe_[1], waiting_.pressure}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // A burst of connections (a page and its files, several viewers) fits
  // the kernel's queue: the library listens with a backlog of 5, past which
  // a connection waits a second for its retry.
  void WidenBacklog() { ::listen(svr_sock_, 128); }

  // The address the listening socket is bound to; whether it is loopback.
  std::string BoundAddress() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(svr_sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    loopback_ = IsLoopback(address);
    int port = 0;
    const std::string host = AddressText(address, &port);
    return FormatAddress(host, port);
  }

  // Ends accepting and tells every connection to close.
  void Shutdown() {
    stopping_ = true;
    if (stopPipe_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &byte, 1);
    }
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) {
      ::shutdown(listening, SHUT_RDWR);
      ::close(listening);
    }
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    if (tTurnAway) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Length: 24\r\nRetry-After: 5\r\nConnection: close\r\n\r\n503 Service Unavailable\n";
      [[maybe_unused]] const ssize_t sent = ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // The request usually follows the connection at once; read it (for a
      // moment at most, this is the accepting thread) so that closing does
      // not reset the connection and destroy the answer.
      WaitFor(sock, POLLIN, stopPipe_[0], std::chrono::milliseconds(50));
      LingerAndClose(sock, stopPipe_[0], false);
      return false;
    }
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    Connection connection;
    connection.fd = sock;
    connection.stopFd = stopPipe_[0];
    connection.limits = &limits_;
    tConnection = &connection;
    BoundedStream stream(connection);
    bool ok = true;
    for (int served = 0; served < kRequestsPerConnection && !stopping_; ++served) {
      const auto idle = served == 0 ? limits_.headTime : limits_.keepAlive;
      if (!stream.HasBuffered() && !AwaitRequest(sock, Clock::now() + idle)) break;
      stream.BeginRequest();
      bool closed = false;
      ok = process_request(stream, served + 1 == kRequestsPerConnection, closed, nullptr);
      if (!ok || closed || connection.closeAfter || connection.overLimit) break;
    }
    tConnection = nullptr;
    // Only where the client may still be sending is it worth waiting for.
    const bool linger = !stopping_ && (connection.unreadInput || connection.overLimit);
    LingerAndClose(sock, stopPipe_[0], linger);
    return ok;
  }

  // Waits for the next request on an idle connection: false when the
  // deadline passes, the server stops, or other connections wait for a
  // thread (an idle connection then gives its thread up to them).
  bool AwaitRequest(int sock, Clock::time_point deadline) {
    for (;;) {
      pollfd fds[3] = {{sock, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {waiting_.pressure, POLLIN, 0}};
      const int milliseconds = static_cast<int>(Until(deadline).count());
      const int ready = ::poll(fds, 3, milliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return false;
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return true;
      if (waiting_.GiveWay()) {
        tGaveWay = true;
        return false;
      }
      // A free thread takes the waiting connection: clear the pressure
      // (the next connection to wait raises it again) and wait on.
      waiting_.Drain();
    }
  }

  void ServeEvents(const httplib::Request&, httplib::Response& response) {
    if (!owner_.AddViewer()) {
      response.status = 503;
      response.set_header("Retry-After", "5");
      return;
    }
    // The viewer counts until the response, and with it the stream, is gone.
    struct Slot {
      explicit Slot(LiveServer& server) : owner(server) {}
      Slot(const Slot&) = delete;
      Slot& operator=(const Slot&) = delete;
      ~Slot() { owner.RemoveViewer(); }
      LiveServer& owner;
    };
    auto slot = std::make_shared<Slot>(owner_);
    Connection* connection = tConnection;
    connection->closeAfter = true;
    const int fd = connection->fd;

    auto stream = std::make_shared<ViewerStream>();
    ViewerUpdate first = owner_.run_.Subscribe();
    // A dropped connection comes back after two seconds; the state that
    // opens every stream brings the page up to date.
    stream->pending = "retry: 2000\n\n" + first.text;
    stream->cursor = first.cursor;

    response.set_header("Cache-Control", "no-store");
    response.set_header("Connection", "close");
    // The stream lasts as long as the connection, so it needs no length
    // and no chunks: what a read gathered goes out as it is, not copied
    // into a chunk first.
    response.set_content_provider(
        "text/event-stream", [this, slot, stream, fd](size_t, httplib::DataSink& sink) {
          if (!stream->pending.empty()) {
            const std::string text = std::move(stream->pending);
            stream->pending.clear();
            stream->lastWrite = Clock::now();
            return sink.write(text.data(), text.size());
          }
          // What comes in the moments after a write waits and goes with the
          // next one: a busy run wakes each viewer a few times a second,
          // not once per move. Every viewer wakes at the same moments (the
          // next multiple of the gathering time), so that they share their
          // reads of the run.
          const auto sinceWrite = stream->lastWrite.time_since_epoch();
          const auto gathered = Clock::time_point((sinceWrite / limits_.gather + 1) * limits_.gather);
          // Not a moment before it: a viewer that read early would read
          // again at the tick, alone.
          for (auto now = Clock::now(); now < gathered; now = Clock::now()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(gathered - now);
            if (WaitFor(stopPipe_[0], POLLIN, -1, left) == Ready::Yes) return false;
          }
          for (;;) {
            if (stopping_) return false;
            ViewerUpdate update = owner_.run_.Next(stream->cursor, limits_.hangupCheck, std::move(stream->spare));
            if (update.closed || stopping_) return false;
            if (!update.text.empty()) {
              stream->cursor = update.cursor;
              stream->lastWrite = Clock::now();
              const bool written = sink.write(update.text.data(), update.text.size());
              stream->spare = std::move(update.text);
              return written;
            }
            stream->spare = std::move(update.text);
            if (PeerGone(fd)) return false;
            if (Clock::now() - stream->lastWrite >= limits_.heartbeat) {
              static constexpr char kComment[] = ": still here\n\n";
              stream->lastWrite = Clock::now();
              return sink.write(kComment, sizeof kComment - 1);
            }
          }
        });
  }

  LiveServer& owner_;
  const ServerLimits& limits_;
  int stopPipe_[2] = {-1, -1};
  Waiting waiting_;
  std::atomic<bool> stopping_{false};
  bool loopback_ = false;  // set before serving starts
};

LiveServer::LiveServer(LiveRun& run, ServerLimits limits) : run_(run), limits_(limits) {}

LiveServer::~LiveServer() { Stop(); }

StartResult LiveServer::Start(const ListenAddress& address) {
  StartResult result;
  if (started_) {
    result.error = "the live page is served already";
    return result;
  }
  started_ = true;
  http_ = std::make_unique<Http>(*this);
  const bool bound = address.port == 0 ? http_->bind_to_any_port(address.host) > 0
                                       : http_->bind_to_port(address.host, address.port);
  if (!bound) {
    result.error = "cannot listen on " + FormatAddress(address.host, address.port) +
                   ": the address is in use or not this machine's";
    return result;
  }
  http_->WidenBacklog();
  result.address = http_->BoundAddress();
  listener_ = std::thread([this] { http_->listen_after_bind(); });
  result.ok = true;
  return result;
}

void LiveServer::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  if (!http_) return;
  http_->Shutdown();
  run_.Wake();
  if (listener_.joinable()) listener_.join();
}

int LiveServer::Viewers() {
  std::lock_guard lock(mutex_);
  return viewers_;
}

void LiveServer::WaitForViewers(int count) {
  std::unique_lock lock(mutex_);
  viewersChanged_.wait(lock, [&] { return viewers_ == count; });
}

bool LiveServer::AddViewer() {
  {
    std::lock_guard lock(mutex_);
    if (viewers_ >= limits_.viewers) return false;
    ++viewers_;
  }
  viewersChanged_.notify_all();
  return true;
}

void LiveServer::RemoveViewer() {
  {
    std::lock_guard lock(mutex_);
    --viewers_;
  }
  viewersChanged_.notify_all();
}

}  // namespace live
