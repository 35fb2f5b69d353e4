// The only file that knows Boost.Beast and Asio. Each network thread runs an
// io_context of its own and owns the connections accepted onto it, so a
// connection's state is only ever touched by one thread. A network thread
// never blocks: it answers in place only what needs no file, lock or
// database (kept static files, the sign-in pages, 404s and redirects) and
// hands every other request to the worker pool (bcrypt, uploads and streamed
// exports to small pools of their own), which posts the answer back to it.

#include <utility>  // first: g++ 12 in C++23 mode needs it ahead of the Asio headers

#include "http/server.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <charconv>
#include <exception>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "http/allocator.h"
#include "http/forwarded.h"
#include "http/in_flight.h"
#include "http/request_limits.h"
#include "http/request_log.h"
#include "http/response_head.h"
#include "http/security_headers.h"
#include "http/upload_budget.h"
#include "http/urlencoded.h"
#include "http/worker_pool.h"
#include "log/log.h"
#include "models/text.h"

namespace talerwerk::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// After an error answer the client may still be sending (the rest of a huge
// header or body). Closing with unread bytes makes the kernel send a reset,
// which can destroy the answer before the client reads it; so the server stops
// sending, reads and discards for a while, then closes. Only time bounds it: a
// byte cap would reset a fast client that sends a large body at once, and
// discarding costs next to nothing.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kReadChunk = 8 * 1024;

// What every connection shares: read-only but for the connection count.
struct ServerContext {
  const Router& router;
  ServerLimits limits;
  WorkerPool& workers;
  WorkerPool& password_workers;  // bcrypt routes, so cheap requests never wait behind them
  WorkerPool& importers;         // uploads
  WorkerPool& exporters;         // streamed answers
  InFlight& in_flight;
  std::atomic<std::size_t>& open_connections;
  UploadBudget& uploads;
  const std::function<bool(const Request&)>& signed_in;
  const std::atomic<bool>& stopped;  // the network threads have stopped
};

// Holds one place of the connection cap for a connection's life.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::atomic<std::size_t>& count) : count_(count) { count_.fetch_add(1); }
  ~ConnectionSlot() { count_.fetch_sub(1); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::atomic<std::size_t>& count_;
};

// A client that closed its side while its request waited gets no answer, so
// its request is not run: a flood of posts sent and dropped at once would
// otherwise cost a bcrypt round each. Reading the descriptor's state from a
// worker is safe: the network thread leaves the socket alone until the
// answer is posted back.
bool peerHasGone(int fd) {
  pollfd watched{fd, POLLRDHUP, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Only "chunked" on its own frames a body this server can read; anything
// else ("gzip", "chunked, gzip", "identity", two headers) would let a proxy
// and this server disagree on where the request ends.
bool hasUnsupportedTransferEncoding(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& header = parser.get();
  const auto [first, last] = header.equal_range(bhttp::field::transfer_encoding);
  if (first == last) return false;
  return std::next(first) != last || !EqualsIgnoreCase(TrimSpace(first->value()), "chunked");
}

// Every handler runs on the one worker pool, but for the routes whose
// options say they hold a thread long: bcrypt on the password pool, an
// import (thousands of rows) and a streamed export (millions) on small pools
// of their own, so none of them can take the threads of the rest.
WorkerPool& poolFor(const Route& route, const ServerContext& context) {
  if (route.options.hashes_passwords) return context.password_workers;
  if (route.options.accepts_upload) return context.importers;
  if (route.options.streams) return context.exporters;
  return context.workers;
}

std::string clientAddress(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  asio::ip::address address = endpoint.address();
  // The dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

struct SplitTarget {
  std::string_view path;
  std::string_view query;
};

// Origin form "/path?query", or the absolute form "http://host/path?query"
// that proxies send; anything else ("*", "path") names no path.
std::optional<SplitTarget> splitTarget(std::string_view target) {
  const auto scheme_end = target.find("://");
  if (!target.starts_with('/') && scheme_end != std::string_view::npos) {
    const std::string_view scheme = target.substr(0, scheme_end);
    if (!EqualsIgnoreCase(scheme, "http") && !EqualsIgnoreCase(scheme, "https")) {
      return std::nullopt;
    }
    const std::string_view rest = target.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?");
    if (path_start == std::string_view::npos) return SplitTarget{"/", {}};
    target = rest.substr(path_start);
    if (target.starts_with('?')) return SplitTarget{"/", target.substr(1)};
  }
  if (!target.starts_with('/')) return std::nullopt;
  const auto question = target.find('?');
  if (question == std::string_view::npos) return SplitTarget{target, {}};
  return SplitTarget{target.substr(0, question), target.substr(question + 1)};
}

std::string_view reasonPhrase(int status) {
  const std::string_view reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return reason == "<unknown-status>" ? std::string_view{} : reason;
}

bool isParseError(const beast::error_code& ec) {
  return &ec.category() == &bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// The request view of a head: everything but the body and the route's
// parameters; nullopt for a target that names no path.
std::optional<Request> requestOfHead(const bhttp::request_header<>& header, std::string_view peer,
                                     const ServerLimits& limits) {
  const std::string_view target = header.target();
  const auto split = splitTarget(target);
  if (!split) return std::nullopt;
  Request req;
  req.method = std::string(header.method_string());
  req.target = std::string(target);
  req.path = PercentDecodePath(split->path);
  req.raw_query = std::string(split->query);
  for (const auto& field : header) {
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  ClientOrigin origin = ResolveClient(peer, req.Header("X-Forwarded-For"),
                                      req.Header("X-Forwarded-Proto"), limits.trusted_proxies);
  req.client_address = std::move(origin.address);
  req.scheme = std::move(origin.scheme);
  return req;
}

bool expectsContinue(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& header = parser.get();
  const auto expect = header.find(bhttp::field::expect);
  return header.version() >= 11 && expect != header.end() &&
         EqualsIgnoreCase(TrimSpace(expect->value()), "100-continue");
}

// One connection: reads a request, hands it to the worker pool, writes the
// answer, and only then reads the next, so pipelined requests are answered in
// order. Lives as long as an operation or a worker task holds it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const ServerContext& context)
      : slot_(context.open_connections),
        stream_(std::move(socket)),
        context_(context),
        send_deadline_(stream_.get_executor()) {}

  beast::tcp_stream::executor_type GetExecutor() { return stream_.get_executor(); }

  void Start() {
    client_ = clientAddress(stream_.socket());
    beast::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    // sendFromFile calls the socket directly and must never block.
    stream_.socket().native_non_blocking(true, ignored);
    // The head deadline of the first request runs from the accept.
    readHead();
  }

 private:
  using Parser = bhttp::request_parser<bhttp::string_body>;
  using Executor = beast::tcp_stream::executor_type;

  // Between keep-alive requests the idle deadline applies until the first
  // byte of the next request arrives; from then on the head deadline.
  void waitForNext() {
    if (buffer_.size() > 0) return readHead();  // pipelined: already here
    stream_.expires_after(context_.limits.idle_timeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->close();
                              self->readHead();
                            });
  }

  void readHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(
        context_.limits.header_limit, std::numeric_limits<std::uint32_t>::max())));
    parser_->body_limit(static_cast<std::uint64_t>(context_.limits.body_limit));
    // One deadline for the whole head: a client that trickles bytes is cut
    // off as surely as a silent one.
    stream_.expires_after(context_.limits.header_timeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(beast::error_code ec) {
    if (ec) return failRead(ec);
    const auto& header = parser_->get();
    if (header.version() >= 11 && header.find(bhttp::field::host) == header.end()) {
      return answerError(400);  // HTTP/1.1 requires Host
    }
    if (hasUnsupportedTransferEncoding(*parser_)) return answerError(400);
    // The route decides the body limit before a byte of the body is read.
    route_ = nullptr;
    if (const auto split = splitTarget(header.target())) {
      route_ = context_.router.Find(header.method_string(), PercentDecodePath(split->path));
    }
    if (const auto type = header.find(bhttp::field::content_type);
        type != header.end() && HasUnusableMultipartBoundary(type->value())) {
      return answerError(400);
    }
    const bool upload = route_ != nullptr && route_->options.accepts_upload;
    const std::size_t limit =
        upload ? context_.limits.body_limit : std::min(context_.limits.body_limit, kFormBodyLimit);
    if (const auto length = parser_->content_length(); length && *length > limit) {
      return answerError(413);
    }
    parser_->body_limit(static_cast<std::uint64_t>(limit));
    if (upload && !parser_->is_done()) {
      // Who sends it is known from the head: without a session the body is
      // never read, so stalled uploads cost nothing.
      if (route_->auth != Auth::None && context_.signed_in) {
        const auto head = requestOfHead(header, client_, context_.limits);
        if (!head || !context_.signed_in(*head)) {
          // The answers the route's guard gives (session/guard.h).
          return answerAndClose(route_->auth == Auth::Json
                                    ? JsonBody(401, R"({"error":"Nicht angemeldet"})")
                                    : SeeOther("/login?error=required"));
        }
      }
      auto reserved = context_.uploads.TryReserve(parser_->content_length().value_or(limit));
      if (!reserved) return answerError(503);
      upload_reservation_ = std::move(*reserved);
    }
    if (parser_->is_done()) return dispatch();
    if (expectsContinue(*parser_)) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(context_.limits.body_timeout);
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code write_ec, std::size_t) {
                          if (write_ec) return self->close();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    stream_.expires_after(context_.limits.body_timeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->failRead(ec);
                        self->dispatch();
                      });
  }

  void failRead(const beast::error_code& ec) {
    if (ec == bhttp::error::header_limit) return answerError(431);
    if (ec == bhttp::error::body_limit) return answerError(413);
    // Beast takes only HTTP/1.0 and 1.1 and cannot tell "HTTP/2.0" from a
    // malformed version; both get 505.
    if (ec == bhttp::error::bad_version) return answerError(505);
    if (isParseError(ec)) return answerError(400);
    close();  // end of stream, time-out, reset: nobody to answer
  }

  void dispatch() {
    try {
      bhttp::request<bhttp::string_body> message = parser_->release();
      parser_.reset();
      version_ = message.version();
      keep_alive_ = message.keep_alive();
      head_request_ = message.method() == bhttp::verb::head;

      auto head = requestOfHead(message.base(), client_, context_.limits);
      if (!head) return answerError(400);
      Request req = std::move(*head);
      req.body = std::move(message.body());
      // Refused on the network thread, before they take a place in a queue.
      if (HasTooManyFormFields(req)) return answerError(413);
      if (IsCrossSiteRequest(req)) return answerError(403);

      // Counted before the check, so a shutdown that starts in between still
      // waits for this request.
      ticket_ = InFlight::Ticket(context_.in_flight);
      if (context_.in_flight.Draining()) return close();
      // Unrouted paths (404, the trailing-slash redirect) never wait either.
      if (route_ == nullptr || route_->options.runs_inline) {
        auto response = answer(req, std::chrono::system_clock::now(), SteadyClock::now());
        if (!response) return close();
        return send(std::move(*response));
      }
      // A route may answer some requests from memory (a kept static file).
      if (route_->in_place) {
        const auto arrived = std::chrono::system_clock::now();
        const auto started = SteadyClock::now();
        if (auto response = context_.router.AnswerInPlace(req)) {
          return send(finish(req, std::move(*response), arrived, started));
        }
      }
      WorkerPool& pool = poolFor(*route_, context_);
      const bool heavy = route_->options.accepts_upload || route_->options.streams;
      const bool queued = pool.Post([self = shared_from_this(), executor = stream_.get_executor(),
                                     fd = stream_.socket().native_handle(), req = std::move(req),
                                     arrived = std::chrono::system_clock::now(),
                                     started = SteadyClock::now(), heavy]() mutable {
        if (peerHasGone(fd)) {
          asio::post(executor, [self] { self->close(); });
          return;
        }
        self->handle(req, executor, arrived, started);
        req = Request();
        // An import or export allocated much; the heap gives it back now.
        if (heavy) ReturnFreedMemory();
      });
      if (!queued) return answerError(503);
    } catch (const std::exception& e) {
      LogLine(std::string("[http] dropping a connection: ") + e.what());
      close();
    }
  }

  // On a worker thread: touches only the request and the shared context.
  void handle(Request& req, const Executor& executor, std::chrono::system_clock::time_point arrived,
              SteadyClock::time_point started) {
    RequestLogEntry line;
    auto response = answer(req, arrived, started, &line);
    // Without an answer the connection closes when the last holder of the
    // session lets go.
    if (!response) return;
    if (!response->stream && !response->file_body) {
      // The line is handed to the log thread once the answer is out: the
      // hand-over may wake that thread, which then competes for this one's
      // processor. It is written out first, as the entry views the request,
      // which the connection reuses (or frees) once the answer is sent.
      const std::string text = FormatRequestLogLine(line);
      sendFromWorker(std::move(*response), executor);
      return WriteLogLine(LogStream::kStandardOutput, text);
    }
    WriteRequestLog(line);
    if (response->stream) return streamOut(std::move(*response), executor);
    asio::post(executor, [self = shared_from_this(), response = std::move(*response)]() mutable {
      self->send(std::move(response));
    });
  }

  // On the worker: sends what the socket takes at once, so the answer
  // leaves without waiting for the network thread to wake; the network
  // thread sends the rest, if any, and reads the next request. The session
  // is the worker's until the post: the network thread has nothing pending
  // on it while its request is out.
  void sendFromWorker(Response response, const Executor& executor) {
    std::size_t sent = 0;
    bool failed = false;
    try {
      keep_alive_ = keep_alive_ && !AsksToClose(response);
      prepare(response, {version_, keep_alive_, head_request_});
      const auto [head, body] = unsent(0);
      const ssize_t n = sendNow(stream_.socket().native_handle(), head, body);
      failed = n < 0;
      sent = failed ? 0 : static_cast<std::size_t>(n);
    } catch (const std::exception& e) {
      LogLine(std::string("[http] dropping a connection: ") + e.what());
      failed = true;
    }
    asio::post(executor, [self = shared_from_this(), sent, failed] {
      if (failed) return self->close();
      self->sendRest(sent);
    });
  }

  // What of the head and body is still to send after `sent` bytes.
  std::pair<std::string_view, std::string_view> unsent(std::size_t sent) const {
    std::string_view head = head_.text;
    std::string_view body = head_.send_body ? preparedBody() : std::string_view();
    const std::size_t from_head = std::min(sent, head.size());
    head.remove_prefix(from_head);
    body.remove_prefix(std::min(sent - from_head, body.size()));
    return {head, body};
  }

  // Without waiting: the bytes the socket took, or -1 when it failed.
  static ssize_t sendNow(int socket, std::string_view head, std::string_view body) {
    std::array<iovec, 2> parts{iovec{const_cast<char*>(head.data()), head.size()},
                               iovec{const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    for (;;) {
      const ssize_t n = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  // On the network thread, after the worker sent `sent` bytes.
  void sendRest(std::size_t sent) {
    const auto [head, body] = unsent(sent);
    if (head.empty() && body.empty()) return onWritten({});
    // No client may hold a connection forever by not reading.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head.data(), head.size()),
                                                    asio::buffer(body.data(), body.size())};
    stream_.expires_after(context_.limits.idle_timeout);
    asio::async_write(
        stream_, buffers,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
  }

  // On the worker: writes the head, then each piece the body makes as one
  // chunk. While one chunk goes out the next is made, so reading and sending
  // overlap; a piece waits for the write before it, so at most two chunks
  // are in memory.
  void streamOut(Response response, const Executor& executor) {
    auto produce = std::move(response.stream);
    response.stream = nullptr;
    const bool v10 = version_ == 10;
    // HTTP/1.0 knows no chunks: the body ends with the connection.
    const bool keep_alive = keep_alive_ && !v10 && !AsksToClose(response);
    const ResponseHead head =
        WriteResponseHead(response, reasonPhrase(response.status),
                          {version_, keep_alive, head_request_, true}, CurrentHttpDate());
    std::future<bool> in_flight;
    // Whether every write so far went out whole.
    auto written = [&] {
      if (!in_flight.valid()) return true;
      // A stop of the network threads leaves the write unrun: give up then.
      while (in_flight.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (context_.stopped.load()) return false;
      }
      return in_flight.get();
    };
    auto writeOut = [&](std::string bytes) {
      if (!written()) return false;
      auto done = std::make_shared<std::promise<bool>>();
      in_flight = done->get_future();
      asio::post(executor, [self = shared_from_this(), bytes = std::move(bytes), done]() mutable {
        auto held = std::make_shared<std::string>(std::move(bytes));
        self->stream_.expires_after(self->context_.limits.idle_timeout);
        asio::async_write(
            self->stream_, asio::buffer(*held),
            [held, done](beast::error_code ec, std::size_t) { done->set_value(!ec); });
      });
      return true;
    };
    bool whole = writeOut(head.text);
    if (whole && head.send_body) {
      whole = produce([&](std::string_view piece) {
        if (piece.empty()) return true;
        std::string chunk;
        chunk.reserve(piece.size() + 32);
        if (!v10) fmt::format_to(std::back_inserter(chunk), "{:x}\r\n", piece.size());
        chunk += piece;
        if (!v10) chunk += "\r\n";
        return writeOut(std::move(chunk));
      });
      if (whole && !v10) whole = writeOut("0\r\n\r\n");
    }
    whole = written() && whole;
    asio::post(executor, [self = shared_from_this(), whole, keep_alive] {
      if (!whole) return self->close();
      self->keep_alive_ = keep_alive;
      self->onWritten({});
    });
  }

  // Runs the handler and logs the request (or leaves its line in
  // `unwritten` for the caller to write); on a worker or, for routes that
  // run inline, on the network thread. Nothing when it failed (logged).
  std::optional<Response> answer(Request& req, std::chrono::system_clock::time_point arrived,
                                 SteadyClock::time_point started,
                                 RequestLogEntry* unwritten = nullptr) const {
    try {
      return finish(req, context_.router.Dispatch(req), arrived, started, unwritten);
    } catch (const std::exception& e) {
      LogLine(std::string("[http] dropping a request: ") + e.what());
      return std::nullopt;
    }
  }

  // What every answer gets: a sane status, the security headers and its
  // line in the request log (written here unless `unwritten` takes it).
  Response finish(const Request& req, Response response,
                  std::chrono::system_clock::time_point arrived, SteadyClock::time_point started,
                  RequestLogEntry* unwritten = nullptr) const {
    if (response.status < 100 || response.status > 999) {
      response = Response();
      response.status = 500;
    }
    AddSecurityHeaders(response);
    const RequestLogEntry line{
        arrived,  response.status, SteadyClock::now() - started, req.client_address, req.method,
        req.path, req.raw_query};
    if (unwritten != nullptr) {
      *unwritten = line;
    } else {
      WriteRequestLog(line);
    }
    return response;
  }

  void send(Response response) {
    try {
      keep_alive_ = keep_alive_ && !AsksToClose(response);
      write(response, {version_, keep_alive_, head_request_});
    } catch (const std::exception& e) {
      LogLine(std::string("[http] dropping a connection: ") + e.what());
      close();
    }
  }

  // The head of the answer and its body, kept until they are written.
  void prepare(Response& response, const ResponseFraming& framing) {
    head_ = WriteResponseHead(response, reasonPhrase(response.status), framing, CurrentHttpDate());
    body_ = std::move(response.body);
    shared_body_ = std::move(response.shared_body);
  }

  std::string_view preparedBody() const {
    return shared_body_ ? std::string_view(*shared_body_) : std::string_view(body_);
  }

  void write(Response& response, const ResponseFraming& framing) {
    prepare(response, framing);
    if (head_.send_body && response.file_body &&
        response.file_body->size == preparedBody().size()) {
      file_body_ = std::move(response.file_body);
      head_sent_ = 0;
      file_sent_ = 0;
      return sendFromFile();
    }
    sendRest(0);
  }

  // The head, then the body by sendfile, straight from the network thread
  // while the socket takes them; when it is full, again once it is writable.
  // MSG_MORE lets the kernel put the head and the first bytes of the body
  // into one segment.
  void sendFromFile() {
    const int socket = stream_.socket().native_handle();
    while (head_sent_ < head_.text.size()) {
      const ssize_t n = ::send(socket, head_.text.data() + head_sent_,
                               head_.text.size() - head_sent_, MSG_MORE | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return whenWritable();
      if (n <= 0) return onWritten(beast::error_code(errno, boost::system::system_category()));
      head_sent_ += static_cast<std::size_t>(n);
    }
    while (static_cast<std::size_t>(file_sent_) < file_body_->size) {
      const ssize_t n = ::sendfile(socket, file_body_->fd, &file_sent_,
                                   file_body_->size - static_cast<std::size_t>(file_sent_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return whenWritable();
      // 0: the file ended early, which a sealed file cannot.
      if (n <= 0) {
        return onWritten(beast::error_code(n == 0 ? EIO : errno, boost::system::system_category()));
      }
    }
    onWritten({});
  }

  void whenWritable() {
    // No client may hold a connection forever by not reading.
    send_deadline_.expires_after(context_.limits.idle_timeout);
    send_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->stream_.socket().cancel();
    });
    stream_.socket().async_wait(tcp::socket::wait_write,
                                [self = shared_from_this()](beast::error_code ec) {
                                  self->send_deadline_.cancel();
                                  if (ec) return self->onWritten(ec);
                                  self->sendFromFile();
                                });
  }

  void onWritten(const beast::error_code& ec) {
    body_ = std::string();  // do not keep a large body for the connection's life
    shared_body_.reset();
    file_body_.reset();
    upload_reservation_.Release();
    ticket_.Release();
    if (ec) return close();
    if (lingering_) return linger();
    if (!keep_alive_) return close();
    waitForNext();
  }

  // Limits and malformed requests: a short plain-text answer, then the
  // connection ends, because the rest of the stream cannot be trusted.
  void answerError(int status) {
    Response response;
    response.status = status;
    response.SetHeader("Content-Type", "text/plain; charset=utf-8");
    if (status == 503) response.SetHeader("Retry-After", "1");  // a full queue drains fast
    response.body = std::to_string(status) + " " + std::string(reasonPhrase(status));
    answerAndClose(std::move(response));
  }

  // Answers before the request is read to its end; what the client still
  // sends is discarded, never kept.
  void answerAndClose(Response response) {
    try {
      parser_.reset();
      lingering_ = true;
      keep_alive_ = false;
      AddSecurityHeaders(response);
      write(response, {11, false, false});
    } catch (const std::exception&) {
      close();
    }
  }

  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    discard_.resize(16 * 1024);
    stream_.expires_after(kLingerTime);
    discardSome();
  }

  void discardSome() {
    stream_.async_read_some(asio::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->discardSome();
                            });
  }

  void close() {
    upload_reservation_.Release();
    ticket_.Release();
    send_deadline_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  ConnectionSlot slot_;
  beast::tcp_stream stream_;
  const ServerContext& context_;
  const Route* route_ = nullptr;  // of the request being read
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string client_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool head_request_ = false;
  bool lingering_ = false;
  InFlight::Ticket ticket_;  // while a request of this connection is being answered
  UploadBudget::Reservation upload_reservation_;  // while an upload body is held
  ResponseHead head_{};
  std::string body_;
  std::shared_ptr<const std::string> shared_body_;
  std::shared_ptr<const FileBody> file_body_;  // sent by sendFromFile
  std::size_t head_sent_ = 0;
  off_t file_sent_ = 0;
  asio::steady_timer send_deadline_;  // while sendFromFile waits for the socket
  std::vector<char> discard_;
};

// Accept errors that pass (out of descriptors, an aborted handshake) are
// waited out; any other error ends serving.
bool isTemporaryAcceptError(const beast::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// Accepts on the first io_context and deals the connections out to all of
// them in turn.
class Listener {
 public:
  Listener(tcp::acceptor& acceptor, std::vector<std::unique_ptr<asio::io_context>>& contexts,
           const ServerContext& context, std::function<void(std::string)> on_failure)
      : acceptor_(acceptor),
        contexts_(contexts),
        context_(context),
        retry_(acceptor.get_executor()),
        report_(acceptor.get_executor()),
        on_failure_(std::move(on_failure)) {}

  void Accept() {
    if (closed_) return;
    asio::io_context& target = *contexts_[next_++ % contexts_.size()];
    acceptor_.async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
      onAccept(ec, std::move(socket));
    });
  }

  // Stops accepting, for a clean shutdown; on the acceptor's thread.
  void Close() {
    closed_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  void onAccept(const beast::error_code& ec, tcp::socket socket) {
    if (closed_) return;  // a connection accepted in the same moment is dropped unanswered
    if (ec) {
      if (!isTemporaryAcceptError(ec)) return on_failure_(describe(ec));
      backoff_ = std::min<std::chrono::milliseconds>(
          backoff_ == std::chrono::milliseconds(0) ? std::chrono::milliseconds(5) : backoff_ * 2,
          std::chrono::seconds(1));
      retry_.expires_after(backoff_);
      retry_.async_wait([this](beast::error_code) { Accept(); });
      return;
    }
    backoff_ = std::chrono::milliseconds(0);
    // Beyond the cap a connection is closed at once: held open, it would
    // wait unanswered until the head time-out.
    if (context_.open_connections.load() >= context_.limits.max_connections) {
      beast::error_code ignored;
      socket.close(ignored);
      countRefused();
      return Accept();
    }
    try {
      auto session = std::make_shared<Session>(std::move(socket), context_);
      // Started on its own thread, which owns it from now on.
      asio::dispatch(session->GetExecutor(), [session] { session->Start(); });
    } catch (const std::exception& e) {
      LogLine(std::string("[http] dropping a new connection: ") + e.what());
    }
    Accept();
  }

  // One log line a second at most, with the number closed since the last.
  void countRefused() {
    if (refused_++ > 0) return;
    report_.expires_after(std::chrono::seconds(1));
    report_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      LogLine("http: " + std::to_string(refused_) +
              " neue Verbindung(en) geschlossen: Obergrenze von " +
              std::to_string(context_.limits.max_connections) + " offenen Verbindungen erreicht");
      refused_ = 0;
    });
  }

  std::string describe(const beast::error_code& ec) const {
    beast::error_code ignored;
    const tcp::endpoint local = acceptor_.local_endpoint(ignored);
    return "accept tcp " + local.address().to_string() + ":" + std::to_string(local.port()) + ": " +
           ec.message();
  }

  tcp::acceptor& acceptor_;
  std::vector<std::unique_ptr<asio::io_context>>& contexts_;
  const ServerContext& context_;
  asio::steady_timer retry_;
  asio::steady_timer report_;
  std::size_t refused_ = 0;
  std::chrono::milliseconds backoff_{0};
  std::size_t next_ = 0;
  bool closed_ = false;
  std::function<void(std::string)> on_failure_;
};

std::optional<unsigned short> parsePort(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<unsigned short>(value);
}

struct ListenError {
  std::string_view step;
  beast::error_code ec;
  std::string Text() const { return std::string(step) + ": " + ec.message(); }
};

std::expected<tcp::acceptor, ListenError> listenOn(asio::io_context& io,
                                                   const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return std::unexpected(ListenError{"socket", ec});
  // One socket for IPv6 and IPv4 clients alike.
  if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) return std::unexpected(ListenError{"bind", ec});
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ListenError{"listen", ec});
  return acceptor;
}

// All interfaces: "::" dual-stack, or 0.0.0.0 where the host has no IPv6. A
// taken or forbidden port is the answer, not a reason to try IPv4.
std::expected<tcp::acceptor, std::string> listenEverywhere(asio::io_context& io,
                                                           unsigned short port) {
  auto v6 = listenOn(io, tcp::endpoint(tcp::v6(), port));
  if (v6) return std::move(*v6);
  if (v6.error().ec == asio::error::address_in_use || v6.error().ec == asio::error::access_denied) {
    return std::unexpected(v6.error().Text());
  }
  auto v4 = listenOn(io, tcp::endpoint(tcp::v4(), port));
  if (v4) return std::move(*v4);
  return std::unexpected(v4.error().Text());
}

void runLoop(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      // Completion handlers catch their own failures; this is the last guard.
      LogLine(std::string("[http] network thread: ") + e.what());
    }
  }
}

// Four network threads carry a 4 KB answer at some 95,000 requests a second
// on 15 cores; more only add wake-ups.
unsigned defaultNetworkThreads(unsigned cores) {
  return std::clamp(cores / 2, 1u, 4u);
}
// Handlers mostly wait (for the disk's sync, for the write lock), so the
// pool is larger than the cores: enough that writers waiting together for
// one commit leave threads for the page views.
unsigned defaultWorkerThreads(unsigned cores) {
  return std::max(8u, 3 * cores);
}

constexpr auto kDrainPoll = std::chrono::milliseconds(5);

// A clean stop, on the first network thread: no new connection or request is
// taken; once the requests in flight are answered (or the time is up), every
// network thread stops.
void drainThenStop(Listener& listener, InFlight& in_flight, asio::steady_timer& timer,
                   SteadyClock::time_point deadline, const std::function<void()>& stop_all) {
  in_flight.StartDraining();
  listener.Close();
  if (in_flight.Count() == 0 || SteadyClock::now() >= deadline) return stop_all();
  timer.expires_after(kDrainPoll);
  timer.async_wait([&listener, &in_flight, &timer, deadline, stop_all](beast::error_code) {
    drainThenStop(listener, in_flight, timer, deadline, stop_all);
  });
}

// bcrypt keeps a core busy for its whole run; half the cores leave the rest
// for everything else.
unsigned defaultPasswordThreads(unsigned cores) {
  return std::max(1u, cores / 2);
}

// Raises the soft open-file limit to the hard one and answers it.
std::size_t raiseFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(files.rlim_cur);
}

// The descriptors the process needs beside its connections: per thread that
// may hold database connections two of them (a lease and a transaction's),
// each with its file and its -wal file; the -shm file and the booking run's
// connection; per network thread its epoll and wake-up descriptors and a
// static file being read; stdin, stdout, stderr, the listener; and a margin
// for what libraries open (the time zone file, /proc reads).
std::size_t reservedFiles(unsigned database_threads, unsigned network_threads) {
  constexpr std::size_t kPerDatabaseThread = 2 * 2;
  constexpr std::size_t kShared = 1 + 2;
  constexpr std::size_t kPerNetworkThread = 3;
  constexpr std::size_t kFixed = 4;
  constexpr std::size_t kMargin = 16;
  return kPerDatabaseThread * database_threads + kShared + kPerNetworkThread * network_threads +
         kFixed + kMargin;
}

struct ThreadCounts {
  unsigned workers, passwords, importers, exporters;
  unsigned Database() const { return workers + passwords + importers + exporters; }
};

// Under a small descriptor limit the pools shrink, the largest first, until
// their database connections leave room for at least a few connections.
void fitThreadsToFiles(ThreadCounts& threads, unsigned network_threads, std::size_t files) {
  constexpr std::size_t kMinConnections = 8;
  while (reservedFiles(threads.Database(), network_threads) + kMinConnections > files) {
    unsigned* largest = &threads.workers;
    for (unsigned* pool : {&threads.passwords, &threads.importers, &threads.exporters}) {
      if (*pool > *largest) largest = pool;
    }
    if (*largest <= 1) return;
    --*largest;
  }
}

}  // namespace

std::expected<void, std::string> Serve(const std::string& port, const Router& router,
                                       const ServerLimits& limits) {
  return Serve(port, router, limits, ServeHooks{});
}

std::expected<void, std::string> Serve(const std::string& port, const Router& router,
                                       const ServerLimits& limits, ServeHooks hooks) {
  const std::string where = "listen tcp :" + port + ": ";
  const auto port_number = parsePort(port);
  if (!port_number) return std::unexpected(where + "invalid port");

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned network_threads =
      limits.network_threads != 0 ? limits.network_threads : defaultNetworkThreads(cores);
  const unsigned worker_threads =
      limits.worker_threads != 0 ? limits.worker_threads : defaultWorkerThreads(cores);

  const unsigned password_threads =
      limits.password_threads != 0 ? limits.password_threads : defaultPasswordThreads(cores);
  ThreadCounts threads{worker_threads, password_threads, std::max(1u, limits.import_threads),
                       std::max(1u, limits.export_threads)};
  const std::size_t files = raiseFileLimit();
  fitThreadsToFiles(threads, network_threads, files);
  const std::size_t reserved = reservedFiles(threads.Database(), network_threads);
  const std::size_t file_cap = files > reserved ? files - reserved : 1;
  ServerLimits effective = limits;
  effective.max_connections =
      limits.max_connections != 0 ? std::min(limits.max_connections, file_cap) : file_cap;

  InFlight in_flight;  // before the contexts: their sessions hold tickets

  // Before the io_contexts: sessions they still hold give back their place
  // when the contexts are destroyed.
  std::atomic<std::size_t> open_connections{0};
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (unsigned i = 0; i < network_threads; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
  }
  auto acceptor = listenEverywhere(*contexts.front(), *port_number);
  if (!acceptor) return std::unexpected(where + acceptor.error());
  if (hooks.on_listening) hooks.on_listening(acceptor->local_endpoint().port());

  auto stopAll = [&contexts] {
    for (auto& io : contexts) io->stop();
  };
  std::atomic<bool> stopped{false};
  WorkerPool workers(threads.workers, limits.queue_limit);
  WorkerPool password_workers(threads.passwords, limits.password_queue_limit);
  WorkerPool importers(threads.importers, limits.queue_limit);
  WorkerPool exporters(threads.exporters, limits.export_queue_limit);
  UploadBudget uploads(limits.upload_budget);
  const ServerContext context{router,    effective,       workers,   password_workers,
                              importers, exporters,       in_flight, open_connections,
                              uploads,   hooks.signed_in, stopped};
  std::string failure;
  Listener listener(*acceptor, contexts, context, [&](std::string text) {
    failure = std::move(text);
    stopAll();
  });
  listener.Accept();

  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  for (auto& io : contexts) keep_running.push_back(asio::make_work_guard(*io));
  asio::steady_timer drain_timer(*contexts.front());
  const std::stop_callback on_stop(hooks.stop, [&] {
    asio::post(*contexts.front(), [&] {
      drainThenStop(listener, in_flight, drain_timer, SteadyClock::now() + limits.shutdown_timeout,
                    stopAll);
    });
  });
  std::vector<std::thread> network;
  for (std::size_t i = 1; i < contexts.size(); ++i) {
    network.emplace_back([&io = *contexts[i]] { runLoop(io); });
  }
  runLoop(*contexts.front());

  stopAll();
  for (auto& thread : network) thread.join();
  stopped.store(true);
  // No handler may outlive the context it reads; queued ones are dropped.
  workers.Stop();
  password_workers.Stop();
  importers.Stop();
  exporters.Stop();
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace talerwerk::http
